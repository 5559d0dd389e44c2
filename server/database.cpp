#include "database.h"

#include <QFile>
#include <QSqlError>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Run from top to bottom at every open, so each statement must be repeatable and an index must
// follow its table. IF NOT EXISTS leaves an existing table as it is: a column added here reaches
// new stores only, and older ones need an ALTER TABLE step in createSchema(). No table declares a
// foreign key, so deleting a user or conversation removes no dependent rows by itself, and no
// trigger here copies messages into messages_fts.
const char *const schema[] = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users ("
    " id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, display_name TEXT NOT NULL DEFAULT '',"
    " real_name TEXT NOT NULL DEFAULT '', display_name_auto INTEGER NOT NULL DEFAULT 0,"
    " role TEXT NOT NULL DEFAULT 'member', is_bot INTEGER NOT NULL DEFAULT 0, title TEXT NOT NULL DEFAULT '',"
    " phone TEXT NOT NULL DEFAULT '', pronouns TEXT NOT NULL DEFAULT '', timezone TEXT NOT NULL DEFAULT '',"
    " status_emoji TEXT NOT NULL DEFAULT '', status_text TEXT NOT NULL DEFAULT '', status_expires TEXT,"
    " position INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS auth_codes (code_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0)",
    // Sign-in on a shared server: Argon2id hashes of passwords, and invitations to set one (hashed like codes).
    "CREATE TABLE IF NOT EXISTS passwords (user_id TEXT PRIMARY KEY, hash TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS invitations (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, expires_at INTEGER "
    "NOT NULL)",
    "CREATE TABLE IF NOT EXISTS removed_users (user_id TEXT PRIMARY KEY, removed_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL,"
    " created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS conversations (id TEXT PRIMARY KEY, kind TEXT NOT NULL, name TEXT NOT NULL DEFAULT '',"
    " is_private INTEGER NOT NULL DEFAULT 0, topic TEXT NOT NULL DEFAULT '', purpose TEXT NOT NULL DEFAULT '',"
    " is_archived INTEGER NOT NULL DEFAULT 0, created_by TEXT NOT NULL DEFAULT '', created_at INTEGER NOT NULL DEFAULT "
    "0,"
    " latest_ts TEXT NOT NULL DEFAULT '', last_ts TEXT NOT NULL DEFAULT '', dm_key TEXT)",
    "CREATE UNIQUE INDEX IF NOT EXISTS conversations_dm_key ON conversations(dm_key) WHERE dm_key IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS conversations_name ON conversations(name COLLATE NOCASE)",
    "CREATE TABLE IF NOT EXISTS members (conv_id TEXT NOT NULL, user_id TEXT NOT NULL,"
    " last_read TEXT NOT NULL DEFAULT '', is_muted INTEGER NOT NULL DEFAULT 0, joined_at INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY (conv_id, user_id))",
    "CREATE INDEX IF NOT EXISTS members_user ON members(user_id)",
    "CREATE TABLE IF NOT EXISTS messages (id INTEGER PRIMARY KEY, conv_id TEXT NOT NULL, ts TEXT NOT NULL,"
    " user_id TEXT NOT NULL, text TEXT NOT NULL DEFAULT '', subtype TEXT NOT NULL DEFAULT '',"
    " thread_ts TEXT NOT NULL DEFAULT '', is_broadcast INTEGER NOT NULL DEFAULT 0,"
    " reply_count INTEGER NOT NULL DEFAULT 0, latest_reply TEXT NOT NULL DEFAULT '',"
    " edited_at TEXT, deleted INTEGER NOT NULL DEFAULT 0, deleted_at TEXT, blocks TEXT, client_msg_id TEXT,"
    " UNIQUE (conv_id, ts))",
    "CREATE INDEX IF NOT EXISTS messages_thread ON messages(conv_id, thread_ts, ts)",
    "CREATE INDEX IF NOT EXISTS messages_client_id ON messages(user_id, client_msg_id) WHERE client_msg_id IS NOT NULL",
    "CREATE INDEX IF NOT EXISTS users_status_expires ON users(status_expires) WHERE status_expires IS NOT NULL",
    "CREATE VIRTUAL TABLE IF NOT EXISTS messages_fts USING fts5(body, tokenize = 'unicode61 remove_diacritics 2')",
    "CREATE TABLE IF NOT EXISTS reactions (conv_id TEXT NOT NULL, ts TEXT NOT NULL, name TEXT NOT NULL,"
    " user_id TEXT NOT NULL, seq INTEGER NOT NULL, PRIMARY KEY (conv_id, ts, name, user_id))",
    "CREATE TABLE IF NOT EXISTS edits (conv_id TEXT NOT NULL, ts TEXT NOT NULL, edited_at TEXT NOT NULL,"
    " prev_text TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS edits_message ON edits(conv_id, ts)",
    "CREATE TABLE IF NOT EXISTS files (id TEXT PRIMARY KEY, conv_id TEXT NOT NULL, message_ts TEXT NOT NULL,"
    " user_id TEXT NOT NULL, name TEXT NOT NULL, mimetype TEXT NOT NULL DEFAULT '', size INTEGER NOT NULL,"
    " data BLOB, duration_ms INTEGER NOT NULL DEFAULT 0, clip_kind TEXT NOT NULL DEFAULT '',"
    " transcript_status TEXT NOT NULL DEFAULT 'none', transcript_text TEXT NOT NULL DEFAULT '',"
    " captions TEXT NOT NULL DEFAULT '[]', previewable INTEGER NOT NULL DEFAULT 0, created_at INTEGER NOT NULL DEFAULT "
    "0)",
    "CREATE INDEX IF NOT EXISTS files_conv ON files(conv_id, message_ts)",
    "CREATE TABLE IF NOT EXISTS drafts (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, text TEXT NOT NULL,"
    " updated_at TEXT NOT NULL, PRIMARY KEY (user_id, conv_id))",
    "CREATE TABLE IF NOT EXISTS stars (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, seq INTEGER NOT NULL,"
    " PRIMARY KEY (user_id, conv_id))",
    "CREATE TABLE IF NOT EXISTS prefs (user_id TEXT PRIMARY KEY, json TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sidebar_sort (user_id TEXT PRIMARY KEY, mode TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS saved_searches (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, name TEXT NOT NULL,"
    " query TEXT NOT NULL, seq INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS announcements (id TEXT PRIMARY KEY, text TEXT NOT NULL, level TEXT NOT NULL,"
    " active INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS announcement_dismissals (user_id TEXT NOT NULL, announcement_id TEXT NOT NULL,"
    " PRIMARY KEY (user_id, announcement_id))",
    "CREATE TABLE IF NOT EXISTS apps (id TEXT PRIMARY KEY, name TEXT NOT NULL, icon_emoji TEXT NOT NULL,"
    " position INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS bookmarks (id TEXT PRIMARY KEY, conv_id TEXT NOT NULL, title TEXT NOT NULL,"
    " link TEXT NOT NULL, emoji TEXT NOT NULL DEFAULT '', created_by TEXT NOT NULL, seq INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS canvases (id TEXT PRIMARY KEY, conv_id TEXT NOT NULL UNIQUE, title TEXT NOT NULL,"
    " body TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1)",
    "CREATE TABLE IF NOT EXISTS canvas_unfurls (id TEXT PRIMARY KEY, canvas_id TEXT NOT NULL, url TEXT NOT NULL,"
    " title TEXT NOT NULL, description TEXT NOT NULL, image_url TEXT NOT NULL, position INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS pins (conv_id TEXT NOT NULL, ts TEXT NOT NULL, user_id TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY (conv_id, ts))",
    "CREATE TABLE IF NOT EXISTS saves (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, ts TEXT NOT NULL,"
    " seq INTEGER NOT NULL, PRIMARY KEY (user_id, conv_id, ts))",
    "CREATE TABLE IF NOT EXISTS thread_follows (user_id TEXT NOT NULL, conv_id TEXT NOT NULL, thread_ts TEXT NOT NULL,"
    " last_read TEXT NOT NULL DEFAULT '', PRIMARY KEY (user_id, conv_id, thread_ts))",
    "CREATE TABLE IF NOT EXISTS thread_status (conv_id TEXT NOT NULL, thread_ts TEXT NOT NULL,"
    " resolved INTEGER NOT NULL, PRIMARY KEY (conv_id, thread_ts))",
    "CREATE TABLE IF NOT EXISTS huddles (id TEXT PRIMARY KEY, conv_id TEXT NOT NULL UNIQUE, started_by TEXT NOT NULL,"
    " topic TEXT NOT NULL DEFAULT '', started_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS huddle_participants (huddle_id TEXT NOT NULL, user_id TEXT NOT NULL,"
    " is_muted INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL, PRIMARY KEY (huddle_id, user_id))",
    "CREATE TABLE IF NOT EXISTS emoji_usage (user_id TEXT NOT NULL, name TEXT NOT NULL, count INTEGER NOT NULL,"
    " last_used INTEGER NOT NULL, PRIMARY KEY (user_id, name))",
};

} // namespace

