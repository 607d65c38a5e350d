// Signing in and out: the session cookie, the throttle and the hashing slots
// (page_accounts), the password and the one-time code only in the form's body.
// An account whose role needs a second factor and has none confirmed gets a
// new secret to enrol (its otpauth URI, shown once) instead of a session, and
// signs in again with a code of it; that sign-in answers its recovery codes,
// also shown once.
#include <QJsonArray>
#include <QJsonObject>

#include "site/results_page/route_guard.h"

namespace {

// These limits count bytes, since std::string::size does, and SignInRoute applies them before it
// takes a connection or starts the costly password check.
constexpr std::size_t kLongestName = 64;
constexpr std::size_t kLongestPassword = 1024;
constexpr std::size_t kLongestCode = 32;

// Signing in and signing out both build their cookie here, so name and path agree and the second
// replaces the first. An empty token with 0 seconds gives Max-Age=0, on which a browser drops the
// cookie. Secure depends on a setting because browsers do not send such a cookie back over plain
// HTTP.
std::string SessionCookie(const ServiceContext& context, const std::string& token,
                          long long seconds) {
    return std::string(kSessionCookie) + "=" + token +
           "; Path=/; Max-Age=" + std::to_string(seconds) + "; HttpOnly; SameSite=Strict" +
           (context.settings.secureCookie ? "; Secure" : "");
}

// Signs in on a connection of the pool, once more on a fresh one when the
// pooled one had gone stale.
SignInOutcome SignInWithPool(ServiceContext& context, const SignInAttempt& attempt) {
    SignInOutcome outcome;
    for (int round = 0; round < 2; ++round) {
        // The lease lasts for one round of the loop, so the second round asks the pool for
        // another.
        const std::unique_ptr<PgPool::Lease> lease = context.pool.Acquire();
        if (!(*lease)->connected()) {
            // Without a connection SignIn is not run, and the caller sees the kind that a new
            // SignInOutcome, or the failed first round, carries.
            return outcome;
        }
        outcome = SignIn(**lease, attempt, context.hashing);
        // A second round follows only a Failed outcome whose connection was lost on the way. A
        // refusal is final, so one submitted password is not tried twice, and a failure on a live
        // connection would not be cured by a new one.
        if (outcome.kind != SignInOutcome::Kind::Failed || (*lease)->connected()) {
            return outcome;
        }
        // Whatever cut this connection may have cut the idle ones too; without this the second
        // round could be handed another stale one.
        context.pool.DropIdle();
    }
    return outcome;
}

QJsonObject SignedInJson(const SignInAttempt& attempt, const SignInOutcome& outcome) {
    QJsonObject json{{"account", QString::fromStdString(attempt.name)},
                     {"role", QString::fromStdString(RoleName(outcome.role))}};
    // The key is left out when there are no codes, so its presence tells the page that there is
    // something to show.
    if (!outcome.recoveryCodes.empty()) {
        QJsonArray codes;
        for (const std::string& code : outcome.recoveryCodes) {
            codes.append(QString::fromStdString(code));
        }
        json.insert("recovery_codes", codes);
    }
    return json;
}

void SignInRoute(RouteGuard& guard, ServiceContext& context, const httplib::Request& request,
                 httplib::Response& response) {
    // An address with a password ends up in logs and histories.
    if (request.target.find('?') != std::string::npos) {
        SendError(response, 400, "the name and password go in the form's body, not the address");
        return;
    }
    SignInAttempt attempt;
    // httplib collects the fields of the query and of a URL-encoded form in the same parameters,
    // so it is the check for '?' above that keeps the query's out. A missing field reads as an
    // empty string.
    attempt.name = request.get_param_value("name");
    attempt.password = request.get_param_value("password");
    attempt.code = request.get_param_value("code");
    attempt.unixNow = context.UnixNow();
    attempt.address = guard.ClientAddress(request);
    attempt.lifetime = context.settings.sessionLifetime;
    // An empty password or code passes this check and is left to SignIn: a first attempt may well
    // come without a code and be answered with NeedsCode.
    if (attempt.name.empty() || attempt.name.size() > kLongestName ||
        attempt.password.size() > kLongestPassword || attempt.code.size() > kLongestCode) {
        SendError(response, 400,
                  "a name has 1 to 64 characters, a password at most 1024, a code at most 32");
        return;
    }
    const SignInOutcome outcome = SignInWithPool(context, attempt);
    switch (outcome.kind) {
        case SignInOutcome::Kind::SignedIn:
            // The cookie's age comes from the same setting that SignIn received as the attempt's
            // lifetime, here turned into seconds.
            response.set_header(
                "Set-Cookie",
                SessionCookie(context, outcome.token,
                              std::chrono::seconds(context.settings.sessionLifetime).count()));
            SendJson(response, SignedInJson(attempt, outcome));
            return;
        case SignInOutcome::Kind::Refused:
            // One text for all three cases, so the answer does not tell which of them was wrong.
            SendError(response, 401, "wrong name, password or code");
            return;
        case SignInOutcome::Kind::NeedsCode:
            // The status is the same 401 as for a refusal; need_code is what lets the page tell
            // the two apart and ask for the code.
            SendJson(response,
                     QJsonObject{{"error",
                                  "enter the code of your authenticator app, or a "
                                  "recovery code"},
                                 {"need_code", true}},
                     401);
            return;
        case SignInOutcome::Kind::Enrol:
            SendJson(
                response,
                QJsonObject{{"error", "the role " + QString::fromStdString(RoleName(outcome.role)) +
                                          " signs in with a one-time password: add this "
                                          "key to your authenticator app, then sign in "
                                          "with its code"},
                            {"enrol", QString::fromStdString(outcome.enrolUri)}},
                401);
            return;
        case SignInOutcome::Kind::Disabled:
            SendError(response, 403, "this account is disabled: ask an administrator");
            return;
        case SignInOutcome::Kind::Throttled:
            SendError(response, 429, "too many failed sign-ins for this name: try again later");
            return;
        case SignInOutcome::Kind::Busy:
            SendError(response, 503, "many sign-ins at once: try again in a moment");
            return;
        case SignInOutcome::Kind::Failed:
            SendError(response, 503, kDatabaseAway);
            return;
    }
}

// The cookie is cleared whether or not the database can be reached; SignOut itself runs only on a
// live connection.
void SignOutRoute(ServiceContext& context, const httplib::Request& request,
                  httplib::Response& response) {
    const std::unique_ptr<PgPool::Lease> lease = context.pool.Acquire();
    if ((*lease)->connected()) {
        SignOut(**lease, CookieValue(request, kSessionCookie));
    }
    response.set_header("Set-Cookie", SessionCookie(context, "", 0));
    SendJson(response, QJsonObject{{"signed_out", true}});
}

}  // namespace

// The handlers keep references to the guard and the context, so both must outlive the server that
// calls them.
void AddSignInRoutes(RouteGuard& guard, ServiceContext& context) {
    guard.Action("/api/sign-in",
                 [&guard, &context](const httplib::Request& request, httplib::Response& response) {
                     SignInRoute(guard, context, request, response);
                 });
    guard.Action("/api/sign-out",
                 [&context](const httplib::Request& request, httplib::Response& response) {
                     SignOutRoute(context, request, response);
                 });
}
