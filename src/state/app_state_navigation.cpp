// AppState: what the sidebar lists and in which order, stepping, navigation items, the secondary panel,
// the threads-view focus, the unread divider and the typing line.

#include "state/app_state.h"
#include "state/load_changes.h"

#include <algorithm>

namespace murel {

// The unread filter, the unread sort and stepUnread all ask this one test, so they agree. A muted
// conversation with unreadDisplay 5 and badgeCount 0 is not unread; badgeCount 1 makes it so.
bool AppState::isUnread(const Conversation &c)
{
    // A muted conversation counts only through mentions.
    return (c.unreadDisplay > 0 && !c.isMuted) || c.badgeCount > 0;
}

// Filters a copy of the model's list, then sorts it. The sorts are stable, so conversations that
// compare equal keep their order in m_conversations.
QList<Conversation> AppState::sidebarConversations() const
{
    QList<Conversation> list;
    list.reserve(m_conversations.size());
    for (const Conversation &c : m_conversations) {
        if (m_hideMuted && c.isMuted)
            continue;
        // Without a fetched id set (none yet, or the fetch failed) this filter lets everything
        // through instead of emptying the sidebar.
        if (m_activeOnly && m_activeIds && !m_activeIds->contains(c.id))
            continue;
        if (m_unreadsOnly && !isUnread(c))
            continue;
        list.append(c);
    }

    // Each conversation's recency is read once, not once per comparison.
    QHash<QString, double> recency;
    recency.reserve(list.size());
    for (const Conversation &c : list)
        recency.insert(c.id, recencyOf(c.latestTs));
    const auto newestFirst = [&recency](const Conversation &a, const Conversation &b) {
        return recency.value(a.id) > recency.value(b.id);
    };
    if (m_sidebarSort == SidebarSort::alphabetical) {
        // Each label is built and lowercased once, then carried beside its conversation. The
        // comparison goes by character code, not by locale, so "émile" sorts after "zoe".
        QList<QPair<QString, Conversation>> keyed;
        keyed.reserve(list.size());
        for (const Conversation &c : list)
            keyed.append({sidebarLabel(c).toLower(), c});
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        list.clear();
        for (const auto &k : keyed)
            list.append(k.second);
    } else if (m_sidebarSort == SidebarSort::unread) {
        std::stable_sort(list.begin(), list.end(), [&](const Conversation &a, const Conversation &b) {
            // Unread ones come first; recency decides only within each of the two groups.
            const bool ua = isUnread(a), ub = isUnread(b);
            if (ua != ub)
                return ua;
            return newestFirst(a, b);
        });
    } else {
        std::stable_sort(list.begin(), list.end(), newestFirst);
    }
    return list;
}

// The new mode shows at once and is then replaced by whatever mode the save returns. A failed save
// puts the old mode back and is logged, not thrown.
QCoro::Task<> AppState::setSidebarSort(SidebarSort mode)
{
    if (mode == m_sidebarSort)
        co_return;
    const SidebarSort old = m_sidebarSort;
    m_sidebarSort = mode;
    notify(StateScope::sidebarSettings);
    try {
        m_sidebarSort = co_await m_api->saveSidebarSort(mode);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "sidebar sort save failed:" << e.what();
        m_sidebarSort = old;
    }
    notify(StateScope::sidebarSettings);
}

// Switching on notifies twice: first with the ids held from before, if any, then with the fetched
// ones. Switching off needs no request, since the ids are read only while the filter is on.
QCoro::Task<> AppState::setActiveOnly(bool value)
{
    m_activeOnly = value;
    notify(StateScope::sidebarSettings);
    if (!value)
        co_return;
    try {
        m_activeIds = co_await m_api->activeConversationIds();
    } catch (const std::exception &e) {
        qCDebug(lcState) << "active conversations failed:" << e.what();
        m_activeIds.reset();
    }
    notify(StateScope::sidebarSettings);
}

// Here "to" is the gap to drop into, counted while the section is still in its old place.
// QStringList::move needs both indexes inside the list, so the fixed range 0 to 3 relies on four
// stored sections.
QCoro::Task<> AppState::reorderSection(int from, int to)
{
    QStringList order = m_extras.displayPrefs.sectionOrder;
    if (from < 0 || from > 3)
        co_return;
    // Taking the section out shifts the later gaps down by one: from 0 to 2 ends at index 1, and
    // from 1 to 2 changes nothing.
    if (from < to)
        --to;
    to = std::clamp(to, 0, 3);
    if (from == to)
        co_return;
    order.move(from, to);
    // Named, not braced inside the co_await (g++ 12 coroutine pitfalls: docs/engineering.md).
    const DisplayPrefs::Changes changes{.sectionOrder = order};
    co_await updateDisplayPrefs(changes);
}

// An empty order means the model's own. Ids that are not in the model are skipped. The result
// holds copies, so the step methods can keep using it whatever happens to m_conversations.
QList<Conversation> AppState::inOrder(const QStringList &order) const
{
    if (order.isEmpty())
        return m_conversations;
    QHash<QString, const Conversation *> byId;
    for (const Conversation &c : m_conversations)
        byId.insert(c.id, &c);
    QList<Conversation> out;
    for (const QString &id : order) {
        if (const Conversation *c = byId.value(id))
            out.append(*c);
    }
    return out;
}

// Looks at each candidate once, wrapping round, and ends with the current one if it is in the
// list. When none is unread the selection stays as it is.
QCoro::Task<> AppState::stepUnread(int direction, QStringList order)
{
    const QList<Conversation> candidates = inOrder(order);
    const int n = int(candidates.size());
    if (n == 0)
        co_return;
    int p = -1;
    for (int i = 0; i < n && m_currentId; ++i) {
        if (candidates[i].id == *m_currentId)
            p = i;
    }
    // Starts just outside the list, so the first candidate tried is index 0 going forward and n -
    // 1 going back.
    if (p < 0)
        p = direction > 0 ? -1 : n;
    for (int k = 1; k <= n; ++k) {
        // The remainder of a negative number is negative in C++, hence the added n: with n 5, p 0
        // and one step back, -1 becomes 4.
        const int at = ((p + direction * k) % n + n) % n;
        if (isUnread(candidates[at])) {
            co_await select(candidates[at].id);
            co_return;
        }
    }
}

QCoro::Task<> AppState::stepConversation(int direction, QStringList order)
{
    const QList<Conversation> candidates = inOrder(order);
    const int n = int(candidates.size());
    if (n == 0)
        co_return;
    int p = -1;
    for (int i = 0; i < n && m_currentId; ++i) {
        if (candidates[i].id == *m_currentId)
            p = i;
    }
    // From a conversation the order does not show (in a collapsed section), the first or last one; with
    // none selected, the step is taken from the first.
    if (p < 0)
        p = !m_currentId ? 0 : direction > 0 ? -1 : n;
    // Wraps at both ends. With four candidates, a step forward from 3 gives 0; with nothing
    // selected, forward gives 1 and back gives 3.
    co_await select(candidates[((p + direction) % n + n) % n].id);
}

QList<NavItem> AppState::visibleNavItems() const
{
    QList<NavItem> items{NavItem::home};
    for (NavItem item : {NavItem::threads, NavItem::activity}) {
        if (!m_hiddenNavItems.contains(item))
            items.append(item);
    }
    return items;
}

// Positions count from 1 over the visible items only: with threads hidden, 2 is activity.
std::optional<NavItem> AppState::navItemAt(int index) const
{
    const QList<NavItem> items = visibleNavItems();
    if (index < 1 || index > items.size())
        return std::nullopt;
    return items[index - 1];
}

// QSet::remove returns false when the item was not hidden, and then it gets hidden. Hiding home
// has no effect on visibleNavItems, which lists it regardless.
void AppState::toggleNavItem(NavItem item)
{
    if (!m_hiddenNavItems.remove(item))
        m_hiddenNavItems.insert(item);
    notify(StateScope::navItems);
}

// A profile covers an open thread, which stays open underneath. Hiding the panel closes neither.
SecondaryView AppState::secondaryView() const
{
    if (m_secondaryHidden)
        return SecondaryView::none;
    if (m_extras.profileUserId)
        return SecondaryView::profile;
    if (m_openThreadTs)
        return SecondaryView::thread;
    return SecondaryView::none;
}

void AppState::toggleSecondaryView()
{
    if (!m_extras.profileUserId && !m_openThreadTs)
        return;
    m_secondaryHidden = !m_secondaryHidden;
    notify(StateScope::secondary);
}

// Resets the thread, the profile and the hidden flag together, without notifying: that is left to
// the caller. The result tells whether something was open, even if it was hidden.
bool AppState::clearSecondary()
{
    const bool wasOpen = m_openThreadTs || m_extras.profileUserId;
    m_openThreadTs.reset();
    m_thread.clear();
    m_threadResolved = false;
    m_extras.profileUserId.reset();
    m_extras.profile.reset();
    m_secondaryHidden = false;
    return wasOpen;
}

void AppState::closeThread()
{
    clearSecondary();
    notify(StateScope::secondary);
}

// Shows the panel at once, then fills in the replies and last the resolved state. The open thread
// is compared again after each wait, so an answer for a thread since left is dropped. A failed
// replies request is thrown to the caller.
QCoro::Task<> AppState::openThread(QString ts)
{
    if (!m_currentId)
        co_return;
    const QString conversation = *m_currentId;
    clearSecondary();
    m_openThreadTs = ts;
    // The replies on their way to it show in it again.
    if (QList<PendingSend> onTheirWay = pendingSendsIn(conversation, ts); !onTheirWay.isEmpty())
        m_thread.restorePending(std::move(onTheirWay));
    notify(StateScope::secondary);

    // Edits, deletions and reactions that arrive while the replies are out are applied to them again.
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, conversation);
    const QList<Message> replies = co_await m_api->replies(conversation, ts);
    const QList<QJsonObject> arrived = changes.take();
    if (m_openThreadTs != ts)
        co_return;
    m_thread.resetTo(keepNewerLive(replies, m_thread.messages()));
    // Must follow resetTo, so that the changes act on the loaded replies.
    applyChangesAgain(arrived, [this](const QJsonObject &change) { onEvent(change); });
    notify(StateScope::secondary);

