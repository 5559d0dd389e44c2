// Sign-in: the browser page that hands out one-time codes (for an address and its password, or on a demo
// server for an address alone), invitations to set a password, the code exchange and the own-name update.
#include "database.h"
#include "hub.h"
#include "sign_in.h"
#include "workspace.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace {

// Counted in seconds and added to the current time by issueCode. The sign-in page tells people "10
// minutes" in fixed text, so a change here needs the same change in signInPage.
constexpr int codeLifetimeSeconds = 10 * 60;

// Qt replaces the characters <, >, & and the double quote, but not the single quote. The result
// can therefore stand in text or inside a double-quoted attribute, and each attribute filled below
// uses double quotes for that reason.
QString escapeHtml(const QString &text)
{
    return text.toHtmlEscaped();
}

// Draws 8 characters from the system generator. The alphabet has 26 letters and the 8 digits 2 to
// 9, 34 in all, so bounded(34) gives indexes 0 to 33 and never reaches the string's closing zero
// byte. A change to the alphabet must change that number too. All letters are capitals, which lets
// the code exchange upper-case whatever was typed before hashing it.
QString randomCode()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(34)]);
    return code;
}

// Makes the access token handed out by the code exchange. The 32 bytes are filled as 8 numbers of
// 4 bytes each, so the length has to stay a multiple of 4 or the last bytes would keep their
// uninitialized content. Base64 turns 32 bytes into 43 characters once the padding is dropped, and
// the URL form uses no plus sign or slash.
QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

