/*
 * Serves the workspace's HTTP requests and the background work beside them, over one database and
 * one hub of live sockets. A request is matched to a registered route, signed in by its token and
 * given a parsed body before the route's handler runs; a handler refuses by throwing ApiFail,
 * which becomes the error response. The rest are building blocks for handlers: access checks that
 * throw, readers that turn rows into JSON as one viewer sees them, and effects that change the
 * store and tell members through the hub. Effects write first and send afterwards, since many
 * events are read back from the store.
 */
#include "workspace.h"

#include "database.h"
#include "hub.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>
#include <QWebSocket>
#include <algorithm>
#include <chrono>

// Reads an optional string field of the request body. A missing key and an explicit null give the
// same result, so a caller cannot tell them apart; a value of another type, such as 5 for "name",
// is refused with the code invalid_name.
QString Ctx::text(const QString &key) const
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return QString(QLatin1String(""));
    if (!v.isString())
        throw ApiFail{400, QStringLiteral("invalid_") + key, key + QStringLiteral(" must be a string")};
    QString text = v.toString();
    if (hasControlCharacters(text))
        throw ApiFail{400, QStringLiteral("invalid_") + key, key + QStringLiteral(" must not hold control characters")};
    return text;
}

// Tab and newline pass, and every other unit below 0x20 counts as a control character. That
// includes the carriage return (0x0D), so text with CRLF line ends is refused by Ctx::text.
bool hasControlCharacters(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x20 && c != u'\t' && c != u'\n'; });
}

// Checks both limits because neither implies the other. size() counts UTF-16 units, so an emoji
// outside the basic plane counts as 2 characters and 4 bytes, while a plain ASCII letter counts as
// 1 of each.
void requireMessageSize(const QString &text)
{
    // The size check comes first and short-circuits, so a text with too many characters is not
    // converted to UTF-8 just to be refused.
    if (text.size() > Workspace::maxMessageChars || text.toUtf8().size() > Workspace::maxMessageBytes)
        throw ApiFail{
            400, QStringLiteral("msg_too_long"),
            QStringLiteral("a message has at most %1 characters and %2 bytes").arg(Workspace::maxMessageChars).arg(Workspace::maxMessageBytes)};
}

// Takes items until the byte budget is spent, and returns false from the first refusal on. Once
// cut, it stays cut: a later, smaller item is not let in, so the result is an unbroken run of the
// input without gaps.
bool BoundedArray::append(const QJsonObject &item)
{
    if (m_cut)
        return false;
    // The extra byte stands for the comma between items. With a budget of 100, an item of 60 bytes
    // leaves 39, and a following one of 50 needs 51 and is refused.
    const qint64 size = QJsonDocument(item).toJson(QJsonDocument::Compact).size() + 1;
    // The first item is taken whatever its size, so a non-empty input never gives an empty result
    // and a client that pages through can move on. It may drive the remaining budget below zero,
    // which then refuses the next item.
    if (size > m_left && !m_items.isEmpty()) {
        m_cut = true;
        return false;
    }
    m_left -= size;
    m_items.append(item);
    return true;
}

// Keeps "not given" apart from false: a missing key or null gives nullopt, so a handler can leave
// a setting alone when the client did not send it.
std::optional<bool> Ctx::boolean(const QString &key) const
{
    const QJsonValue v = body.value(key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isBool())
        throw ApiFail{400, QStringLiteral("invalid_") + key, key + QStringLiteral(" must be a boolean")};
    return v.toBool();
}

// Trims the ends and folds each run of white space, line breaks included, into one space: "
// general \n chat " becomes "general chat". Text of white space alone becomes empty, which the
// caller has to check for.
QString normalizeName(const QString &text)
{
    return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(QLatin1Char(' '));
}

// Registers the routes and then connects the hub and the timer. HUB is used without a null check,
// so it must be a live object. The connections use this object as their context and the timer is
// its child, so both end with it.
Workspace::Workspace(Database &db, Hub *hub, bool aiEnabled, int checkIntervalMs, QObject *parent)
    : QObject(parent), m_db(db), m_hub(hub), m_ai(aiEnabled)
{
    m_seq = QDateTime::currentMSecsSinceEpoch();
    // Routes are tried in the order they were registered and the first fit wins, so where two
    // patterns can match the same path, the order of these calls and of the calls within them
    // decides.
    addAuthRoutes();
    addWorkspaceRoutes();
    addPeopleRoutes();
    addConversationRoutes();
    addConversationExtrasRoutes();
    addMessageRoutes();
    addFileRoutes();
    addSearchRoutes();
    addAiRoutes();

    connect(m_hub, &Hub::typing, this, [this](const QString &user, const QString &channel, const QString &threadTs) {
        background("a typing frame", [&] { onTyping(user, channel, threadTs); });
    });
    connect(m_hub, &Hub::presenceChanged, this, [this](const QString &user, bool online) {
        m_hub->sendAll(QJsonObject{{"type", "presence_change"}, {"user", user}, {"presence", online ? "active" : "away"}});
        // A huddle is a live call: who has no socket left is no longer in it.
        if (!online)
            background("leaving huddles", [&] { leaveHuddles(user); });
    });
    auto *sweep = new QTimer(this);
    connect(sweep, &QTimer::timeout, this, [this] {
        background("the status sweep", [this] { sweepStatuses(); });
        background("the socket check", [this] { checkSockets(); });
    });
    // The floor of 100 ms keeps a zero or tiny interval from running the sweeps, which query the
    // store, on nearly every turn of the event loop.
    sweep->start(qMax(100, checkIntervalMs));
}

// Runs work that no request waits for, and turns its failures into log lines. Signal and timer
// callbacks go through here because an exception must not escape into Qt's event loop. Work that
// falls within the rest period is dropped, not queued.
void Workspace::background(const char *what, const std::function<void()> &work)
{
    // Each try on a locked store waits out the busy timeout, and the whole server waits with it; so
    // after one such failure background work rests a while and leaves the time to requests.
    if (m_backgroundRest.isValid() && m_backgroundRest.elapsed() < backgroundRestMs)
        return;
    // The rest is over, or there was none. Clearing the timer lets the next run start at once
    // unless this one finds the store busy again.
    m_backgroundRest.invalidate();
    try {
        work();
    } catch (const ApiFail &f) {
        serverLog(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), f.code));
    } catch (const DbError &e) {
        serverLog(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
        if (e.busy())
            m_backgroundRest.start();
    } catch (const std::exception &e) {
        serverLog(QStringLiteral("%1 failed: %2").arg(QLatin1String(what), QString::fromUtf8(e.what())));
    }
}

