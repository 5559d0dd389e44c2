// Workspace-wide routes: people, presence, the conversation list, preferences and the small
// per-user collections (sort mode, status, stars, frequent emoji, saved searches, announcement, apps).
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>

namespace {

// This order is also the default: reconcileSections uses the list both as the whitelist of section
// ids and as the order in which missing ones are filled in.
const QStringList sections{QStringLiteral("starred"), QStringLiteral("channels"), QStringLiteral("dms"),
                           QStringLiteral("apps")};
const QStringList markModes{QStringLiteral("left_off_and_read"), QStringLiteral("newest_and_read"),
                            QStringLiteral("newest_keep_unread")};

// The result holds each id from sections exactly once, whatever the input. Known ids keep the
// order in which they are first given, after trimming and lowercasing; unknown ids, duplicates and
// non-string values are dropped, and missing ids follow in default order. For example ["DMs", "x",
// "dms"] becomes dms, starred, channels, apps.
QJsonArray reconcileSections(const QJsonArray &given)
{
    QStringList out;
    for (const QJsonValue &v : given) {
        const QString id = v.toString().trimmed().toLower();
        if (sections.contains(id) && !out.contains(id))
            out.append(id);
    }
    for (const QString &id : sections) {
        if (!out.contains(id))
            out.append(id);
    }
    return QJsonArray::fromStringList(out);
}

// Reads an integer query parameter. An absent or empty value gives the fallback as it is, text
// that is no integer fails with 400, and a number outside the range is clamped instead of refused.
// With the range 1 to 3650, days=9999 yields 3650 while days=abc yields the error invalid_days.
int intParam(const Ctx &c, const QString &key, int fallback, int low, int high)
{
    const QString raw = c.param(key);
    if (raw.isEmpty())
        return fallback;
    bool ok = false;
    const int v = raw.toInt(&ok);
    if (!ok)
        throw ApiFail{400, QStringLiteral("invalid_") + key};
    return qBound(low, v, high);
}

} // namespace

