/*
 * Keeps two things on disk: a small JSON record of the last server and user, and one SQLite file
 * per server and user with lists, preferences and message pages. Lists are stored as JSON text
 * made by the toJson functions and read back by recordsOf through the types' fromJson, so the keys
 * on both sides have to agree. Before using an existing file, read and write both ask belongsTo
 * about its schema and owner. Failures travel as exceptions up to those two: read then deletes the
 * file and returns nothing, write rolls back and returns false.
 */
#include "state/local_cache.h"

#include "api/json_tree.h"

#include <QAtomicInteger>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <exception>
#include <utility>

namespace murel {

// The threshold is info, so the debug lines below stay silent until the category is turned up.
Q_LOGGING_CATEGORY(lcCache, "murel.cache", QtInfoMsg)

// ---- the last session ------------------------------------------------------------------------------------

SessionRecordFile::SessionRecordFile(QString directory) : m_directory(std::move(directory))
{
}

QString SessionRecordFile::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("session.json"));
}

std::optional<SessionRecord> SessionRecordFile::read() const
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reads at most 64 KiB. A longer record is cut off, fails to parse and counts as no record.
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(64 * 1024));
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    SessionRecord record{o.value(QLatin1String("base_url")).toString(), o.value(QLatin1String("user_id")).toString()};
    // A missing member or one that is not a string also reads as empty, so this one test covers
    // those cases too.
    if (record.baseUrl.isEmpty() || record.userId.isEmpty())
        return std::nullopt;
    return record;
}

void SessionRecordFile::write(const SessionRecord &record) const
{
    QDir().mkpath(m_directory);
    // QSaveFile writes to a temporary file and replaces the old one in commit(), so an interrupted
    // write leaves the former record whole.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    const QJsonObject o{{QStringLiteral("base_url"), record.baseUrl}, {QStringLiteral("user_id"), record.userId}};
    file.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    if (!file.commit())
        qCDebug(lcCache) << "session record not saved:" << file.errorString();
}

void SessionRecordFile::clear() const
{
    QFile::remove(filePath());
}

// ---- records as JSON -------------------------------------------------------------------------------------

namespace local_cache {

// Files already on disk keep the keys they were written with. After a change of keys or meaning,
// raising schemaVersion makes belongsTo turn those files down instead of reading them wrongly.
QJsonObject toJson(const Conversation &c)
{
    return QJsonObject{{QStringLiteral("id"), c.id},
                       {QStringLiteral("kind"), conversationKindName(c.kind)},
                       {QStringLiteral("name"), c.name},
                       {QStringLiteral("is_private"), c.isPrivate},
                       {QStringLiteral("topic"), c.topic},
                       {QStringLiteral("purpose"), c.purpose},
                       {QStringLiteral("member_ids"), QJsonArray::fromStringList(c.memberIds)},
                       {QStringLiteral("member_count"), c.memberCount},
                       {QStringLiteral("is_member"), c.isMember},
                       {QStringLiteral("last_read"), c.lastRead},
                       {QStringLiteral("latest_ts"), c.latestTs},
                       {QStringLiteral("unread_count_display"), c.unreadDisplay},
                       {QStringLiteral("badge_count"), c.badgeCount},
                       {QStringLiteral("is_muted"), c.isMuted}};
}

QJsonObject toJson(const User &u)
{
    return QJsonObject{{QStringLiteral("id"), u.id},
                       {QStringLiteral("email"), u.email},
                       {QStringLiteral("display_name"), u.displayName},
                       {QStringLiteral("real_name"), u.realName},
                       {QStringLiteral("status_emoji"), u.statusEmoji},
                       {QStringLiteral("status_text"), u.statusText}};
}

QJsonObject toJson(const Message &m)
{
    QJsonArray reactions;
    for (const Reaction &r : m.reactions) {
        reactions.append(QJsonObject{{QStringLiteral("name"), r.name},
                                     {QStringLiteral("count"), r.count},
                                     {QStringLiteral("users"), QJsonArray::fromStringList(r.users)},
                                     {QStringLiteral("reacted"), r.reacted}});
    }
    QJsonObject o{{QStringLiteral("channel"), m.channel},
                  {QStringLiteral("ts"), m.ts},
                  {QStringLiteral("user"), m.user},
                  {QStringLiteral("text"), m.text},
                  {QStringLiteral("subtype"), m.subtype},
                  {QStringLiteral("thread_ts"), m.threadTs},
                  {QStringLiteral("is_thread_broadcast"), m.isThreadBroadcast},
                  {QStringLiteral("reply_count"), m.replyCount},
                  {QStringLiteral("reply_users"), QJsonArray::fromStringList(m.replyUsers)},
                  {QStringLiteral("latest_reply"), m.latestReply},
                  {QStringLiteral("reactions"), reactions},
                  {QStringLiteral("blocks"), m.blocks}};
    // The two optional times are written only when set, so an absent key stands for a message that
    // was not edited or not deleted.
    if (m.editedAt)
        o.insert(QStringLiteral("edited_at"), *m.editedAt);
    if (m.deletedAt)
        o.insert(QStringLiteral("deleted_at"), *m.deletedAt);
    return o;
}

QJsonObject toJson(const DisplayPrefs &p)
{
    return QJsonObject{{QStringLiteral("density"), p.density},
                       {QStringLiteral("show_typing"), p.showTyping},
                       {QStringLiteral("clock_24h"), p.clock24h},
                       {QStringLiteral("color_swatches"), p.colorSwatches},
                       {QStringLiteral("nav_labels"), p.navLabels},
                       {QStringLiteral("section_order"), QJsonArray::fromStringList(p.sectionOrder)},
                       {QStringLiteral("mark_as_read"), p.markAsRead},
                       {QStringLiteral("formatting_toolbar"), p.formattingToolbar}};
}

} // namespace local_cache

