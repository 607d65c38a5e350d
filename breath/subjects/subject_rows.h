#pragma once
// The rules of the Breath subject lists, apart from any window: the shared
// sort, the uniqueness of IDs and names, and the table the registration list
// leaves behind. Texts are the stored 8-bit bytes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "breath/card/card_operations.h"
#include "breath/station/breath_config.h"

// At most this many bytes of the edits are used.
inline constexpr std::size_t kBreathIdLength = sizeof(BreathSubjectEntry::id) - 1;      // 9
inline constexpr std::size_t kBreathNameLength = sizeof(BreathSubjectEntry::name) - 1;  // 19

// The sort of the registration and selection lists, shared by both: the
// direction flips on every header click, whichever column was clicked.
enum BreathSortColumn { kSortById = 1, kSortByName = 2, kSortByPosition = 3 };
struct BreathSortState {
    int column = kSortById;
    bool ascending = true;
};

// Byte-wise (unsigned) order of IDs or names, numeric order of positions;
// negated when descending.
int CompareBreathEntries(const BreathSubjectEntry& a, const BreathSubjectEntry& b,
                         const BreathSortState& sort);

// One row of the registration list: its entry, the "NO" it shows, and for a
// subject registered during this visit the order of its registration.
struct BreathSubjectRow {
    BreathSubjectEntry entry{};
    int number = 0;
    int addedOrder = -1;  // -1: in the table when the dialog opened
};

// Sorts the rows (stable) and numbers them 1, 2, ... in the new order.
void SortBreathRows(std::vector<BreathSubjectRow>& rows, const BreathSortState& sort);
// Sorts the subject table itself (stable); positions are kept.
void SortBreathTable(std::vector<BreathSubjectEntry>& table, const BreathSortState& sort);

enum class BreathRegistrationCheck { Accepted, IdNotAvailable, NameNotAvailable };
// Walks the rows from the first: the first row whose ID (then name) equals decides.
BreathRegistrationCheck CheckBreathRegistration(const std::vector<BreathSubjectRow>& rows,
                                                std::string_view id, std::string_view name);
// The first row whose ID and name both equal, or -1.
int FindBreathRow(const std::vector<BreathSubjectRow>& rows, std::string_view id,
                  std::string_view name);
// An entry with `id` and `name` (cut to 9 and 19 bytes), zeros elsewhere.
BreathSubjectEntry MakeBreathEntry(std::string_view id, std::string_view name);
// The card serials of every listed subject.
std::vector<CardSerial> ListedCardSerials(const std::vector<BreathSubjectRow>& rows);

// The table the rows stand for: the subjects that were in the table when the
// dialog opened, by their stored positions, then those registered in this
// visit, in the order of registration; positions renumbered 0, 1, 2, ...
// The order shown in the list does not matter.
std::vector<BreathSubjectEntry> SavedBreathTable(const std::vector<BreathSubjectRow>& rows);

// Room for one more subject: when `count` entries fill the table's capacity,
// it grows by 50 entries.
inline constexpr std::size_t kSubjectTableGrowth = 50;
void GrowBreathTableIfFull(std::vector<BreathSubjectEntry>& table, std::size_t count);
