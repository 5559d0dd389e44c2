#pragma once

// The local cache: one SQLite file per (server, user) holding what the workspace's first frame needs and
// what was last seen — the conversation list with its read state, the people it refers to, the display
// preferences, the sidebar's sort, the open conversation and the newest page of the most recently opened
// conversations. Never a token. A file of another schema, server or user, or one that does not read back
// whole, is deleted and rebuilt, never shown.
//
// The functions here block on the disk: the client reads once at start and writes from a worker thread
// (CacheKeeper).

#include "api/models.h"

#include <QList>
#include <QString>

#include <optional>

namespace murel {

// The last signed-in session on this device: which server and user the cache and the keyring entry belong
// to. Not a secret: no token. "session.json" in the device storage directory.
struct SessionRecord {
    QString baseUrl;
    QString userId;

    friend bool operator==(const SessionRecord &, const SessionRecord &) = default;
};

class SessionRecordFile {
public:
    explicit SessionRecordFile(QString directory);
    QString filePath() const;
    // None for a missing or malformed file.
    std::optional<SessionRecord> read() const;
    void write(const SessionRecord &record) const;
    void clear() const;

private:
    QString m_directory;
};

struct CachedPage {
    QString conversationId;
    qint64 opened = 0;       // when it was last opened, in ms since the epoch; the newest are kept
    QList<Message> messages; // oldest first
};

struct CacheSnapshot {
    QList<Conversation> conversations;
    QList<User> people;
    DisplayPrefs displayPrefs;
    SidebarSort sidebarSort = SidebarSort::recent;
    QString selectedId;
    QList<CachedPage> pages; // most recently opened first
};

// What one write changes; what is not given stays as stored.
struct CacheBatch {
    std::optional<QList<Conversation>> conversations;
    std::optional<QList<User>> people;
    std::optional<DisplayPrefs> displayPrefs;
    std::optional<SidebarSort> sidebarSort;
    std::optional<QString> selectedId;
    QList<CachedPage> pages;
};

namespace local_cache {

constexpr int schemaVersion = 1;
// The conversations whose newest page is kept, and that page's length.
constexpr int keptPages = 20;
constexpr int pageLength = 50;

// $MUREL_DEVICE_DIR/cache when that is set, else the per-user data folder's MUREL/cache.
QString directory();
// The file of a (server, user) in DIRECTORY; its name is a digest, so neither shows in the path.
QString fileFor(const QString &directory, const QString &baseUrl, const QString &userId);

// The snapshot in PATH, when it is a whole cache of this schema for that server and user. Anything else is
// deleted (a missing file stays missing) and answers none.
std::optional<CacheSnapshot> read(const QString &path, const QString &baseUrl, const QString &userId);
// Applies BATCH in one transaction, creating the file (0600, its folder 0700) when needed; a file that is
// not this schema's for that server and user is replaced. False when the disk refused.
bool write(const QString &path, const QString &baseUrl, const QString &userId, const CacheBatch &batch);
void remove(const QString &path);

// The wire form of the records, which their fromJson reads back.
QJsonObject toJson(const Conversation &c);
QJsonObject toJson(const User &u);
QJsonObject toJson(const Message &m);
QJsonObject toJson(const DisplayPrefs &p);

} // namespace local_cache

} // namespace murel