// Registers the handlers for people, presence, profiles and status. The lambdas capture this, so
// the Workspace must outlive its routes. A {} in a path is read back through c.arg(0), while
// c.user is the caller.
void Workspace::addPeopleRoutes()
{
    route("GET", QStringLiteral("/talvo/users"), [this](Ctx &) {
        return HttpResponse::json(QJsonObject{{"users", roster()}});
    });

    route("GET", QStringLiteral("/talvo/presence"), [this](Ctx &) {
        QJsonObject presence;
        // Bots are left out of the map altogether, so a client finds no key for them rather than
        // "away".
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT id FROM users WHERE is_bot = 0"));
        while (q.next()) {
            const QString id = q.value(0).toString();
            presence.insert(id, m_hub->isOnline(id) ? "active" : "away");
        }
        return HttpResponse::json(QJsonObject{{"presence", presence}});
    });

    route("GET", QStringLiteral("/talvo/users/{}/status"), [this](Ctx &c) {
        // An empty user object stands for an unknown id; testing it first gives a 404 instead of a
        // status for nobody.
        if (userJson(c.arg(0)).isEmpty())
            throw ApiFail{404, QStringLiteral("user_not_found")};
        return HttpResponse::json(QJsonObject{{"status", statusJson(c.arg(0))}});
    });

    route("GET", QStringLiteral("/talvo/users/{}/profile"), [this](Ctx &c) {
        // The bot filter sits in the query, so a bot's id ends in the same 404 as an id that does
        // not exist.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT id, display_name, title, phone, pronouns, timezone, email, real_name"
                           " FROM users WHERE id = ? AND is_bot = 0"),
            {c.arg(0)});
        if (!q.next())
            throw ApiFail{404, QStringLiteral("user_not_found")};
        return HttpResponse::json(QJsonObject{{"profile", QJsonObject{{"user_id", q.value(0).toString()},
                                                                      {"display_name", q.value(1).toString()},
                                                                      {"title", q.value(2).toString()},
                                                                      {"phone", q.value(3).toString()},
                                                                      {"pronouns", q.value(4).toString()},
                                                                      {"timezone", q.value(5).toString()},
                                                                      {"email", q.value(6).toString()},
                                                                      {"real_name", q.value(7).toString()}}}});
    });

    route("GET", QStringLiteral("/talvo/status"), [this](Ctx &c) {
        return HttpResponse::json(QJsonObject{{"status", statusJson(c.user)}});
    });

    // Replaces the whole status: emoji, text and expiry are written together, so a request with an
    // empty expires_at also drops an earlier expiry.
    route("PUT", QStringLiteral("/talvo/status"), [this](Ctx &c) {
        const QString emoji = c.text(QStringLiteral("emoji")).trimmed();
        const QString text = c.text(QStringLiteral("text")).trimmed();
        if (emoji.size() > maxEmojiNameChars || emoji.contains(QLatin1Char(' ')))
            throw ApiFail{400, QStringLiteral("invalid_emoji")};
        // Counts code points, not the UTF-16 units that size() returns. A hundred emoji outside
        // the basic plane have a size() of 200 but still pass.
        if (text.toUcs4().size() > 100)
            throw ApiFail{400, QStringLiteral("invalid_text"), QStringLiteral("a status text has at most 100 characters")};
        const QString expiresText = c.text(QStringLiteral("expires_at"));
        // Stays a null variant when no expiry is given, which is distinct from an empty string in
        // the column.
        QVariant expires;
        if (!expiresText.isEmpty()) {
            // Text without a UTC offset is parsed as the server's local time, so clients should
            // send an offset or Z.
            const QDateTime at = QDateTime::fromString(expiresText, Qt::ISODateWithMs);
            if (!at.isValid())
                throw ApiFail{400, QStringLiteral("invalid_expires_at"), QStringLiteral("expires_at must be ISO 8601")};
            // Both sides are compared as instants, whatever offset the client used. A time equal
            // to now is refused as well.
            if (at <= QDateTime::currentDateTimeUtc())
                throw ApiFail{400, QStringLiteral("invalid_expires_at"), QStringLiteral("expires_at lies in the past")};
            // Stored in UTC so that all expiries written here share one form:
            // 2030-01-01T02:00:00+02:00 becomes 2030-01-01T00:00:00.000Z.
            expires = at.toUTC().toString(Qt::ISODateWithMs);
        }
        m_db.exec(QStringLiteral("UPDATE users SET status_emoji = ?, status_text = ?, status_expires = ? WHERE id = ?"),
                  {emoji, text, expires, c.user});
        // Must follow the UPDATE, so that anything reading the user back because of the event
        // finds the new status.
        emitUserChanged(c.user);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"status", statusJson(c.user)}});
    });

    route("DELETE", QStringLiteral("/talvo/status"), [this](Ctx &c) {
        // Leaves the same state as a PUT with empty fields: two empty strings and a NULL expiry.
        // Clearing a status that is already empty succeeds too.
        m_db.exec(
            QStringLiteral("UPDATE users SET status_emoji = '', status_text = '', status_expires = NULL WHERE id = ?"),
            {c.user});
        emitUserChanged(c.user);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"status", statusJson(c.user)}});
    });
}