// Compiles a pattern in which each {} stands for one non-empty path segment and the rest is
// literal. With the pattern "/a/{}/b", the path "/a/x/b" captures "x", while "/a//b" and
// "/a/x/y/b" do not match.
void Workspace::route(const char *method, const QString &pattern, Handler handler, Auth auth, Body body)
{
    // Escaping first makes the literal parts safe to use in an expression, but it also turns {}
    // into \{\}, which is why the next step looks for the escaped form.
    QString rx = QRegularExpression::escape(pattern);
    rx.replace(QStringLiteral("\\{\\}"), QStringLiteral("([^/]+)"));
    m_routes.append(Route{QByteArray(method), QRegularExpression(QLatin1Char('^') + rx + QLatin1Char('$')), auth, body,
                          std::move(handler)});
}

// Gives the largest body a request may have, from its method and path alone, so it can be decided
// before any of the body is read. The upload expression repeats a route's path by hand: if that
// route moves, this must move with it, or uploads fall back to the JSON limit.
qint64 Workspace::bodyLimit(const QByteArray &method, const QString &path) const
{
    static const QRegularExpression upload(QStringLiteral("^/talvo/conversations/[^/]+/files$"));
    if (method == "POST" && upload.match(path).hasMatch())
        return uploadLimit + 64 * 1024; // room for the multipart framing
    return jsonLimit;
}

