// Sign-in: the browser page that hands out one-time codes, the code exchange and the own-name update.
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>

namespace {

constexpr int codeLifetimeSeconds = 10 * 60;

QString escapeHtml(const QString &text) { return text.toHtmlEscaped(); }

QString randomCode()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ23456789";
    QString code;
    for (int i = 0; i < 8; ++i)
        code += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(34)]);
    return code;
}

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace

QString Workspace::signInPage(const QString &notice, const QString &code, const QString &email, bool listPeople)
{
    QString people;
    // The list of addresses is a convenience for the person at this machine; anyone asking over the
    // network learns nobody's address from it.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT email, display_name FROM users WHERE is_bot = 0 AND ? ORDER BY position, email LIMIT 50"),
                            {listPeople ? 1 : 0});
    QString options;
    while (q.next()) {
        const QString address = escapeHtml(q.value(0).toString());
        options += QStringLiteral("<option value=\"%1\">").arg(address);
        people += QStringLiteral("<li><form method=\"post\" action=\"/desktop-auth\"><input type=\"hidden\" name=\"email\" value=\"%1\">"
                                 "<button type=\"submit\">%2 <span>%1</span></button></form></li>")
                      .arg(address, escapeHtml(q.value(1).toString()));
    }
    QString result;
    if (!code.isEmpty()) {
        result = QStringLiteral("<section class=\"result\"><p>Your one-time code for <b>%1</b>:</p>"
                                "<p class=\"code\" id=\"code\">%2</p>"
                                "<p>Type it into MUREL. It works once and expires in 10 minutes.</p></section>")
                     .arg(escapeHtml(email), code);
    } else if (!notice.isEmpty()) {
        result = QStringLiteral("<section class=\"result error\" id=\"error\"><p>%1</p></section>").arg(escapeHtml(notice));
    }
    return QStringLiteral(
               "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>Sign in to Acme Inc</title>"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
               "<style>body{font-family:Lato,sans-serif;background:#f4ede4;margin:0;padding:40px;color:#1d1c1d}"
               "main{max-width:440px;margin:auto;background:#fff;border-radius:8px;padding:32px;box-shadow:0 1px 4px #0002}"
               "h1{letter-spacing:4px;margin:0 0 4px}input[type=email]{width:100%;padding:10px;font-size:16px;box-sizing:border-box}"
               "button{cursor:pointer}.primary{margin-top:12px;background:#007a5a;color:#fff;border:0;border-radius:4px;padding:10px 16px;font-size:15px}"
               ".code{font:700 34px monospace;letter-spacing:6px;text-align:center;background:#f8f8f8;padding:12px;border-radius:6px}"
               ".error{color:#e01e5a}ul{list-style:none;padding:0}li button{width:100%;text-align:left;margin:2px 0;padding:6px;"
               "background:#fff;border:1px solid #ddd;border-radius:4px}li span{color:#616061;float:right}</style></head>"
               "<body><main><h1>MUREL</h1><p>Sign in to <b>Acme Inc</b> with your work address.</p>%1"
               "<form method=\"post\" action=\"/desktop-auth\"><label for=\"email\">Work address</label>"
               "<input type=\"email\" id=\"email\" name=\"email\" list=\"people\" autocomplete=\"email\" required value=\"%2\">"
               "<datalist id=\"people\">%3</datalist><button class=\"primary\" type=\"submit\">Get my code</button></form>"
               "%4</main></body></html>")
        .arg(result, escapeHtml(email), options,
             people.isEmpty() ? QString() : QStringLiteral("<h3>Or pick your address</h3><ul>%1</ul>").arg(people));
}

