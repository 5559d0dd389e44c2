// Files: the conversation's file list, multipart upload, download and clip transcripts.
#include "database.h"
#include "hub.h"
#include "workspace.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMimeDatabase>
#include <QSqlQuery>
#include <QUrl>

namespace {

// A plain file name: no directories, no control characters, not empty.
QString plainFileName(const QByteArray &raw)
{
    QString name = QString::fromUtf8(raw);
    // lastIndexOf gives -1 when a separator is absent, so the + 1 makes that 0 and keeps the whole
    // name. In "C:\tmp\a.png" the last backslash is at 6 and the name starts at 7: "a.png".
    name = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    QString out;
    for (const QChar ch : name) {
        if (ch.unicode() >= 0x20 && ch != QLatin1Char('"') && ch.unicode() != 0x7f)
            out += ch;
    }
    // A path ending in a slash, such as "docs/", leaves nothing here, and "docs/.." leaves "..",
    // so both become "file". The limit of 200 counts UTF-16 units, not bytes.
    out = out.trimmed().left(200);
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        out = QStringLiteral("file");
    return out;
}

} // namespace

// Registers the file routes. A file row belongs to a message through conv_id and message_ts, and
// access follows that message: the list, the download and the transcript join to it and treat the
// file as gone once the message is marked deleted. The bytes are stored in the file row itself.
void Workspace::addFileRoutes()
{
    route("GET", QStringLiteral("/talvo/conversations/{}/files"), [this](Ctx &c) {
        const ConvInfo conv = requireVisible(c.arg(0), c.user);
        QJsonArray files;
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT f.id FROM files f JOIN messages m ON m.conv_id = f.conv_id AND m.ts = f.message_ts"
                           " WHERE f.conv_id = ? AND m.deleted = 0 ORDER BY f.message_ts, f.rowid"),
            {conv.id});
        while (q.next())
            files.append(fileJson(q.value(0).toString()));
        return HttpResponse::json(QJsonObject{{"files", files}});
    });

    route(
        "POST", QStringLiteral("/talvo/conversations/{}/files"),
        [this](Ctx &c) {
            const ConvInfo conv = requireMember(c.arg(0), c.user);
            if (conv.archived)
                throw ApiFail{409, QStringLiteral("is_archived")};
            const QList<MultipartPart> parts = parseMultipart(c.req.header("content-type"), c.req.body);
            // Points into parts, which therefore has to stay alive and unchanged until the row is
            // written. The first part named "file" wins and further ones are ignored, while for
            // the text fields the last one wins.
            const MultipartPart *file = nullptr;
            QString text, threadTs;
            for (const MultipartPart &p : parts) {
                if (p.name == "file" && !file)
                    file = &p;
                else if (p.name == "text" || p.name == "initial_comment")
                    text = QString::fromUtf8(p.data);
                else if (p.name == "thread_ts")
                    threadTs = QString::fromUtf8(p.data).trimmed();
            }
            if (!file)
                throw ApiFail{400, QStringLiteral("no_file"), QStringLiteral("a multipart form field \"file\" is required")};
            if (hasControlCharacters(text))
                throw ApiFail{400, QStringLiteral("invalid_text"), QStringLiteral("text must not hold control characters")};
            requireMessageSize(text);
            if (file->data.size() > uploadLimit)
                throw ApiFail{413, QStringLiteral("file_too_large"),
                              QStringLiteral("files are limited to %1 bytes").arg(uploadLimit)};
            // Threads are one level deep: with root 10 and its reply 11, thread_ts 11 is refused
            // because message 11 already carries a thread.
            if (!threadTs.isEmpty()) {
                const MessageRow root = requireMessage(conv, threadTs);
                if (!root.threadTs.isEmpty())
                    throw ApiFail{400, QStringLiteral("invalid_thread_ts"), QStringLiteral("replies go to the thread's root")};
            }
            const QString name = plainFileName(file->filename);
            QString mimetype = QString::fromLatin1(file->contentType);
            // A missing or catch-all type is replaced by a guess from the file name's extension;
            // the contents are not inspected. The result also decides previewable below.
            if (mimetype.isEmpty() || mimetype == QLatin1String("application/octet-stream"))
                mimetype = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
            // An upload carries no id of its own. The same file from the same person into the same place
            // moments after the first is the client sending it again over a fresh connection: it gets the
            // first one back instead of a second copy.
            {
                // The window includes its edge: a copy stored at second 1000 is found by a retry
                // at 1010 (1010 - 10 = 1000) but not at 1011. Text, thread and bytes must match
                // too, so the same file with another comment is a new upload.
                QSqlQuery q = m_db.exec(
                    QStringLiteral(
                        "SELECT f.id FROM files f JOIN messages m ON m.conv_id = f.conv_id AND m.ts = f.message_ts"
                        " WHERE f.conv_id = ? AND f.user_id = ? AND f.name = ? AND f.size = ? AND f.created_at >= ?"
                        " AND m.deleted = 0 AND m.thread_ts = ? AND m.text = ? AND f.data = ?"
                        " ORDER BY f.rowid DESC LIMIT 1"),
                    {conv.id, c.user, name, qint64(file->data.size()), QDateTime::currentSecsSinceEpoch() - 10,
                     threadTs, text, file->data});
                if (q.next())
                    return HttpResponse::json(QJsonObject{{"ok", true}, {"file", fileJson(q.value(0).toString())}});
            }
            const QString id = newId(QStringLiteral("F"));
            MessageRow m;
            {
                // The message has to go in first, because the file row refers to it by m.ts and
                // the search entry by m.id. One transaction keeps a failed file insert from
                // leaving a message without its file.
                Transaction tx(m_db);
                m = insertMessage(conv.id, c.user, text, threadTs, false, QStringLiteral("file_share"));
                m_db.exec(QStringLiteral("INSERT INTO files (id, conv_id, message_ts, user_id, name, mimetype, size, "
                                         "data, previewable, created_at)"
                                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                          {id, conv.id, m.ts, c.user, name, mimetype, qint64(file->data.size()), file->data,
                           mimetype.startsWith(QLatin1String("image/")) ? 1 : 0, QDateTime::currentSecsSinceEpoch()});
                // Relies on insertMessage having made a search entry whose rowid is the message's
                // id. The name is appended so that a search can find the upload by it.
                m_db.exec(QStringLiteral("UPDATE messages_fts SET body = body || ' ' || ? WHERE rowid = ?"), {name, m.id});
                // Moves the uploader's read mark to their own message, so it does not count as
                // unread for them. A reply leaves the mark alone, since moving it could pass over
                // unread messages outside the thread.
                if (threadTs.isEmpty())
                    m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"),
                              {m.ts, conv.id, c.user});
                tx.commit();
            }
            // Sent after the commit, so members who react to the event by reading find the stored
            // rows.
            emitToMembers(conv.id, QJsonObject{{"type", "message"}, {"message", messageJson(m, c.user)}});
            return HttpResponse::json(QJsonObject{{"ok", true}, {"file", fileJson(id)}});
        },
        Auth::Bearer, Body::Raw);

    // Returns nothing and throws when the file may not be read. A missing file, a deleted message
    // and a conversation the caller cannot see give the same 404. Callers run it before their own
    // query, which is why they use q.next() without testing it.
    auto visibleFile = [this](const QString &id, const QString &user) {
        QSqlQuery q = m_db.exec(
            QStringLiteral(
                "SELECT f.conv_id FROM files f JOIN messages m ON m.conv_id = f.conv_id AND m.ts = f.message_ts"
                " WHERE f.id = ? AND m.deleted = 0"),
            {id});
        const std::optional<ConvInfo> conv = q.next() ? conversation(q.value(0).toString()) : std::nullopt;
        if (!conv || !canSee(*conv, user))
            throw ApiFail{404, QStringLiteral("file_not_found")};
    };

    route(
        "GET", QStringLiteral("/talvo/files/{}"),
        [this, visibleFile](Ctx &c) {
            visibleFile(c.arg(0), c.user);
            QSqlQuery q = m_db.exec(QStringLiteral("SELECT name, mimetype, data FROM files WHERE id = ?"), {c.arg(0)});
            q.next();
            HttpResponse r;
            // Served as a download in a sandbox, so an uploaded page can never run as this site. A stored
            // type that is not a plain type/subtype (kept by an older server) is not repeated.
            const QByteArray mimetype = plainMediaType(q.value(1).toString().toLatin1());
            r.contentType = mimetype.isEmpty() ? QByteArray("application/octet-stream") : mimetype;
            r.body = q.value(2).toByteArray();
            // The name is percent-encoded as UTF-8 in the filename* form, so "é 1.png" becomes
            // "%C3%A9%201.png" and the header stays ASCII.
            r.headers.append(qMakePair(QByteArray("Content-Disposition"),
                                       "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(q.value(0).toString())));
            r.headers.append(qMakePair(QByteArray("Content-Security-Policy"), QByteArray("sandbox")));
            return r;
        },
        Auth::BearerOrQuery);

    route("GET", QStringLiteral("/talvo/files/{}/transcript"), [this, visibleFile](Ctx &c) {
        visibleFile(c.arg(0), c.user);
        QSqlQuery q = m_db.exec(
            QStringLiteral(
                "SELECT transcript_status, transcript_text, captions, duration_ms, clip_kind FROM files WHERE id = ?"),
            {c.arg(0)});
        q.next();
        // Captions are stored as JSON text. An empty or unparsable value gives a null document,
        // whose array() is empty, so clients get [] rather than an error.
        return HttpResponse::json(
            QJsonObject{{"file_id", c.arg(0)},
                        {"transcription", QJsonObject{{"status", q.value(0).toString()}, {"text", q.value(1).toString()}}},
                        {"captions", QJsonDocument::fromJson(q.value(2).toByteArray()).array()}});
    });
}