// Resolves a token to its user, or to an empty string when it is unknown, oversized or idle for
// too long. The store knows tokens by their hash only. An idle token is deleted on the spot, so it
// cannot be revived by a later request.
QString Workspace::userForToken(const QString &token)
{
    // The length check keeps a huge header or query value from being hashed and looked up.
    if (token.isEmpty() || token.size() > 200)
        return {};
    const QString h = hash(token);
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT user_id, used_at FROM tokens WHERE token_hash = ?"), {h});
    if (!q.next())
        return {};
    const QString user = q.value(0).toString();
    const qint64 usedAt = q.value(1).toLongLong();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (now - usedAt > tokenIdleSeconds) {
        m_db.exec(QStringLiteral("DELETE FROM tokens WHERE token_hash = ?"), {h});
        return {};
    }
    // The last use is kept to the hour: one write an hour per sign-in, not one per request. It is
    // bookkeeping, so a store that is busy just now does not refuse the request.
    if (now - usedAt > 3600) {
        try {
            m_db.exec(QStringLiteral("UPDATE tokens SET used_at = ? WHERE token_hash = ?"), {now, h});
        } catch (const DbError &e) {
            serverLog(QStringLiteral("could not note a token's use: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    return user;
}

// Finds the first route that fits both path and method. PATHMATCHED becomes true when some route
// has the path, even with another method, which is how handle() tells 405 from 404. MATCH is set
// only on success. The result points into m_routes, so it must not be kept across a later call of
// route().
const Workspace::Route *Workspace::findRoute(const HttpRequest &request, QRegularExpressionMatch *match, bool *pathMatched) const
{
    *pathMatched = false;
    for (const Route &r : m_routes) {
        QRegularExpressionMatch m = r.pattern.match(request.path);
        if (!m.hasMatch())
            continue;
        *pathMatched = true;
        // A HEAD request is served by the GET route of the same path, so no separate HEAD routes
        // are needed.
        if (r.method != request.method && !(r.method == "GET" && request.method == "HEAD"))
            continue;
        *match = m;
        return &r;
    }
    return nullptr;
}

// The header wins over the query. The token parameter in the URL counts only for routes marked
// BearerOrQuery; on other routes it is ignored and the request is treated as having no token.
QString Workspace::requestToken(const Route &r, const HttpRequest &request)
{
    const QByteArray authz = request.header("authorization");
    if (authz.startsWith("Bearer "))
        return QString::fromLatin1(authz.mid(7).trimmed());
    if (r.auth == Auth::BearerOrQuery)
        return request.query.value(QStringLiteral("token"));
    return {};
}

// Returns the refusal to send, or nullopt to go on. On success it fills in the user and the token
// hash of CTX; for a route without sign-in both stay empty, so its handler must not rely on them.
// not_authed means no token came, invalid_auth that one came but names no live sign-in.
std::optional<HttpResponse> Workspace::authenticate(const Route &r, const HttpRequest &request, Ctx &ctx)
{
    if (r.auth == Auth::None)
        return std::nullopt;
    const QString token = requestToken(r, request);
    if (token.isEmpty())
        return HttpResponse::error(401, QStringLiteral("not_authed"));
    ctx.user = userForToken(token);
    if (ctx.user.isEmpty())
        return HttpResponse::error(401, QStringLiteral("invalid_auth"));
    ctx.tokenHash = hash(token);
    return std::nullopt;
}

// Runs the same sign-in check as handle() on the head alone, so a request without a valid token
// can be refused before its body is taken in. The context made here is thrown away, and handle()
// authenticates again.
std::optional<HttpResponse> Workspace::checkHead(const HttpRequest &head)
{
    QRegularExpressionMatch match;
    bool pathMatched = false;
    const Route *r = findRoute(head, &match, &pathMatched);
    if (!r)
        return std::nullopt; // answered in full (404 or 405) once read
    Ctx ctx{head, {}, {}, {}, {}};
    return authenticate(*r, head, ctx);
}

// Answers one complete request. Authentication comes before the body is parsed, so a caller who is
// not signed in gets a 401 and not a complaint about the JSON. Only ApiFail becomes a response
// here; a database error passes through to the caller.
HttpResponse Workspace::handle(const HttpRequest &request)
{
    QRegularExpressionMatch match;
    bool pathMatched = false;
    const Route *r = findRoute(request, &match, &pathMatched);
    if (!r) {
        if (pathMatched)
            return HttpResponse::error(405, QStringLiteral("method_not_allowed"));
        return HttpResponse::error(404, QStringLiteral("not_found"));
    }
    Ctx ctx{request, {}, {}, {}, {}};
    // Capture 0 is the whole path, so arguments start at 1. Each is decoded after the match, so an
    // encoded slash does not split a segment: "a%2Fb" arrives as the single argument "a/b".
    for (int i = 1; i <= match.lastCapturedIndex(); ++i)
        ctx.args.append(QUrl::fromPercentEncoding(match.captured(i).toUtf8()));
    try {
        if (std::optional<HttpResponse> refused = authenticate(*r, request, ctx))
            return *refused;
        // An empty or blank body is allowed and leaves ctx.body an empty object, in which every
        // field reads as missing. Handlers with required fields must therefore check for them
        // themselves.
        if (r->body == Body::Json && !request.body.trimmed().isEmpty()) {
            QJsonParseError err;
            const QJsonDocument doc = QJsonDocument::fromJson(repairLoneSurrogates(request.body), &err);
            if (err.error != QJsonParseError::NoError)
                return HttpResponse::error(400, QStringLiteral("invalid_json"), err.errorString());
            if (!doc.isObject())
                return HttpResponse::error(400, QStringLiteral("invalid_json"),
                                           QStringLiteral("the body must be a JSON object"));
            ctx.body = doc.object();
        }
        return r->handler(ctx);
    } catch (const ApiFail &f) {
        return HttpResponse::error(f.status, f.code, f.message);
    }
}

// ---- small helpers ------------------------------------------------------------------------------

QString Workspace::formatTs(qint64 micros)
{
    // The fraction is padded to six digits: 1700000000000042 gives "1700000000.000042". Without
    // the padding, timestamps would not sort as text in time order, which the SQL comparisons on
    // ts depend on.
    return QStringLiteral("%1.%2").arg(micros / 1000000).arg(micros % 1000000, 6, 10, QLatin1Char('0'));
}

// The inverse of formatTs, which also takes shorter and longer fractions: "12.5" is padded to
// 500000 and gives 12500000, and digits after the sixth are dropped. Text that is not a number
// counts as 0.
static qint64 tsMicros(const QString &ts)
{
    const int dot = ts.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return ts.toLongLong() * 1000000;
    return ts.left(dot).toLongLong() * 1000000 + ts.mid(dot + 1).leftJustified(6, QLatin1Char('0')).left(6).toLongLong();
}

// Appends ten random characters to the prefix, from an alphabet without I, O, 0 and 1, which are
// easily misread. That is 50 random bits, and no lookup is made for an id already in use.
QString Workspace::newId(const QString &prefix)
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString id = prefix;
    // The bound has to equal the number of characters in the alphabet, 32; the array itself is one
    // longer because of its closing zero.
    for (int i = 0; i < 10; ++i)
        id += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(32)]);
    return id;
}

// Gives 64 hex digits of SHA-256. There is no salt, so the same token gives the same hash each
// time and can be found by a plain equality lookup.
QString Workspace::hash(const QString &secret)
{
    return QString::fromLatin1(QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// UTC with milliseconds, always of the same shape, so two such strings compare as text in time
// order. sweepStatuses relies on this when it compares expiry times in SQL.
QString Workspace::nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// Gives a timestamp later than any the conversation has recorded, even when the clock stands still
// or goes back. With a last_ts of 1700000000.000005 and a clock at .000003, the result ends in
// .000006. This matters because a message is addressed by its conversation and ts.
QString Workspace::nextTs(const QString &conv)
{
    const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const QString last = m_db.scalar(QStringLiteral("SELECT last_ts FROM conversations WHERE id = ?"), {conv}).toString();
    const qint64 lastMicros = last.isEmpty() ? 0 : tsMicros(last);
    return formatTs(qMax(now, lastMicros + 1));
}

// ---- records ------------------------------------------------------------------------------------

QString Workspace::displayName(const QString &user)
{
    // The bot's name is fixed here and not read from the store. For an id without a row the result
    // is an empty string.
    if (user == QLatin1String(botId))
        return QStringLiteral("MUREL");
    return m_db.scalar(QStringLiteral("SELECT display_name FROM users WHERE id = ?"), {user}).toString();
}

QJsonObject Workspace::statusJson(const QString &user)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT status_emoji, status_text, status_expires FROM users WHERE id = ?"), {user});
    if (!q.next())
        return {};
    const QString expires = q.value(2).toString();
    // A status whose time has passed is reported as cleared at once, although the row keeps it
    // until the next sweep. userFromQuery applies the same rule, and the two have to agree.
    if (!expires.isEmpty() && QDateTime::fromString(expires, Qt::ISODateWithMs) <= QDateTime::currentDateTimeUtc())
        return QJsonObject{{"emoji", ""}, {"text", ""}, {"expires_at", QJsonValue::Null}};
    return QJsonObject{{"emoji", q.value(0).toString()},
                       {"text", q.value(1).toString()},
                       {"expires_at", expires.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(expires)}};
}

// userFromQuery reads these columns by position, so a change in order or number here needs the
// same change there.
static const char userColumns[] = "id, email, display_name, real_name, status_emoji, status_text, status_expires, role";

static QJsonObject userFromQuery(const QSqlQuery &q)
{
    QString emoji = q.value(4).toString(), text = q.value(5).toString();
    const QString expires = q.value(6).toString();
    if (!expires.isEmpty() && QDateTime::fromString(expires, Qt::ISODateWithMs) <= QDateTime::currentDateTimeUtc())
        emoji.clear(), text.clear();
    return QJsonObject{{"id", q.value(0).toString()},
                       {"email", q.value(1).toString()},
                       {"display_name", q.value(2).toString()},
                       {"real_name", q.value(3).toString()},
                       {"status_emoji", emoji},
                       {"status_text", text},
                       {"is_admin", q.value(7).toString() == QLatin1String("admin")}};
}

QJsonObject Workspace::userJson(const QString &id)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM users WHERE id = ?").arg(QLatin1String(userColumns)), {id});
    return q.next() ? userFromQuery(q) : QJsonObject();
}

// Everyone but bots, in their set position and then by name.
QJsonArray Workspace::roster()
{
    QJsonArray out;
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT %1 FROM users WHERE is_bot = 0 ORDER BY position, display_name").arg(QLatin1String(userColumns)));
    while (q.next())
        out.append(userFromQuery(q));
    return out;
}

// Builds the list as VIEWER sees it, with a fixed number of queries however many conversations
// there are. WHERE and ORDER become part of the SQL and may use the aliases c and mb; values
// belong in PARAMS, in the order of their placeholders. Conversations the viewer has not joined
// can appear too, with is_member false, so WHERE must do the access filtering.
QJsonArray Workspace::conversationList(const QString &viewer, const QString &where, const QVariantList &params,
                                       const QString &order)
{
    // One pass for the conversations, then grouped passes for counts, members and unread state.
    const QString from = QStringLiteral(
                             " FROM conversations c LEFT JOIN members mb ON mb.conv_id = c.id AND mb.user_id = ?"
                             " WHERE ")
                         + where;
    // The viewer comes first because the placeholder in the join stands before those in WHERE. The
    // queries below reuse the same FROM text and so need the same list.
    QVariantList p{viewer};
    p += params;
    QList<QJsonObject> rows;
    QHash<QString, int> index;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT c.id, c.kind, c.name, c.is_private, c.topic, c.purpose, c.latest_ts,"
                                           " mb.user_id IS NOT NULL, mb.last_read, mb.is_muted, c.is_archived")
                                + from + QStringLiteral(" ORDER BY ") + order,
                            p);
    while (q.next()) {
        const QString id = q.value(0).toString();
        // Maps an id to its place in rows, so the later passes can fill in their fields without
        // disturbing the order. value() gives 0 for an unknown id, so a pass that let in other
        // conversations would overwrite the first row.
        index.insert(id, int(rows.size()));
        rows.append(QJsonObject{{"id", id},
                                {"kind", q.value(1).toString()},
                                {"name", q.value(2).toString()},
                                {"is_private", q.value(3).toBool()},
                                {"topic", q.value(4).toString()},
                                {"purpose", q.value(5).toString()},
                                {"latest_ts", q.value(6).toString()},
                                {"is_member", q.value(7).toBool()},
                                {"last_read", q.value(8).toString()},
                                {"is_muted", q.value(9).toBool()},
                                {"is_archived", q.value(10).toBool()},
                                {"member_ids", QJsonArray()},
                                {"member_count", 0},
                                {"unread_count_display", 0},
                                {"badge_count", 0}});
    }
    if (rows.isEmpty())
        return {};
    // The selection repeated as a subquery, which limits each later pass to exactly the
    // conversations found above without listing their ids.
    const QString ids = QStringLiteral("SELECT c.id") + from;

    QSqlQuery counts = m_db.exec(QStringLiteral("SELECT conv_id, COUNT(*) FROM members WHERE conv_id IN (") + ids
                                     + QStringLiteral(") GROUP BY conv_id"),
                                 p);
    QSet<QString> small;
    while (counts.next()) {
        const int n = counts.value(1).toInt();
        QJsonObject &o = rows[index.value(counts.value(0).toString())];
        o.insert(QStringLiteral("member_count"), n);
        if (n <= 100)
            small.insert(counts.value(0).toString());
    }
    // Member ids in joining order, for DMs and for channels small enough to list.
    QHash<QString, QJsonArray> members;
    QSqlQuery mq = m_db.exec(
        QStringLiteral("SELECT m.conv_id, m.user_id FROM members m WHERE m.conv_id IN (") + ids
            + QStringLiteral(") AND (SELECT COUNT(*) FROM members x WHERE x.conv_id = m.conv_id) <= 100"
                             " ORDER BY m.rowid"),
        p);
    while (mq.next())
        members[mq.value(0).toString()].append(mq.value(1).toString());
    // A conversation of 101 members is not among these and keeps the empty list it started with,
    // beside a member_count of 101. The count is therefore the one to trust for size.
    for (auto it = members.cbegin(); it != members.cend(); ++it)
        rows[index.value(it.key())].insert(QStringLiteral("member_ids"), it.value());

    // Unread top-level messages from others after the viewer's last-read mark; mentions (and every
    // message of a DM) also count as badges.
    QVariantList up{viewer, viewer, viewer};
    // The three viewer values fill, in order, the mention test, the membership join and the
    // exclusion of the viewer's own messages; the parameters of the inner selection follow. With 5
    // unread in a channel, 2 of them mentions, the result is 5 and a badge of 2; in a DM it is 5
    // and 5. Without membership both stay 0.
    up += p;
    QSqlQuery uq = m_db.exec(
        QStringLiteral(
            "SELECT m.conv_id, COUNT(*), SUM(CASE WHEN c.kind <> 'channel' OR instr(m.text, '<@' || ? || '>') > 0"
            " OR instr(m.text, '<!here>') > 0 OR instr(m.text, '<!channel>') > 0 OR instr(m.text, '<!everyone>') > 0"
            " THEN 1 ELSE 0 END)"
            " FROM messages m JOIN members mm ON mm.conv_id = m.conv_id AND mm.user_id = ?"
            " JOIN conversations c ON c.id = m.conv_id"
            " WHERE m.ts > mm.last_read AND m.deleted = 0 AND m.user_id <> ?"
            " AND (m.thread_ts = '' OR m.is_broadcast = 1) AND m.conv_id IN (")
            + ids + QStringLiteral(") GROUP BY m.conv_id"),
        up);
    while (uq.next()) {
        QJsonObject &o = rows[index.value(uq.value(0).toString())];
        o.insert(QStringLiteral("unread_count_display"), uq.value(1).toInt());
        o.insert(QStringLiteral("badge_count"), uq.value(2).toInt());
    }
    QJsonArray out;
    for (const QJsonObject &o : rows)
        out.append(o);
    return out;
}