// Builds the whole page from the fields that are set. An optional result box (code or notice)
// comes first, followed by one form: the password choice when page.invitation is set, otherwise
// the ordinary sign-in. Callers that fill SignInPage by position rely on its order of notice,
// code, email.
QString Workspace::signInPage(const SignInPage &page)
{
    QString result;
    // A code takes precedence: when both are set, the notice is not shown.
    if (!page.code.isEmpty()) {
        // Both values go into a single arg call, which replaces the markers in one pass. With
        // chained calls, an address that itself contained "%2" would have the code put into it.
        result = QStringLiteral("<section class=\"result\"><p>Your one-time code for <b>%1</b>:</p>"
                                "<p class=\"code\" id=\"code\">%2</p>"
                                "<p>Type it into MUREL. It works once and expires in 10 minutes.</p></section>")
                     .arg(escapeHtml(page.email), page.code);
    } else if (!page.notice.isEmpty()) {
        result = QStringLiteral("<section class=\"result error\" id=\"error\"><p>%1</p></section>").arg(escapeHtml(page.notice));
    }
    QString form;
    if (!page.invitation.isEmpty()) {
        // The invitation's token goes back in the form, never in a log: it is as good as a password until used.
        form = QStringLiteral("<p>Choose a password for <b>%1</b>.</p>"
                              "<form method=\"post\" action=\"/desktop-auth/invite\"><input type=\"hidden\" "
                              "name=\"token\" value=\"%2\">"
                              "<label for=\"password\">Password (at least 10 characters)</label>"
                              "<input type=\"password\" id=\"password\" name=\"password\" "
                              "autocomplete=\"new-password\" required minlength=\"10\">"
                              "<button class=\"primary\" type=\"submit\">Set my password</button></form>")
                   .arg(escapeHtml(page.email), escapeHtml(page.invitation));
    } else {
        // Both stay empty outside the demo, which leaves an empty datalist and no "pick your
        // address" heading in the form below.
        QString people, options;
        // The demo lists who can sign in, one click each: only ever on a loopback server, for the person
        // at this machine.
        if (m_demoSignIn) {
            QSqlQuery q = m_db.exec(QStringLiteral(
                "SELECT email, display_name FROM users WHERE is_bot = 0 ORDER BY position, email LIMIT 50"));
            while (q.next()) {
                const QString address = escapeHtml(q.value(0).toString());
                // The options feed the datalist that suggests addresses while typing, and the list
                // items in people are small forms of their own. Each posts just an email to the
                // same route as the main form.
                options += QStringLiteral("<option value=\"%1\">").arg(address);
                people += QStringLiteral("<li><form method=\"post\" action=\"/desktop-auth\"><input type=\"hidden\" "
                                         "name=\"email\" value=\"%1\">"
                                         "<button type=\"submit\">%2 <span>%1</span></button></form></li>")
                              .arg(address, escapeHtml(q.value(1).toString()));
            }
        }
        // The demo form has no password field, so a post from it arrives without one. The POST
        // handler still checks the password when such a request does not come straight from this
        // machine.
        const QString password = m_demoSignIn
                                     ? QString()
                                     : QStringLiteral("<label for=\"password\">Password</label>"
                                                      "<input type=\"password\" id=\"password\" name=\"password\" "
                                                      "autocomplete=\"current-password\" required>");
        // The address is put back into the field, so after a refusal only the password has to be
        // typed again.
        form = QStringLiteral("<form method=\"post\" action=\"/desktop-auth\"><label for=\"email\">Work address</label>"
                              "<input type=\"email\" id=\"email\" name=\"email\" list=\"people\" "
                              "autocomplete=\"email\" required value=\"%1\">"
                              "%2<datalist id=\"people\">%3</datalist><button class=\"primary\" type=\"submit\">Get my "
                              "code</button></form>%4")
                   .arg(escapeHtml(page.email), password, options,
                        people.isEmpty() ? QString() : QStringLiteral("<h3>Or pick your address</h3><ul>%1</ul>").arg(people));
    }
    // The percent signs in the style sheet are followed by a semicolon, not a digit, so arg leaves
    // them alone. Keep it so when editing the styles: a percent sign followed by a digit would be
    // taken for a marker.
    return QStringLiteral(
               "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in to Acme Inc</title>"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<style>body{font-family:Lato,sans-serif;background:#f4ede4;margin:0;padding:40px;color:#1d1c1d}"
               "main{max-width:440px;margin:auto;background:#fff;border-radius:8px;padding:32px;box-shadow:0 1px 4px "
               "#0002}"
               "h1{letter-spacing:4px;margin:0 0 "
               "4px}input[type=email],input[type=password]{width:100%;padding:10px;font-size:16px;"
               "box-sizing:border-box;margin-bottom:8px}"
               "button{cursor:pointer}.primary{margin-top:12px;background:#007a5a;color:#fff;border:0;border-radius:"
               "4px;padding:10px 16px;font-size:15px}"
               ".code{font:700 34px "
               "monospace;letter-spacing:6px;text-align:center;background:#f8f8f8;padding:12px;border-radius:6px}"
               ".error{color:#e01e5a}ul{list-style:none;padding:0}li button{width:100%;text-align:left;margin:2px "
               "0;padding:6px;"
               "background:#fff;border:1px solid #ddd;border-radius:4px}li "
               "span{color:#616061;float:right}</style></head>"
               "<body><main><h1>MUREL</h1><p>Sign in to <b>Acme Inc</b> with your work "
               "address.</p>%1%2</main></body></html>")
        .arg(result, form);
}

// Answers with a ready 429 response while the caller's source has to wait, or with nothing when
// the handler may go on. It only looks and counts nothing; failedAttempt does the counting.
// Handlers call it before any other work, so a blocked source costs no password check.
std::optional<HttpResponse> Workspace::rateLimited(const Ctx &c)
{
    const int wait = m_attempts.retryAfter(AttemptLimit::sourceOf(c.req.peer, c.req.localPeer),
                                           QDateTime::currentMSecsSinceEpoch());
    if (wait == 0)
        return std::nullopt;
    HttpResponse r = HttpResponse::error(429, QStringLiteral("rate_limited"),
                                         QStringLiteral("too many failed attempts; wait a minute"));
    // HTTP reads this header as a number of seconds, so retryAfter has to answer in seconds
    // although it is given the time in milliseconds.
    r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number(wait)));
    return r;
}

