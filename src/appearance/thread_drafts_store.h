#pragma once

// Reply drafts, one per thread, kept on this device: the server keeps one draft per conversation, which
// belongs to the conversation's own box, so what is typed into a thread's reply box stays here.

#include <QHash>
#include <QString>

#include <memory>

namespace murel {

class ThreadDraftStore {
public:
    virtual ~ThreadDraftStore() = default;
    // The draft of the thread THREADTS in CONVERSATION for USER, "" when there is none.
    virtual QString read(const QString &user, const QString &conversation, const QString &threadTs) = 0;
    // An empty TEXT removes the draft.
    virtual void write(const QString &user, const QString &conversation, const QString &threadTs, const QString &text) = 0;
    // Forgets every draft of USER: they are unsent text of theirs, and go when they sign out.
    virtual void clear(const QString &user) = 0;

protected:
    static QString keyOf(const QString &user, const QString &conversation, const QString &threadTs);
};

// Keeps the drafts for the life of the process only.
class MemoryThreadDraftStore final : public ThreadDraftStore {
public:
    QString read(const QString &user, const QString &conversation, const QString &threadTs) override;
    void write(const QString &user, const QString &conversation, const QString &threadTs, const QString &text) override;
    void clear(const QString &user) override;

private:
    QHash<QString, QString> m_drafts;
};

// {"drafts":{"<user>/<conversation>/<thread ts>":"<text>",...}} in "thread_drafts.json" of the device
// storage directory. A missing, unreadable or malformed file holds no drafts; a failed write is dropped.
class FileThreadDraftStore final : public ThreadDraftStore {
public:
    explicit FileThreadDraftStore(QString directory);

    QString filePath() const;
    QString read(const QString &user, const QString &conversation, const QString &threadTs) override;
    void write(const QString &user, const QString &conversation, const QString &threadTs, const QString &text) override;
    // Removes the file when no one else's drafts are left in it.
    void clear(const QString &user) override;

private:
    QString m_directory;
};

// The process-wide store the reply boxes use; the entry point puts the device file there.
std::shared_ptr<ThreadDraftStore> &appThreadDraftStore();

} // namespace murel
