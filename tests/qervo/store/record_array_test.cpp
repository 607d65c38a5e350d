/*
 * Checks the growable record array and the view that reads either it or a vector. Records are
 * numbered by position, so one helper can verify count, order and content after growth, direct
 * fills and moves.
 */
#include "qervo/store/record_array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Starts from a zeroed record, so the bytes behind the id text match between two calls with the
// same number; the memcmp below relies on that.
TestRecord Numbered(int n) {
    TestRecord record{};
    std::snprintf(record.id, sizeof record.id, "%d", n);
    record.testTime = n;
    return record;
}

::testing::AssertionResult HoldsNumbered(std::span<const TestRecord> records, int count) {
    // Comparing sizes first keeps the loop from indexing past the span.
    if (records.size() != static_cast<std::size_t>(count)) {
        return ::testing::AssertionFailure() << records.size() << " records";
    }
    for (int i = 0; i < count; ++i) {
        const TestRecord expected = Numbered(i);
        if (std::memcmp(&records[i], &expected, sizeof expected) != 0) {
            return ::testing::AssertionFailure() << "record " << i << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Growth steps of the store's size (a few MB each) extend the one mapping;
// a view bound to the array reads the records wherever they now lie.
TEST(RecordArray, GrowsKeepingEveryRecordForItsViews) {
    RecordArray records;
    const RecordsRef view(&records);
    EXPECT_TRUE(view.get().empty());
    for (int i = 0; i < 200'000; ++i) {
        if (records.size() == records.capacity()) {
            // Reserves 300, then 750 (300 + 150 + 300), then 1425, and so on, so push_back finds
            // room here.
            records.reserve(records.size() + records.size() / 2 + 300);
        }
        records.push_back(Numbered(i));
    }
    EXPECT_TRUE(HoldsNumbered(view.get(), 200'000));

    records.reserve(10);  // smaller than what it holds: nothing changes
    EXPECT_TRUE(HoldsNumbered(view.get(), 200'000));
    records.shrink_to_fit();
    EXPECT_EQ(records.capacity(), 200'000u);
    records.push_back(Numbered(200'000));  // full: the room doubles
    EXPECT_TRUE(HoldsNumbered(view.get(), 200'001));
}

TEST(RecordArray, ReadsIntoItsRoomAndMoves) {
    RecordArray records;
    records.reserve(1000);
    ASSERT_EQ(records.spare().size(), 1000u);
    for (int i = 0; i < 10; ++i) {
        // Filling spare room leaves the size at 0, so spare() keeps starting at the same record
        // until the commit.
        records.spare()[static_cast<std::size_t>(i)] = Numbered(i);
    }
    // Turns the ten filled slots into records, leaving 1000 - 10 = 990 spare.
    records.CommitAppended(10);
    EXPECT_TRUE(HoldsNumbered(records, 10));
    EXPECT_EQ(records.spare().size(), 990u);

    RecordArray moved = std::move(records);
    EXPECT_TRUE(HoldsNumbered(moved, 10));
    EXPECT_EQ(records.size(), 0u);  // NOLINT: a moved-from array is empty
    EXPECT_EQ(records.capacity(), 0u);

    moved.assign(3, Numbered(0));
    EXPECT_EQ(moved.size(), 3u);
    moved.clear();
    // With no records left, shrinking gives up the storage itself, hence the null data pointer.
    moved.shrink_to_fit();
    EXPECT_EQ(moved.capacity(), 0u);
    EXPECT_EQ(moved.data(), nullptr);
}

TEST(RecordsRef, ReadsEitherHolderAndTellsThemApart) {
    RecordArray array;
    array.push_back(Numbered(0));
    std::vector<TestRecord> vector = {Numbered(0), Numbered(1)};
    const RecordsRef ofArray(&array);
    const RecordsRef ofVector(&vector);
    EXPECT_TRUE(HoldsNumbered(ofArray.get(), 1));
    EXPECT_TRUE(HoldsNumbered(ofVector.get(), 2));
    EXPECT_TRUE(ofArray == RecordsRef(&array));
    EXPECT_FALSE(ofArray == ofVector);
    // An unbound view reads as empty, so get() needs no bound() check first.
    EXPECT_FALSE(RecordsRef().bound());
    EXPECT_TRUE(RecordsRef().get().empty());
}