// Uses the same source key as rateLimited. The two have to stay alike, or failures would be
// counted under one key and looked up under another.
void Workspace::failedAttempt(const Ctx &c)
{
    m_attempts.fail(AttemptLimit::sourceOf(c.req.peer, c.req.localPeer), QDateTime::currentMSecsSinceEpoch());
}

// Stores only the hash of a new code and returns the code itself, which the caller has to show now
// because it can't be read back later. A code issued at second 1000 gets expires_at 1600: the
// exchange still takes it at 1600 and refuses it at 1601.
QString Workspace::issueCode(const QString &user)
{
    const QString code = randomCode();
    // Clears out expired codes of all users each time one is issued. Used codes stay until they
    // expire too, and the strict comparison matches the one in the exchange, so no code is removed
    // while it would still be accepted.
    m_db.exec(QStringLiteral("DELETE FROM auth_codes WHERE expires_at < ?"), {QDateTime::currentSecsSinceEpoch()});
    m_db.exec(QStringLiteral("INSERT OR REPLACE INTO auth_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)"),
              {hash(code), user, QDateTime::currentSecsSinceEpoch() + codeLifetimeSeconds});
    return code;
}

void Workspace::addAuthRoutes()
{
    route(
        "GET", QStringLiteral("/desktop-auth"), [this](Ctx &) { return HttpResponse::html(signInPage({})); }, Auth::None);

    // The demo signs in whoever is named (on loopback only); a shared server asks for the password too.
    route(
        "POST", QStringLiteral("/desktop-auth"),
        [this](Ctx &c) {
            // The limiter's own body is replaced by the page, since a browser shows this answer to
            // a person. Status 429 and the Retry-After header stay as they were.
            if (std::optional<HttpResponse> limited = rateLimited(c)) {
                limited->body = signInPage({QStringLiteral("Too many failed attempts. Wait a minute, then try again.")}).toUtf8();
                limited->contentType = "text/html; charset=utf-8";
                return *limited;
            }
            const QHash<QString, QString> form = parseQueryString(c.req.body);
            const QString email = form.value(QStringLiteral("email")).trimmed();
            // An empty address skips the lookup. Bots and removed users are left out by the query,
            // so they end up with an empty user just like an unknown address.
            const QString user = email.isEmpty()
                                     ? QString()
                                     : m_db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ? AND is_bot = 0"
                                                                  " AND id NOT IN (SELECT user_id FROM removed_users)"),
                                                   {email})
                                           .toString();
            bool allowed = !user.isEmpty();
            // A request a proxy passed on is not from this machine, whatever address it arrives from.
            const bool forwarded = c.req.headers.contains("forwarded") || c.req.headers.contains("x-forwarded-for");
            // The password is skipped only if all three hold: the server is a demo, the peer is
            // local and no forwarding header is present. Any one of them failing leads to the
            // password check.
            if (!m_demoSignIn || !c.req.localPeer || forwarded) {
                // An unknown address goes through checkPassword as well, with an empty stored
                // hash. The outcome replaces allowed, so checkPassword has to refuse an empty
                // hash: otherwise issueCode would run with an empty user.
                const QString stored =
                    allowed ? m_db.scalar(QStringLiteral("SELECT hash FROM passwords WHERE user_id = ?"), {user}).toString()
                            : QString();
                allowed = checkPassword(stored, form.value(QStringLiteral("password")));
            }
            if (!allowed) {
                failedAttempt(c);
                // Outside the demo the notice is the same for an unknown address and a wrong
                // password, so it doesn't tell which addresses have accounts.
                const QString notice =
                    m_demoSignIn
                        ? QStringLiteral("%1 is not on the Acme Inc allowlist. Ask a workspace admin to add you.")
                              .arg(email.isEmpty() ? QStringLiteral("That address") : email)
                        : QStringLiteral("That address and password do not match an account here.");
                // The fields go in by position: notice, no code, address.
                return HttpResponse::html(signInPage({notice, {}, email}), m_demoSignIn ? 403 : 401);
            }
            return HttpResponse::html(signInPage({{}, issueCode(user), email}));
        },
        Auth::None, Body::Raw);

    route(
        "GET", QStringLiteral("/desktop-auth/invite"),
        [this](Ctx &c) {
            // Opening the link only looks the invitation up and leaves it in place, so the page
            // can be loaded again. It is the POST below that uses it up.
            const QString token = c.param(QStringLiteral("token"));
            QSqlQuery q = m_db.exec(QStringLiteral("SELECT u.email FROM invitations i JOIN users u ON u.id = i.user_id "
                                                   "WHERE i.token_hash = ? AND i.expires_at >= ?"),
                                    {hash(token), QDateTime::currentSecsSinceEpoch()});
            // The empty token is turned away before the row is read, whatever the query found for
            // its hash.
            if (token.isEmpty() || !q.next())
                return HttpResponse::html(
                    signInPage({QStringLiteral(
                        "This invitation is unknown, used or expired. Ask a workspace admin for a new one.")}),
                    404);
            SignInPage page;
            page.email = q.value(0).toString();
            page.invitation = token;
            return HttpResponse::html(signInPage(page));
        },
        Auth::None);

    route(
        "POST", QStringLiteral("/desktop-auth/invite"),
        [this](Ctx &c) {
            if (std::optional<HttpResponse> limited = rateLimited(c))
                return *limited;
            const QHash<QString, QString> form = parseQueryString(c.req.body);
            const QString token = form.value(QStringLiteral("token"));
            const QString password = form.value(QStringLiteral("password"));
            // The invitation is looked up afresh, because it may have been used or have expired
            // between loading the form and sending it.
            QSqlQuery q = m_db.exec(
                QStringLiteral("SELECT i.user_id, u.email FROM invitations i JOIN users u ON u.id = i.user_id"
                               " WHERE i.token_hash = ? AND i.expires_at >= ?"),
                {hash(token), QDateTime::currentSecsSinceEpoch()});
            if (token.isEmpty() || !q.next()) {
                failedAttempt(c);
                return HttpResponse::html(
                    signInPage({QStringLiteral(
                        "This invitation is unknown, used or expired. Ask a workspace admin for a new one.")}),
                    404);
            }
            const QString user = q.value(0).toString();
            SignInPage page;
            page.email = q.value(1).toString();
            // A password that is turned down costs neither the invitation nor a counted attempt.
            // Setting both notice and invitation makes signInPage show the problem above the same
            // password form.
            if (const QString problem = passwordProblem(password); !problem.isEmpty()) {
                page.notice = problem;
                page.invitation = token;
                return HttpResponse::html(signInPage(page), 400);
            }
            // Hashing comes before the transaction opens, so a failure here throws with the
            // invitation still usable and the old password unchanged.
            const QString stored = hashPassword(password);
            if (stored.isEmpty())
                throw ApiFail{500, QStringLiteral("internal_error")};
            // The password, the cleared invitations, the lifted removal and the new code are
            // committed together. If the invitation went without the password being stored, the
            // person would need a new one.
            Transaction tx(m_db);
            m_db.exec(QStringLiteral("INSERT OR REPLACE INTO passwords (user_id, hash) VALUES (?, ?)"), {user, stored});
            // Deletes every invitation of this user, not just the one used, so an older link can't
            // set the password again.
            m_db.exec(QStringLiteral("DELETE FROM invitations WHERE user_id = ?"), {user});
            // An accepted invitation also brings a removed user back. The sign-in query skips
            // anyone listed in removed_users, so with the row left there the new password would
            // not work.
            m_db.exec(QStringLiteral("DELETE FROM removed_users WHERE user_id = ?"), {user});
            // With code set and invitation left empty, the page shows the code above the ordinary
            // sign-in form.
            page.code = issueCode(user);
            tx.commit();
            return HttpResponse::html(signInPage(page));
        },
        Auth::None, Body::Raw);

    route(
        "POST", QStringLiteral("/auth/sso-exchange"),
        [this](Ctx &c) {
            // Guessing codes meets the same limit as guessing passwords.
            if (std::optional<HttpResponse> limited = rateLimited(c))
                return *limited;
            // Counts the failure and builds the error, but leaves the throw to the caller, where
            // the compiler and the reader can see that the handler ends.
            auto refuse = [&](int status, const QString &message) {
                failedAttempt(c);
                return ApiFail{status, QStringLiteral("invalid_code"), message};
            };
            // Spaces around the code and small letters are forgiven: " abcd2345 " becomes
            // "ABCD2345". The hash was taken from the capitals, so this has to happen before
            // hashing.
            const QString code = c.text(QStringLiteral("code")).trimmed().toUpper();
            if (code.isEmpty())
                throw refuse(400, QStringLiteral("code is required"));
            const QString h = hash(code);
            QSqlQuery q = m_db.exec(
                QStringLiteral("SELECT user_id, expires_at, used FROM auth_codes WHERE code_hash = ?"), {h});
            // The order matters: next() has to succeed before the columns are read. All three
            // reasons get one message, so the answer doesn't reveal that a code once existed.
            if (!q.next() || q.value(2).toBool() || q.value(1).toLongLong() < QDateTime::currentSecsSinceEpoch())
                throw refuse(401, QStringLiteral("unknown, used or expired code"));
            const QString user = q.value(0).toString();
            // The row is marked rather than deleted, so a second try finds it and is refused as
            // used. issueCode removes it after it has expired.
            m_db.exec(QStringLiteral("UPDATE auth_codes SET used = 1 WHERE code_hash = ?"), {h});
            const QString token = randomToken();
            // Only the token's hash is stored. The token itself leaves in this one answer, and
            // signing out later finds the row by the same hash.
            m_db.exec(
                QStringLiteral("INSERT INTO tokens (token_hash, user_id, created_at, used_at) VALUES (?, ?, ?, ?)"),
                {hash(token), user, QDateTime::currentSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch()});
            QSqlQuery u = m_db.exec(
                QStringLiteral("SELECT display_name, display_name_auto, role FROM users WHERE id = ?"), {user});
            u.next();
            return HttpResponse::json(QJsonObject{{"access_token", token},
                                                  {"user_id", user},
                                                  {"display_name", u.value(0).toString()},
                                                  {"display_name_auto", u.value(1).toBool()},
                                                  {"tenant_id", "acme"},
                                                  {"role", u.value(2).toString()}});
        },
        Auth::None);

    // Signing out ends this sign-in: its token stops working, for file links too, and the live
    // sockets opened with it close.
    route("POST", QStringLiteral("/auth/sign-out"), [this](Ctx &c) {
        // The row goes first and the sockets second. Only the token of this request is affected,
        // so the user's sign-ins on other devices go on.
        m_db.exec(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {c.tokenHash});
        m_hub->closeToken(c.tokenHash);
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("PATCH", QStringLiteral("/auth/me"), [this](Ctx &c) {
        // Checks and storage both use the normalized name, and so does the answer, which may
        // differ from what was sent.
        const QString name = normalizeName(c.text(QStringLiteral("display_name")));
        // Length is counted in Unicode code points. An emoji such as a smiley counts as 1 here,
        // where QString::size() would count 2.
        if (name.isEmpty() || name.toUcs4().size() > 100)
            throw ApiFail{400, QStringLiteral("invalid_name"), QStringLiteral("a name of 1 to 100 characters is required")};
        // Nobody takes on another member's name: messages would seem to come from them.
        if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id <> ? AND (display_name = ? COLLATE NOCASE OR "
                                       "real_name = ? COLLATE NOCASE)"),
                        {c.user, name, name})
                .isValid())
            throw ApiFail{409, QStringLiteral("name_in_use"),
                          QStringLiteral("another member of the workspace goes by that name")};
        // Both columns take the new name, and the cleared display_name_auto records that it was
        // chosen by the person.
        m_db.exec(
            QStringLiteral("UPDATE users SET display_name = ?, real_name = ?, display_name_auto = 0 WHERE id = ?"),
            {name, name, c.user});
        // Sent after the update, so whoever hears of the change and asks again gets the new name.
        emitUserChanged(c.user);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"display_name", name}, {"user", userJson(c.user)}});
    });
}
