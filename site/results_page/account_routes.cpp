// The administrator's part of the page: the accounts with their roles, and
// making, disabling, enabling and resetting one (account_admin.h). Each
// action is a row of the admin log, written with it; a new password is
// answered once and kept nowhere in the clear.
#include <QJsonArray>
#include <QJsonObject>

#include "site/page_accounts/account_admin.h"
#include "site/results_page/json_text.h"
#include "site/results_page/route_guard.h"

namespace {

// The longest name NamedAccount lets through; a name of exactly this size still passes.
constexpr std::size_t kLongestName = 64;

// Answers the accounts together with the role names, so one request gives both what exists and
// which roles can be assigned. A failed read sends the error alone, without a partial list.
void ListRoute(httplib::Response& response, Viewer& viewer) {
    const AccountList list = ListAccounts(viewer.session());
    if (!list.ok) {
        SendQueryFailure(response, viewer.session(), "the accounts", list.error);
        return;
    }
    QJsonArray accounts;
    for (const AccountRow& account : list.accounts) {
        accounts.append(QJsonObject{{"name", Text(account.name)},
                                    {"role", Text(RoleName(account.role))},
                                    {"disabled", account.disabled},
                                    {"second_factor", account.secondFactor},
                                    {"created", Text(account.created)}});
    }
    QJsonArray roles;
    // The names come from RoleName here as well as in the account rows, so an account's role can
    // be matched with an entry of this list by its text.
    for (const PageRole role : AllRoles()) {
        roles.append(Text(RoleName(role)));
    }
    SendJson(response, QJsonObject{{"accounts", accounts}, {"roles", roles}});
}

// The common end of the create, reset, disable and enable handlers: each passes its AdminOutcome
// here, and the kind alone decides the HTTP status. A new kind needs a case here, as the switch
// has no default and the response would stay unfilled.
void SendOutcome(httplib::Response& response, Viewer& viewer, const AdminOutcome& outcome) {
    switch (outcome.kind) {
        case AdminOutcome::Kind::Done: {
            QJsonObject json{{"done", true}};
            // The key is left out when the outcome carries no password, so a client can tell by
            // its presence whether there is one to show.
            if (!outcome.password.empty()) {
                json.insert("password", Text(outcome.password));
            }
            SendJson(response, json);
            return;
        }
        // A refusal is a 409 and an unknown account a 404, both with the outcome's own text; a
        // database failure goes through SendQueryFailure, which also gets the session it happened
        // on.
        case AdminOutcome::Kind::Refused:
            SendError(response, 409, outcome.error);
            return;
        case AdminOutcome::Kind::NotFound:
            SendError(response, 404, outcome.error);
            return;
        case AdminOutcome::Kind::Failed:
            SendQueryFailure(response, viewer.session(), "an account's change", outcome.error);
            return;
    }
}

// The account a form names; empty (and answered) when it names none.
std::string NamedAccount(const httplib::Request& request, httplib::Response& response) {
    std::string name = request.get_param_value("name");
    // A parameter that is missing reads as an empty string, so it gets the same 400 as one sent
    // empty.
    if (name.empty() || name.size() > kLongestName) {
        SendError(response, 400, "an account name has 1 to 64 characters");
        // The response is filled by now. A caller that gets an empty name has to return without
        // writing to it again.
        return {};
    }
    return name;
}

// Runs `change`, which hashes a new password, in one of the hashing slots.
template <typename Change>
void WithHashingSlot(ServiceContext& context, httplib::Response& response, Change change) {
    // Waits up to half a second for a slot. When none comes free the change is not run at all, so
    // a 503 from here means that nothing was altered and the same request can be repeated.
    if (!context.hashing.Enter(std::chrono::milliseconds(500))) {
        SendError(response, 503, "many sign-ins at once: try again in a moment");
        return;
    }
    change();
    context.hashing.Leave();
}

// The name and the role are checked before a slot is asked for, so a faulty form neither waits for
// one nor keeps a sign-in from it.
void CreateRoute(ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response, Viewer& viewer) {
    const std::string name = NamedAccount(request, response);
    if (name.empty()) {
        return;
    }
    // An absent or unknown role comes back as no value, and there is no default role to fall back
    // on.
    const std::optional<PageRole> role = RoleNamed(request.get_param_value("role"));
    if (!role) {
        SendError(response, 400, "the role is one of admin, reviewer, supervisor, auditor");
        return;
    }
    // The lambda holds references to this function's locals. That works because WithHashingSlot
    // runs it before it returns and does not store it.
    WithHashingSlot(context, response, [&] {
        SendOutcome(response, viewer,
                    CreateAccount(viewer.session(), viewer.account, name, *role,
                                  context.PasswordIterations()));
    });
}

// Follows the same path as CreateRoute, without a role: the name is checked first, the hashing
// slot is taken next, and SendOutcome hands out the new password if there is one.
void ResetRoute(ServiceContext& context, const httplib::Request& request,
                httplib::Response& response, Viewer& viewer) {
    const std::string name = NamedAccount(request, response);
    if (name.empty()) {
        return;
    }
    WithHashingSlot(context, response, [&] {
        SendOutcome(
            response, viewer,
            ResetAccount(viewer.session(), viewer.account, name, context.PasswordIterations()));
    });
}

// Serves both directions, told apart by `disabled`. It takes no hashing slot, since no password is
// hashed, and so goes through while the slots are full.
void DisableRoute(const httplib::Request& request, httplib::Response& response, Viewer& viewer,
                  bool disabled) {
    const std::string name = NamedAccount(request, response);
    if (!name.empty()) {
        SendOutcome(response, viewer,
                    SetAccountDisabled(viewer.session(), viewer.account, name, disabled));
    }
}

}  // namespace

// The list is registered with View and the four actions with Change, each asking for
// ManageAccounts. The create and reset handlers keep a reference to `context`, which therefore has
// to outlive the routes in the guard.
void AddAccountRoutes(RouteGuard& guard, ServiceContext& context) {
    guard.View("/api/accounts", Capability::ManageAccounts,
               [](const httplib::Request&, httplib::Response& response, Viewer& viewer) {
                   ListRoute(response, viewer);
               });
    guard.Change("/api/accounts/create", Capability::ManageAccounts,
                 [&context](const httplib::Request& request, httplib::Response& response,
                            Viewer& viewer) { CreateRoute(context, request, response, viewer); });
    guard.Change("/api/accounts/reset", Capability::ManageAccounts,
                 [&context](const httplib::Request& request, httplib::Response& response,
                            Viewer& viewer) { ResetRoute(context, request, response, viewer); });
    guard.Change("/api/accounts/disable", Capability::ManageAccounts,
                 [](const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
                     DisableRoute(request, response, viewer, true);
                 });
    guard.Change("/api/accounts/enable", Capability::ManageAccounts,
                 [](const httplib::Request& request, httplib::Response& response, Viewer& viewer) {
                     DisableRoute(request, response, viewer, false);
                 });
}
