// AppState: paging through a conversation's history. A conversation holds one contiguous run of its
// messages; pages before and after it are added at its ends, a jump to a far message replaces it, and a
// conversation that is left gives its older pages back.

#include "state/app_state.h"
#include "state/message_lookup.h"
#include "state/load_changes.h"

#include <algorithm>

namespace {

bool byTs(const Message &a, const Message &b)
{
    return tsBefore(a.ts, b.ts);
}

// Messages of LATER that are newer than everything in LIST, appended in ts order.
void appendNewer(QList<Message> &list, QList<Message> later)
{
    std::sort(later.begin(), later.end(), byTs);
    for (Message &m : later) {
        if (list.isEmpty() || tsBefore(list.last().ts, m.ts))
            list.append(std::move(m));
    }
}

} // namespace

void AppState::reloadMessages(const QString &id, QList<Message> list)
{
    const auto ordered = [](const QList<Message> &messages) {
        return std::adjacent_find(messages.cbegin(), messages.cend(),
                                  [](const Message &a, const Message &b) { return !tsBefore(a.ts, b.ts); })
            == messages.cend();
    };
    const QList<Message> *held = m_messages.find(id);
    if (!held || held->isEmpty() || list.isEmpty() || !ordered(*held) || !ordered(list)) {
        m_messages.insert(id, std::move(list));
        emit messagesReset(id);
        return;
    }
    // Both lists run in ts order: one pass over them says which rows stay, change, go or come. Each step
    // is applied to the list before it is announced, so that a view reading the list along sees its rows
    // as the announcement counts them.
    const QList<Message> old = *held;
    qsizetype i = 0;
    qsizetype j = 0;
    int row = 0;
    while (i < old.size() || j < list.size()) {
        QList<Message> *rows = m_messages.find(id);
        if (!rows) { // a listener dropped the list meanwhile: what is left comes in whole
            m_messages.insert(id, list);
            emit messagesReset(id);
            return;
        }
        if (i < old.size() && j < list.size() && old[i].ts == list[j].ts) {
            if (!(old[i] == list[j])) {
                (*rows)[row] = list[j];
                emit messageChanged(id, row);
            }
            ++i;
            ++j;
            ++row;
        } else if (j == list.size() || (i < old.size() && tsBefore(old[i].ts, list[j].ts))) {
            int gone = 0;
            while (i < old.size() && (j == list.size() || tsBefore(old[i].ts, list[j].ts))) {
                ++i;
                ++gone;
            }
            rows->remove(row, gone);
            emit messagesRemoved(id, row, gone);
        } else {
            // Rows after the last one listed are news, as live messages are; the others (older ones, or
            // ones between) are history.
            const bool atEnd = i == old.size();
            int come = 0;
            while (j < list.size() && (i == old.size() || tsBefore(list[j].ts, old[i].ts))) {
                rows->insert(row + come, list[j]);
                ++j;
                ++come;
            }
            m_insertingPage = !atEnd;
            emit messagesInserted(id, row, come);
            m_insertingPage = false;
            row += come;
        }
    }
}

void AppState::setWindow(const QString &id, const HistoryWindow &window)
{
    HistoryWindow w = window;
    w.missedLive = w.hasMoreAfter ? int(m_heldBack.value(id).size()) : 0;
    if (!w.hasMoreAfter)
        m_heldBack.remove(id);
    m_windows.insert(id, w);
}

QCoro::Task<> AppState::hydratePage(QString id, QList<Message> page)
{
    bool hasFileShare = false;
    QStringList authors;
    for (const Message &m : page) {
        hasFileShare = hasFileShare || m.subtype == u"file_share";
        if (!m.user.isEmpty())
            authors.append(m.user);
    }
    if (hasFileShare && co_await hydrateFiles(id))
        notify(StateScope::files);
    co_await loadStatusesFor(authors);
}

