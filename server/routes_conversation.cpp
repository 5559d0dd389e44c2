// One conversation: history, the open plan, read marks, membership, stars, drafts, members, pins and
// forwarding; plus topic changes, archiving and deletion for the people allowed to do them.
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QDateTime>
#include <QSqlQuery>

namespace {

// How long, in milliseconds, an identical forward by the same person counts as a repeat: 10
// seconds.
constexpr qint64 forwardRepeatMs = 10'000;

// The SQL condition for what the main view of a conversation shows: messages outside threads and
// thread replies that were also sent to the channel, minus deleted ones. It is appended after
// "AND", so the parentheses around the OR are needed: without them, broadcast replies from other
// conversations would match. It binds no values, so it can go at the end of a condition without
// shifting parameters.
const QString topLevel = QStringLiteral("(thread_ts = '' OR is_broadcast = 1) AND deleted = 0");

QString requireTs(const Ctx &c)
{
    // Read marks are compared as text with stored timestamps, so only the one form those take will do.
    const QString ts = c.text(QStringLiteral("ts"));
    if (!isCanonicalTs(ts))
        throw ApiFail{400, QStringLiteral("invalid_ts"), QStringLiteral("ts must be a message timestamp")};
    return ts;
}

} // namespace

void Workspace::addConversationRoutes()
{
    route("GET", QStringLiteral("/talvo/conversations/{}"), [this](Ctx &c) {
        requireVisible(c.arg(0), c.user);
        return HttpResponse::json(QJsonObject{{"conversation", conversationJson(c.arg(0), c.user)}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/history"), [this](Ctx &c) {
        // Visibility is enough for reading, so someone who can see a channel may read its history
        // before joining.
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const HistoryQuery query = parseHistoryQuery(c.req.query);
        if (!query.error.isEmpty())
            throw ApiFail{400, QStringLiteral("invalid_arguments"), query.error};
        const QString where = QStringLiteral("conv_id = ? AND ") + topLevel;
        // One more than asked for tells whether more remain on that side.
        const auto older = [&](const QString &bound, int count, bool *more) {
            QList<MessageRow> rows = bound.isEmpty()
                                         ? loadMessages(where, {conv.id, count + 1}, QStringLiteral("ORDER BY ts DESC LIMIT ?"))
                                         : loadMessages(where + QStringLiteral(" AND ts < ?"), {conv.id, bound, count + 1},
                                                        QStringLiteral("ORDER BY ts DESC LIMIT ?"));
            *more = rows.size() > count;
            // Rows still run newest first here, so the last one is the oldest and the farthest
            // from the cursor. Reversing before this step would drop the wrong message.
            if (*more)
                rows.removeLast();
            std::reverse(rows.begin(), rows.end());
            return rows;
        };
        // The mirror of older: it reads upwards from bound, so the extra row at the end is the
        // newest one and no reversal is needed. op becomes part of the SQL text and has to stay a
        // literal chosen here, never something from the request.
        const auto newer = [&](const QString &op, const QString &bound, int count, bool *more) {
            QList<MessageRow> rows = loadMessages(where + QStringLiteral(" AND ts ") + op + QStringLiteral(" ?"),
                                                  {conv.id, bound, count + 1}, QStringLiteral("ORDER BY ts ASC LIMIT ?"));
            *more = rows.size() > count;
            if (*more)
                rows.removeLast();
            return rows;
        };
        // A page is bounded in bytes as well as in messages: past the budget it holds fewer messages (those
        // nearest the cursor) and says that more remain on that side.
        QJsonObject answer{{"ok", true}};
        bool hasMore = false;
        bool hasMoreAfter = false;
        bool cut = false;
        QJsonArray messages;
        switch (query.cursor) {
        case HistoryQuery::Cursor::newest:
        case HistoryQuery::Cursor::before:
            // The flag true goes with pages that lie before the cursor. Their rows run oldest to
            // newest, so the ones to keep when the byte budget runs out are at the end; pages
            // after the cursor pass false and keep the front.
            messages = boundedMessages(
                older(query.cursor == HistoryQuery::Cursor::newest ? QString() : query.ts, query.limit, &hasMore),
                c.user, pageBytes, true, &cut);
            // Either reason counts: rows left in the database, or rows loaded but dropped for
            // their size. Only the side the cursor looks towards gets a flag, so a client must not
            // read a missing flag as "no more".
            answer.insert(QStringLiteral("has_more"), hasMore || cut);
            break;
        case HistoryQuery::Cursor::after:
            messages = boundedMessages(newer(QStringLiteral(">"), query.ts, query.limit, &hasMoreAfter), c.user,
                                       pageBytes, false, &cut);
            answer.insert(QStringLiteral("has_more_after"), hasMoreAfter || cut);
            break;
        case HistoryQuery::Cursor::around: {
            // Half of the limit goes to messages before the cursor, and whatever that half leaves
            // unused goes to the other side. With a limit of 50 and only 5 earlier messages, 45
            // are asked for from the cursor on. A limit of 1 gives 0 before and 1 after, which is
            // the message itself.
            const QList<MessageRow> before = older(query.ts, query.limit / 2, &hasMore);
            messages = boundedMessages(before, c.user, pageBytes / 2, true, &cut);
            answer.insert(QStringLiteral("has_more"), hasMore || cut);
            // The comparison is >= here and strictly < in older, so the message at the cursor
            // comes exactly once, as the first of this half. Each half has half of the byte
            // budget, so long messages on one side can't crowd out the other.
            const QJsonArray after = boundedMessages(
                newer(QStringLiteral(">="), query.ts, query.limit - int(before.size()), &hasMoreAfter), c.user,
                pageBytes / 2, false, &cut);
            for (const QJsonValue &m : after)
                messages.append(m);
            answer.insert(QStringLiteral("has_more_after"), hasMoreAfter || cut);
            break;
        }
        }
        answer.insert(QStringLiteral("messages"), messages);
        return HttpResponse::json(answer);
    });

    // Works out in one answer where the view should start, where the unread divider goes and
    // whether opening marks the conversation read. Everything in the plan is read before markRead
    // moves the mark; afterwards the divider could no longer be found.
    route("POST", QStringLiteral("/talvo/conversations/{}/open"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const QString mode = prefsFor(c.user).value(QStringLiteral("mark_as_read")).toString();
        const bool member = isMember(conv.id, c.user);
        const QString lastRead = m_db.scalar(QStringLiteral(
                                                 "SELECT last_read FROM members WHERE conv_id = ? AND user_id = ?"),
                                             {conv.id, c.user})
                                     .toString();
        const QString latest = m_db.scalar(QStringLiteral("SELECT latest_ts FROM conversations WHERE id = ?"), {conv.id})
                                   .toString();
        // The person's own messages never count as unread, and thread replies count only if they
        // were sent to the channel as well. With last_read at 10 and messages from others at 20
        // and 30, the divider is 20 and the count 2.
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT MIN(ts), COUNT(*) FROM messages WHERE conv_id = ? AND ts > ? AND user_id <> ? AND ") + topLevel,
            {conv.id, lastRead, c.user});
        q.next();
        // Someone looking at a channel without having joined has no read mark, so the figures from
        // the query mean nothing and are replaced by none and 0.
        const QString firstUnread = member ? q.value(0).toString() : QString();
        const int unread = member ? q.value(1).toInt() : 0;
        QJsonObject plan{{"mark_as_read", mode}, {"unread_at_open", unread}, {"divider_ts", firstUnread}};
        // Starting at the first unread message needs both the preference and something unread.
        // Otherwise start_at is empty and start_at_newest is true, so exactly one of the two
        // applies.
        const bool leftOff = mode == QLatin1String("left_off_and_read") && !firstUnread.isEmpty();
        plan.insert(QStringLiteral("start_at"), leftOff ? firstUnread : QString());
        plan.insert(QStringLiteral("start_at_newest"), !leftOff);
        // The mark only moves forward, and only for members. It looks at the latest message rather
        // than the unread count, so a conversation whose newest message is the person's own still
        // gets its mark moved.
        const bool markRead_ = member && mode != QLatin1String("newest_keep_unread") && !latest.isEmpty() && latest > lastRead;
        plan.insert(QStringLiteral("marked_read"), markRead_);
        // Tells the client the mark as it will stand after this request, though markRead has yet
        // to run.
        plan.insert(QStringLiteral("last_read"), markRead_ ? latest : lastRead);
        if (markRead_)
            markRead(conv.id, c.user, latest);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"open", plan}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/read"), [this](Ctx &c) {
        // Read marks are stored in the members row, so membership is required here where looking
        // at history needs only visibility.
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        const QString ts = requireTs(c);
        markRead(conv.id, c.user, ts);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"last_read", ts}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/unread"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        const QString ts = requireTs(c);
        // Everything from ts on counts as unread again: the mark goes just before it.
        const QString before = m_db.scalar(
                                       QStringLiteral("SELECT MAX(ts) FROM messages WHERE conv_id = ? AND ts < ? AND ") + topLevel,
                                       {conv.id, ts})
                                   .toString();
        m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"),
                  {before, conv.id, c.user});
        // Goes to this user alone, whose other clients need the new mark; read marks don't concern
        // the other members.
        m_hub->send(c.user, QJsonObject{{"type", "conversation_updated"}, {"channel", conv.id}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"last_read", before}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/join"), [this](Ctx &c) {
        const std::optional<ConvInfo> conv = conversation(c.arg(0));
        // An unknown id, a direct message and a channel the person may not see all give the same
        // 404, so the answer doesn't reveal that a hidden channel exists.
        if (!conv || conv->isDm() || !canSee(*conv, c.user))
            throw ApiFail{404, QStringLiteral("channel_not_found")};
        if (conv->archived)
            throw ApiFail{409, QStringLiteral("is_archived"), QStringLiteral("that channel is archived")};
        // Joining twice is no error: a member skips the insert and the event, keeps the old read
        // mark and gets the same kind of answer.
        if (!isMember(conv->id, c.user)) {
            // The newest timestamp becomes the read mark, so the history from before joining
            // doesn't show up as unread.
            const QString latest = m_db.scalar(QStringLiteral("SELECT latest_ts FROM conversations WHERE id = ?"), {conv->id})
                                       .toString();
            m_db.exec(
                QStringLiteral("INSERT INTO members (conv_id, user_id, last_read, joined_at) VALUES (?, ?, ?, ?)"),
                {conv->id, c.user, latest, QDateTime::currentSecsSinceEpoch()});
            emitToMembers(conv->id, QJsonObject{{"type", "membership_changed"}, {"channel", conv->id}, {"user", c.user}});
        }
        return HttpResponse::json(QJsonObject{{"ok", true}, {"conversation", conversationJson(conv->id, c.user)}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/leave"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        // Only the kind "im" is refused, which is narrower than the isDm() test used for joining
        // and topics.
        if (conv.kind == QLatin1String("im"))
            throw ApiFail{400, QStringLiteral("cant_leave_dm")};
        // The list is taken before the row is deleted, so the person leaving is still on it and
        // their own clients hear of it too.
        const QStringList before = memberIds(conv.id);
        m_db.exec(QStringLiteral("DELETE FROM members WHERE conv_id = ? AND user_id = ?"), {conv.id, c.user});
        m_hub->sendToUsers(before, QJsonObject{{"type", "membership_changed"}, {"channel", conv.id}, {"user", c.user}});
        leaveHuddles(c.user, conv.id);
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/topic"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        if (conv.isDm())
            throw ApiFail{400, QStringLiteral("not_a_channel")};
        // A field missing from the body keeps its present value, while one sent empty clears it.
        // That way a client can change the topic without knowing the purpose. Both lengths are
        // checked before the update, so either both are stored or neither.
        const QString topic = c.body.contains(QStringLiteral("topic")) ? c.text(QStringLiteral("topic")) : conv.topic;
        const QString purpose = c.body.contains(QStringLiteral("purpose")) ? c.text(QStringLiteral("purpose")) : conv.purpose;
        if (topic.size() > maxTopicChars || purpose.size() > maxTopicChars)
            throw ApiFail{400, QStringLiteral("too_long")};
        m_db.exec(QStringLiteral("UPDATE conversations SET topic = ?, purpose = ? WHERE id = ?"), {topic, purpose, conv.id});
        emitToMembers(conv.id, QJsonObject{{"type", "conversation_updated"}, {"channel", conv.id}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"conversation", conversationJson(conv.id, c.user)}});
    });

    // Throws a 403 instead of returning an answer, so a plain call is enough to stop a handler.
    // Direct messages can't be managed by anyone; a channel can be by its creator or an admin. The
    // handlers capture it by copy because they run after addConversationRoutes has returned and
    // this local variable is gone.
    auto mayManage = [this](const ConvInfo &conv, const QString &user) {
        const QString role = m_db.scalar(QStringLiteral("SELECT role FROM users WHERE id = ?"), {user}).toString();
        if (conv.isDm() || (conv.createdBy != user && role != QLatin1String("admin")))
            throw ApiFail{403, QStringLiteral("restricted_action")};
    };

    route("POST", QStringLiteral("/talvo/conversations/{}/archive"), [this, mayManage](Ctx &c) {
        // Membership is checked first, so even an admin has to be in the channel to archive it.
        // The same holds for deletion.
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        mayManage(conv, c.user);
        m_db.exec(QStringLiteral("UPDATE conversations SET is_archived = 1 WHERE id = ?"), {conv.id});
        emitToMembers(conv.id, QJsonObject{{"type", "conversation_updated"}, {"channel", conv.id}});
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("DELETE", QStringLiteral("/talvo/conversations/{}"), [this, mayManage](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        mayManage(conv, c.user);
        // Read before the transaction deletes the members rows; afterwards nobody would be left to
        // tell.
        const QStringList members = memberIds(conv.id);
        Transaction tx(m_db);
        // The search index has no conversation column to go by here: its rows are found through
        // the ids in messages. It therefore has to be cleared before messages is, or the inner
        // query would find nothing and the entries would stay behind.
        m_db.exec(QStringLiteral("DELETE FROM messages_fts WHERE rowid IN (SELECT id FROM messages WHERE conv_id = ?)"),
                  {conv.id});
        // Table names can't be bound as parameters, so they are put into the text; they come from
        // this fixed list only. A new table with a conv_id column belongs here as well, or its
        // rows would outlive the conversation.
        for (const char *table : {"messages", "members", "reactions", "edits", "files", "drafts", "stars", "pins",
                                  "saves", "thread_follows", "thread_status", "bookmarks"})
            m_db.exec(QStringLiteral("DELETE FROM %1 WHERE conv_id = ?").arg(QLatin1String(table)), {conv.id});
        // Rows that hang on a canvas or a huddle are found through their parent, so they go before
        // it, as with the participants below.
        m_db.exec(
            QStringLiteral("DELETE FROM canvas_unfurls WHERE canvas_id IN (SELECT id FROM canvases WHERE conv_id = ?)"),
            {conv.id});
        m_db.exec(QStringLiteral("DELETE FROM canvases WHERE conv_id = ?"), {conv.id});
        m_db.exec(QStringLiteral(
                      "DELETE FROM huddle_participants WHERE huddle_id IN (SELECT id FROM huddles WHERE conv_id = ?)"),
                  {conv.id});
        m_db.exec(QStringLiteral("DELETE FROM huddles WHERE conv_id = ?"), {conv.id});
        m_db.exec(QStringLiteral("DELETE FROM conversations WHERE id = ?"), {conv.id});
        tx.commit();
        // Told only after the commit, so no client drops a conversation that a failed deletion
        // would have kept.
        for (const QString &u : members)
            m_hub->send(u, QJsonObject{{"type", "conversation_deleted"}, {"channel", conv.id}});
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("PUT", QStringLiteral("/talvo/conversations/{}/star"), [this](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        // Starring again is accepted without an error and answers the same. The counter moves on
        // with each request, even when the insert is ignored, so gaps in seq are normal and only
        // its order means anything.
        m_db.exec(QStringLiteral("INSERT OR IGNORE INTO stars (user_id, conv_id, seq) VALUES (?, ?, ?)"),
                  {c.user, conv.id, ++m_seq});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"starred", true}});
    });

    route("DELETE", QStringLiteral("/talvo/conversations/{}/star"), [this](Ctx &c) {
        // No membership check, unlike starring: a person who has left the channel can still take
        // the star off. The condition on user_id limits this to their own.
        m_db.exec(QStringLiteral("DELETE FROM stars WHERE user_id = ? AND conv_id = ?"), {c.user, c.arg(0)});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"starred", false}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/draft"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT text, updated_at FROM drafts WHERE user_id = ? AND conv_id = ?"),
                                {c.user, conv.id});
        // No draft is answered with null, not as an error.
        if (!q.next())
            return HttpResponse::json(QJsonObject{{"draft", QJsonValue::Null}});
        return HttpResponse::json(
            QJsonObject{{"draft", QJsonObject{{"text", q.value(0).toString()}, {"updated_at", q.value(1).toString()}}}});
    });

    route("PUT", QStringLiteral("/talvo/conversations/{}/draft"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const QString text = c.text(QStringLiteral("text"));
        if (text.size() > 40000)
            throw ApiFail{400, QStringLiteral("msg_too_long")};
        // Emptying the text removes the row, so a later GET answers null instead of a draft with
        // nothing in it. Otherwise the new text replaces the old, one draft per person and
        // conversation.
        if (text.isEmpty())
            m_db.exec(QStringLiteral("DELETE FROM drafts WHERE user_id = ? AND conv_id = ?"), {c.user, conv.id});
        else
            m_db.exec(QStringLiteral(
                          "INSERT OR REPLACE INTO drafts (user_id, conv_id, text, updated_at) VALUES (?, ?, ?, ?)"),
                      {c.user, conv.id, text, nowIso()});
        return HttpResponse::json(QJsonObject{{"ok", true}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/members"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        BoundedArray members;
        const QStringList ids = memberIds(conv.id);
        for (const QString &u : ids) {
            // append refuses the entry that no longer fits, and the loop ends there. member_count
            // still gives the full number, so a client can show it although the list is shorter.
            if (!members.append(QJsonObject{{"user", u}}))
                break;
        }
        // Asked before take() hands the array over.
        const bool more = members.cut();
        return HttpResponse::json(QJsonObject{{"members", members.take()}, {"member_count", ids.size()}, {"has_more", more}});
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/pins"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        // The inner ORDER BY query refers to the outer table by the name messages, so loadMessages
        // has to select from it without an alias. The conversation id is bound twice, once for
        // each condition. Pins with the highest seq come first, and a pinned message that was
        // deleted is left out.
        const QList<MessageRow> rows = loadMessages(
            QStringLiteral("conv_id = ? AND deleted = 0 AND ts IN (SELECT ts FROM pins WHERE conv_id = ?)"),
            {conv.id, conv.id},
            QStringLiteral(
                "ORDER BY (SELECT seq FROM pins p WHERE p.conv_id = messages.conv_id AND p.ts = messages.ts) DESC"));
        bool cut = false;
        // With false the front of the list is kept when the byte budget runs out, so the pins with
        // the highest seq survive.
        const QJsonArray pins = boundedMessages(rows, c.user, pageBytes, false, &cut);
        return HttpResponse::json(QJsonObject{{"pins", pins}, {"has_more", cut}});
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/forward"), [this](Ctx &c) {
        // The person has to be a member where the message goes but needs only to see where it
        // comes from, so forwarding out of an unjoined channel works.
        const ConvInfo target = requireMember(c.arg(0), c.user);
        if (target.archived)
            throw ApiFail{409, QStringLiteral("is_archived")};
        const QString srcChannel = c.text(QStringLiteral("src_channel"));
        const QString srcTs = c.text(QStringLiteral("src_ts"));
        if (srcChannel.isEmpty() || srcTs.isEmpty())
            throw ApiFail{400, QStringLiteral("invalid_source"), QStringLiteral("src_channel and src_ts are required")};
        const ConvInfo source = requireVisible(srcChannel, c.user);
        const MessageRow original = requireMessage(source, srcTs);
        // Each line gets its own quote mark, blank ones too, so the quote doesn't break off in the
        // middle. The text "a", newline, "b" becomes "> a" and "> b" on lines of their own, below
        // the heading.
        QString quoted;
        for (const QString &line : original.text.split(QLatin1Char('\n')))
            quoted += QStringLiteral("\n> ") + line;
        // A direct message is called just "a conversation", so its name isn't passed on to the
        // target.
        const QString where = source.isDm() ? QStringLiteral("a conversation") : QLatin1Char('#') + source.name;
        // The quoted text is joined on after arg has run. Inside the pattern, a "%1" in somebody's
        // message could be taken for a marker.
        const QString text = QStringLiteral("Forwarded from <@%1> in %2:").arg(original.user, where) + quoted;
        // A forward is a message like any other, so it keeps to the same length.
        requireMessageSize(text);
        // A forward carries no id of its own. The same forward by the same person moments after the
        // first is the client sending it again over a fresh connection: it gets the first one back.
        const QString since = formatTs((QDateTime::currentMSecsSinceEpoch() - forwardRepeatMs) * 1000);
        // A repeat has to match in target, sender and the complete text, heading included, so
        // forwarding another message within the 10 seconds still posts it. A deleted forward
        // doesn't count, so it can be sent again at once.
        const QList<MessageRow> repeat = loadMessages(
            QStringLiteral(
                "conv_id = ? AND user_id = ? AND subtype = 'forwarded' AND text = ? AND ts >= ? AND deleted = 0"),
            {target.id, c.user, text, since}, QStringLiteral("ORDER BY ts DESC LIMIT 1"));
        if (!repeat.isEmpty())
            return HttpResponse::json(QJsonObject{{"ok", true}, {"message", messageJson(repeat.first(), c.user)}});
        // The subtype given here is the one the query above looks for; if the two differed, no
        // repeat would ever be found.
        const MessageRow m = postMessage(target, c.user, text, {}, false, QStringLiteral("forwarded"));
        return HttpResponse::json(QJsonObject{{"ok", true}, {"message", messageJson(m, c.user)}});
    });
}