// The one-conversation form of conversationList. It does no access check. An unknown id gives an
// empty object, because at(0) of an empty array is undefined and not an error.
QJsonObject Workspace::conversationJson(const QString &conv, const QString &viewer)
{
    return conversationList(viewer, QStringLiteral("c.id = ?"), {conv}).at(0).toObject();
}

// loadMessages reads these by position, so the order here and the indexes there must change
// together.
static const char messageColumns[] =
    "id, conv_id, ts, user_id, text, subtype, thread_ts, is_broadcast, reply_count, latest_reply, edited_at,"
    " deleted, deleted_at, blocks, client_msg_id";

// Loads full rows for a condition, with TAIL for ordering and limits. Deleted messages are
// included unless WHERE leaves them out. The edit and delete times stay variants, so a NULL in the
// store remains distinct and becomes a JSON null later.
QList<MessageRow> Workspace::loadMessages(const QString &where, const QVariantList &params, const QString &tail)
{
    QList<MessageRow> out;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT %1 FROM messages WHERE ").arg(QLatin1String(messageColumns)) + where
                                + QLatin1Char(' ') + tail,
                            params);
    while (q.next()) {
        MessageRow m;
        m.id = q.value(0).toLongLong();
        m.conv = q.value(1).toString();
        m.ts = q.value(2).toString();
        m.user = q.value(3).toString();
        m.text = q.value(4).toString();
        m.subtype = q.value(5).toString();
        m.threadTs = q.value(6).toString();
        m.broadcast = q.value(7).toBool();
        m.replyCount = q.value(8).toInt();
        m.latestReply = q.value(9).toString();
        m.editedAt = q.value(10);
        m.deleted = q.value(11).toBool();
        m.deletedAt = q.value(12);
        m.blocks = q.value(13).toString();
        m.clientMsgId = q.value(14).toString();
        out.append(m);
    }
    return out;
}

