#pragma once
// The results service with one account of each role: "ada" the admin, "rex"
// the reviewer, "sue" the supervisor and "alice" the auditor, and sign-ins
// that enrol a one-time password the way an authenticator app would (the
// secret read from the otpauth URI the service answers, the code made for
// the service's clock).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>
#include <map>
#include <string>
#include <vector>

#include "site/page_accounts/totp.h"
#include "tests/site/results_page/results_page_fixture.h"

inline constexpr char kPassword[] = "a long pass phrase";

inline QJsonObject JsonOf(const httplib::Result& result) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(result->body)).object();
}

// The bytes of RFC 4648 base32 (no padding).
inline std::string FromBase32(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string bytes;
    unsigned buffer = 0;
    int bits = 0;
    for (const char c : text) {
        buffer = (buffer << 5) | static_cast<unsigned>(kAlphabet.find(c));
        bits += 5;
        if (bits >= 8) {
            bytes += static_cast<char>((buffer >> (bits - 8)) & 0xff);
            bits -= 8;
        }
    }
    return bytes;
}

// The secret of an otpauth URI.
inline std::string SecretOfUri(const std::string& uri) {
    const QUrlQuery query(QUrl(QString::fromStdString(uri)));
    return FromBase32(query.queryItemValue("secret").toStdString());
}

struct Enrolled {
    std::string cookie;  // "qervo_session=..."
    std::string secret;
    std::vector<std::string> recoveryCodes;
};

class PageRolesTest : public ResultsPageTest {
  protected:
    void SetUp() override {
        ResultsPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        for (const auto& [name, role] :
             {std::pair{"ada", PageRole::Admin}, std::pair{"rex", PageRole::Reviewer},
              std::pair{"sue", PageRole::Supervisor}}) {
            ASSERT_TRUE(AddPageAccount(*admin_, name, kPassword, role, kTestIterations).ok);
        }
    }

    httplib::Result PostForm(const std::string& path, const httplib::Params& form,
                             const std::string& cookie = {}) {
        httplib::Headers headers;
        if (!cookie.empty()) {
            headers.emplace("Cookie", cookie);
        }
        return Client().Post(path, headers, form);
    }

    httplib::Result SignInWith(const std::string& name, const std::string& password,
                               const std::string& code) {
        return PostForm("/api/sign-in", {{"name", name}, {"password", password}, {"code", code}});
    }

    static std::string CookieOf(const httplib::Result& result) {
        const std::string set = result->get_header_value("Set-Cookie");
        return set.substr(0, set.find(';'));
    }

    // The code of `secret` for the service's clock, `steps` steps off it.
    std::string CodeNow(const std::string& secret, int steps = 0) const {
        return TotpCode(secret, TotpStep(UnixNow()) + steps);
    }

    // Signs in an account whose role needs a second factor: the enrolment's
    // secret taken from the answer, then its first code.
    Enrolled EnrolAndSignIn(const std::string& name, const std::string& password = kPassword) {
        Enrolled enrolled;
        const httplib::Result asked = SignInWith(name, password, "");
        if (!asked || asked->status != 401 || !JsonOf(asked).contains("enrol")) {
            ADD_FAILURE() << name << ": no enrolment offered: "
                          << (asked ? asked->body : std::string("no answer"));
            return enrolled;
        }
        enrolled.secret = SecretOfUri(JsonOf(asked)["enrol"].toString().toStdString());
        const httplib::Result signedIn = SignInWith(name, password, CodeNow(enrolled.secret));
        if (!signedIn || signedIn->status != 200) {
            ADD_FAILURE() << name << ": the first code was refused";
            return enrolled;
        }
        enrolled.cookie = CookieOf(signedIn);
        for (const QJsonValue code : JsonOf(signedIn)["recovery_codes"].toArray()) {
            enrolled.recoveryCodes.push_back(code.toString().toStdString());
        }
        return enrolled;
    }

    // A session of each role's account, by role name.
    std::map<std::string, std::string> CookiesOfEveryRole() {
        return {{"admin", EnrolAndSignIn("ada").cookie},
                {"reviewer", EnrolAndSignIn("rex").cookie},
                {"supervisor", SignInCookie("sue", kPassword)},
                {"auditor", SignInCookie()}};
    }
};