QCoro::Task<> AppState::loadOlder(QString id)
{
    const QList<Message> *list = m_messages.find(id);
    const HistoryWindow window = m_windows.value(id);
    const QString key = id + QStringLiteral("/older");
    if (!list || list->isEmpty() || !window.hasMore || window.pagingStopped || m_pagesInFlight.contains(key))
        co_return;
    const QString before = list->first().ts;
    // A named cursor: a braced temporary inside co_await is destroyed twice by this compiler.
    const HistoryCursor cursor{HistoryCursor::Kind::before, before, historyPageSize};
    m_pagesInFlight.insert(key);
    notify(StateScope::history);
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    HistoryPage page;
    try {
        page = co_await m_api->history(id, cursor);
    } catch (...) {
        m_pagesInFlight.remove(key);
        notify(StateScope::history);
        throw;
    }
    m_pagesInFlight.remove(key);
    const QList<QJsonObject> arrived = changes.take();
    QList<Message> *now = m_messages.find(id);
    if (!now || now->isEmpty() || now->first().ts != before) {
        // The run was replaced or trimmed meanwhile; this page no longer joins it.
        notify(StateScope::history);
        co_return;
    }
    QList<Message> older;
    older.reserve(page.messages.size());
    bool ignored = false;
    for (Message &m : page.messages) {
        if (tsBefore(m.ts, before))
            older.append(std::move(m));
        else
            ignored = true;
    }
    std::sort(older.begin(), older.end(), byTs);
    HistoryWindow &w = m_windows[id];
    if (ignored) {
        // A server that does not know the cursor answers the newest page again: what it sent cannot
        // be placed, and asking again would only loop.
        qCDebug(lcState) << "history: the server ignored the before cursor; paging stops";
        w.pagingStopped = true;
        w.hasMore = false;
        older.clear();
    } else {
        w.hasMore = page.hasMore && !older.isEmpty();
    }
    if (!older.isEmpty()) {
        const int count = int(older.size());
        const QList<Message> added = older;
        older.append(*now);
        *now = std::move(older);
        m_insertingPage = true;
        emit messagesInserted(id, 0, count);
        m_insertingPage = false;
        applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
        notify(StateScope::history);
        co_await hydratePage(id, added);
    } else {
        notify(StateScope::history);
    }
}

QCoro::Task<> AppState::loadNewer(QString id)
{
    const QList<Message> *list = m_messages.find(id);
    const HistoryWindow window = m_windows.value(id);
    const QString key = id + QStringLiteral("/newer");
    if (!list || list->isEmpty() || !window.hasMoreAfter || window.pagingStopped || m_pagesInFlight.contains(key))
        co_return;
    const QString after = list->last().ts;
    const HistoryCursor cursor{HistoryCursor::Kind::after, after, historyPageSize};
    m_pagesInFlight.insert(key);
    notify(StateScope::history);
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    HistoryPage page;
    try {
        page = co_await m_api->history(id, cursor);
    } catch (...) {
        m_pagesInFlight.remove(key);
        notify(StateScope::history);
        throw;
    }
    m_pagesInFlight.remove(key);
    const QList<QJsonObject> arrived = changes.take();
    QList<Message> *now = m_messages.find(id);
    if (!now || now->isEmpty() || now->last().ts != after) {
        notify(StateScope::history);
        co_return;
    }
    QList<Message> newer;
    bool ignored = false;
    for (Message &m : page.messages) {
        if (tsBefore(after, m.ts))
            newer.append(std::move(m));
        else
            ignored = true;
    }
    HistoryWindow w = m_windows.value(id);
    if (ignored) {
        // Without cursors the only page left to show is the newest one.
        qCDebug(lcState) << "history: the server ignored the after cursor; paging stops";
        w.pagingStopped = true;
        w.hasMore = false;
        w.hasMoreAfter = true;
        setWindow(id, w);
        notify(StateScope::history);
        co_await loadLatest(id);
        co_return;
    }
    w.hasMoreAfter = page.hasMoreAfter;
    const int first = int(now->size());
    appendNewer(*now, newer);
    if (!w.hasMoreAfter)
        appendNewer(*now, m_heldBack.value(id)); // what arrived live while the page was out
    setWindow(id, w);
    const int count = int(now->size()) - first;
    const QList<Message> added = now->mid(first, count);
    if (count > 0) {
        m_insertingPage = true;
        emit messagesInserted(id, first, count);
        m_insertingPage = false;
        applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    }
    notify(StateScope::history);
    if (count > 0)
        co_await hydratePage(id, added);
}