// Finds one message that is not deleted; a deleted one looks the same as one that never existed.
std::optional<MessageRow> Workspace::message(const QString &conv, const QString &ts)
{
    const QList<MessageRow> rows = loadMessages(QStringLiteral("conv_id = ? AND ts = ? AND deleted = 0"), {conv, ts});
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

// Groups the reactions by name, in the order each name was first used. From the rows (up, A),
// (heart, B), (up, C), a viewer C gets up with count 2, users A and C and reacted true, then heart
// with count 1 and reacted false.
QJsonArray Workspace::reactionsJson(const QString &conv, const QString &ts, const QString &viewer)
{
    QJsonArray out;
    QHash<QString, int> index;
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT name, user_id FROM reactions WHERE conv_id = ? AND ts = ? ORDER BY seq"), {conv, ts});
    QList<QJsonObject> list;
    while (q.next()) {
        const QString name = q.value(0).toString(), user = q.value(1).toString();
        if (!index.contains(name)) {
            index.insert(name, int(list.size()));
            list.append(QJsonObject{{"name", name}, {"count", 0}, {"users", QJsonArray()}, {"reacted", false}});
        }
        QJsonObject &r = list[index.value(name)];
        // toArray() gives a copy, so the extended list has to be inserted back into the object to
        // take effect.
        QJsonArray users = r.value(QStringLiteral("users")).toArray();
        users.append(user);
        r.insert(QStringLiteral("users"), users);
        r.insert(QStringLiteral("count"), users.size());
        if (user == viewer)
            r.insert(QStringLiteral("reacted"), true);
    }
    for (const QJsonObject &r : list)
        out.append(r);
    return out;
}

// The viewer affects only the reacted flag of the reactions. client_msg_id is left out when there
// is none, and latest_reply when there are no replies, so a client must allow for their absence.
QJsonObject Workspace::messageJson(const MessageRow &m, const QString &viewer)
{
    QJsonObject o{{"channel", m.conv},
                  {"ts", m.ts},
                  {"user", m.user},
                  {"text", m.text},
                  {"subtype", m.subtype},
                  {"thread_ts", m.threadTs},
                  {"is_thread_broadcast", m.broadcast},
                  {"reply_count", m.replyCount},
                  {"reply_users", QJsonArray()},
                  {"edited_at", m.editedAt.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.editedAt.toString())},
                  {"deleted_at", m.deletedAt.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(m.deletedAt.toString())},
                  {"reactions", reactionsJson(m.conv, m.ts, viewer)},
                  {"blocks", m.blocks.isEmpty() ? QJsonArray() : QJsonDocument::fromJson(m.blocks.toUtf8()).array()}};
    if (!m.clientMsgId.isEmpty())
        o.insert(QStringLiteral("client_msg_id"), m.clientMsgId);
    if (m.replyCount > 0) {
        QJsonArray users;
        // Each author once, ordered by their first reply in the thread; deleted replies do not
        // count.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT user_id FROM messages WHERE conv_id = ? AND thread_ts = ? AND deleted = 0"
                           " GROUP BY user_id ORDER BY MIN(ts)"),
            {m.conv, m.ts});
        while (q.next())
            users.append(q.value(0).toString());
        o.insert(QStringLiteral("reply_users"), users);
        o.insert(QStringLiteral("latest_reply"), m.latestReply);
    }
    return o;
}

// Fits messages into a byte budget, dropping from the far end. ROWS must be oldest first when the
// newest are to be kept. With room for two of 1, 2, 3, 4 the result is 3, 4 when keeping the
// newest and 1, 2 otherwise; CUT tells the caller that something was left out.
QJsonArray Workspace::boundedMessages(const QList<MessageRow> &rows, const QString &viewer, qint64 budget,
                                      bool keepNewest, bool *cut)
{
    BoundedArray out(budget);
    // Both loops stop at the first refused item. That saves more than the copying, because
    // messageJson queries the store for each message.
    if (keepNewest) {
        for (auto it = rows.crbegin(); it != rows.crend() && out.append(messageJson(*it, viewer)); ++it) {}
    } else {
        for (auto it = rows.cbegin(); it != rows.cend() && out.append(messageJson(*it, viewer)); ++it) {}
    }
    *cut = out.cut();
    QJsonArray items = out.take();
    // The items were gathered newest first, so they are turned round to give the caller oldest
    // first in either case.
    if (keepNewest) {
        QJsonArray ordered;
        for (qsizetype i = items.size() - 1; i >= 0; --i)
            ordered.append(items.at(i));
        return ordered;
    }
    return items;
}

// Describes a file without checking who may see it. has_transcript needs both a complete status
// and some text, so a finished transcript of a silent clip does not count as one.
QJsonObject Workspace::fileJson(const QString &fileId)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, name, mimetype, size, message_ts, duration_ms, clip_kind,"
                                           " transcript_status, transcript_text, previewable, conv_id"
                                           " FROM files WHERE id = ?"),
                            {fileId});
    if (!q.next())
        return {};
    return QJsonObject{
        {"id", q.value(0).toString()},
        {"name", q.value(1).toString()},
        {"mimetype", q.value(2).toString()},
        {"size", q.value(3).toLongLong()},
        {"message_ts", q.value(4).toString()},
        {"duration_ms", q.value(5).toLongLong()},
        {"clip_kind", q.value(6).toString()},
        {"has_transcript", q.value(7).toString() == QLatin1String("complete") && !q.value(8).toString().isEmpty()},
        {"previewable", q.value(9).toBool()},
        {"channel", q.value(10).toString()}};
}

// Gives the conversation's huddle with its participants in the order of seq, or an empty object
// when there is none, which emitHuddle turns into null.
QJsonObject Workspace::huddleJson(const QString &conv)
{
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, started_by, topic FROM huddles WHERE conv_id = ?"), {conv});
    if (!q.next())
        return {};
    const QString id = q.value(0).toString();
    QJsonArray participants;
    QSqlQuery p = m_db.exec(
        QStringLiteral("SELECT user_id, is_muted FROM huddle_participants WHERE huddle_id = ? ORDER BY seq"), {id});
    while (p.next())
        participants.append(
            QJsonObject{{"user", p.value(0).toString()}, {"is_muted", p.value(1).toBool()}, {"video_on", false}});
    return QJsonObject{{"id", id},
                       {"conversation_id", conv},
                       {"started_by", q.value(1).toString()},
                       {"topic", q.value(2).toString()},
                       {"participants", participants}};
}

