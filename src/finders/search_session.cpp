#include "finders/search_session.h"

#include "api/api.h"

#include <QLoggingCategory>
#include <QPointer>

namespace murel {

// The finders' category: the search panel, the switcher and the channel browser log to it too.
Q_LOGGING_CATEGORY(lcSearch, "murel.finders")

SearchSession::SearchSession(TalvoApi &api, QObject *parent) : QObject(parent), m_api(api)
{
}

QCoro::Task<> SearchSession::run(QString query)
{
    const QString trimmed = query.trimmed();
    if (trimmed.isEmpty())
        co_return;
    const quint64 generation = ++m_generation;
    m_open = true;
    m_searching = true;
    m_query = trimmed;
    emit started();

    QPointer<SearchSession> self(this);
    TalvoApi &api = m_api;
    SearchResults results;
    try {
        results = co_await api.search(trimmed);
    } catch (const std::exception &e) {
        // A failed search shows as one without hits; no message.
        qCDebug(lcSearch) << "search failed:" << e.what();
        results = SearchResults();
    }
    // An answer overtaken by a newer search (or by closing the panel) is dropped: the panel always shows
    // the hits of the query it names.
    if (!self || generation != m_generation)
        co_return;
    m_results = results;
    m_searching = false;
    emit changed();
}

void SearchSession::close()
{
    ++m_generation;
    m_open = false;
    m_searching = false;
    m_results.reset();
    emit changed();
}

} // namespace murel