// Registers the remaining routes. Handlers throw ApiFail to refuse a request, and where a change
// spans several statements they commit first and notify through the hub afterwards.
void Workspace::addWorkspaceRoutes()
{
    route("GET", QStringLiteral("/talvo/conversations"), [this](Ctx &c) {
        // The filter and the ordering are raw SQL spliced into the query of conversationList, so
        // they depend on its aliases c and mb. Channels sort first, by name. Other kinds get an
        // empty name as their second key, so among them the latest activity decides, and the id
        // settles ties to keep the order stable.
        const QJsonArray list = conversationList(
            c.user, QStringLiteral("mb.user_id IS NOT NULL AND c.is_archived = 0"), {},
            QStringLiteral(
                "CASE c.kind WHEN 'channel' THEN 0 ELSE 1 END, CASE WHEN c.kind = 'channel' THEN c.name ELSE '' END,"
                " c.latest_ts DESC, c.id"));
        return HttpResponse::json(QJsonObject{{"conversations", list}});
    });

    route("GET", QStringLiteral("/talvo/conversations/browse"), [this](Ctx &c) {
        // Offers public channels to everyone and private ones only to their members. Archived
        // channels are not filtered out here, unlike in the plain conversation list.
        const QJsonArray list = conversationList(
            c.user, QStringLiteral("c.kind = 'channel' AND (c.is_private = 0 OR mb.user_id IS NOT NULL)"), {});
        BoundedArray channels;
        for (const QJsonValue &v : list) {
            // A refused append means the size bound is reached. Stopping there keeps the result an
            // unbroken start of the list, and has_more tells the client that something was left
            // off.
            if (!channels.append(v.toObject()))
                break;
        }
        // Read before take() empties the collector into the response, so the flag does not depend
        // on evaluation order.
        const bool more = channels.cut();
        return HttpResponse::json(QJsonObject{{"channels", channels.take()}, {"has_more", more}});
    });

    route("GET", QStringLiteral("/talvo/active-conversations"), [this](Ctx &c) {
        const int days = intParam(c, QStringLiteral("days"), 30, 1, 3650);
        // Computes the cutoff in microseconds, the unit formatTs expects: 30 days take 30 * 86400
        // = 2592000 seconds off the current time before the multiplication. The query compares the
        // result with latest_ts, so both must have the same format.
        const QString since = formatTs((QDateTime::currentSecsSinceEpoch() - qint64(days) * 86400) * 1000000);
        QJsonArray out;
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT c.id, c.latest_ts FROM conversations c JOIN members mb ON mb.conv_id = c.id"
                           " AND mb.user_id = ? WHERE c.latest_ts >= ? ORDER BY c.latest_ts DESC"),
            {c.user, since});
        while (q.next())
            out.append(QJsonObject{{"id", q.value(0).toString()}, {"latest_ts", q.value(1).toString()}});
        // Echoes the days value after defaulting and clamping, which may differ from what the
        // client asked for.
        return HttpResponse::json(QJsonObject{{"conversations", out}, {"days", days}});
    });

    route("POST", QStringLiteral("/talvo/read-all"), [this](Ctx &c) {
        // Archived conversations are included on purpose of the filter: it asks for membership
        // alone, so their unread counts are cleared too.
        const QJsonArray list = conversationList(c.user, QStringLiteral("mb.user_id IS NOT NULL"), {});
        int cleared = 0;
        Transaction tx(m_db);
        QList<QPair<QString, QString>> marks;
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            // A conversation is skipped only if both counters are zero. This saves a write and an
            // event for it, and keeps it out of cleared, which counts conversations and not
            // messages.
            if (o.value(QStringLiteral("unread_count_display")).toInt() == 0
                && o.value(QStringLiteral("badge_count")).toInt() == 0)
                continue;
            const QString conv = o.value(QStringLiteral("id")).toString();
            const QString latest = o.value(QStringLiteral("latest_ts")).toString();
            // Moves the read mark to the latest_ts that the list reported, the same value that the
            // event carries later.
            m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"),
                      {latest, conv, c.user});
            marks.append({conv, latest});
            ++cleared;
        }
        tx.commit();
        // Events wait until after the commit, so no client hears of a mark that is not stored.
        // They go to the caller alone, because read marks belong to one member.
        for (const auto &m : marks)
            m_hub->send(c.user, QJsonObject{{"type", "conversation_marked"}, {"channel", m.first}, {"ts", m.second}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"cleared", cleared}});
    });

    route("POST", QStringLiteral("/talvo/conversations"), [this](Ctx &c) {
        const QString name = c.text(QStringLiteral("name"));
        const bool isPrivate = c.boolean(QStringLiteral("is_private")).value_or(false);
        static const QRegularExpression valid(QStringLiteral("^[a-z0-9_-]{1,80}$"));
        if (!valid.match(name).hasMatch())
            throw ApiFail{400, QStringLiteral("invalid_name"),
                          QStringLiteral("names are lowercase letters, digits, hyphens or underscores (max 80)")};
        const QString topic = c.text(QStringLiteral("topic"));
        const QString purpose = c.text(QStringLiteral("purpose"));
        // Measured in UTF-16 units, unlike the status text, so a character outside the basic plane
        // counts twice here.
        if (topic.size() > maxTopicChars || purpose.size() > maxTopicChars)
            throw ApiFail{400, QStringLiteral("too_long"),
                          QStringLiteral("a topic or purpose has at most %1 characters").arg(maxTopicChars)};
        // Puts the name check and the creation into one transaction. A taken name throws before
        // commit(), with nothing written.
        Transaction tx(m_db);
        // The pattern above already refuses capitals, so NOCASE matters only against stored names
        // that contain them.
        if (m_db.scalar(
                    QStringLiteral("SELECT 1 FROM conversations WHERE kind = 'channel' AND name = ? COLLATE NOCASE"), {name})
                .isValid())
            throw ApiFail{409, QStringLiteral("name_taken"), QStringLiteral("that channel name is already taken")};
        // The creator is the only initial member, which is why the event below goes to no one
        // else.
        const QString id = createConversation(newId(QStringLiteral("C")), QStringLiteral("channel"), name, isPrivate,
                                              topic, purpose, c.user, {c.user});
        tx.commit();
        m_hub->send(c.user, QJsonObject{{"type", "channel_created"}, {"channel", id}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"conversation", conversationJson(id, c.user)}});
    });

    // Opens the conversation for a given set of people, creating it only if that set has none yet.
    // Repeating the request returns the same conversation with created set to false.
    route("POST", QStringLiteral("/talvo/dm"), [this](Ctx &c) {
        const QJsonValue users = c.body.value(QStringLiteral("users"));
        // The limit applies to the list as sent, before duplicates and the caller are removed.
        // With the caller added, a group has at most 9 members.
        if (!users.isArray() || users.toArray().isEmpty() || users.toArray().size() > 8)
            throw ApiFail{400, QStringLiteral("invalid_users"), QStringLiteral("users must list 1 to 8 user ids")};
        // Starts with the caller, so naming oneself adds nobody. A list holding just the caller's
        // id leaves one member.
        QStringList members{c.user};
        for (const QJsonValue &v : users.toArray()) {
            if (!v.isString())
                throw ApiFail{400, QStringLiteral("invalid_users")};
            const QString id = v.toString();
            if (!m_db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ? AND is_bot = 0"), {id}).isValid())
                throw ApiFail{404, QStringLiteral("user_not_found")};
            if (!members.contains(id))
                members.append(id);
        }
        // Decided after removing duplicates: caller U1 with [U2, U2] gives two members and an im,
        // while [U2, U3] gives three and an mpim. A conversation with oneself is an im too.
        const QString kind = members.size() <= 2 ? QStringLiteral("im") : QStringLiteral("mpim");
        QStringList sorted = members;
        // Sorting makes the key independent of who asks and in which order: U3 writing to U1 and
        // U2 looks up mpim:U1,U2,U3, just as U1 would. Lookups depend on dm_key being stored in
        // exactly this form.
        sorted.sort();
        Transaction tx(m_db);
        QString id = m_db.scalar(QStringLiteral("SELECT id FROM conversations WHERE dm_key = ?"),
                                 {kind + QLatin1Char(':') + sorted.join(QLatin1Char(','))})
                         .toString();
        const bool created = id.isEmpty();
        // Direct conversations are created private and without a name, topic or purpose.
        if (created)
            id = createConversation(newId(QStringLiteral("D")), kind, {}, true, {}, {}, c.user, members);
        tx.commit();
        // Every member, the caller included, learns of a new conversation, but only once it is
        // committed. Reopening an existing one sends nothing.
        if (created) {
            for (const QString &m : members)
                m_hub->send(m, QJsonObject{{"type", "channel_created"}, {"channel", id}});
        }
        return HttpResponse::json(
            QJsonObject{{"ok", true}, {"created", created}, {"conversation", conversationJson(id, c.user)}});
    });

    route("GET", QStringLiteral("/talvo/settings/prefs"), [this](Ctx &c) {
        return HttpResponse::json(QJsonObject{{"prefs", prefsFor(c.user)}});
    });

    route("POST", QStringLiteral("/talvo/settings/prefs"), [this](Ctx &c) {
        // Starts from the current preferences, so a partial body changes only the keys it names.
        QJsonObject prefs = prefsFor(c.user);
        // Nothing is stored until the loop has finished, so one bad value rejects the whole
        // request and leaves the earlier preferences intact.
        for (auto it = c.body.constBegin(); it != c.body.constEnd(); ++it) {
            const QString key = it.key();
            const QJsonValue v = it.value();
            // Builds the error and leaves the throw to the call site. It holds key by reference,
            // so it is usable only within this iteration.
            auto bad = [&key](const QString &why) {
                return ApiFail{400, QStringLiteral("invalid_prefs"), key + QLatin1Char(' ') + why};
            };
            if (key == QLatin1String("density")) {
                if (v.toString() != QLatin1String("clean") && v.toString() != QLatin1String("compact"))
                    throw bad(QStringLiteral("must be \"clean\" or \"compact\""));
            } else if (key == QLatin1String("mark_as_read")) {
                if (!markModes.contains(v.toString()))
                    throw bad(QStringLiteral("must be one of ") + markModes.join(QStringLiteral(", ")));
            } else if (key == QLatin1String("section_order")) {
                if (!v.isArray())
                    throw bad(QStringLiteral("must be an array"));
                // Stores the repaired order. The continue that follows is needed, since the insert
                // at the end of the loop would overwrite it with the raw array.
                prefs.insert(key, reconcileSections(v.toArray()));
                continue;
            } else if (prefs.contains(key)) {
                if (!v.isBool())
                    throw bad(QStringLiteral("must be a boolean"));
            } else {
                continue; // members this server does not know are ignored
            }
            prefs.insert(key, v);
        }
        // Writes the merged object as a whole, including the values that prefsFor supplied and the
        // client did not send.
        m_db.exec(QStringLiteral("INSERT OR REPLACE INTO prefs (user_id, json) VALUES (?, ?)"),
                  {c.user, QString::fromUtf8(QJsonDocument(prefs).toJson(QJsonDocument::Compact))});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"prefs", prefs}});
    });

    route("GET", QStringLiteral("/talvo/sidebar-sort"), [this](Ctx &c) {
        // A user who never chose a mode has no row, so the empty result is reported as "recent".
        const QString mode = m_db.scalar(QStringLiteral("SELECT mode FROM sidebar_sort WHERE user_id = ?"), {c.user}).toString();
        return HttpResponse::json(QJsonObject{{"mode", mode.isEmpty() ? QStringLiteral("recent") : mode}});
    });

    route("PUT", QStringLiteral("/talvo/sidebar-sort"), [this](Ctx &c) {
        const QString mode = c.text(QStringLiteral("mode"));
        if (mode != QLatin1String("recent") && mode != QLatin1String("alphabetical") && mode != QLatin1String("unread"))
            throw ApiFail{400, QStringLiteral("invalid_mode"), QStringLiteral("mode is recent, alphabetical or unread")};
        m_db.exec(QStringLiteral("INSERT OR REPLACE INTO sidebar_sort (user_id, mode) VALUES (?, ?)"), {c.user, mode});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"mode", mode}});
    });

    route("GET", QStringLiteral("/talvo/stars"), [this](Ctx &c) {
        QJsonArray ids;
        // The join with members hides stars on conversations the user is no longer in, without
        // deleting them.
        QSqlQuery q = m_db.exec(
            QStringLiteral(
                "SELECT s.conv_id FROM stars s JOIN members m ON m.conv_id = s.conv_id AND m.user_id = s.user_id"
                " WHERE s.user_id = ? ORDER BY s.seq"),
            {c.user});
        while (q.next())
            ids.append(q.value(0).toString());
        return HttpResponse::json(QJsonObject{{"conversation_ids", ids}});
    });

    route("GET", QStringLiteral("/talvo/emoji/frequent"), [this](Ctx &c) {
        const int limit = intParam(c, QStringLiteral("limit"), 24, 1, 100);
        QJsonArray names;
        // Equal counts are settled by the more recent use. last_used holds a sequence number, not
        // a clock time, so it is good only for ordering.
        QSqlQuery q = m_db.exec(
            QStringLiteral(
                "SELECT name FROM emoji_usage WHERE user_id = ? ORDER BY count DESC, last_used DESC LIMIT ?"),
            {c.user, limit});
        while (q.next())
            names.append(q.value(0).toString());
        return HttpResponse::json(QJsonObject{{"emoji", names}});
    });

    route("POST", QStringLiteral("/talvo/emoji/frequent"), [this](Ctx &c) {
        const QString name = c.text(QStringLiteral("name"));
        static const QRegularExpression valid(QStringLiteral("^[a-z0-9_+\\-']{1,64}$"));
        if (!valid.match(name).hasMatch())
            throw ApiFail{400, QStringLiteral("invalid_name")};
        // The first use inserts a row with count 1, and each later one adds 1 and takes over the
        // new sequence number, so three uses give count 3. The conflict clause needs a unique key
        // on user_id and name.
        m_db.exec(QStringLiteral(
                      "INSERT INTO emoji_usage (user_id, name, count, last_used) VALUES (?, ?, 1, ?)"
                      " ON CONFLICT (user_id, name) DO UPDATE SET count = count + 1, last_used = excluded.last_used"),
                  {c.user, name, ++m_seq});
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("GET", QStringLiteral("/talvo/searches"), [this](Ctx &c) {
        QJsonArray out;
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT id, name, query FROM saved_searches WHERE user_id = ? ORDER BY seq"), {c.user});
        while (q.next())
            out.append(QJsonObject{
                {"id", q.value(0).toString()}, {"name", q.value(1).toString()}, {"query", q.value(2).toString()}});
        return HttpResponse::json(QJsonObject{{"searches", out}});
    });

    route("POST", QStringLiteral("/talvo/searches"), [this](Ctx &c) {
        // The limits below apply to the normalized name, so one that normalization leaves empty is
        // refused.
        const QString name = normalizeName(c.text(QStringLiteral("name")));
        const QString query = c.text(QStringLiteral("query")).trimmed();
        if (name.isEmpty() || name.size() > 80)
            throw ApiFail{400, QStringLiteral("invalid_name")};
        if (query.isEmpty() || query.size() > 500)
            throw ApiFail{400, QStringLiteral("invalid_query")};
        // The count is taken before the insert: with 49 saved searches a 50th is accepted, and the
        // next attempt gets a 409.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM saved_searches WHERE user_id = ?"), {c.user}).toInt() >= 50)
            throw ApiFail{409, QStringLiteral("too_many_searches")};
        const QString id = newId(QStringLiteral("S"));
        // Takes seq from the same counter as emoji usage, so a user's values may have gaps. Only
        // their order matters, for listing searches as they were added.
        m_db.exec(QStringLiteral("INSERT INTO saved_searches (id, user_id, name, query, seq) VALUES (?, ?, ?, ?, ?)"),
                  {id, c.user, name, query, ++m_seq});
        return HttpResponse::json(
            QJsonObject{{"ok", true}, {"search", QJsonObject{{"id", id}, {"name", name}, {"query", query}}}});
    });

    route("DELETE", QStringLiteral("/talvo/searches/{}"), [this](Ctx &c) {
        // Matching the owner in the DELETE itself means that another user's search is left alone
        // and answers with the same 404 as an unknown id.
        QSqlQuery q = m_db.exec(QStringLiteral("DELETE FROM saved_searches WHERE id = ? AND user_id = ?"), {c.arg(0), c.user});
        if (q.numRowsAffected() == 0)
            throw ApiFail{404, QStringLiteral("search_not_found")};
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("GET", QStringLiteral("/talvo/announcement"), [this](Ctx &c) {
        // Picks the newest active announcement, by rowid, that this user has not dismissed.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT id, text, level FROM announcements a WHERE active = 1 AND NOT EXISTS"
                           " (SELECT 1 FROM announcement_dismissals d WHERE d.announcement_id = a.id AND d.user_id = ?)"
                           " ORDER BY rowid DESC LIMIT 1"),
            {c.user});
        // Having nothing to show is a normal answer with a null announcement, not an error.
        if (!q.next())
            return HttpResponse::json(QJsonObject{{"announcement", QJsonValue::Null}});
        return HttpResponse::json(QJsonObject{{"announcement", QJsonObject{{"id", q.value(0).toString()},
                                                                           {"text", q.value(1).toString()},
                                                                           {"level", q.value(2).toString()}}}});
    });

    route("POST", QStringLiteral("/talvo/announcement/dismiss"), [this](Ctx &c) {
        // Dismisses every active announcement, not just the one the GET route shows; otherwise the
        // next older one would appear at once. OR IGNORE skips rows that already exist, and an
        // announcement activated later is still shown.
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO announcement_dismissals (user_id, announcement_id)"
                                 " SELECT ?, id FROM announcements WHERE active = 1"),
                  {c.user});
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("GET", QStringLiteral("/talvo/apps"), [this](Ctx &) {
        QJsonArray out;
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, name, icon_emoji FROM apps ORDER BY position"));
        while (q.next())
            out.append(QJsonObject{
                {"id", q.value(0).toString()}, {"name", q.value(1).toString()}, {"icon_emoji", q.value(2).toString()}});
        return HttpResponse::json(QJsonObject{{"apps", out}});
    });

    route("GET", QStringLiteral("/talvo/threads"), [this](Ctx &c) {
        BoundedArray out;
        // Lists followed threads that have replies, latest reply first. The joins drop threads
        // whose root message is deleted and those in conversations the user has left. The EXISTS
        // column marks a thread unread if someone else wrote an undeleted reply after last_read,
        // so one's own replies never count.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT f.conv_id, f.thread_ts, f.last_read, c.kind, c.name, m.user_id, m.text, "
                           "m.reply_count, m.latest_reply,"
                           " EXISTS (SELECT 1 FROM messages r WHERE r.conv_id = f.conv_id AND r.thread_ts = f.thread_ts"
                           "   AND r.ts > f.last_read AND r.user_id <> f.user_id AND r.deleted = 0)"
                           " FROM thread_follows f JOIN conversations c ON c.id = f.conv_id"
                           " JOIN messages m ON m.conv_id = f.conv_id AND m.ts = f.thread_ts AND m.deleted = 0"
                           " JOIN members mb ON mb.conv_id = f.conv_id AND mb.user_id = f.user_id"
                           " WHERE f.user_id = ? AND m.reply_count > 0 ORDER BY m.latest_reply DESC LIMIT 200"),
            {c.user});
        while (q.next()) {
            const QString conv = q.value(0).toString();
            QJsonObject convObj{{"id", conv}, {"kind", q.value(3).toString()}, {"name", q.value(4).toString()}};
            // Conversations other than channels are created here without a name, so they get a
            // label made for this viewer. If the lookup finds nothing, the name from the row
            // stays.
            if (q.value(3).toString() != QLatin1String("channel")) {
                const std::optional<ConvInfo> info = conversation(conv);
                if (info)
                    convObj.insert(QStringLiteral("name"), conversationLabel(*info, c.user));
            }
            QJsonArray replyUsers;
            // Runs once per thread and gives each author once, ordered by their earliest undeleted
            // message in it.
            QSqlQuery u = m_db.exec(
                QStringLiteral("SELECT user_id FROM messages WHERE conv_id = ? AND thread_ts = ? AND deleted = 0"
                               " GROUP BY user_id ORDER BY MIN(ts)"),
                {conv, q.value(1).toString()});
            while (u.next())
                replyUsers.append(u.value(0).toString());
            const bool fits = out.append(QJsonObject{{"conversation", convObj},
                                                     {"ts", q.value(1).toString()},
                                                     {"user", q.value(5).toString()},
                                                     {"text", q.value(6).toString()},
                                                     {"reply_count", q.value(7).toInt()},
                                                     {"reply_users", replyUsers},
                                                     {"latest_reply", q.value(8).toString()},
                                                     {"has_unread", q.value(9).toBool()}});
            // Stops at the first thread that does not fit instead of trying smaller ones, so the
            // result keeps the most recently active threads without holes.
            if (!fits)
                break;
        }
        const bool more = out.cut();
        return HttpResponse::json(QJsonObject{{"threads", out.take()}, {"has_more", more}});
    });
}