// Qt keeps connections in a registry for the whole process, where adding a name twice replaces the
// first connection. The random part lets several Database objects exist side by side.
Database::Database() : m_connection(QStringLiteral("murel-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

Database::~Database()
{
    m_db.close();
    // The handle has to be dropped before removeDatabase(), which otherwise warns that the
    // connection is still in use. Queries returned by exec() must be gone by then too.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
    // Closing the descriptor releases the flock, so it comes last: no other server can get the
    // file while this connection is still open. A value of -1 means no lock is held, as with an
    // in-memory store.
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool Database::open(const QString &path, QString *error)
{
    if (path != QLatin1String(":memory:")) {
        // flock() and SQLite's own record locks do not interfere, and this descriptor stays open for
        // the life of the process (closing a second descriptor of the file would drop SQLite's locks).
        m_lockFd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_lockFd < 0) {
            *error = QString::fromLocal8Bit(strerror(errno));
            return false;
        }
        // LOCK_NB makes a second server fail at once with a message instead of hanging until the
        // first one exits.
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
            *error = QStringLiteral("another murel-server is using it");
            ::close(m_lockFd);
            // Marks the descriptor as closed, or the destructor would close the same number again,
            // which might by then belong to another open file.
            m_lockFd = -1;
            return false;
        }
    }
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    // A lock held by another program is waited for briefly, then the request is answered with 503:
    // the server runs on one thread, and every other connection waits while this one does.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
    // From here on a failure leaves the lock and the connection in place; the destructor releases
    // both.
    if (!m_db.open()) {
        *error = m_db.lastError().text();
        return false;
    }
    try {
        exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        // WAL needs a real file. Combined with synchronous = NORMAL, a power cut may lose the
        // latest commits but does not corrupt the database, and most commits avoid waiting for the
        // disk.
        if (path != QLatin1String(":memory:")) {
            exec(QStringLiteral("PRAGMA journal_mode = WAL"));
            exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        }
        createSchema();
    } catch (const DbError &e) {
        *error = QString::fromUtf8(e.what());
        return false;
    }
    return true;
}

void Database::createSchema()
{
    // One transaction spans the tables, the added column and the meta row. A failing exec()
    // throws, so the commit at the end is reached only when every step has worked.
    Transaction tx(*this);
    for (const char *statement : schema)
        exec(QString::fromLatin1(statement));
    // Tokens expire after a stretch without use; stores from before that learn when each was last used.
    if (!scalar(QStringLiteral("SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'used_at'")).isValid()) {
        // ALTER TABLE has no IF NOT EXISTS form, hence the look at the table's columns first. A
        // brand-new store comes through here as well, because the schema list creates tokens
        // without used_at; its UPDATE then finds no rows.
        exec(QStringLiteral("ALTER TABLE tokens ADD COLUMN used_at INTEGER NOT NULL DEFAULT 0"));
        // Without this, existing tokens would keep the default 0 and seem unused since long before
        // they were created.
        exec(QStringLiteral("UPDATE tokens SET used_at = created_at"));
    }
    // OR IGNORE keeps the value already stored when the database is opened again.
    exec(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('schema', '1')"));
    tx.commit();
}

// Always throws, so callers need no return after it. The message carries the SQL text with its
// placeholders, not the bound values.
void Database::raise(const QSqlQuery &q, const char *what, const QString &sql)
{
    // SQLITE_BUSY (5) and SQLITE_LOCKED (6), also in their extended forms.
    const int code = q.lastError().nativeErrorCode().toInt();
    // Extended codes keep the primary code in their low byte: 261 is 0x105, and 0x105 & 0xff gives
    // 5, so it counts as busy.
    const bool busy = (code & 0xff) == 5 || (code & 0xff) == 6;
    throw DbError((QString::fromLatin1(what) + q.lastError().text() + " in " + sql).toStdString(), busy);
}

// Errors in the SQL itself, such as an unknown column, surface here, before anything is bound or
// run.
QSqlQuery Database::prepare(const QString &sql)
{
    QSqlQuery q(m_db);
    if (!q.prepare(sql))
        raise(q, "prepare failed: ", sql);
    return q;
}

// For queries bound by hand after prepare(). Those miss the replacement of null texts that exec()
// makes, so a null QString bound directly is stored as NULL and fails on a NOT NULL column.
void Database::run(QSqlQuery &q)
{
    if (!q.exec())
        raise(q, "query failed: ", q.lastQuery());
}

// Binds the parameters to the placeholders by position. To store a real NULL, for instance in
// dm_key, pass an empty QVariant; a null QString turns into ''. The returned query stands before
// its first row, so call next() before reading values.
QSqlQuery Database::exec(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = prepare(sql);
    for (const QVariant &p : params) {
        // A null text binds as SQL NULL in the driver; columns here hold '' for "no text".
        if (p.typeId() == QMetaType::QString && p.toString().isNull())
            q.addBindValue(QString(QLatin1String("")));
        else
            q.addBindValue(p);
    }
    run(q);
    return q;
}

// Returns the first column of the first row, or an invalid QVariant when there is no row.
// createSchema() relies on that difference to see whether a column exists.
QVariant Database::scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery q = exec(sql, params);
    return q.next() ? q.value(0) : QVariant();
}

void Database::begin()
{
    // IMMEDIATE takes the write lock now, so a busy database shows up before any work is done and
    // not at the first write. SQLite refuses a BEGIN inside an open transaction, so calls cannot
    // be nested.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
}
void Database::commit()
{
    // If SQLite reports busy here, the transaction stays open and still has to be committed again
    // or rolled back.
    exec(QStringLiteral("COMMIT"));
}
void Database::rollback()
{
    // Goes around exec() so that a failure does not throw, which matters while another exception
    // is being handled. SQLite may already have rolled back by itself after some errors, and then
    // this statement merely fails.
    QSqlQuery q(m_db);
    q.exec(QStringLiteral("ROLLBACK"));
}

// Looks at users alone: a store whose tables and meta row have just been created still counts as
// empty.
bool Database::isEmpty()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toLongLong() == 0;
}