// ---- the database ----------------------------------------------------------------------------------------

namespace {

// Derives from std::exception so that the handlers in read and write take it together with
// whatever the JSON readers throw.
struct BadCache : std::exception {
    const char *what() const noexcept override { return "not a usable cache"; }
};

template <typename Record>
QByteArray arrayOf(const QList<Record> &records)
{
    // An empty list becomes "[]", which recordsOf still accepts as an array; an empty list is thus
    // different from a damaged one.
    QJsonArray array;
    for (const Record &r : records)
        array.append(local_cache::toJson(r));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

template <typename Record>
QList<Record> recordsOf(const QByteArray &text)
{
    // Chosen at compile time: a record type whose fromJson accepts a json::Node takes this branch,
    // the others go through QJsonDocument below.
    if constexpr (requires(const json::Node &n) { Record::fromJson(n); }) {
        // The large lists (people, conversations) are read in one pass over the bytes, as from the server.
        const json::Tree tree(text);
        const json::Node root = tree.root();
        if (!root.isArray())
            throw BadCache();
        return json::records<Record>(root, "cache");
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw BadCache();
    QList<Record> out;
    const QJsonArray array = doc.array();
    out.reserve(array.size());
    // One element that is not an object rejects the whole list, so a damaged page never comes back
    // with messages silently left out.
    for (const QJsonValue &v : array) {
        if (!v.isObject())
            throw BadCache();
        out.append(Record::fromJson(v.toObject()));
    }
    return out;
}

// Every record the cache wrote has its id: a list with an empty one is damaged.
template <typename Record>
QList<Record> withIds(QList<Record> records)
{
    // A single empty id rejects the list. read applies this to conversations and people, not to
    // the messages of a page.
    for (const Record &r : records) {
        if (r.id.isEmpty())
            throw BadCache();
    }
    return records;
}

// One connection for the length of a scope, on the calling thread; every thread and call gets its own.
class Connection {
public:
    Connection(const QString &path, bool readOnly)
    {
        // Qt keeps connections in a table by name, and a connection may be used only on the thread
        // that made it. The counter is atomic because several threads can open one at the same
        // time, and reusing a name would replace the other's connection.
        static QAtomicInteger<quint64> counter;
        m_name = QStringLiteral("murel-cache-%1").arg(counter.fetchAndAddRelaxed(1));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Read-only also means that SQLite does not create a missing file, so looking at a cache
        // leaves nothing behind.
        if (readOnly)
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        // A failed open does not throw; the caller has to ask isOpen() before it runs anything.
        m_open = db.open();
    }
    ~Connection()
    {
        {
            // The inner scope ends this handle before removeDatabase, which warns and leaves
            // queries unusable while a handle is still alive. For the same reason a query returned
            // by run must not outlive its Connection. The false keeps database() from opening it
            // again.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isOpen() const { return m_open; }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

    // Runs SQL with VALUES bound in order; throws when it fails.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db());
        if (!q.prepare(sql))
            throw BadCache();
        // Values fill the question marks from left to right, and their type decides the storage: a
        // QByteArray is stored as a blob, a QString as text.
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw BadCache();
        return q;
    }

private:
    QString m_name;
    bool m_open = false;
};

// Whether the open database is this schema's, for that server and user; throws when it cannot be read.
bool belongsTo(const Connection &c, const QString &baseUrl, const QString &userId)
{
    // Checked before meta is queried, because a file of another schema need not have that table.
    QSqlQuery version = c.run(QStringLiteral("PRAGMA user_version"));
    if (!version.next() || version.value(0).toInt() != local_cache::schemaVersion)
        return false;
    QSqlQuery owner = c.run(QStringLiteral("SELECT key, value FROM meta WHERE key IN ('base_url', 'user_id')"));
    QString base;
    QString user;
    while (owner.next()) {
        // The query lets only two keys through, so the other branch is user_id. A row that is
        // missing leaves its string empty, which does not equal a real server or user.
        if (owner.value(0).toString() == u"base_url")
            base = owner.value(1).toString();
        else
            user = owner.value(1).toString();
    }
    return base == baseUrl && user == userId;
}

} // namespace

namespace local_cache {

QString directory()
{
    // The variable moves the cache as a whole: set to /tmp/a, it gives /tmp/a/cache. Unset or
    // empty, the user's generic data folder is used.
    const QString configured = qEnvironmentVariable("MUREL_DEVICE_DIR");
    if (!configured.isEmpty())
        return QDir(configured).filePath(QStringLiteral("cache"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)).filePath(QStringLiteral("MUREL/cache"));
}

QString fileFor(const QString &directory, const QString &baseUrl, const QString &userId)
{
    // The line break keeps the two parts apart: without it "a" with "bc" and "ab" with "c" would
    // hash alike. The first 32 hex digits, 128 bits, name the file, so no character of the URL has
    // to be legal in a file name.
    const QByteArray digest = QCryptographicHash::hash((baseUrl + u'\n' + userId).toUtf8(), QCryptographicHash::Sha256);
    return QDir(directory).filePath(QString::fromLatin1(digest.toHex().left(32)) + QStringLiteral(".sqlite"));
}

void remove(const QString &path)
{
    QFile::remove(path);
    // SQLite keeps its rollback journal beside the database under this name. Left behind, it could
    // be played back into a new file at the same path.
    QFile::remove(path + QStringLiteral("-journal"));
}

std::optional<CacheSnapshot> read(const QString &path, const QString &baseUrl, const QString &userId)
{
    // No file is the ordinary first start, so it returns before the clean-up below.
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    std::optional<CacheSnapshot> snapshot;
    {
        // The block closes the connection before remove(path) runs; Windows does not delete a file
        // that is still open.
        Connection c(path, true);
        try {
            if (!c.isOpen() || !belongsTo(c, baseUrl, userId))
                throw BadCache();
            // Filled locally and moved into the result only after the last page is read. An
            // exception halfway therefore gives no snapshot, not half of one.
            CacheSnapshot s;
            QSqlQuery meta = c.run(QStringLiteral("SELECT key, value FROM meta"));
            bool listed = false;
            while (meta.next()) {
                // Keys without a branch here, such as base_url and user_id, are passed over.
                const QString key = meta.value(0).toString();
                const QByteArray value = meta.value(1).toByteArray();
                if (key == u"conversations") {
                    s.conversations = withIds(recordsOf<Conversation>(value));
                    listed = true;
                } else if (key == u"people") {
                    s.people = withIds(recordsOf<User>(value));
                } else if (key == u"display_prefs") {
                    const QJsonDocument doc = QJsonDocument::fromJson(value);
                    if (!doc.isObject())
                        throw BadCache();
                    s.displayPrefs = DisplayPrefs::fromJson(doc.object());
                } else if (key == u"sidebar_sort") {
                    s.sidebarSort = sidebarSortFromName(QString::fromUtf8(value));
                } else if (key == u"selected") {
                    s.selectedId = QString::fromUtf8(value);
                }
            }
            // A cache without the conversation list has nothing to paint.
            if (!listed)
                throw BadCache();
            // The order carries over to s.pages: the most recently opened page comes first.
            QSqlQuery pages = c.run(
                QStringLiteral("SELECT conversation_id, opened, messages FROM pages ORDER BY opened DESC LIMIT ?"),
                {keptPages});
            while (pages.next()) {
                CachedPage page{pages.value(0).toString(), pages.value(1).toLongLong(),
                                recordsOf<Message>(pages.value(2).toByteArray())};
                s.pages.append(std::move(page));
            }
            snapshot = std::move(s);
        } catch (const std::exception &e) {
            qCDebug(lcCache) << "cache dropped:" << e.what();
        }
    }
    // Reached with no snapshot after a failed open, a wrong owner or damaged content alike. The
    // file goes, and the next write starts from an empty one.
    if (!snapshot)
        remove(path);
    return snapshot;
}

bool write(const QString &path, const QString &baseUrl, const QString &userId, const CacheBatch &batch)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return false;
    // Owner only, and set on every write, so a folder that already existed is narrowed too. The
    // execute bit is what lets the owner enter the folder.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // A file that is not ours, of another schema or damaged goes; the write starts a new one.
    if (QFileInfo(path).isFile()) {
        // Stays false when the file does not open or belongsTo throws, so an unreadable file is
        // replaced just like a foreign one. The inner block closes this connection before the
        // removal.
        bool ours = false;
        {
            Connection c(path, true);
            try {
                ours = c.isOpen() && belongsTo(c, baseUrl, userId);
            } catch (const std::exception &e) {
                qCDebug(lcCache) << "cache file unreadable, replaced:" << e.what();
                ours = false;
            }
        }
        if (!ours)
            remove(path);
    }
    if (!QFileInfo(path).isFile()) {
        // The file is made here, before SQLite opens it, so that its permissions are narrowed
        // before any data goes in. SQLite takes an empty file for a new database. NewOnly makes
        // the open fail if a file has appeared at the path in the meantime.
        QFile created(path);
        if (!created.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return false;
        created.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }

    Connection c(path, false);
    if (!c.isOpen())
        return false;
    QSqlDatabase db = c.db();
    try {
        // The tables and the version are set before the transaction begins, and repeating them on
        // an existing cache changes nothing. If the write stops after them on a new file, the
        // owner rows are missing and belongsTo turns the file down next time.
        c.run(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value BLOB NOT NULL)"));
        c.run(QStringLiteral("CREATE TABLE IF NOT EXISTS pages (conversation_id TEXT PRIMARY KEY, opened INTEGER NOT "
                             "NULL, messages BLOB NOT NULL)"));
        c.run(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
        if (!db.transaction())
            throw BadCache();
        const QString put = QStringLiteral("INSERT OR REPLACE INTO meta (key, value) VALUES (?, ?)");
        // The owner goes in with each batch, inside the same transaction, so data is not committed
        // without the rows that belongsTo compares.
        c.run(put, {QStringLiteral("base_url"), baseUrl.toUtf8()});
        c.run(put, {QStringLiteral("user_id"), userId.toUtf8()});
        // A part the batch leaves unset keeps its stored row. read refuses a file without
        // conversations, so a new file needs a batch that carries them before it can be used.
        if (batch.conversations)
            c.run(put, {QStringLiteral("conversations"), arrayOf(*batch.conversations)});
        if (batch.people)
            c.run(put, {QStringLiteral("people"), arrayOf(*batch.people)});
        if (batch.displayPrefs)
            c.run(put, {QStringLiteral("display_prefs"),
                        QJsonDocument(toJson(*batch.displayPrefs)).toJson(QJsonDocument::Compact)});
        if (batch.sidebarSort)
            c.run(put, {QStringLiteral("sidebar_sort"), sidebarSortName(*batch.sidebarSort).toUtf8()});
        if (batch.selectedId)
            c.run(put, {QStringLiteral("selected"), batch.selectedId->toUtf8()});
        for (const CachedPage &page : batch.pages) {
            // Keeps the end of the list. If pageLength were 50, 120 messages would start at 70 and
            // keep the last 50, while 30 messages would start at 0 and be kept whole.
            const QList<Message> newest = page.messages.mid(qMax<qsizetype>(0, page.messages.size() - pageLength));
            c.run(QStringLiteral("INSERT OR REPLACE INTO pages (conversation_id, opened, messages) VALUES (?, ?, ?)"),
                  {page.conversationId, page.opened, arrayOf(newest)});
        }
        // Pages grow in number only when some were written, so pruning can wait for that. It
        // follows the inserts, so the new pages compete by their opened value with the stored
        // ones, and one opened long ago may go at once.
        if (!batch.pages.isEmpty()) {
            c.run(QStringLiteral("DELETE FROM pages WHERE conversation_id NOT IN "
                                 "(SELECT conversation_id FROM pages ORDER BY opened DESC LIMIT ?)"),
                  {keptPages});
        }
        if (!db.commit())
            throw BadCache();
    } catch (const std::exception &) {
        qCDebug(lcCache) << "cache write failed:" << db.lastError().text();
        // Undoes every row put since transaction(), so the cache keeps the state of the last
        // successful write. The error text is read first because the rollback is itself a database
        // call that can change it.
        db.rollback();
        return false;
    }
    return true;
}

} // namespace local_cache

} // namespace murel
