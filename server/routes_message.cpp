// One message: posting, editing with history, deleting, reactions, saving, pinning, and threads.
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QSqlQuery>

namespace {


// Reads and checks the emoji name for both adding and removing, so the two routes compare the same
// form. "+1" and "thumbs_up" pass; ":tada:" fails on the colons and "Tada" on the capital. The
// expression is static, so it is built once rather than per request.
QString reactionName(const Ctx &c)
{
    static const QRegularExpression valid(QStringLiteral("^[a-z0-9_+\\-']{1,64}$"));
    const QString name = c.text(QStringLiteral("name"));
    if (!valid.match(name).hasMatch())
        throw ApiFail{400, QStringLiteral("invalid_name"), QStringLiteral("an emoji short name without colons is required")};
    return name;
}

} // namespace

// Registers the routes that act on one message or its thread. A message is addressed by
// conversation id and ts, while its numeric row id links it to its entry in messages_fts. Handlers
// whose change concerns the whole conversation check access, store the change and then emit an
// event, so the event follows the stored state. Deleting a message only sets a flag, which is why
// the message queries here filter on deleted = 0.
void Workspace::addMessageRoutes()
{
    route("POST", QStringLiteral("/talvo/conversations/{}/messages"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        if (conv.archived)
            throw ApiFail{409, QStringLiteral("is_archived")};
        const QString text = c.text(QStringLiteral("text"));
        if (text.trimmed().isEmpty())
            throw ApiFail{400, QStringLiteral("no_text")};
        requireMessageSize(text);
        const QString threadTs = c.text(QStringLiteral("thread_ts"));
        // A reply must name a top-level message. If 10 is a root and 11 its reply, thread_ts 11 is
        // refused because 11 already carries a threadTs.
        if (!threadTs.isEmpty()) {
            const MessageRow root = requireMessage(conv, threadTs);
            if (!root.threadTs.isEmpty())
                throw ApiFail{400, QStringLiteral("invalid_thread_ts"), QStringLiteral("replies go to the thread's root")};
        }
        const QString clientId = c.text(QStringLiteral("client_msg_id"));
        if (clientId.size() > 64)
            throw ApiFail{400, QStringLiteral("invalid_client_msg_id")};
        if (!clientId.isEmpty()) {
            // A retried send answers with the message already stored instead of posting it twice. Only
            // the same send is a retry: the same id for another conversation, thread or text is refused
            // rather than answered with a message that is not the one asked for.
            const QList<MessageRow> existing = loadMessages(
                QStringLiteral("user_id = ? AND client_msg_id = ? AND deleted = 0"), {c.user, clientId},
                QStringLiteral("LIMIT 1"));
            // The lookup covers the sender's messages in all conversations, so an id reused
            // elsewhere is noticed here and ends in the 409. A deleted message no longer counts as
            // the earlier send.
            if (!existing.isEmpty()) {
                const MessageRow &m = existing.first();
                if (m.conv != conv.id || m.threadTs != threadTs || m.text != text)
                    throw ApiFail{409, QStringLiteral("duplicate_client_msg_id"),
                                  QStringLiteral("that client_msg_id belongs to another message")};
                return HttpResponse::json(QJsonObject{{"ok", true}, {"message", messageJson(m, c.user)}});
            }
        }
        // The flag has a meaning for replies alone, so a top-level post drops it; a reply without
        // it counts as false.
        const bool broadcast = !threadTs.isEmpty() && c.boolean(QStringLiteral("reply_broadcast")).value_or(false);
        const MessageRow m = postMessage(conv, c.user, text, threadTs, broadcast, {}, clientId);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"message", messageJson(m, c.user)}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/edit"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        const MessageRow m = requireMessage(conv, c.arg(1));
        // Only the author may edit; unlike deletion, there is no exception for admins.
        if (m.user != c.user)
            throw ApiFail{403, QStringLiteral("cant_edit_message")};
        const QString text = c.text(QStringLiteral("text"));
        if (text.trimmed().isEmpty())
            throw ApiFail{400, QStringLiteral("no_text")};
        requireMessageSize(text);
        // Sending the same text again leaves no history row, no new edit time and no event, yet
        // still succeeds.
        if (text != m.text) {
            Transaction tx(m_db);
            const QString at = nowIso();
            // m was read before the change, so m.text is still the old text. Editing "a" to "b"
            // and then to "c" stores "a" and "b" here, while "c" stands in messages.
            m_db.exec(QStringLiteral("INSERT INTO edits (conv_id, ts, edited_at, prev_text) VALUES (?, ?, ?, ?)"),
                      {conv.id, m.ts, at, m.text});
            m_db.exec(QStringLiteral("UPDATE messages SET text = ?, edited_at = ? WHERE id = ?"), {text, at, m.id});
            m_db.exec(QStringLiteral("UPDATE messages_fts SET body = ? WHERE rowid = ?"), {searchText(text), m.id});
            tx.commit();
        }
        // Read again because m still holds the text and edit time from before the update.
        const MessageRow updated = requireMessage(conv, m.ts);
        if (text != m.text)
            emitMessageChanged(updated);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"message", messageJson(updated, c.user)}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/delete"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        const MessageRow m = requireMessage(conv, c.arg(1));
        const QString role = m_db.scalar(QStringLiteral("SELECT role FROM users WHERE id = ?"), {c.user}).toString();
        if (m.user != c.user && role != QLatin1String("admin"))
            throw ApiFail{403, QStringLiteral("cant_delete_message")};
        Transaction tx(m_db);
        // The message row stays, marked as deleted, but its search entry and pin are really
        // removed. Its reactions, edits and saves are left in their tables.
        m_db.exec(QStringLiteral("UPDATE messages SET deleted = 1, deleted_at = ? WHERE id = ?"), {nowIso(), m.id});
        m_db.exec(QStringLiteral("DELETE FROM messages_fts WHERE rowid = ?"), {m.id});
        m_db.exec(QStringLiteral("DELETE FROM pins WHERE conv_id = ? AND ts = ?"), {conv.id, m.ts});
        // The root keeps a stored count and the ts of its newest reply. This must run after the
        // flag is set, or MAX would still find the deleted reply. With replies 11 and 12, deleting
        // 12 gives count 1 and latest 11; deleting 11 next gives 0 and, through COALESCE, an empty
        // latest_reply.
        if (!m.threadTs.isEmpty())
            m_db.exec(QStringLiteral("UPDATE messages SET reply_count = max(reply_count - 1, 0),"
                                     " latest_reply = COALESCE((SELECT MAX(ts) FROM messages r WHERE r.conv_id = ? AND "
                                     "r.thread_ts = ? AND r.deleted = 0), '')"
                                     " WHERE conv_id = ? AND ts = ?"),
                      {conv.id, m.threadTs, conv.id, m.threadTs});
        refreshLatest(conv.id);
        tx.commit();
        emitToMembers(conv.id, QJsonObject{{"type", "message_deleted"}, {"channel", conv.id}, {"ts", m.ts}});
        // The root's reply count has changed, so it is read again and announced as changed. The
        // lookup may find no root, and then nothing more is sent.
        if (!m.threadTs.isEmpty()) {
            if (const std::optional<MessageRow> root = message(conv.id, m.threadTs))
                emitMessageChanged(*root);
        }
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/reactions"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        const MessageRow m = requireMessage(conv, c.arg(1));
        const QString name = reactionName(c);
        // An invalid variant means no row matched, so the caller has not yet used this name here.
        // Repeating a reaction skips the limit, the insert and the event and still answers ok.
        if (!m_db.scalar(QStringLiteral(
                             "SELECT 1 FROM reactions WHERE conv_id = ? AND ts = ? AND name = ? AND user_id = ?"),
                         {conv.id, m.ts, name, c.user})
                 .isValid()) {
            // Counts distinct names rather than rows: ten people using the same emoji take up one
            // of the 50.
            if (m_db.scalar(QStringLiteral("SELECT COUNT(DISTINCT name) FROM reactions WHERE conv_id = ? AND ts = ?"),
                            {conv.id, m.ts})
                    .toInt()
                >= 50)
                throw ApiFail{409, QStringLiteral("too_many_reactions")};
            m_db.exec(QStringLiteral("INSERT INTO reactions (conv_id, ts, name, user_id, seq) VALUES (?, ?, ?, ?, ?)"),
                      {conv.id, m.ts, name, c.user, ++m_seq});
            emitReactions(conv.id, m.ts, true);
        }
        return HttpResponse::json(QJsonObject{{"ok", true}, {"reactions", reactionsJson(conv.id, m.ts, c.user)}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/reactions/remove"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        const MessageRow m = requireMessage(conv, c.arg(1));
        const QString name = reactionName(c);
        // The user_id condition means callers remove their own reaction and nobody else's. If
        // nothing matched, no event goes out, but the request still succeeds.
        QSqlQuery q = m_db.exec(
            QStringLiteral("DELETE FROM reactions WHERE conv_id = ? AND ts = ? AND name = ? AND user_id = ?"),
            {conv.id, m.ts, name, c.user});
        if (q.numRowsAffected() > 0)
            emitReactions(conv.id, m.ts, false);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"reactions", reactionsJson(conv.id, m.ts, c.user)}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/messages/{}/edits"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const MessageRow m = requireMessage(conv, c.arg(1));
        QJsonArray edits;
        // Rows come in the order they were added, so the oldest text is first and the last entry
        // is the text just before the current one.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT edited_at, prev_text FROM edits WHERE conv_id = ? AND ts = ? ORDER BY rowid"),
            {conv.id, m.ts});
        while (q.next())
            edits.append(QJsonObject{{"edited_at", q.value(0).toString()}, {"prev_text", q.value(1).toString()}});
        return HttpResponse::json(QJsonObject{{"edits", edits}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/save"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const MessageRow m = requireMessage(conv, c.arg(1));
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO saves (user_id, conv_id, ts, seq) VALUES (?, ?, ?, ?)"),
                  {c.user, conv.id, m.ts, ++m_seq});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"saved", true}});
    });

    route("DELETE", QStringLiteral("/talvo/conversations/{}/messages/{}/save"), [this](Ctx &c) {
        // user_id limits the delete to the caller's own saves, so somebody who has since lost
        // sight of the conversation can still clear one. An unknown message deletes nothing and
        // answers the same.
        m_db.exec(QStringLiteral("DELETE FROM saves WHERE user_id = ? AND conv_id = ? AND ts = ?"),
                  {c.user, c.arg(0), c.arg(1)});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"saved", false}});
    });

    route("GET", QStringLiteral("/talvo/saved"), [this](Ctx &c) {
        // Access is tested again because it may have changed since the save. A message from a
        // private conversation drops out once the caller is no longer a member and returns if they
        // rejoin, as the save row stays. The first bound user id serves the saves test, the second
        // the membership test. Order is by message time, not by time of saving.
        const QList<MessageRow> rows = loadMessages(
            QStringLiteral("deleted = 0 AND EXISTS (SELECT 1 FROM saves s WHERE s.user_id = ? AND s.conv_id = "
                           "messages.conv_id AND s.ts = messages.ts)"
                           " AND (conv_id IN (SELECT id FROM conversations WHERE kind = 'channel' AND is_private = 0)"
                           " OR conv_id IN (SELECT conv_id FROM members WHERE user_id = ?))"),
            {c.user, c.user}, QStringLiteral("ORDER BY ts DESC LIMIT 200"));
        bool cut = false;
        const QJsonArray saved = boundedMessages(rows, c.user, pageBytes, false, &cut);
        return HttpResponse::json(QJsonObject{{"messages", saved}, {"has_more", cut}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/pin"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        const MessageRow m = requireMessage(conv, c.arg(1));
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM pins WHERE conv_id = ?"), {conv.id}).toInt() >= 100)
            throw ApiFail{409, QStringLiteral("too_many_pins")};
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO pins (conv_id, ts, user_id, seq) VALUES (?, ?, ?, ?)"),
                  {conv.id, m.ts, c.user, ++m_seq});
        emitToMembers(conv.id, QJsonObject{{"type", "pin_added"}, {"channel", conv.id}, {"ts", m.ts}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"pinned", true}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/messages/{}/unpin"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        // Pins belong to the conversation, so the delete does not look at who set the pin. The ts
        // comes from the path without looking the message up; one that is not pinned removes
        // nothing and still answers ok.
        m_db.exec(QStringLiteral("DELETE FROM pins WHERE conv_id = ? AND ts = ?"), {conv.id, c.arg(1)});
        emitToMembers(conv.id, QJsonObject{{"type", "pin_removed"}, {"channel", conv.id}, {"ts", c.arg(1)}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"pinned", false}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/replies"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const QString threadTs = c.param(QStringLiteral("thread_ts"));
        if (threadTs.isEmpty())
            throw ApiFail{400, QStringLiteral("invalid_thread_ts")};
        const MessageRow root = requireMessage(conv, threadTs);
        // A root has no thread_ts of its own, so the query for replies does not find it and it is
        // put in front by hand.
        QList<MessageRow> rows{root};
        rows += loadMessages(QStringLiteral("conv_id = ? AND thread_ts = ? AND deleted = 0"), {conv.id, threadTs},
                             QStringLiteral("ORDER BY ts LIMIT 1000"));
        // Reading a thread also marks it as read. With root 10 and replies 11 and 12, last_read
        // becomes 12; a root without replies changes nothing. UPDATE touches an existing follow
        // row and creates none, so opening a thread does not start following it.
        if (rows.size() > 1)
            m_db.exec(
                QStringLiteral(
                    "UPDATE thread_follows SET last_read = ? WHERE user_id = ? AND conv_id = ? AND thread_ts = ?"),
                {rows.last().ts, c.user, conv.id, threadTs});
        bool cut = false;
        const QJsonArray thread = boundedMessages(rows, c.user, pageBytes, false, &cut);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"messages", thread}, {"has_more", cut}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/threads/{}/status"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        requireMessage(conv, c.arg(1));
        // A thread whose status was never set has no row; the invalid variant then converts to
        // false, so the thread counts as open.
        const bool resolved = m_db.scalar(QStringLiteral(
                                              "SELECT resolved FROM thread_status WHERE conv_id = ? AND thread_ts = ?"),
                                          {conv.id, c.arg(1)})
                                  .toBool();
        return HttpResponse::json(QJsonObject{{"resolved", resolved}});
    });

    auto setResolved = [this](Ctx &c, bool resolved) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireMessage(conv, c.arg(1));
        // Reopening stores 0 instead of deleting the row. OR REPLACE overwrites the earlier
        // status, which relies on a unique key over conversation and thread.
        m_db.exec(
            QStringLiteral("INSERT OR REPLACE INTO thread_status (conv_id, thread_ts, resolved) VALUES (?, ?, ?)"),
            {conv.id, c.arg(1), resolved ? 1 : 0});
        emitToMembers(
            conv.id,
            QJsonObject{{"type", "thread_status"}, {"channel", conv.id}, {"thread_ts", c.arg(1)}, {"resolved", resolved}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"resolved", resolved}});
    };
    route("POST", QStringLiteral("/talvo/conversations/{}/threads/{}/resolve"),
          [setResolved](Ctx &c) { return setResolved(c, true); });
    route("POST", QStringLiteral("/talvo/conversations/{}/threads/{}/reopen"),
          [setResolved](Ctx &c) { return setResolved(c, false); });
}
