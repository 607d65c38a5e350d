/*
 * Feeds a Qt view with selected tests, each row being an index into the span the source returns. A
 * draw runs from data through CellText to TestAt, which alone calls the source and checks the
 * index against it.
 */
#include "breath/subjects/test_list_model.h"

#include "breath/measure/breath_test_texts.h"

namespace {

constexpr const char* kTitles[kBreathListColumns] = {"NO",   "ID",   "Name", "Result", "Date",
                                                     "Time", "Mode", "Low",  "Hi",     "Photo"};

}  // namespace

void BreathTestListModel::SetRows(TestSource tests, std::vector<int> indexes) {
    // The reset brackets both changes, so views drop their old rows and ask for the counts again.
    beginResetModel();
    tests_ = std::move(tests);
    indexes_ = std::move(indexes);
    endResetModel();
}

int BreathTestListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(indexes_.size());
}

int BreathTestListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kBreathListColumns;
}

const BreathTestRecord* BreathTestListModel::TestAt(int row) const {
    // Calling an empty std::function would throw, so a model without a source is caught here.
    if (row < 0 || row >= rowCount() || !tests_) {
        return nullptr;
    }
    const std::span<const BreathTestRecord> tests = tests_();
    // A negative index turns into a huge unsigned value, so the one comparison below rejects it as
    // well as an index past the end.
    const auto index = static_cast<std::size_t>(indexes_[static_cast<std::size_t>(row)]);
    return index < tests.size() ? &tests[index] : nullptr;
}

QString BreathTestListModel::CellText(int row, int column) const {
    const BreathTestRecord* test = TestAt(row);
    if (test == nullptr || column < 0 || column >= kBreathListColumns) {
        return {};
    }
    // All texts of the row are made for one cell; row 0 is numbered 1.
    const std::vector<std::string> texts = BreathRowTexts(*test, row + 1);
    return QString::fromLocal8Bit(texts[static_cast<std::size_t>(column)].c_str());
}

QVariant BreathTestListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) {
        return {};
    }
    return CellText(index.row(), index.column());
}

QVariant BreathTestListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kBreathListColumns) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    return QString::fromLatin1(kTitles[section]);
}
