// AppState: paging through a conversation's history. A conversation holds one contiguous run of its
// messages; pages before and after it are added at its ends, a jump to a far message replaces it, and a
// conversation that is left gives its older pages back.

#include "state/app_state.h"
#include "state/message_lookup.h"
#include "state/load_changes.h"

#include <algorithm>

namespace murel {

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
    ConversationRun &run = runFor(id);
    const QList<Message> &held = run.messages();
    if (held.isEmpty() || list.isEmpty() || !ordered(held) || !ordered(list)) {
        run.resetTo(std::move(list));
        return;
    }
    // Both lists run in ts order: one pass over them says which rows stay, change, go or come. The run
    // applies each step before it announces it, so that a view reading the list along sees its rows as the
    // announcement counts them.
    const QList<Message> old = held;
    qsizetype i = 0;
    qsizetype j = 0;
    int row = 0;
    while (i < old.size() || j < list.size()) {
        if (i < old.size() && j < list.size() && old[i].ts == list[j].ts) {
            if (!(old[i] == list[j]))
                run.changeAt(row, list[j]);
            ++i;
            ++j;
            ++row;
        } else if (j == list.size() || (i < old.size() && tsBefore(old[i].ts, list[j].ts))) {
            int gone = 0;
            while (i < old.size() && (j == list.size() || tsBefore(old[i].ts, list[j].ts))) {
                ++i;
                ++gone;
            }
            run.removeAt(row, gone);
        } else {
            // Rows after the last one listed are news, as live messages are; the others (older ones, or
            // ones between) are history.
            const bool atEnd = i == old.size();
            QList<Message> come;
            while (j < list.size() && (i == old.size() || tsBefore(list[j].ts, old[i].ts)))
                come.append(list[j++]);
            const int count = int(come.size());
            run.insertAt(row, std::move(come), !atEnd);
            row += count;
        }
    }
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
    ConversationRun *run = runOf(id);
    if (!run || run->messages().isEmpty() || !run->window().hasMore || run->window().pagingStopped || run->olderInFlight)
        co_return;
    const QString before = run->messages().first().ts;
    // A named cursor, not a braced temporary (g++ 12 coroutine pitfalls: docs/engineering.md).
    const HistoryCursor cursor{HistoryCursor::Kind::before, before, historyPageSize};
    run->olderInFlight = true;
    notify(StateScope::history);
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    HistoryPage page;
    try {
        page = co_await m_api->history(id, cursor);
    } catch (...) {
        if ((run = runOf(id)))
            run->olderInFlight = false;
        notify(StateScope::history);
        throw;
    }
    const QList<QJsonObject> arrived = changes.take();
    run = runOf(id); // it may have been given back meanwhile
    if (run)
        run->olderInFlight = false;
    if (!run || run->messages().isEmpty() || run->messages().first().ts != before) {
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
    HistoryWindow &w = run->windowForUpdate();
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
        const QList<Message> added = older;
        run->insertAt(0, std::move(older), true);
        applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
        notify(StateScope::history);
        co_await hydratePage(id, added);
    } else {
        notify(StateScope::history);
    }
}

QCoro::Task<> AppState::loadNewer(QString id)
{
    ConversationRun *run = runOf(id);
    if (!run || run->messages().isEmpty() || !run->window().hasMoreAfter || run->window().pagingStopped || run->newerInFlight)
        co_return;
    const QString after = run->messages().last().ts;
    const HistoryCursor cursor{HistoryCursor::Kind::after, after, historyPageSize};
    run->newerInFlight = true;
    notify(StateScope::history);
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    HistoryPage page;
    try {
        page = co_await m_api->history(id, cursor);
    } catch (...) {
        if ((run = runOf(id)))
            run->newerInFlight = false;
        notify(StateScope::history);
        throw;
    }
    const QList<QJsonObject> arrived = changes.take();
    run = runOf(id); // it may have been given back meanwhile
    if (run)
        run->newerInFlight = false;
    if (!run || run->messages().isEmpty() || run->messages().last().ts != after) {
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
    HistoryWindow w = run->window();
    if (ignored) {
        // Without cursors the only page left to show is the newest one.
        qCDebug(lcState) << "history: the server ignored the after cursor; paging stops";
        w.pagingStopped = true;
        w.hasMore = false;
        w.hasMoreAfter = true;
        run->setWindow(w);
        notify(StateScope::history);
        co_await loadLatest(id);
        co_return;
    }
    w.hasMoreAfter = page.hasMoreAfter;
    QList<Message> added;
    appendNewer(added, newer);
    if (!w.hasMoreAfter)
        appendNewer(added, run->heldBack()); // what arrived live while the page was out
    run->setWindow(w);
    if (!added.isEmpty()) {
        run->insertAt(int(run->messages().size()), added, true);
        applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    }
    notify(StateScope::history);
    if (!added.isEmpty())
        co_await hydratePage(id, added);
}

QCoro::Task<bool> AppState::loadAround(QString id, QString ts)
{
    const HistoryCursor cursor{HistoryCursor::Kind::around, ts, historyPageSize};
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    const HistoryPage page = co_await m_api->history(id, cursor);
    const QList<QJsonObject> arrived = changes.take();
    ConversationRun &run = runFor(id);
    QList<Message> list = page.messages;
    std::sort(list.begin(), list.end(), byTs);
    HistoryWindow w = run.window();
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
        appendNewer(list, run.messages());
        appendNewer(list, run.heldBack());
    }
    const bool found = lookup::listsTs(&list, ts);
    run.setWindow(w);
    run.resetTo(list);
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
    ConversationRun &run = runFor(id);
    QList<Message> list = page.messages;
    std::sort(list.begin(), list.end(), byTs);
    if (run.window().reachesPresent())
        appendNewer(list, run.messages());
    appendNewer(list, run.heldBack());
    HistoryWindow w = run.window();
    w.hasMore = page.hasMore && !w.pagingStopped;
    w.hasMoreAfter = false;
    run.setWindow(w);
    run.resetTo(list);
    applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    notify(StateScope::history);
    co_await hydratePage(id, list);
}

void AppState::trimHistory(const QString &id)
{
    ConversationRun *run = runOf(id);
    if (!run || run->messages().isEmpty())
        return;
    HistoryWindow w = run->window();
    if (w.hasMoreAfter) {
        // A run far from the present is not worth keeping: the conversation opens at its newest again.
        dropRun(id);
    } else if (run->messages().size() > historyKeptWhenLeft) {
        const int drop = int(run->messages().size()) - historyKeptWhenLeft;
        w.hasMore = true;
        run->setWindow(w);
        run->removeAt(0, drop);
    } else {
        return;
    }
    notify(StateScope::history);
    releaseMemoryAfterLoad();
}

void AppState::revealMessage(const QString &conversationId, const QString &ts)
{
    detach(reveal(conversationId, ts));
}

QCoro::Task<> AppState::reveal(QString id, QString ts)
{
    if (m_currentId != id)
        co_return;
    const bool inThread = m_openThreadTs && lookup::holdsTs(m_thread.messages(), ts);
    if (!inThread && !lookup::listsTs(messagesOf(id), ts)) {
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

} // namespace murel