// Lays the user's saved settings over the defaults, so a user who never saved any gets a full set.
QJsonObject Workspace::prefsFor(const QString &user)
{
    QJsonObject prefs{{"density", "clean"},
                      {"show_typing", true},
                      {"clock_24h", false},
                      {"color_swatches", true},
                      {"nav_labels", true},
                      {"section_order", QJsonArray{"starred", "channels", "dms", "apps"}},
                      {"mark_as_read", "left_off_and_read"},
                      {"formatting_toolbar", true}};
    const QString stored = m_db.scalar(QStringLiteral("SELECT json FROM prefs WHERE user_id = ?"), {user}).toString();
    const QJsonObject saved = QJsonDocument::fromJson(stored.toUtf8()).object();
    // The defaults also define which keys exist: a saved key that is not among them is passed
    // over. A new setting needs its default above before a saved value can show. Values are taken
    // as stored, without a check of their type.
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        if (prefs.contains(it.key()))
            prefs.insert(it.key(), it.value());
    }
    return prefs;
}

// Turns the markup into what a reader sees. If U7 is shown as desk, "ask <@U7> or <!here>" becomes
// "ask @desk or @here". insertMessage indexes the result, so the indexed text holds the name as it
// was at that moment.
QString Workspace::searchText(const QString &text)
{
    // What search matches and highlights: mentions read as names, links as their labels.
    static const QRegularExpression token(
        QStringLiteral("<(@[^<>|\\s]+|![a-z]+|(?:https?|mailto|ftp|murel):[^<>|\\s]*)(?:\\|([^<>]*))?>"));
    QString out;
    qsizetype last = 0;
    auto it = token.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(last, m.capturedStart() - last);
        const QString target = m.captured(1), label = m.captured(2);
        if (target.startsWith(QLatin1Char('@')))
            out += QLatin1Char('@') + displayName(target.mid(1));
        else if (target.startsWith(QLatin1Char('!')))
            out += QLatin1Char('@') + target.mid(1);
        else
            out += label.isEmpty() ? target : label;
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// A channel goes by its name, a DM by the other members' names in joining order. A DM with nobody
// else in it falls back to the viewer's own name, so the label is not left blank.
QString Workspace::conversationLabel(const ConvInfo &c, const QString &viewer)
{
    if (!c.isDm())
        return c.name;
    QStringList names;
    for (const QString &m : memberIds(c.id)) {
        if (m != viewer)
            names.append(displayName(m));
    }
    return names.isEmpty() ? displayName(viewer) : names.join(QStringLiteral(", "));
}

// ---- access -------------------------------------------------------------------------------------

std::optional<ConvInfo> Workspace::conversation(const QString &id)
{
    // Looks up by id alone and includes archived conversations. Whether a user may see it or write
    // to it is left to the require functions below.
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, kind, name, is_private, is_archived, topic, purpose, created_by"
                                           " FROM conversations WHERE id = ?"),
                            {id});
    if (!q.next())
        return std::nullopt;
    ConvInfo c;
    c.id = q.value(0).toString();
    c.kind = q.value(1).toString();
    c.name = q.value(2).toString();
    c.isPrivate = q.value(3).toBool();
    c.archived = q.value(4).toBool();
    c.topic = q.value(5).toString();
    c.purpose = q.value(6).toString();
    c.createdBy = q.value(7).toString();
    return c;
}

bool Workspace::isMember(const QString &conv, const QString &user)
{
    return m_db.scalar(QStringLiteral("SELECT 1 FROM members WHERE conv_id = ? AND user_id = ?"), {conv, user}).isValid();
}

// Public channels are visible to every user, joined or not; private channels and DMs to their
// members only.
bool Workspace::canSee(const ConvInfo &c, const QString &user)
{
    if (!c.isPrivate && !c.isDm())
        return true;
    return isMember(c.id, user);
}

ConvInfo Workspace::requireVisible(const QString &conv, const QString &user)
{
    const std::optional<ConvInfo> c = conversation(conv);
    // A private conversation is reported exactly like a missing one, so its existence does not leak.
    if (!c || !canSee(*c, user))
        throw ApiFail{404, QStringLiteral("channel_not_found")};
    return *c;
}

// Guards actions that need membership. The 403 arises only for a public channel the user has not
// joined; for a private one or a DM, requireVisible has already answered 404, so that difference
// gives nothing away.
ConvInfo Workspace::requireMember(const QString &conv, const QString &user)
{
    const ConvInfo c = requireVisible(conv, user);
    if (!isMember(conv, user))
        throw ApiFail{403, QStringLiteral("not_in_channel")};
    return c;
}

// Does not check access itself. Pass a conversation obtained from requireVisible or requireMember.
MessageRow Workspace::requireMessage(const ConvInfo &c, const QString &ts)
{
    const std::optional<MessageRow> m = message(c.id, ts);
    if (!m)
        throw ApiFail{404, QStringLiteral("message_not_found")};
    return *m;
}