QCoro::Task<bool> AppState::loadAround(QString id, QString ts)
{
    const HistoryCursor cursor{HistoryCursor::Kind::around, ts, historyPageSize};
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    const HistoryPage page = co_await m_api->history(id, cursor);
    const QList<QJsonObject> arrived = changes.take();
    QList<Message> list = page.messages;
    std::sort(list.begin(), list.end(), byTs);
    HistoryWindow w = m_windows.value(id);
    w.hasMore = page.hasMore;
    w.hasMoreAfter = page.hasMoreAfter;
    // The page around a message starts before it whenever older messages exist; one that starts
    // after it with more before is the newest page, sent by a server that ignores cursors.
    if (!list.isEmpty() && page.hasMore && tsBefore(ts, list.first().ts)) {
        qCDebug(lcState) << "history: the server ignored the around cursor; paging stops";
        w.pagingStopped = true;
        w.hasMore = false;
        w.hasMoreAfter = false;
    }
    if (w.reachesPresent()) {
        if (const QList<Message> *old = m_messages.find(id))
            appendNewer(list, *old);
        appendNewer(list, m_heldBack.value(id));
    }
    const bool found = lookup::listsTs(&list, ts);
    m_messages.insert(id, list);
    setWindow(id, w);
    emit messagesReset(id);
    applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    notify(StateScope::history);
    co_await hydratePage(id, list);
    co_return found;
}

QCoro::Task<> AppState::loadLatest(QString id)
{
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    const HistoryPage page = co_await m_api->history(id);
    const QList<QJsonObject> arrived = changes.take();
    QList<Message> list = page.messages;
    std::sort(list.begin(), list.end(), byTs);
    if (const QList<Message> *old = m_messages.find(id); old && m_windows.value(id).reachesPresent())
        appendNewer(list, *old);
    appendNewer(list, m_heldBack.value(id));
    HistoryWindow w = m_windows.value(id);
    w.hasMore = page.hasMore && !w.pagingStopped;
    w.hasMoreAfter = false;
    m_messages.insert(id, list);
    setWindow(id, w);
    emit messagesReset(id);
    applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    notify(StateScope::history);
    co_await hydratePage(id, list);
}

void AppState::trimHistory(const QString &id)
{
    QList<Message> *list = m_messages.find(id);
    if (!list)
        return;
    HistoryWindow w = m_windows.value(id);
    if (w.hasMoreAfter) {
        // A run far from the present is not worth keeping: the conversation opens at its newest again.
        m_messages.remove(id);
        m_heldBack.remove(id);
        m_windows.remove(id);
        emit messagesReset(id);
    } else if (list->size() > historyKeptWhenLeft) {
        const int drop = int(list->size()) - historyKeptWhenLeft;
        list->remove(0, drop);
        list->squeeze();
        w.hasMore = true;
        m_windows.insert(id, w);
        emit messagesRemoved(id, 0, drop);
    } else {
        return;
    }
    notify(StateScope::history);
    releaseMemoryAfterLoad();
}

bool AppState::holdBackLive(const Message &m)
{
    const auto w = m_windows.find(m.channel);
    if (w == m_windows.end() || !w->hasMoreAfter)
        return false;
    const QList<Message> *list = m_messages.find(m.channel);
    if (list && !list->isEmpty() && !tsBefore(list->last().ts, m.ts))
        return false; // it falls inside the run after all
    QList<Message> &held = m_heldBack[m.channel];
    if (std::none_of(held.cbegin(), held.cend(), [&](const Message &h) { return h.ts == m.ts; }))
        held.append(m);
    w->missedLive = int(held.size());
    return true;
}

void AppState::revealMessage(const QString &conversationId, const QString &ts)
{
    detach(reveal(conversationId, ts));
}

QCoro::Task<> AppState::reveal(QString id, QString ts)
{
    if (m_currentId != id)
        co_return;
    const bool inThread = m_openThreadTs && std::any_of(m_threadReplies.cbegin(), m_threadReplies.cend(),
                                                        [&](const Message &m) { return m.ts == ts; });
    if (!inThread && !lookup::listsTs(m_messages.find(id), ts)) {
        // The list learns where to open before the rows arrive, so that it lays them out there once.
        bringIntoView(id, ts);
        try {
            co_await loadAround(id, ts);
        } catch (const std::exception &e) {
            // The conversation still opens; it shows what it has.
            qCDebug(lcState) << "history around a revealed message failed:" << e.what();
        }
        if (m_currentId != id)
            co_return;
    }
    bringIntoView(id, ts);
    emit revealRequested(id, ts);
}