    // If this second request fails, the replies stay shown and the flag keeps its present value,
    // which clearSecondary had set to false.
    bool resolved = false;
    try {
        resolved = co_await m_api->threadResolved(conversation, ts);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "thread resolution failed:" << e.what();
        co_return;
    }
    if (m_openThreadTs != ts)
        co_return;
    m_threadResolved = resolved;
    notify(StateScope::secondary);
}

QCoro::Task<> AppState::toggleThreadResolved()
{
    if (!m_openThreadTs || !m_currentId)
        co_return;
    const QString conversation = *m_currentId;
    const QString ts = *m_openThreadTs;
    m_threadResolved = !m_threadResolved;
    // Kept as a copy, because the member can change during the request, by another toggle or by
    // opening another thread.
    const bool resolved = m_threadResolved;
    notify(StateScope::secondary);
    try {
        if (resolved)
            co_await m_api->resolveThread(conversation, ts);
        else
            co_await m_api->reopenThread(conversation, ts);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "thread resolution failed:" << e.what();
        // Roll back only the thread it was about; another thread may be open by now.
        if (m_openThreadTs == ts && m_currentId == conversation) {
            m_threadResolved = !resolved;
            notify(StateScope::secondary);
        }
    }
}

// Focus goes to the first row, or to -1 (no row) when the list is not loaded or is empty.
void AppState::focusThread()
{
    const int focus = m_extras.threads && !m_extras.threads->isEmpty() ? 0 : -1;
    if (focus == m_extras.threadsFocus)
        return;
    m_extras.threadsFocus = focus;
    notify(StateScope::followedThreads);
}

