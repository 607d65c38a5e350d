// The idle card poll through the reader's own thread.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <atomic>

#include "breath/card/card_poll.h"
#include "breath/card/card_service.h"
#include "tests/breath/card/card_folder.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

namespace {

// The simulated reader, counting the selections it was asked for.
class CountingReader : public card::SimulatedCardReader {
  public:
    CountingReader(std::filesystem::path folder, std::atomic<int>& selections)
        : SimulatedCardReader(std::move(folder)), selections_(selections) {}
    // Counts before the base class answers, so a selection that finds no card or fails is counted
    // too. The counter is atomic because the service's reader runs off the test's thread while the
    // test reads the total.
    std::int16_t Select(std::int16_t handle, card::SelectedCard& card) override {
        ++selections_;
        return SimulatedCardReader::Select(handle, card);
    }

  private:
    std::atomic<int>& selections_;
};

class CardPollTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        CardFolder cards(scratch_.path());
        cards.WriteCard("card", "serial 0A 0B 0C 0D\ntype 2\n");
        cards.PutInField("card");
        service_ = std::make_unique<CardService>(
            std::make_unique<CountingReader>(scratch_.path(), selections_),
            card::CardKeyBytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    }
    // The answer comes back through the event loop, which qWaitFor keeps turning; `context` and
    // `opened` live on this stack until then. A failed ASSERT leaves only this helper, not the
    // test that called it.
    void OpenReader() {
        bool opened = false;
        QObject context;
        service_->OpenReader(&context, [&](bool ok) { opened = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened; }, 10000));
    }

    ScratchFolder scratch_;
    // Declared before service_, so it is destroyed after it: the reader inside the service holds a
    // reference to this counter.
    std::atomic<int> selections_{0};
    std::unique_ptr<CardService> service_;
};

TEST_F(CardPollTest, SelectsWhileIdleAndNeverDuringATest) {
    OpenReader();
    CardPoll poll(*service_);
    QSignalSpy seen(&poll, &CardPoll::cardSelected);

    poll.SetIdle(true);
    ASSERT_TRUE(seen.wait(10000));
    EXPECT_EQ(seen.takeFirst().at(0).value<CardSerial>(), (CardSerial{0x0A, 0x0B, 0x0C, 0x0D}));

    // A test starts: the poll stops, and an answer still on its way is dropped.
    poll.SetIdle(false);
    EXPECT_FALSE(poll.IsPolling());
    // A selection already under way may still add to the count. Waiting until the service is free
    // puts it into the baseline, so the comparison below sees only selections begun after the
    // stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service_->IsBusy(); }, 10000));
    const int selectionsBefore = selections_.load();
    seen.clear();
    // Long enough for about three selections if the poll were still running.
    QTest::qWait(3 * CardPoll::kPeriodMs);
    EXPECT_EQ(selections_.load(), selectionsBefore);
    EXPECT_EQ(seen.count(), 0);
}

TEST_F(CardPollTest, NothingIsSelectedWithoutAnOpenReader) {
    CardPoll poll(*service_);
    poll.SetIdle(true);
    QTest::qWait(3 * CardPoll::kPeriodMs);
    // The card is in the field, so a count of zero comes from the unopened reader and not from an
    // empty field.
    EXPECT_EQ(selections_.load(), 0);
}

TEST_F(CardPollTest, ServiceWritesACardOffTheCallersThread) {
    OpenReader();
    std::optional<CardWriteOutcome> outcome;
    QObject context;
    // The callback fills `outcome` whether the write succeeds or fails, so the wait ends either
    // way and the result is checked afterwards.
    service_->WriteSubjectCard(CardSubjectFields::FromTexts("ID1", "Kim"), CardPurpose::Register,
                               {}, &context, [&](const CardWriteOutcome& o) { outcome = o; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 10000));
    EXPECT_EQ(outcome->result, CardWriteResult::Written);
    EXPECT_EQ(outcome->serial, (CardSerial{0x0A, 0x0B, 0x0C, 0x0D}));
}

}  // namespace
