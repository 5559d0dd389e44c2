// Per-conversation extras: bookmarks, the canvas with its link previews, and huddles.
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QUrl>

// Registers the HTTP handlers for a conversation's bookmarks, canvas and huddle. A handler first
// turns the path argument into a conversation the caller may use, then reads or writes rows, and a
// refusal leaves as an ApiFail with a status and a code. Bookmark and huddle handlers end in a
// shared answer lambda, so a write replies with the state after it. Bookmarks and huddle
// participants take their order numbers from the shared counter m_seq, and huddle changes are
// announced through emitHuddle once stored.
void Workspace::addConversationExtrasRoutes()
{
    // The three bookmark routes answer with this full list, so a client can replace its copy after
    // a change. They capture the lambda by value, since this local is gone by the time a request
    // arrives.
    auto bookmarks = [this](const QString &conv) {
        QJsonArray out;
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT id, title, link, emoji FROM bookmarks WHERE conv_id = ? ORDER BY seq"), {conv});
        while (q.next())
            out.append(QJsonObject{{"id", q.value(0).toString()},
                                   {"channel", conv},
                                   {"title", q.value(1).toString()},
                                   {"link", q.value(2).toString()},
                                   {"emoji", q.value(3).toString()}});
        return HttpResponse::json(QJsonObject{{"ok", true}, {"bookmarks", out}});
    };

    route("GET", QStringLiteral("/talvo/conversations/{}/bookmarks"),
          [this, bookmarks](Ctx &c) { return bookmarks(requireVisible(c.arg(0), c.user).id); });

    route("POST", QStringLiteral("/talvo/conversations/{}/bookmarks"), [this, bookmarks](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        const QString title = normalizeName(c.text(QStringLiteral("title")));
        const QString link = c.text(QStringLiteral("link")).trimmed();
        const QString emoji = c.text(QStringLiteral("emoji")).trimmed();
        // StrictMode makes the parser reject malformed input instead of repairing it. Text such as
        // "example.com/a" still parses, as a relative path, but it has neither scheme nor host and
        // fails the link test below.
        const QUrl url(link, QUrl::StrictMode);
        if (title.isEmpty() || title.size() > maxBookmarkTitleChars)
            throw ApiFail{400, QStringLiteral("invalid_title")};
        // The emoji is optional: an empty string passes both tests. The value is already trimmed,
        // so the space test catches inner spaces, as in "red heart".
        if (emoji.size() > maxEmojiNameChars || emoji.contains(QLatin1Char(' ')))
            throw ApiFail{400, QStringLiteral("invalid_emoji"),
                          QStringLiteral("an emoji name has at most %1 characters").arg(maxEmojiNameChars)};
        // Bookmarks open in a browser with one click, so they are web addresses and nothing else.
        const QString scheme = url.scheme().toLower();
        if (link.isEmpty() || link.size() > maxLinkChars || !url.isValid() || url.host().isEmpty()
            || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
            throw ApiFail{400, QStringLiteral("invalid_link"), QStringLiteral("link must be an http or https address")};
        // Counted before the insert, hence >=: with bookmarkLimit - 1 rows one more fits, with
        // bookmarkLimit rows it is refused.
        if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM bookmarks WHERE conv_id = ?"), {conv.id}).toInt() >= bookmarkLimit)
            throw ApiFail{409, QStringLiteral("too_many_bookmarks"),
                          QStringLiteral("a conversation holds at most %1 bookmarks").arg(bookmarkLimit)};
        m_db.exec(QStringLiteral("INSERT INTO bookmarks (id, conv_id, title, link, emoji, created_by, seq) VALUES (?, "
                                 "?, ?, ?, ?, ?, ?)"),
                  {newId(QStringLiteral("B")), conv.id, title, link, emoji, c.user, ++m_seq});
        return bookmarks(conv.id);
    });

    route("DELETE", QStringLiteral("/talvo/conversations/{}/bookmarks/{}"), [this, bookmarks](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        // Matching conv_id as well stops a member of one conversation from deleting another's
        // bookmark by its id. Such an id, like one already deleted, affects no rows and gives the
        // 404.
        QSqlQuery q = m_db.exec(QStringLiteral("DELETE FROM bookmarks WHERE id = ? AND conv_id = ?"), {c.arg(1), conv.id});
        if (q.numRowsAffected() == 0)
            throw ApiFail{404, QStringLiteral("bookmark_not_found")};
        return bookmarks(conv.id);
    });

    route("GET", QStringLiteral("/talvo/conversations/{}/canvas"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        QSqlQuery q = m_db.exec(QStringLiteral("SELECT id, title, body, version FROM canvases WHERE conv_id = ?"), {conv.id});
        if (!q.next())
            throw ApiFail{404, QStringLiteral("canvas_not_found")};
        return HttpResponse::json(QJsonObject{{"canvas", QJsonObject{{"id", q.value(0).toString()},
                                                                     {"conversation_id", conv.id},
                                                                     {"title", q.value(1).toString()},
                                                                     {"body", q.value(2).toString()},
                                                                     {"version", q.value(3).toInt()}}}});
    });

    route("GET", QStringLiteral("/talvo/canvas/{}/unfurls"), [this](Ctx &c) {
        // This path names a canvas, so its conversation has to be found before access can be
        // checked. An unknown canvas and one the caller may not see give the same 404, which
        // avoids revealing that it exists.
        const QString conv = m_db.scalar(QStringLiteral("SELECT conv_id FROM canvases WHERE id = ?"), {c.arg(0)}).toString();
        if (conv.isEmpty())
            throw ApiFail{404, QStringLiteral("canvas_not_found")};
        const std::optional<ConvInfo> info = conversation(conv);
        if (!info || !canSee(*info, c.user))
            throw ApiFail{404, QStringLiteral("canvas_not_found")};
        QJsonArray out;
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT id, url, title, description, image_url FROM canvas_unfurls WHERE canvas_id = ?"
                           " ORDER BY position"),
            {c.arg(0)});
        while (q.next())
            out.append(QJsonObject{{"id", q.value(0).toString()},
                                   {"url", q.value(1).toString()},
                                   {"title", q.value(2).toString()},
                                   {"description", q.value(3).toString()},
                                   {"image_url", q.value(4).toString()}});
        return HttpResponse::json(QJsonObject{{"unfurls", out}});
    });

    // An empty object from huddleJson is sent as null, so clients can tell "no huddle" from a
    // huddle with fields.
    auto huddleAnswer = [this](const QString &conv) {
        const QJsonObject h = huddleJson(conv);
        return HttpResponse::json(
            QJsonObject{{"ok", true}, {"huddle", h.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(h)}});
    };

    route("GET", QStringLiteral("/talvo/conversations/{}/huddle"),
          [this, huddleAnswer](Ctx &c) { return huddleAnswer(requireVisible(c.arg(0), c.user).id); });

    route("POST", QStringLiteral("/talvo/conversations/{}/huddle/start"), [this, huddleAnswer](Ctx &c) {
        const ConvInfo conv = requireMember(c.arg(0), c.user);
        requireWritable(conv);
        Transaction tx(m_db);
        // Starting while a huddle exists joins it: its id is reused and the topic sent is ignored.
        // The huddle row and its first participant share one transaction, so the one is not stored
        // without the other.
        QString id = m_db.scalar(QStringLiteral("SELECT id FROM huddles WHERE conv_id = ?"), {conv.id}).toString();
        if (id.isEmpty()) {
            id = newId(QStringLiteral("H"));
            m_db.exec(QStringLiteral(
                          "INSERT INTO huddles (id, conv_id, started_by, topic, started_at) VALUES (?, ?, ?, ?, ?)"),
                      {id, conv.id, c.user, c.text(QStringLiteral("topic")).left(120), QDateTime::currentSecsSinceEpoch()});
        }
        // OR IGNORE skips a row that breaks a unique key, so a repeated start depends on the
        // table's key to keep the caller's first row and its mute flag.
        m_db.exec(
            QStringLiteral(
                "INSERT OR IGNORE INTO huddle_participants (huddle_id, user_id, is_muted, seq) VALUES (?, ?, 0, ?)"),
            {id, c.user, ++m_seq});
        tx.commit();
        emitHuddle(conv.id);
        return huddleAnswer(conv.id);
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/huddle/leave"), [this, huddleAnswer](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        const QString id = m_db.scalar(QStringLiteral("SELECT id FROM huddles WHERE conv_id = ?"), {conv.id}).toString();
        if (!id.isEmpty()) {
            Transaction tx(m_db);
            m_db.exec(QStringLiteral("DELETE FROM huddle_participants WHERE huddle_id = ? AND user_id = ?"), {id, c.user});
            // The count runs after the caller's row is gone. With two people, the first to leave
            // gives 1 and the huddle stays; the second gives 0 and the huddle row goes too, so the
            // next start creates a new id.
            if (m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM huddle_participants WHERE huddle_id = ?"), {id}).toInt() == 0)
                m_db.exec(QStringLiteral("DELETE FROM huddles WHERE id = ?"), {id});
            tx.commit();
            emitHuddle(conv.id);
        }
        return huddleAnswer(conv.id);
    });

    route("POST", QStringLiteral("/talvo/conversations/{}/huddle/mute"), [this, huddleAnswer](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        requireWritable(conv);
        // 1 - is_muted flips the flag, 0 to 1 and 1 to 0, without reading it first. With no huddle
        // the subquery yields NULL, which equals nothing, so that case and a caller who has not
        // joined both end as not_in_huddle.
        QSqlQuery q = m_db.exec(
            QStringLiteral("UPDATE huddle_participants SET is_muted = 1 - is_muted WHERE user_id = ? AND huddle_id ="
                           " (SELECT id FROM huddles WHERE conv_id = ?)"),
            {c.user, conv.id});
        if (q.numRowsAffected() == 0)
            throw ApiFail{409, QStringLiteral("not_in_huddle")};
        emitHuddle(conv.id);
        return huddleAnswer(conv.id);
    });
}
