#pragma once
// What the subject dialog tests share: a station folder of their own with the
// program's subject table and sort state, recorded message boxes, and the
// operator's clicks on list rows and header items.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTest>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "qervo/settings/station_config.h"
#include "qervo/station/station_context.h"
#include "qervo/subjects/save_result.h"
#include "qervo/subjects/subject_list.h"
#include "qervo/subjects/subject_registration.h"
#include "qervo/subjects/subject_table.h"
#include "qervo/subjects/subject_text.h"
#include "tests/support/qt_app.h"
#include "tests/support/scratch_folder.h"

// The station's save of QERVO.CFG, with the cause of a failure.
inline SaveResult SaveStationConfig(const QervoStation& station) {
    return station.SaveConfigWithCause();
}

inline SubjectEntry Subject(std::string_view id, std::string_view name) {
    return MakeSubjectEntry(id, name);
}

inline std::vector<std::string> ShownColumn(const SubjectListView& list, int column) {
    std::vector<std::string> texts;
    for (int row = 0; row < list.rowCount(); ++row) {
        texts.push_back(list.CellText(row, column).toStdString());
    }
    return texts;
}

// Typing, one key at a time; characters beyond ASCII come as a keyboard
// layout delivers them, as key events carrying their text.
inline void TypeText(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        if (character.unicode() < 0x80) {
            QTest::keyClick(widget, static_cast<char>(character.unicode()));
        } else {
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(character),
                                Qt::NoModifier);
        }
    }
}

inline void ClickRow(SubjectListView& list, int row) {
    const QRect cell = list.visualRect(list.model()->index(row, 0));
    ASSERT_TRUE(cell.isValid()) << "row " << row << " is not on screen";
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, cell.center());
}

inline void ClickHeader(SubjectListView& list, int column) {
    QHeaderView* header = list.horizontalHeader();
    const QPoint point(header->sectionViewportPosition(column) + 10, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, point);
}

// The station's subject table, used the way the tests fill and read a table.
class SubjectsView {
  public:
    explicit SubjectsView(SubjectTable& table) : table_(table) {}
    SubjectsView& operator=(std::vector<SubjectEntry> entries) {
        table_.SetEntries(std::move(entries));
        return *this;
    }
    void push_back(const SubjectEntry& entry) { table_.Append(entry); }
    void clear() { table_.SetEntries({}); }
    std::size_t size() const { return static_cast<std::size_t>(table_.count()); }
    std::size_t capacity() const { return table_.capacity(); }
    const SubjectEntry& operator[](std::size_t index) const {
        return table_.at(static_cast<int>(index));
    }
    auto begin() const { return table_.entries().begin(); }
    auto end() const { return table_.entries().end(); }

  private:
    SubjectTable& table_;
};

class SubjectDialogTest : public testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        station_.settings() = StationConfig{1, 1, 0, 0, 1, 0, 0.07f, 0.15f, 5, 2};
        subjects_ = {Subject("NONE", "ANYBODY"), Subject("ID1", "Alice"), Subject("abc", "Bob")};
    }

    std::vector<std::string> TableIds() const {
        std::vector<std::string> ids;
        for (const SubjectEntry& entry : subjects_) {
            ids.emplace_back(entry.id, strnlen(entry.id, sizeof entry.id));
        }
        return ids;
    }

    ScratchFolder folder_;
    MessageRecorder messages_;
    QervoStation station_{ProgramFolder(folder_.path())};
    SubjectsView subjects_{station_.subjects()};
};
