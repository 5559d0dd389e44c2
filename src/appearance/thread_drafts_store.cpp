/*
 * Keeps reply drafts under one flat key made of user, conversation and thread, either in a hash or
 * in a JSON file. The file store holds no copy in memory: its operations read the file again, and
 * a change replaces the file as a whole. Both stores cut long text on the way in, but only the
 * file store limits the number of drafts. The process-wide store is the memory one until a caller
 * assigns another through the returned reference.
 */
#include "appearance/thread_drafts_store.h"

#include "appearance/platform_bindings_io.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace murel {

namespace {
// A draft longer than any message the server takes is cut rather than let the file grow without end.
constexpr qsizetype maxDraftLength = 40000;
// Counts the drafts of all users together, since they share one object in the file.
constexpr qsizetype maxDrafts = 500;
} // namespace

QString ThreadDraftStore::keyOf(const QString &user, const QString &conversation, const QString &threadTs)
{
    return user + QLatin1Char('/') + conversation + QLatin1Char('/') + threadTs;
}

QString MemoryThreadDraftStore::read(const QString &user, const QString &conversation, const QString &threadTs)
{
    return m_drafts.value(keyOf(user, conversation, threadTs));
}

void MemoryThreadDraftStore::write(const QString &user, const QString &conversation, const QString &threadTs, const QString &text)
{
    if (text.isEmpty())
        m_drafts.remove(keyOf(user, conversation, threadTs));
    else
        m_drafts.insert(keyOf(user, conversation, threadTs), text.left(maxDraftLength));
}

void MemoryThreadDraftStore::clear(const QString &user)
{
    // keyOf gives "U1//" here; without its last slash it is "U1/", which matches the keys of U1
    // but not those of "U12".
    const QString prefix = keyOf(user, {}, {}).chopped(1);
    for (auto it = m_drafts.begin(); it != m_drafts.end();)
        it = it.key().startsWith(prefix) ? m_drafts.erase(it) : std::next(it);
}

FileThreadDraftStore::FileThreadDraftStore(QString directory) : m_directory(std::move(directory))
{
}

QString FileThreadDraftStore::filePath() const
{
    return QDir(m_directory).filePath(QStringLiteral("thread_drafts.json"));
}

QString FileThreadDraftStore::read(const QString &user, const QString &conversation, const QString &threadTs)
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    if (!o)
        return {};
    return o->value(QLatin1String("drafts")).toObject().value(keyOf(user, conversation, threadTs)).toString();
}

void FileThreadDraftStore::write(const QString &user, const QString &conversation, const QString &threadTs, const QString &text)
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    QJsonObject drafts = o ? o->value(QLatin1String("drafts")).toObject() : QJsonObject();
    const QString key = keyOf(user, conversation, threadTs);
    if (text.isEmpty()) {
        if (!drafts.contains(key))
            return;
        drafts.remove(key);
    } else {
        if (drafts.value(key).toString() == text)
            return;
        // Once 500 drafts are stored, a draft for a further thread is dropped, while those already
        // there can still be changed or removed.
        if (!drafts.contains(key) && drafts.size() >= maxDrafts)
            return;
        drafts.insert(key, text.left(maxDraftLength));
    }
    replaceWholeFile(filePath(), QJsonDocument(QJsonObject{{QStringLiteral("drafts"), drafts}}).toJson(QJsonDocument::Compact));
}

void FileThreadDraftStore::clear(const QString &user)
{
    const std::optional<QJsonObject> o = readJsonObjectFile(filePath());
    QJsonObject drafts = o ? o->value(QLatin1String("drafts")).toObject() : QJsonObject();
    // keyOf ends "user//"; the user's keys all start "user/".
    const QString prefix = keyOf(user, {}, {}).chopped(1);
    // keys() returns a list of its own, so removing from the object does not disturb the loop.
    for (const QString &key : drafts.keys()) {
        if (key.startsWith(prefix))
            drafts.remove(key);
    }
    if (drafts.isEmpty()) {
        QFile::remove(filePath());
        return;
    }
    replaceWholeFile(filePath(), QJsonDocument(QJsonObject{{QStringLiteral("drafts"), drafts}}).toJson(QJsonDocument::Compact));
}

std::shared_ptr<ThreadDraftStore> &appThreadDraftStore()
{
    static std::shared_ptr<ThreadDraftStore> store = std::make_shared<MemoryThreadDraftStore>();
    return store;
}

} // namespace murel
