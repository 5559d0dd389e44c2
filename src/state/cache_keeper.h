#pragma once

// Keeps the local cache in step with the model: it notes what a notify changed, and a moment later (and
// never while the bootstrap runs) copies those parts and hands them to a worker thread that writes them in
// one transaction. A burst of live messages makes one write, not one per message; the GUI thread only
// copies implicitly shared lists.

#include "state/local_cache.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <chrono>

namespace murel {

class AppState;

class CacheKeeper : public QObject {
    Q_OBJECT
public:
    CacheKeeper(AppState &state, QString path, QString baseUrl, QString userId,
                std::chrono::milliseconds delay = std::chrono::milliseconds(1500));
    ~CacheKeeper() override;

    const QString &path() const { return m_path; }
    // Writes what changed now instead of after the delay (it still happens on the worker).
    void flush();
    // Blocks until every write handed to the worker is done; for tests, benchmarks and leaving.
    void waitForWrites();
    // Stops writing for good and deletes the file (signing out, a token the server refused).
    void discard();
    // Writes every part once, as if all of it had changed.
    void markAll();
    // The pages a warm start painted keep their place among the most recently opened.
    void seed(const CacheSnapshot &snapshot);

private:
    void noteScopes(quint32 scopes);
    void noteMessages(const QString &conversationId);
    void schedule();
    CacheBatch collect();

    AppState &m_state;
    QString m_path;
    QString m_baseUrl;
    QString m_userId;
    QTimer m_timer;
    QThreadPool m_pool;
    bool m_discarded = false;
    bool m_conversations = false;
    bool m_people = false;
    bool m_prefs = false;
    bool m_sort = false;
    bool m_selected = false;
    QSet<QString> m_pagesDirty;
    QHash<QString, qint64> m_opened;
};

} // namespace murel
