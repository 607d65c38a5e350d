#pragma once
// The rules of registering and deleting subjects, on the subject table itself
// and apart from any window. Texts are the stored bytes (subject_text.h).
#include <cstddef>
#include <string_view>
#include <vector>

#include "qervo/settings/station_config.h"
#include "qervo/subjects/subject_table.h"

inline constexpr std::size_t kSubjectIdLength = sizeof(SubjectEntry::id) - 1;      // 9
inline constexpr std::size_t kSubjectNameLength = sizeof(SubjectEntry::name) - 1;  // 19
// Room the table gets beyond its count while the registration dialog is open.
inline constexpr std::size_t kSubjectTableSpare = 100;

enum class RegistrationCheck {
    Ignored,           // an empty or space-led ID or name: nothing happens, no message
    IdNotAvailable,    // the ID is taken, or cannot name a photo folder
    NameNotAvailable,  // the name is taken
    Accepted,
};

// An ID holding '/', or "." or "..", could not name its photo folder; new
// registrations refuse it (IDs already stored still work, photo_folder_name.h).
bool IsRegistrableId(std::string_view id);

// Whether `id` and `name` may be registered in `table`. Entries are walked from
// the first: the first one whose ID or (then) name equals decides.
RegistrationCheck CheckRegistration(const std::vector<SubjectEntry>& table, std::string_view id,
                                    std::string_view name);

// An entry holding `id` and `name` (cut to 9 and 19 bytes), zeros after each text.
SubjectEntry MakeSubjectEntry(std::string_view id, std::string_view name);

// Whether the zero-terminated field of `width` bytes holds exactly `text`.
bool FieldEquals(const char* field, std::size_t width, std::string_view text);
bool EntryMatches(const SubjectEntry& entry, std::string_view id, std::string_view name);

// Whether `id` and `name` are those of the placeholder, table entry 0.
bool IsPlaceholder(const std::vector<SubjectEntry>& table, std::string_view id,
                   std::string_view name);

// Capacity while the dialog is open: count + 100 on opening and whenever a
// registration finds the table full; exactly the count again on closing.
void ReserveSpareEntries(SubjectTable& table);
void GrowIfFull(SubjectTable& table);
void ShrinkToCount(SubjectTable& table);