void AppState::moveThreadsFocus(int delta)
{
    if (!m_extras.threads || m_extras.threads->isEmpty())
        return;
    const int last = int(m_extras.threads->size()) - 1;
    // With no focus yet, a move either way lands on row 0. After that it stops at the ends: with
    // three rows, 2 plus 1 stays 2.
    m_extras.threadsFocus = m_extras.threadsFocus < 0 ? 0 : std::clamp(m_extras.threadsFocus + delta, 0, last);
    notify(StateScope::followedThreads);
}

// The row is copied, since the list may be replaced during the waits. select comes first because
// openThread opens the thread in the current conversation.
QCoro::Task<std::optional<QString>> AppState::openFocusedThread()
{
    if (!m_extras.threads || m_extras.threadsFocus < 0 || m_extras.threadsFocus >= m_extras.threads->size())
        co_return std::nullopt;
    const ThreadRow row = m_extras.threads->at(m_extras.threadsFocus);
    co_await select(row.id);
    // The user may have gone elsewhere while the history loaded.
    if (m_currentId != row.id)
        co_return std::nullopt;
    co_await openThread(row.ts);
    co_return row.ts;
}

std::optional<QString> AppState::firstUnreadTs() const
{
    // A plan decides alone: its empty dividerTs means no divider, and the search below is not
    // tried.
    if (m_openPlan) {
        if (m_openPlan->dividerTs.isEmpty())
            return std::nullopt;
        return m_openPlan->dividerTs;
    }
    if (m_lastReadAtOpen.isEmpty())
        return std::nullopt;
    const QString self = me();
    for (const Message &m : currentMessages()) {
        // Own messages do not start the unread part: last read at 100, an own message at 101 and
        // another's at 102 give 102.
        if (tsBefore(m_lastReadAtOpen, m.ts) && m.user != self)
            return m.ts;
    }
    return std::nullopt;
}

QString AppState::typingPlace(const QString &conversationId, const QString &threadTs)
{
    return threadTs.isEmpty() ? conversationId : conversationId + u'/' + threadTs;
}

// Expired entries are passed over, not removed, so the names are right at the moment of the call.
QStringList AppState::typingIn(const QString &conversationId, const QString &threadTs) const
{
    QStringList names;
    auto it = m_typing.constFind(typingPlace(conversationId, threadTs));
    if (it == m_typing.constEnd())
        return names;
    const QDateTime current = now();
    const QString self = me();
    it->forEach([&](const QString &user, const QDateTime &expiry) {
        if (expiry > current && user != self)
            names.append(displayName(user));
    });
    return names;
}

} // namespace murel
