/*
 * Answers what a role is called, what it may do and whether it needs a second factor, all from one
 * constant table. A role is looked up by scanning the rows, and a permission by scanning the used
 * part of that row's capability list. The basic signed-in capability is granted before the table
 * is consulted. Nothing here changes at run time, so the functions share no mutable state and can
 * be called in any order.
 */
#include "site/page_accounts/page_roles.h"

#include <array>

namespace {

struct RoleEntry {
    PageRole role;
    const char* name;
    bool secondFactor;
    // Slots left out of an initializer are zero, which is SignedIn, the first enumerator. That is
    // why `count` must equal the number of capabilities written: supervisor lists one, so RoleMay
    // reads one slot and ignores the other three.
    std::array<Capability, 4> may;  // padded with SignedIn
    std::size_t count;
};

// Row order matters: AllRoles returns it as it stands, and EntryOf falls back to index 2, the
// supervisor row.
constexpr std::array<RoleEntry, 4> kRoles{{
    {PageRole::Admin, "admin", true, {Capability::ManageAccounts, Capability::ManageSite}, 2},
    {PageRole::Reviewer, "reviewer", true, {Capability::SeeOutcomes, Capability::SeeReadings}, 2},
    {PageRole::Supervisor, "supervisor", false, {Capability::SeeOutcomes}, 1},
    {PageRole::Auditor,
     "auditor",
     false,
     {Capability::SeeOutcomes, Capability::SeeReadings, Capability::ReadLogs},
     3},
}};

const RoleEntry& EntryOf(PageRole role) {
    for (const RoleEntry& entry : kRoles) {
        if (entry.role == role) {
            return entry;
        }
    }
    return kRoles[2];  // unreachable: every role has its entry
}

}  // namespace

std::string RoleName(PageRole role) {
    return EntryOf(role).name;
}

// The match is exact and case-sensitive: "admin" gives a role, "Admin" and the empty text give
// none.
std::optional<PageRole> RoleNamed(const std::string& name) {
    for (const RoleEntry& entry : kRoles) {
        if (name == entry.name) {
            return entry.role;
        }
    }
    return std::nullopt;
}

std::vector<PageRole> AllRoles() {
    std::vector<PageRole> roles;
    roles.reserve(std::size(kRoles));
    for (const RoleEntry& entry : kRoles) {
        roles.push_back(entry.role);
    }
    return roles;
}

bool RoleMay(PageRole role, Capability capability) {
    // No row lists SignedIn among its counted capabilities, so without this test the scan below
    // would deny it to every role.
    if (capability == Capability::SignedIn) {
        return true;
    }
    const RoleEntry& entry = EntryOf(role);
    for (std::size_t at = 0; at < entry.count; ++at) {
        if (entry.may[at] == capability) {
            return true;
        }
    }
    return false;
}

bool NeedsSecondFactor(PageRole role) {
    return EntryOf(role).secondFactor;
}

std::string CapabilityName(Capability capability) {
    // The switch has no default, so a compiler can warn when a new enumerator lacks a name.
    switch (capability) {
        case Capability::SignedIn:
            return "signed_in";
        case Capability::SeeOutcomes:
            return "see_outcomes";
        case Capability::SeeReadings:
            return "see_readings";
        case Capability::ManageAccounts:
            return "manage_accounts";
        case Capability::ManageSite:
            return "manage_site";
        case Capability::ReadLogs:
            return "read_logs";
    }
    return "signed_in";
}

// Kept by hand: a capability added to the enum must be added here too, or callers that go through
// this list miss it.
std::vector<Capability> AllCapabilities() {
    return {Capability::SignedIn,       Capability::SeeOutcomes, Capability::SeeReadings,
            Capability::ManageAccounts, Capability::ManageSite,  Capability::ReadLogs};
}
