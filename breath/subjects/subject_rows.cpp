/*
 * Orders subject entries, looks them up by their texts and turns list rows back into a table. Both
 * sorts go through CompareBreathEntries, so rows and table agree on the order for the same sort
 * state. A row holds its own copy of an entry; SavedBreathTable builds a table from those copies,
 * going by stored positions and addedOrder.
 */
#include "breath/subjects/subject_rows.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes compare unsigned, so 0xE9 (233) comes after 'A' (65) even where char is signed.
int CompareFieldBytes(const char* a, const char* b, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both texts end here; bytes after the terminator must not affect the order.
        if (x == 0) {
            break;
        }
    }
    return 0;
}

// The length stops at the width, so a field with no terminating zero is not read past its end.
bool FieldEquals(const char* field, std::size_t width, std::string_view text) {
    return std::string_view(field, strnlen(field, width)) == text;
}

}  // namespace

int CompareBreathEntries(const BreathSubjectEntry& a, const BreathSubjectEntry& b,
                         const BreathSortState& sort) {
    int result = 0;
    switch (sort.column) {
        case kSortById:
            result = CompareFieldBytes(a.id, b.id, sizeof a.id);
            break;
        case kSortByName:
            result = CompareFieldBytes(a.name, b.name, sizeof a.name);
            break;
        case kSortByPosition:
            // Yields 1, 0 or -1 without subtracting the positions, which could overflow.
            result = (a.position > b.position) - (a.position < b.position);
            break;
        // An unknown column makes all entries equal, and the stable sorts then keep the order as
        // it was.
        default:
            break;
    }
    return sort.ascending ? result : -result;
}

void SortBreathRows(std::vector<BreathSubjectRow>& rows, const BreathSortState& sort) {
    // Ties stay ties when negated, so rows with equal keys keep their present order in both
    // directions.
    std::stable_sort(rows.begin(), rows.end(),
                     [&sort](const BreathSubjectRow& a, const BreathSubjectRow& b) {
                         return CompareBreathEntries(a.entry, b.entry, sort) < 0;
                     });
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i].number = static_cast<int>(i) + 1;
    }
}

void SortBreathTable(std::vector<BreathSubjectEntry>& table, const BreathSortState& sort) {
    std::stable_sort(table.begin(), table.end(),
                     [&sort](const BreathSubjectEntry& a, const BreathSubjectEntry& b) {
                         return CompareBreathEntries(a, b, sort) < 0;
                     });
}

BreathRegistrationCheck CheckBreathRegistration(const std::vector<BreathSubjectRow>& rows,
                                                std::string_view id, std::string_view name) {
    // An earlier row's name wins over a later row's ID: with the name in row 0 and the ID in row 1
    // the answer is NameNotAvailable.
    for (const BreathSubjectRow& row : rows) {
        if (FieldEquals(row.entry.id, sizeof row.entry.id, id)) {
            return BreathRegistrationCheck::IdNotAvailable;
        }
        if (FieldEquals(row.entry.name, sizeof row.entry.name, name)) {
            return BreathRegistrationCheck::NameNotAvailable;
        }
    }
    return BreathRegistrationCheck::Accepted;
}

int FindBreathRow(const std::vector<BreathSubjectRow>& rows, std::string_view id,
                  std::string_view name) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const BreathSubjectEntry& entry = rows[i].entry;
        if (FieldEquals(entry.id, sizeof entry.id, id) &&
            FieldEquals(entry.name, sizeof entry.name, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

BreathSubjectEntry MakeBreathEntry(std::string_view id, std::string_view name) {
    BreathSubjectEntry entry{};
    SetEntryText(entry.id, sizeof entry.id, std::string(id.substr(0, kBreathIdLength)));
    SetEntryText(entry.name, sizeof entry.name, std::string(name.substr(0, kBreathNameLength)));
    return entry;
}

std::vector<CardSerial> ListedCardSerials(const std::vector<BreathSubjectRow>& rows) {
    std::vector<CardSerial> serials;
    serials.reserve(rows.size());
    for (const BreathSubjectRow& row : rows) {
        CardSerial serial;
        std::copy(std::begin(row.entry.cardSerial), std::end(row.entry.cardSerial), serial.begin());
        serials.push_back(serial);
    }
    return serials;
}

std::vector<BreathSubjectEntry> SavedBreathTable(const std::vector<BreathSubjectRow>& rows) {
    std::vector<const BreathSubjectRow*> kept;
    std::vector<const BreathSubjectRow*> added;
    for (const BreathSubjectRow& row : rows) {
        (row.addedOrder < 0 ? kept : added).push_back(&row);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto* a, const auto* b) {
        return a->entry.position < b->entry.position;
    });
    std::stable_sort(added.begin(), added.end(),
                     [](const auto* a, const auto* b) { return a->addedOrder < b->addedOrder; });
    std::vector<BreathSubjectEntry> table;
    table.reserve(rows.size());
    for (const auto* group : {&kept, &added}) {
        for (const BreathSubjectRow* row : *group) {
            table.push_back(row->entry);
            // The size after the push gives the new position: kept rows stored at 4 and 1 plus one
            // added come out as 1, 4, added and get 0, 1, 2.
            table.back().position = static_cast<std::int32_t>(table.size() - 1);
        }
    }
    return table;
}

void GrowBreathTableIfFull(std::vector<BreathSubjectEntry>& table, std::size_t count) {
    // With capacity 50, a count of 49 changes nothing and a count of 50 asks for 100. Growing
    // moves the entries, so pointers and references into the table do not survive it.
    if (count >= table.capacity()) {
        table.reserve(table.capacity() + kSubjectTableGrowth);
    }
}