void Workspace::addAuthRoutes()
{
    route("GET", QStringLiteral("/desktop-auth"), [this](Ctx &c) {
        return HttpResponse::html(signInPage({}, {}, {}, c.req.localPeer));
    }, Auth::None);

    route("POST", QStringLiteral("/desktop-auth"), [this](Ctx &c) {
        const QHash<QString, QString> form = parseQueryString(c.req.body);
        const QString email = form.value(QStringLiteral("email")).trimmed();
        const QString user = email.isEmpty() ? QString()
            : m_db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ? AND is_bot = 0"), {email}).toString();
        if (user.isEmpty()) {
            return HttpResponse::html(
                signInPage(QStringLiteral("%1 is not on the Acme Inc allowlist. Ask a workspace admin to add you.")
                               .arg(email.isEmpty() ? QStringLiteral("That address") : email),
                           {}, email, c.req.localPeer),
                403);
        }
        const QString code = randomCode();
        m_db.exec(QStringLiteral("DELETE FROM auth_codes WHERE expires_at < ?"), {QDateTime::currentSecsSinceEpoch()});
        m_db.exec(QStringLiteral("INSERT OR REPLACE INTO auth_codes (code_hash, user_id, expires_at) VALUES (?, ?, ?)"),
                  {hash(code), user, QDateTime::currentSecsSinceEpoch() + codeLifetimeSeconds});
        return HttpResponse::html(signInPage({}, code, email, c.req.localPeer));
    }, Auth::None, Body::Raw);

    route("POST", QStringLiteral("/auth/sso-exchange"), [this](Ctx &c) {
        // Guessing codes is slowed down per address: past a number of failed exchanges in a minute,
        // every exchange from there waits until the oldest failure is a minute old.
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        QList<qint64> &failures = m_exchangeFailures[c.req.peer];
        while (!failures.isEmpty() && nowMs - failures.first() >= 60'000)
            failures.removeFirst();
        if (failures.size() >= exchangeFailuresPerMinute) {
            HttpResponse r = HttpResponse::error(429, QStringLiteral("rate_limited"), QStringLiteral("too many failed codes; wait a minute"));
            r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray::number((60'000 - (nowMs - failures.first())) / 1000 + 1)));
            return r;
        }
        if (failures.isEmpty())
            m_exchangeFailures.remove(c.req.peer);
        auto refuse = [&](int status, const QString &message) {
            m_exchangeFailures[c.req.peer].append(nowMs);
            if (m_exchangeFailures.size() > 10'000) // a flood of addresses must not grow this without bound
                m_exchangeFailures.clear();
            return ApiFail{status, QStringLiteral("invalid_code"), message};
        };
        const QString code = c.text(QStringLiteral("code")).trimmed().toUpper();
        if (code.isEmpty())
            throw refuse(400, QStringLiteral("code is required"));
        const QString h = hash(code);
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT user_id, expires_at, used FROM auth_codes WHERE code_hash = ?"), {h});
        if (!q.next() || q.value(2).toBool() || q.value(1).toLongLong() < QDateTime::currentSecsSinceEpoch())
            throw refuse(401, QStringLiteral("unknown, used or expired code"));
        const QString user = q.value(0).toString();
        m_db.exec(QStringLiteral("UPDATE auth_codes SET used = 1 WHERE code_hash = ?"), {h});
        const QString token = randomToken();
        m_db.exec(QStringLiteral("INSERT INTO tokens (token_hash, user_id, created_at, used_at) VALUES (?, ?, ?, ?)"),
                  {hash(token), user, QDateTime::currentSecsSinceEpoch(), QDateTime::currentSecsSinceEpoch()});
        QSqlQuery u = m_db.exec(QStringLiteral("SELECT display_name, display_name_auto, role FROM users WHERE id = ?"), {user});
        u.next();
        return HttpResponse::json(QJsonObject{{"access_token", token},
                                              {"user_id", user},
                                              {"display_name", u.value(0).toString()},
                                              {"display_name_auto", u.value(1).toBool()},
                                              {"tenant_id", "acme"},
                                              {"role", u.value(2).toString()}});
    }, Auth::None);

    // Signing out ends this sign-in: its token stops working, for file links too, and the live
    // sockets opened with it close.
    route("POST", QStringLiteral("/auth/sign-out"), [this](Ctx &c) {
        m_db.exec(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {c.tokenHash});
        m_hub->closeToken(c.tokenHash);
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("PATCH", QStringLiteral("/auth/me"), [this](Ctx &c) {
        const QString name = normalizeName(c.text(QStringLiteral("display_name")));
        if (name.isEmpty() || name.toUcs4().size() > 100)
            throw ApiFail{400, QStringLiteral("invalid_name"), QStringLiteral("a name of 1 to 100 characters is required")};
        // Nobody takes on another member's name: messages would seem to come from them.
        if (m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id <> ? AND (display_name = ? COLLATE NOCASE OR real_name = ? COLLATE NOCASE)"),
                        {c.user, name, name})
                .isValid())
            throw ApiFail{409, QStringLiteral("name_in_use"), QStringLiteral("another member of the workspace goes by that name")};
        m_db.exec(QStringLiteral("UPDATE users SET display_name = ?, real_name = ?, display_name_auto = 0 WHERE id = ?"),
                  {name, name, c.user});
        emitUserChanged(c.user);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"display_name", name}, {"user", userJson(c.user)}});
    });
}
