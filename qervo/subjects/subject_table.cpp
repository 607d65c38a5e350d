/*
 * Holds the subject entries and presents them as a two-column Qt model. Each change to the set of
 * entries is bracketed by the matching begin and end calls, so attached views and selections
 * follow it. Capacity changes send no signal, as rows and contents stay the same.
 */
#include "qervo/subjects/subject_table.h"

#include "qervo/subjects/subject_text.h"

SubjectTable::SubjectTable(QObject* parent) : QAbstractTableModel(parent) {}

void SubjectTable::SetEntries(std::vector<SubjectEntry> entries) {
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

void SubjectTable::Append(const SubjectEntry& entry) {
    // Called before the push, while count() is still the index the new row will get.
    beginInsertRows({}, count(), count());
    entries_.push_back(entry);
    endInsertRows();
}

void SubjectTable::Reserve(std::size_t entries) {
    if (entries < entries_.size() || entries == entries_.capacity()) {
        return;
    }
    // Built as a new vector because std::vector::reserve never lowers capacity. The swap moves the
    // storage, so references obtained from at() earlier no longer hold.
    std::vector<SubjectEntry> resized;
    resized.reserve(entries);
    resized.assign(entries_.begin(), entries_.end());
    entries_.swap(resized);
}

void SubjectTable::Remove(int index) {
    if (index < 0 || index >= count()) {
        return;
    }
    // Views must hear of the removal while the row still exists, so this precedes the erase.
    beginRemoveRows({}, index, index);
    entries_.erase(entries_.begin() + index);
    endRemoveRows();
}

int SubjectTable::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

int SubjectTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant SubjectTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count() ||
        (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
        return {};
    }
    const SubjectEntry& entry = at(index.row());
    return index.column() == 0 ? DecodeSubjectText(entry.id, sizeof entry.id)
                               : DecodeSubjectText(entry.name, sizeof entry.name);
}

QVariant SubjectTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    return section == 0 ? QStringLiteral("ID") : QStringLiteral("Name");
}
