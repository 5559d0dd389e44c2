// AppState: the smaller per-workspace collections. Each changes in one of three styles:
// optimistic with rollback (change, notify, send; undo on failure), confirmed (send; store on success,
// failures reach the caller) or quiet load (send; store and notify when the answer differs, keep the old
// value on failure).

#include "state/app_state.h"

#include "api/upload_control.h"

namespace murel {

// ---- bootstrap loaders (quiet loads) ---------------------------------------------------------------------

namespace {
// The answer of a quiet load, or none when it failed (the failure goes to the debug log only).
template <typename T>
QCoro::Task<std::optional<T>> quietAnswer(QCoro::Task<T> request)
{
    // Only exceptions derived from std::exception turn into an empty answer here; anything else
    // thrown still travels on to the caller.
    try {
        co_return co_await std::move(request);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "quiet load failed:" << e.what();
        co_return std::nullopt;
    }
}

// Quiet load: on success an answer that differs from FIELD replaces it and the load answers true, so that
// the model notifies only for what changed (a workspace painted from the cache mostly hears back what it
// shows); a failure keeps the old value.
template <typename T>
QCoro::Task<bool> quietLoad(T &field, QCoro::Task<T> request)
{
    // FIELD is compared after the wait, so the answer is measured against what the field holds by
    // then, not what it held when the load began. FIELD is a reference kept across the suspension,
    // so it must outlive the load: callers pass a member or a local of their own awaiting
    // coroutine.
    std::optional<T> answer = co_await quietAnswer(std::move(request));
    if (!answer || *answer == field)
        co_return false;
    field = std::move(*answer);
    co_return true;
}
} // namespace

QCoro::Task<> AppState::loadDisplayPrefs()
{
    auto request = m_api->displayPrefs();
    if (co_await quietLoad(m_extras.displayPrefs, std::move(request)))
        notify(StateScope::displayPrefs);
}

QCoro::Task<> AppState::loadSidebarSort()
{
    auto request = m_api->sidebarSort();
    if (co_await quietLoad(m_sidebarSort, std::move(request)))
        notify(StateScope::sidebarSettings);
}

QCoro::Task<> AppState::loadMyStatus()
{
    auto request = m_api->myStatus();
    // This load does not go through quietLoad because one answer has two homes, the user's own
    // status and the entry under their id, and either may be out of date alone.
    const std::optional<UserStatus> answer = co_await quietAnswer(std::move(request));
    if (!answer)
        co_return;
    const UserStatus &status = *answer;
    // The rows read the user's status from the statuses, where one not listed yet draws as an empty one.
    bool changed = !(status == m_extras.myStatus);
    // Without a known user id there is no key to file the status under, so only the own copy is
    // updated.
    if (!me().isEmpty()) {
        // A missing entry reads as a default status here. If the own copy already matches a
        // non-empty answer but the entry is missing, this still counts as a change; if the answer
        // is the empty status, it does not.
        changed = changed || !(m_extras.statuses.value(me()) == status);
        m_extras.statuses.insert(me(), status);
    }
    m_extras.myStatus = status;
    if (changed)
        notify(StateScope::statuses);
}

QCoro::Task<> AppState::loadStarred()
{
    auto request = m_api->starred();
    const std::optional<QStringList> ids = co_await quietAnswer(std::move(request));
    if (!ids)
        co_return;
    // Comparing as sets drops order and duplicates, so the same stars sent in another order cause
    // no notification.
    QSet<QString> starred(ids->begin(), ids->end());
    if (starred == m_extras.starred)
        co_return;
    m_extras.starred = std::move(starred);
    notify(StateScope::starred);
}

QCoro::Task<> AppState::loadFrequentEmoji()
{
    auto request = m_api->frequentEmoji();
    if (co_await quietLoad(m_extras.frequentEmoji, std::move(request)))
        notify(StateScope::frequentEmoji);
}

QCoro::Task<> AppState::loadSavedSearches()
{
    auto request = m_api->savedSearches();
    if (co_await quietLoad(m_extras.savedSearches, std::move(request)))
        notify(StateScope::savedSearches);
}

QCoro::Task<> AppState::loadAnnouncement()
{
    auto request = m_api->announcement();
    if (co_await quietLoad(m_extras.announcement, std::move(request)))
        notify(StateScope::announcement);
}

QCoro::Task<> AppState::loadApps()
{
    auto request = m_api->apps();
    if (co_await quietLoad(m_extras.apps, std::move(request)))
        notify(StateScope::apps);
}

// ---- display preferences (optimistic) --------------------------------------------------------------------

QCoro::Task<> AppState::updateDisplayPrefs(DisplayPrefs::Changes changes)
{
    // Copied before the first wait, so that a failure can put back what was there before the
    // optimistic change.
    const DisplayPrefs old = m_extras.displayPrefs;
    m_extras.displayPrefs = m_extras.displayPrefs.copyWith(changes);
    notify(StateScope::displayPrefs);
    try {
        // The stored preferences end up as the server returned them, not as copyWith computed
        // them. When the save throws, the assignment does not happen and the catch block restores
        // the old set.
        m_extras.displayPrefs = co_await m_api->saveDisplayPrefs(changes);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "display preferences save failed:" << e.what();
        m_extras.displayPrefs = old; // every value, not only the one that changed
    }
    // Runs on both paths, since the save's answer and the rollback can each differ from what the
    // first notification showed.
    notify(StateScope::displayPrefs);
}

QCoro::Task<> AppState::toggleFormattingToolbar()
{
    // Only the one flag is set, so the save carries this change and names no other preference.
    const DisplayPrefs::Changes changes{.formattingToolbar = !m_extras.displayPrefs.formattingToolbar};
    co_await updateDisplayPrefs(changes);
}

// ---- bookmarks -------------------------------------------------------------------------------------------

QCoro::Task<> AppState::loadBookmarks(QString conversationId)
{
    // A copy is compared and replaced, so no reference into the map is held while other code may
    // change it. An unlisted conversation reads as an empty list, so an empty answer for it stores
    // and announces nothing.
    QList<Bookmark> list = m_extras.bookmarks.value(conversationId);
    auto request = m_api->listBookmarks(conversationId);
    if (!co_await quietLoad(list, std::move(request)))
        co_return;
    m_extras.bookmarks.insert(conversationId, list);
    notify(StateScope::bookmarks);
}

QCoro::Task<> AppState::addBookmark(QString conversationId, QString link, QString title)
{
    // The answer is the conversation's whole list and replaces the stored one. If the request
    // throws, insert is never reached and the old list stays.
    m_extras.bookmarks.insert(conversationId, co_await m_api->addBookmark(conversationId, link, title));
    notify(StateScope::bookmarks);
}

QCoro::Task<> AppState::removeBookmark(QString conversationId, QString bookmarkId)
{
    // The remaining bookmarks come from the answer too; nothing is filtered locally.
    m_extras.bookmarks.insert(conversationId, co_await m_api->removeBookmark(conversationId, bookmarkId));
    notify(StateScope::bookmarks);
}

// ---- huddles (confirmed) ---------------------------------------------------------------------------------

std::optional<Huddle> AppState::huddleFor(const QString &conversationId) const
{
    return m_extras.huddleFor(conversationId);
}

QCoro::Task<> AppState::startHuddle(QString conversationId)
{
    m_extras.huddles.insert(conversationId, co_await m_api->startHuddle(conversationId));
    notify(StateScope::huddles);
}

QCoro::Task<> AppState::leaveHuddle(QString conversationId)
{
    const std::optional<Huddle> huddle = co_await m_api->leaveHuddle(conversationId);
    // The entry lives on while others are in the huddle: if three take part and one leaves, the
    // answer lists two and is stored. No answer, or one without participants, removes the entry.
    if (huddle && !huddle->participants.isEmpty())
        m_extras.huddles.insert(conversationId, *huddle);
    else
        m_extras.huddles.remove(conversationId);
    notify(StateScope::huddles);
}

QCoro::Task<> AppState::toggleHuddleMute(QString conversationId)
{
    m_extras.huddles.insert(conversationId, co_await m_api->toggleHuddleMute(conversationId));
    notify(StateScope::huddles);
}

// ---- status (confirmed) ----------------------------------------------------------------------------------

QCoro::Task<> AppState::setStatus(QString emoji, QString text, std::optional<QString> expiresAt)
{
    // The own copy is set first and then written under the user's id, which keeps the two equal as
    // loadMyStatus expects.
    m_extras.myStatus = co_await m_api->setStatus(emoji, text, expiresAt);
    if (!me().isEmpty())
        m_extras.statuses.insert(me(), m_extras.myStatus);
    notify(StateScope::statuses);
}

QCoro::Task<> AppState::clearStatus()
{
    co_await m_api->clearStatus();
    // The request returns no status, so an empty one is stored. The entry under the user's id is
    // overwritten rather than removed, which reads the same through value().
    m_extras.myStatus = UserStatus{};
    if (!me().isEmpty())
        m_extras.statuses.insert(me(), m_extras.myStatus);
    notify(StateScope::statuses);
}

// ---- announcement (optimistic) ---------------------------------------------------------------------------

QCoro::Task<> AppState::dismissAnnouncement()
{
    const std::optional<Announcement> old = m_extras.announcement;
    m_extras.announcement.reset();
    notify(StateScope::announcement);
    try {
        co_await m_api->dismissAnnouncement();
    } catch (const std::exception &e) {
        qCDebug(lcState) << "announcement dismissal failed:" << e.what();
        m_extras.announcement = old;
    }
    notify(StateScope::announcement);
}

// ---- saved searches --------------------------------------------------------------------------------------

QCoro::Task<> AppState::saveSearch(QString name, QString query)
{
    co_await m_api->saveSearch(name, query);
    // The list is fetched again to pick up the new search. A failed save reaches the caller, but a
    // failed reload is quiet: the search is then saved while the old list stays.
    co_await loadSavedSearches();
}

QCoro::Task<> AppState::deleteSavedSearch(QString searchId)
{
    co_await m_api->deleteSavedSearch(searchId);
    // Reached only once the server has confirmed. An id that is not listed removes nothing, and
    // the notification still goes out.
    m_extras.savedSearches.removeIf([&](const SavedSearch &s) { return s.id == searchId; });
    notify(StateScope::savedSearches);
}

// ---- stars (optimistic) ----------------------------------------------------------------------------------

QCoro::Task<> AppState::toggleStar(QString conversationId)
{
    // The direction is fixed before the wait, so request and undo agree even if the set changes
    // meanwhile.
    const bool adding = !m_extras.starred.contains(conversationId);
    if (adding)
        m_extras.starred.insert(conversationId);
    else
        m_extras.starred.remove(conversationId);
    notify(StateScope::starred);
    try {
        if (adding)
            co_await m_api->star(conversationId);
        else
            co_await m_api->unstar(conversationId);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "star failed:" << e.what();
        // The undo touches this one id instead of restoring the whole set, so other stars toggled
        // during the wait survive.
        if (adding)
            m_extras.starred.remove(conversationId);
        else
            m_extras.starred.insert(conversationId);
    }
    notify(StateScope::starred);
}

// ---- profile, threads, members ---------------------------------------------------------------------------

QCoro::Task<> AppState::openProfile(QString userId)
{
    clearSecondary();
    m_extras.profileUserId = userId;
    // Announced before the request, so the chosen user is known while the profile is still
    // loading.
    notify(StateScope::secondary);
    Profile loaded;
    try {
        loaded = co_await m_api->userProfile(userId);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "profile failed:" << e.what();
        // A failed load goes on with an empty profile, which is stored and announced like a loaded
        // one.
        loaded = Profile{};
    }
    // Another profile may have been opened during the wait. Open A, then B: if A's answer comes
    // last, the id is B and the answer is dropped.
    if (m_extras.profileUserId != userId)
        co_return;
    m_extras.profile = loaded;
    notify(StateScope::secondary);
}

QCoro::Task<> AppState::loadThreads()
{
    try {
        m_extras.threads = co_await m_api->threads();
    } catch (const std::exception &e) {
        qCDebug(lcState) << "followed threads failed:" << e.what();
    }
    // Unlike the quiet loads, this notifies after every attempt, even when it failed or nothing
    // changed.
    notify(StateScope::followedThreads);
}

QCoro::Task<QStringList> AppState::channelMemberIds(QString conversationId)
{
    const ChannelMembers members = co_await m_api->channelMembers(conversationId);
    // Only the member count is replaced in the stored conversation; one that is not found is not
    // announced, but its member ids are still returned.
    const bool found = updateConversation(
        conversationId, [&](const Conversation &c) { return c.copyWith({.memberCount = members.memberCount}); });
    if (found)
        notify(StateScope::conversations);
    for (const QString &id : members.userIds)
        refreshRosterIfUnknown(id); // at most one reload runs at a time
    co_return members.userIds;
}

QList<User> AppState::peopleMatching(const QString &query) const
{
    const QString q = query.trimmed().toLower();
    QList<User> found;
    // Every string contains the empty string, so without this check a blank query would match the
    // whole roster.
    if (q.isEmpty())
        return found;
    // A case-insensitive substring match on any of three fields: " Ann " becomes "ann" and finds
    // "Joanna".
    m_people.roster().forEach([&](const User &u) {
        if (u.displayName.toLower().contains(q) || u.realName.toLower().contains(q) || u.email.toLower().contains(q))
            found.append(u);
    });
    return found;
}

// ---- conversations, files, own name, tabs ----------------------------------------------------------------

QCoro::Task<> AppState::openDM(QString userId)
{
    const QStringList users{userId};
    const Conversation dm = co_await m_api->openDM(users);
    // The list is refreshed before selecting, so that a conversation just created can be in it
    // when it is opened.
    co_await refreshConversations();
    co_await select(dm.id);
}

QCoro::Task<> AppState::openConversationWith(QStringList userIds)
{
    const Conversation conversation = co_await m_api->openDM(userIds);
    co_await refreshConversations();
    co_await select(conversation.id);
}

QCoro::Task<> AppState::createChannel(QString name)
{
    const Conversation channel = co_await m_api->createChannel(name);
    co_await refreshConversations();
    co_await select(channel.id);
}

QCoro::Task<> AppState::uploadFile(QString filename, QByteArray bytes, UploadControl *control)
{
    // With no conversation open there is no target, so nothing is sent and the caller gets no
    // error.
    if (!m_currentId)
        co_return;
    // Copied because the user may switch conversations during the upload; the file list refreshed
    // afterwards must be that of the upload's target.
    const QString conversation = *m_currentId;
    co_await m_api->uploadFile(conversation, filename, bytes, control);
    if (co_await hydrateFiles(conversation))
        notify(StateScope::files);
}

QCoro::Task<> AppState::shareFile(FileShare share, UploadControl *control)
{
    // The target comes from the share itself, so this works whichever conversation is open.
    const QString conversation = share.conversationId;
    co_await m_api->shareFile(conversation, share.filename, share.bytes, share.text, share.threadTs, control);
    if (co_await hydrateFiles(conversation))
        notify(StateScope::files);
}

QCoro::Task<> AppState::setMyDisplayName(QString name)
{
    const QString saved = co_await m_api->updateDisplayName(name);
    const QString self = me();
    // find hands back a copy, so the new name reaches the roster only through the insert below.
    // With no user id or no roster entry, the roster stays as it is.
    if (std::optional<User> renamed = self.isEmpty() ? std::nullopt : m_people.roster().find(self)) {
        renamed->displayName = saved;
        renamed->realName = saved;
        m_people.roster().insert(*renamed);
    }
    notify(StateScope::roster);
}

void AppState::selectTab(ConvTab tab)
{
    const auto conv = currentConv();
    if (!conv)
        return;
    // The tab is stored before the on-screen state is updated and the change is announced, so both
    // see the new choice.
    m_extras.tabs.select(conv->id, conv->kind, tab, hasCanvas(conv->id));
    updateOnScreen();
    notify(StateScope::selection);
}

} // namespace murel
