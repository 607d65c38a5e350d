#pragma once
// The table of registered subjects (entry 0 is NONE / ANYBODY), as QERVO.CFG
// holds it, shared by every list that shows subjects. Column 0 is the ID,
// column 1 the name. It also keeps the one sort state those lists share: a
// header click in any of them flips the direction for all.
#include <QAbstractTableModel>
#include <vector>

#include "qervo/settings/config_entries.h"
#include "qervo/subjects/subject_sort.h"

class SubjectTable : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit SubjectTable(QObject* parent = nullptr);

    const std::vector<SubjectEntry>& entries() const { return entries_; }
    int count() const { return static_cast<int>(entries_.size()); }
    const SubjectEntry& at(int index) const { return entries_[static_cast<std::size_t>(index)]; }

    void SetEntries(std::vector<SubjectEntry> entries);
    void Append(const SubjectEntry& entry);
    void Remove(int index);
    // Room for entries before the table must grow, as the registration keeps it.
    std::size_t capacity() const { return entries_.capacity(); }
    // Exactly `entries` places (never fewer than the entries held).
    void Reserve(std::size_t entries);
    void ShrinkToCount() { entries_.shrink_to_fit(); }

    SubjectSortState& sortState() { return sort_; }
    const SubjectSortState& sortState() const { return sort_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    std::vector<SubjectEntry> entries_;
    SubjectSortState sort_;
};
