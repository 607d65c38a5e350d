#pragma once
// The roles of the results page's accounts and what each may do: the one
// table every route's check and the page's own controls go by.
//
//   admin       the accounts (and the site's retention, holds and notifier
//               settings): no test results at all
//   reviewer    every test with its reading, the photos, the cases, the CSV,
//               a person's history and export, the period report
//   supervisor  who was tested, where and when, and the outcome (negative,
//               positive, awaiting confirmation): no reading, no photo
//   auditor     everything a reviewer reads, and the access, admin and
//               notification logs; changes nothing
#include <optional>
#include <string>
#include <vector>

enum class PageRole { Admin, Reviewer, Supervisor, Auditor };

// What a route needs of the signed-in account.
enum class Capability {
    SignedIn,        // any account: who am I, sign out
    SeeOutcomes,     // who, where, when and the outcome of each test
    SeeReadings,     // readings, photos, cases, the CSV, exports, reports
    ManageAccounts,  // make, disable and reset accounts
    ManageSite,      // the site's retention, holds and notifier settings
    ReadLogs,        // the access log, the admin log and the notifier's log
};

// The role's name as stored and shown ("admin", "reviewer", ...).
std::string RoleName(PageRole role);
// The role of a stored or typed name; none for any other text.
std::optional<PageRole> RoleNamed(const std::string& name);
// Every role, in the order above.
std::vector<PageRole> AllRoles();

bool RoleMay(PageRole role, Capability capability);

// Whether the role signs in with a one-time password besides its password:
// those who see readings and those who manage accounts.
bool NeedsSecondFactor(PageRole role);

// The capability's name, for the page ("see_readings", ...).
std::string CapabilityName(Capability capability);
std::vector<Capability> AllCapabilities();