// In joining order, which the rowid stands for.
QStringList Workspace::memberIds(const QString &conv)
{
    QStringList out;
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT user_id FROM members WHERE conv_id = ? ORDER BY rowid"), {conv});
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

// ---- effects ------------------------------------------------------------------------------------

QString Workspace::createConversation(const QString &id, const QString &kind, const QString &name, bool isPrivate,
                                      const QString &topic, const QString &purpose, const QString &createdBy,
                                      const QStringList &members)
{
    // Names a DM by its kind and its sorted members, so the same people give the same key in
    // whatever order they are listed: U2, U1 and U1, U2 both end in "U1,U2". A channel has no key
    // and gets NULL.
    QVariant dmKey;
    if (kind != QLatin1String("channel")) {
        QStringList sorted = members;
        sorted.sort();
        dmKey = kind + QLatin1Char(':') + sorted.join(QLatin1Char(','));
    }
    m_db.exec(
        QStringLiteral(
            "INSERT INTO conversations (id, kind, name, is_private, topic, purpose, created_by, created_at, dm_key)"
            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {id, kind, name, isPrivate ? 1 : 0, topic, purpose, createdBy, QDateTime::currentSecsSinceEpoch(), dmKey});
    // Members are inserted in the order given, which memberIds later reads back. A name that
    // appears twice is ignored the second time. The inserts open no transaction here, so a caller
    // who needs all or nothing must hold one.
    for (const QString &m : members)
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO members (conv_id, user_id, joined_at) VALUES (?, ?, ?)"),
                  {id, m, QDateTime::currentSecsSinceEpoch()});
    return id;
}

// Makes USER a follower of the thread and, when READTS is given, moves their read mark. The bot
// never follows. Calling it again for an existing follower is harmless.
void Workspace::follow(const QString &user, const QString &conv, const QString &threadTs, const QString &readTs)
{
    if (user == QLatin1String(botId))
        return;
    m_db.exec(QStringLiteral(
                  "INSERT OR IGNORE INTO thread_follows (user_id, conv_id, thread_ts, last_read) VALUES (?, ?, ?, ?)"),
              {user, conv, threadTs, readTs});
    // The insert changes nothing for an existing follower, so the mark is moved separately, and
    // only forward: a mark at 10.000005 is not taken back by 10.000003.
    if (!readTs.isEmpty())
        m_db.exec(
            QStringLiteral("UPDATE thread_follows SET last_read = ? WHERE user_id = ? AND conv_id = ? AND thread_ts = ?"
                           " AND last_read < ?"),
            {readTs, user, conv, threadTs, readTs});
}

// Stores a message and everything that hangs on it: the search index, the conversation's
// timestamps, the thread's counters and its followers. It opens no transaction and sends no event,
// so the caller must wrap it, as postMessage does, or a failure halfway leaves these out of step.
// THREADTS is not checked to name an existing root.
MessageRow Workspace::insertMessage(const QString &conv, const QString &user, const QString &text,
                                    const QString &threadTs, bool broadcast, const QString &subtype,
                                    const QString &blocks, const QString &clientMsgId, qint64 atMicros)
{
    const QString ts = atMicros > 0 ? formatTs(atMicros) : nextTs(conv);
    m_db.exec(
        QStringLiteral("INSERT INTO messages (conv_id, ts, user_id, text, subtype, thread_ts, is_broadcast, blocks,"
                       " client_msg_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {conv, ts, user, text, subtype, threadTs, broadcast ? 1 : 0, blocks.isEmpty() ? QVariant() : QVariant(blocks),
         clientMsgId.isEmpty() ? QVariant() : QVariant(clientMsgId)});
    // This has to be read before the next insert, which would replace the value. The search entry
    // then takes the message's id as its rowid, which ties the two together.
    const qint64 id = m_db.scalar(QStringLiteral("SELECT last_insert_rowid()")).toLongLong();
    m_db.exec(QStringLiteral("INSERT INTO messages_fts (rowid, body) VALUES (?, ?)"), {id, searchText(text)});
    // last_ts covers every message, thread replies too, and is what nextTs builds on. latest_ts
    // below moves only for messages shown in the channel itself: top-level ones and broadcast
    // replies. max() keeps a message with an earlier given time from setting either back.
    m_db.exec(QStringLiteral("UPDATE conversations SET last_ts = max(last_ts, ?) WHERE id = ?"), {ts, conv});
    if (threadTs.isEmpty() || broadcast)
        m_db.exec(QStringLiteral("UPDATE conversations SET latest_ts = max(latest_ts, ?) WHERE id = ?"), {ts, conv});
    if (!threadTs.isEmpty()) {
        m_db.exec(
            QStringLiteral(
                "UPDATE messages SET reply_count = reply_count + 1, latest_reply = ? WHERE conv_id = ? AND ts = ?"),
            {ts, conv, threadTs});
        const QString rootAuthor =
            m_db.scalar(QStringLiteral("SELECT user_id FROM messages WHERE conv_id = ? AND ts = ?"), {conv, threadTs}).toString();
        // The thread's first author follows it from the first reply on, without a read mark being
        // moved. The one replying follows too and counts as having read up to their own reply.
        follow(rootAuthor, conv, threadTs);
        follow(user, conv, threadTs, ts);
    }
    static const QRegularExpression mention(QStringLiteral("<@([^<>|]+)>"));
    if (!threadTs.isEmpty()) {
        auto it = mention.globalMatch(text);
        while (it.hasNext()) {
            const QString who = it.next().captured(1);
            // A mention makes someone a follower only if they are a member, so a thread cannot be
            // followed by a person who was merely named from outside the conversation.
            if (isMember(conv, who))
                follow(who, conv, threadTs);
        }
    }
    // Read back from the store so that the result also carries the columns the insert left to
    // their defaults.
    return *message(conv, ts);
}

// Computes latest_ts afresh, which insertMessage cannot do because its max() only ever raises the
// value. It is needed when the newest shown message goes away; with none left, the value becomes
// empty.
void Workspace::refreshLatest(const QString &conv)
{
    m_db.exec(
        QStringLiteral("UPDATE conversations SET latest_ts = COALESCE((SELECT MAX(ts) FROM messages WHERE conv_id = ?"
                       " AND deleted = 0 AND (thread_ts = '' OR is_broadcast = 1)), '') WHERE id = ?"),
        {conv, conv});
}

// Stores a message, then announces it. It checks neither membership nor archiving nor length:
// requireMember, requireWritable and requireMessageSize are for the caller to run first.
MessageRow Workspace::postMessage(const ConvInfo &c, const QString &user, const QString &text, const QString &threadTs,
                                  bool broadcast, const QString &subtype, const QString &clientMsgId)
{
    Transaction tx(m_db);
    const MessageRow m = insertMessage(c.id, user, text, threadTs, broadcast, subtype, {}, clientMsgId);
    // The author has read up to their own message.
    if (threadTs.isEmpty() || broadcast)
        m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"), {m.ts, c.id, user});
    tx.commit();
    // Sent only after the commit, so no client hears of a message that was not kept. One event
    // built for the author serves everyone, because a new message has no reactions and so nothing
    // that differs by viewer.
    const QJsonObject event{{"type", "message"}, {"message", messageJson(m, user)}};
    emitToMembers(c.id, event);
    return m;
}

// Sends the same event to all members. Someone looking at a public channel without having joined
// gets nothing.
void Workspace::emitToMembers(const QString &conv, const QJsonObject &event)
{
    m_hub->sendToUsers(memberIds(conv), event);
}

// For events that differ by receiver: EVENTFOR is given a user id and returns that user's version.
void Workspace::emitToMembers(const QString &conv, const std::function<QJsonObject(const QString &)> &eventFor)
{
    m_hub->sendEach(memberIds(conv), eventFor);
}

// Builds the message once for each member because the reacted flag differs, which costs a reaction
// query per member. Deliver changes that are already stored, and pass the row as it was read after
// them.
void Workspace::emitMessageChanged(const MessageRow &m)
{
    emitToMembers(m.conv, [this, m](const QString &u) {
        return QJsonObject{{"type", "message_changed"}, {"channel", m.conv}, {"message", messageJson(m, u)}};
    });
}

// Sends the full list of reactions and not just the change, so a client can replace what it has.
// The list is read from the store here, so the reaction must be added or removed before the call.
void Workspace::emitReactions(const QString &conv, const QString &ts, bool added)
{
    emitToMembers(conv, [this, conv, ts, added](const QString &u) {
        return QJsonObject{{"type", added ? "reaction_added" : "reaction_removed"},
                           {"channel", conv},
                           {"ts", ts},
                           {"reactions", reactionsJson(conv, ts, u)}};
    });
}

// Goes to every connected user and reads the row anew, so it belongs after the update.
void Workspace::emitUserChanged(const QString &user)
{
    m_hub->sendAll(QJsonObject{{"type", "user_changed"}, {"user", userJson(user)}});
}

void Workspace::emitHuddle(const QString &conv)
{
    const QJsonObject h = huddleJson(conv);
    emitToMembers(conv, QJsonObject{{"type", "huddle"},
                                    {"channel", conv},
                                    {"huddle", h.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(h)}});
}

// Sets the mark without comparing it to the old one, so it can also go back and make messages
// unread again, unlike the one in follow(). Only the user's own sockets are told, which keeps
// their several clients in step.
void Workspace::markRead(const QString &conv, const QString &user, const QString &ts)
{
    m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"), {ts, conv, user});
    m_hub->send(user, QJsonObject{{"type", "conversation_marked"}, {"channel", conv}, {"ts", ts}});
}

// Clears statuses whose time has passed and tells everyone. The ids are collected first, so that
// the table is not changed while the query is still being read from it.
void Workspace::sweepStatuses()
{
    QStringList expired;
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT id FROM users WHERE status_expires IS NOT NULL AND status_expires <= ?"), {nowIso()});
    while (q.next())
        expired.append(q.value(0).toString());
    for (const QString &u : expired) {
        m_db.exec(
            QStringLiteral("UPDATE users SET status_emoji = '', status_text = '', status_expires = NULL WHERE id = ?"), {u});
        emitUserChanged(u);
    }
}

// Closes the sockets whose sign-in is gone from the store or has been idle too long. This is what
// ends open sockets after a token was deleted, and it happens at the next sweep, not at once.
void Workspace::checkSockets()
{
    // A socket lives no longer than the sign-in it was opened with.
    const qint64 oldest = QDateTime::currentSecsSinceEpoch() - tokenIdleSeconds;
    // These are token hashes, as onSocket registers them, so they compare directly with the table.
    // The limit is the same as in userForToken: used_at exactly at the edge still counts as live.
    for (const QString &token : m_hub->openTokens()) {
        if (!m_db.scalar(QStringLiteral("SELECT 1 FROM tokens WHERE token_hash = ? AND used_at >= ?"), {token, oldest}).isValid())
            m_hub->closeToken(token);
    }
    // Tokens nobody presents again are never met by userForToken, so they are cleared out here: on
    // the first sweep after the start and then about once an hour.
    if (!m_tokenPurge.isValid() || m_tokenPurge.elapsed() > 3600 * 1000) {
        m_db.exec(QStringLiteral("DELETE FROM tokens WHERE used_at < ?"), {oldest});
        m_tokenPurge.start();
    }
}

// USERID is taken as already established by the caller. The token is read from the URL again only
// to register its hash, by which checkSockets can later find and close the socket.
void Workspace::onSocket(QWebSocket *socket, const QString &userId)
{
    const QString token = QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    m_hub->addSocket(socket, userId, hash(token));
}

// Passes a typing notice on to the channel. A frame that does not fit is dropped silently, since
// there is no request to answer with an error.
void Workspace::onTyping(const QString &user, const QString &channel, const QString &threadTs)
{
    if (!isMember(channel, user))
        return;
    // Only a thread that exists has someone typing in it.
    if (!threadTs.isEmpty()) {
        const std::optional<MessageRow> root = message(channel, threadTs);
        // A timestamp that names a reply is not a thread of its own, so only a top-level message
        // is accepted as root.
        if (!root || root->deleted || !root->threadTs.isEmpty())
            return;
    }
    QJsonObject event{{"type", "user_typing"}, {"channel", channel}, {"user", user}};
    if (!threadTs.isEmpty())
        event.insert(QStringLiteral("thread_ts"), threadTs);
    m_hub->sendToUsers(memberIds(channel), event, user);
}

// Takes the user out of the huddle in ONLYCONV, or out of all of them when it is empty, as when
// their last socket closes. The conversations are collected first because the loop changes the
// tables the query reads.
void Workspace::leaveHuddles(const QString &user, const QString &onlyConv)
{
    QStringList convs;
    QSqlQuery q = m_db.exec(
        QStringLiteral("SELECT h.conv_id FROM huddles h JOIN huddle_participants p ON p.huddle_id = h.id"
                       " WHERE p.user_id = ? AND (? = '' OR h.conv_id = ?)"),
        {user, onlyConv, onlyConv});
    while (q.next())
        convs.append(q.value(0).toString());
    for (const QString &conv : convs) {
        Transaction tx(m_db);
        const QString id = m_db.scalar(QStringLiteral("SELECT id FROM huddles WHERE conv_id = ?"), {conv}).toString();
        m_db.exec(QStringLiteral("DELETE FROM huddle_participants WHERE huddle_id = ? AND user_id = ?"), {id, user});
        // The last one to leave ends the huddle. This shares a transaction with the removal, so a
        // huddle without participants is not left behind if something fails in between.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM huddle_participants WHERE huddle_id = ?"), {id}).toInt() == 0)
            m_db.exec(QStringLiteral("DELETE FROM huddles WHERE id = ?"), {id});
        tx.commit();
        // Sent after the commit, so that members get the remaining participants, or null when the
        // huddle has ended.
        emitHuddle(conv);
    }
}

// Kept apart from the access checks because an archived conversation can still be read. Each
// handler that changes one has to call it in addition to requireMember.
void Workspace::requireWritable(const ConvInfo &c)
{
    if (c.archived)
        throw ApiFail{409, QStringLiteral("is_archived"), QStringLiteral("that conversation is archived")};
}
