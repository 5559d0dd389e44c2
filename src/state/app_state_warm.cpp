// AppState: the workspace painted from the local cache before the server answers.

#include "state/app_state.h"

namespace murel {

// While m_awaitingSession is set, send() shows a message but holds its request until sessionReady.
// While m_loading is set, CacheKeeper puts off writing.
void AppState::showCached(const CacheSnapshot &snapshot)
{
    m_awaitingSession = true;
    m_loading = true;
    m_conversations = snapshot.conversations;
    m_people.roster() = Roster(snapshot.people);
    m_extras.displayPrefs = snapshot.displayPrefs;
    m_sidebarSort = snapshot.sidebarSort;

    QString selected = snapshot.selectedId;
    const auto listed = [this](const QString &id) {
        return std::any_of(m_conversations.cbegin(), m_conversations.cend(),
                           [&](const Conversation &c) { return c.id == id; });
    };
    // A remembered selection that is no longer listed gives way to the first conversation; with an
    // empty list m_currentId is left alone.
    if (selected.isEmpty() || !listed(selected))
        selected = m_conversations.isEmpty() ? QString() : m_conversations.first().id;
    if (!selected.isEmpty()) {
        m_currentId = selected;
        // firstUnreadTs() needs this mark to place the divider when there is no open plan.
        for (const Conversation &c : std::as_const(m_conversations)) {
            if (c.id == selected)
                m_lastReadAtOpen = c.lastRead;
        }
    }
    for (const CachedPage &page : snapshot.pages)
        runFor(page.conversationId).resetTo(page.messages);
    notify(StateScope::all);
}

} // namespace murel
