/*
 * Decides whether an ID and name may join the subject table, builds the fixed-width entry, and
 * manages the table's spare capacity. The checks only read the entries, and their text comparisons
 * go through FieldEquals, which stops at the terminator or the field's end.
 */
#include "qervo/subjects/subject_registration.h"

#include <algorithm>
#include <cstring>

bool IsRegistrableId(std::string_view id) {
    return id.find('/') == std::string_view::npos && id != "." && id != "..";
}

namespace {

bool IsIgnoredText(std::string_view text) {
    return text.empty() || text.front() == ' ';
}

}  // namespace

RegistrationCheck CheckRegistration(const std::vector<SubjectEntry>& table, std::string_view id,
                                    std::string_view name) {
    if (IsIgnoredText(id) || IsIgnoredText(name)) {
        return RegistrationCheck::Ignored;
    }
    if (!IsRegistrableId(id)) {
        return RegistrationCheck::IdNotAvailable;
    }
    // The ID is tested before the name within each entry, but an earlier entry wins: a name match
    // in entry 1 is reported even if entry 2 holds the same ID.
    for (const SubjectEntry& entry : table) {
        if (FieldEquals(entry.id, sizeof entry.id, id)) {
            return RegistrationCheck::IdNotAvailable;
        }
        if (FieldEquals(entry.name, sizeof entry.name, name)) {
            return RegistrationCheck::NameNotAvailable;
        }
    }
    return RegistrationCheck::Accepted;
}

SubjectEntry MakeSubjectEntry(std::string_view id, std::string_view name) {
    // Zero-filled first, so a text cut to 9 or 19 bytes still ends in the field's last zero byte.
    SubjectEntry entry{};
    id = id.substr(0, kSubjectIdLength);
    name = name.substr(0, kSubjectNameLength);
    std::copy(id.begin(), id.end(), entry.id);
    std::copy(name.begin(), name.end(), entry.name);
    return entry;
}

bool FieldEquals(const char* field, std::size_t width, std::string_view text) {
    return std::string_view(field, strnlen(field, width)) == text;
}

bool EntryMatches(const SubjectEntry& entry, std::string_view id, std::string_view name) {
    return FieldEquals(entry.id, sizeof entry.id, id) &&
           FieldEquals(entry.name, sizeof entry.name, name);
}

bool IsPlaceholder(const std::vector<SubjectEntry>& table, std::string_view id,
                   std::string_view name) {
    return !table.empty() && EntryMatches(table.front(), id, name);
}

void ReserveSpareEntries(SubjectTable& table) {
    table.Reserve(static_cast<std::size_t>(table.count()) + kSubjectTableSpare);
}

void GrowIfFull(SubjectTable& table) {
    // Acts only when no place is left: at count 100 and capacity 100 it asks for 200.
    if (static_cast<std::size_t>(table.count()) >= table.capacity()) {
        ReserveSpareEntries(table);
    }
}

void ShrinkToCount(SubjectTable& table) {
    table.ShrinkToCount();
}
