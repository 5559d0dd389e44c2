#pragma once

// The state of a workspace search: whether its panel is open, the query last run, whether an answer is
// awaited, and the answer. The screen that holds the search owns one; the search panel shows it.

#include "api/models.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace murel {

class TalvoApi;

class SearchSession : public QObject {
    Q_OBJECT
public:
    explicit SearchSession(TalvoApi &api, QObject *parent = nullptr);

    bool isOpen() const { return m_open; }
    bool searching() const { return m_searching; }
    // The last search run, trimmed.
    const QString &query() const { return m_query; }
    // The answer to the last search; none before the first answer and after close.
    const std::optional<SearchResults> &results() const { return m_results; }

    // Opens the panel and searches for QUERY (trimmed); an empty query does nothing.
    QCoro::Task<> run(QString query);
    // Asks whoever holds the search to close it: the holder clears its field and calls close.
    void requestClose() { emit closeRequested(); }
    // Closes the panel, drops the results and any answer still on its way.
    void close();
    // Closes the panel but keeps the query and the last results, for when the screen moves elsewhere.
    void hide() { m_open = false; }

signals:
    // A search started: the panel opens.
    void started();
    // The answer arrived, or the search closed.
    void changed();
    void closeRequested();

private:
    TalvoApi &m_api;
    bool m_open = false;
    bool m_searching = false;
    QString m_query;
    std::optional<SearchResults> m_results;
    // Counts searches, so that only the answer to the latest one is kept.
    quint64 m_generation = 0;
};

} // namespace murel
