#pragma once

// AppState: the one observable model of the signed-in workspace. It owns the API client, every record
// loaded from the server, the selection, the sidebar's view settings and the live socket. Views read it
// and call its operations; every change ends with one changed() signal and the views redraw.
//
// Operations are split over several files by concern: app_state.cpp (lookups, bootstrap, selection),
// app_state_live.cpp (socket and events), app_state_messages.cpp (message operations),
// app_state_navigation.cpp (sidebar, stepping, secondary panel), app_state_extras.cpp (the smaller
// collections).

#include "api/api.h"
#include "state/conversation_run.h"
#include "state/conversation_tabs.h"
#include "state/local_cache.h"
#include "api/models.h"
#include "state/nav_item.h"
#include "state/ordered_map.h"
#include "state/people.h"
#include "state/read_marks.h"
#include "state/workspace_extras.h"
#include "state/workspace_identity.h"
#include "state/roster.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWebSocket;

namespace murel {

class SidebarSectionsStore;
class ThreadDraftStore;
class UploadControl;
struct FileShare;
class Workspace;

Q_DECLARE_LOGGING_CATEGORY(lcState)

enum class SecondaryView { none, thread, profile };

// What a notify changed. Views connect to AppState::scopesChanged and redraw only for the scopes they
// draw; the message lists have row-level signals of their own.
enum class StateScope : quint32 {
    conversations = 1u << 0, // the conversation list: names, unread counts, latestTs, mute, membership
    roster = 1u << 1,        // users and their names
    presence = 1u << 2,
    typing = 1u << 3,
    readState = 1u << 4, // read marks, the unread divider
    displayPrefs = 1u << 5,
    selection = 1u << 6, // the selected conversation, its open plan, the selected tab
    secondary = 1u << 7, // thread panel or profile panel: which, and their content
    huddles = 1u << 8,
    bookmarks = 1u << 9,
    statuses = 1u << 10, // the user's own status and other people's
    starred = 1u << 11,
    savedSearches = 1u << 12,
    announcement = 1u << 13,
    followedThreads = 1u << 14,
    files = 1u << 15,
    canvases = 1u << 16,
    sidebarSettings = 1u << 17, // sort, active-only, hide-muted, unreads-only, full names, section order
    navItems = 1u << 18,
    apps = 1u << 19,
    frequentEmoji = 1u << 20,
    connection = 1u << 21,
    search = 1u << 22,       // the search tab
    history = 1u << 23,      // how much of a conversation's history is loaded (its HistoryWindow)
    pendingSends = 1u << 24, // the user's own messages sent and not yet listed (pendingSendsIn)
    all = 0xffffffffu,
};
Q_DECLARE_FLAGS(StateScopes, StateScope)
Q_DECLARE_OPERATORS_FOR_FLAGS(StateScopes)

class AppState : public QObject {
    Q_OBJECT
public:
    static constexpr const char *botUserId = People::botUserId;

    struct Options {
        // The local clock; tests fix it.
        std::function<QDateTime()> clock;
        // Seed of the generator behind reconnect jitter and client message ids; 0 picks a random one.
        quint32 seed = 0;
        // The wait before reconnect attempt N; defaults to the randomised growing delay.
        std::function<std::chrono::milliseconds(int attempt)> reconnectDelay;
        // How long a send the server answered stays pending when its live copy does not arrive (the socket
        // is down): then it is dropped, and the next load lists the message.
        std::chrono::milliseconds pendingLinger{10000};
        // The workspace the model belongs to, which gives it its identity and device stores; none in tests
        // that make a model alone (the built-in workspace and the process-wide stores then).
        const Workspace *workspace = nullptr;
    };

    // Takes the signed-in client. Destroying the model destroys the client, and with it every request in
    // flight: their coroutines are never resumed.
    explicit AppState(std::unique_ptr<TalvoApi> api);
    AppState(std::unique_ptr<TalvoApi> api, Options options);
    ~AppState() override;

    // ---- fields ----
    TalvoApi &api() const { return *m_api; }
    const Workspace *workspace() const { return m_workspace; }
    const WorkspaceIdentity &identity() const;
    // Where the workspace keeps its collapsed sidebar sections and its thread reply drafts on this device.
    std::shared_ptr<SidebarSectionsStore> sidebarSections() const;
    std::shared_ptr<ThreadDraftStore> threadDrafts() const;
    QString me() const { return m_api->userId().value_or(QString()); }
    const QList<Conversation> &conversations() const { return m_conversations; }
    const Roster &users() const { return m_people.roster(); }
    // The presence word of the person with ID ("active" means online), empty when none was heard.
    QString presenceOf(const QString &id) const { return m_people.presenceOf(id); }
    // The conversations whose messages are loaded (each opened at some time), in the order they were.
    const QStringList &loadedIds() const { return m_runs.keys(); }
    // The run of a loaded conversation; null when it was never opened (its sidebar row is all it has).
    const ConversationRun *run(const QString &conversationId) const { return m_runs.value(conversationId); }
    // The open thread's replies and the replies on their way to it.
    const MessageRun &threadRun() const { return m_thread; }
    // Live messages that mention the user and that no loaded list keeps, newest last (at most mentionsKept):
    // those in conversations never opened (all such a conversation keeps besides its sidebar row) and
    // thread replies (which only the open thread lists, while it is open).
    static constexpr int mentionsKept = 200;
    const QList<Message> &mentionsElsewhere() const { return m_mentionsElsewhere; }
    const QHash<QString, QHash<QString, QList<TalvoFile>>> &files() const { return m_extras.files; }
    const std::optional<QList<ThreadRow>> &threads() const { return m_extras.threads; }
    const QHash<QString, Huddle> &huddles() const { return m_extras.huddles; }
    const QSet<QString> &starred() const { return m_extras.starred; }
    const QList<SavedSearch> &savedSearches() const { return m_extras.savedSearches; }
    int threadsFocus() const { return m_extras.threadsFocus; }
    const std::optional<Announcement> &announcement() const { return m_extras.announcement; }
    const UserStatus &myStatus() const { return m_extras.myStatus; }
    const QHash<QString, UserStatus> &statuses() const { return m_extras.statuses; }
    const QHash<QString, QList<Bookmark>> &bookmarks() const { return m_extras.bookmarks; }
    // Who is typing, and until when, by place: a conversation's id for its own box, typingPlace(id, ts) for
    // a thread's reply box.
    const QHash<QString, OrderedMap<QString, QDateTime>> &typing() const { return m_typing; }
    static QString typingPlace(const QString &conversationId, const QString &threadTs = {});
    const std::optional<QString> &currentId() const { return m_currentId; }
    const std::optional<QString> &openThreadTs() const { return m_openThreadTs; }
    const QList<Message> &threadReplies() const { return m_thread.messages(); }
    const QString &lastReadAtOpen() const { return m_lastReadAtOpen; }
    const std::optional<OpenPlan> &openPlan() const { return m_openPlan; }
    // True once the live socket is open; a socket still connecting does not count.
    bool isConnected() const;
    // How the live connection stands: open, being opened, or lost and waiting for the next attempt.
    enum class Connection { connected, connecting, offline };
    Connection connection() const;
    // Tries to reconnect now instead of after the wait (the person asked, or the network came back).
    void retryNow();
    // Messages written while the server could not be reached, waiting to go out once it can, oldest first.
    int sendsWaitingForConnection() const { return int(m_outbox.size()); }
    QDateTime lastTypingSent() const { return m_lastTypingSent; }
    int reconnectAttempt() const { return m_reconnectAttempt; }
    const ConversationTabs &tabs() const { return m_extras.tabs; }
    const QHash<QString, Canvas> &canvases() const { return m_extras.canvases; }
    bool rosterRefreshing() const { return m_people.refreshing; }
    const DisplayPrefs &displayPrefs() const { return m_extras.displayPrefs; }
    SidebarSort sidebarSort() const { return m_sidebarSort; }
    bool activeOnly() const { return m_activeOnly; }
    const std::optional<QSet<QString>> &activeIds() const { return m_activeIds; }
    bool hideMuted() const { return m_hideMuted; }
    bool unreadsOnly() const { return m_unreadsOnly; }
    bool showFullNames() const { return m_showFullNames; }
    const QString &searchTab() const { return m_searchTab; }
    const QList<App> &apps() const { return m_extras.apps; }
    const QSet<NavItem> &hiddenNavItems() const { return m_hiddenNavItems; }
    const QStringList &frequentEmoji() const { return m_extras.frequentEmoji; }
    bool threadResolved() const { return m_threadResolved; }
    const std::optional<QString> &profileUserId() const { return m_extras.profileUserId; }
    const std::optional<Profile> &profile() const { return m_extras.profile; }
    bool secondaryHidden() const { return m_secondaryHidden; }
    QDateTime now() const { return m_clock(); }

    // ---- lookups ----
    std::optional<User> user(const QString &id) const;
    QString displayName(const QString &id) const;
    QString nameFor(const QString &id) const;
    QString sidebarLabel(const Conversation &conversation) const;
    std::optional<Conversation> currentConv() const;
    QList<Message> currentMessages() const;
    // The loaded message list of a conversation, in ts order; null when it was never loaded.
    const QList<Message> *messagesOf(const QString &conversationId) const
    {
        const ConversationRun *r = run(conversationId);
        return r ? &r->messages() : nullptr;
    }
    // The same, empty when it was never loaded.
    const QList<Message> &messagesIn(const QString &conversationId) const;
    QList<TalvoFile> filesFor(const QString &conversationId, const QString &ts) const;
    bool hasCanvas(const QString &conversationId) const { return m_extras.canvases.contains(conversationId); }
    std::optional<Canvas> canvasFor(const QString &conversationId) const;

    // ---- simple setters (notify only on a change) ----
    void setShowFullNames(bool value);
    void setSearchTab(const QString &value);
    void setHideMuted(bool value);
    void setUnreadsOnly(bool value);

    // ---- core ----
    // Paints from the local cache before the server has answered: the conversation list, the people it
    // names, preferences, sort, the last open conversation and the kept pages. The model counts as loading
    // (views ask the server for nothing) until a bootstrap has run; messages sent meanwhile wait for it.
    void showCached(const CacheSnapshot &snapshot);
    // True from showCached until a bootstrap has finished.
    bool awaitingSession() const { return m_awaitingSession; }
    // Messages sent while awaiting the session, still waiting to go out.
    int sendsAwaitingSession() const { return m_sendsAwaitingSession; }
    QCoro::Task<> bootstrap();
    // True while bootstrap() runs. Views built meanwhile show what has arrived but ask the server for
    // nothing of their own until it ends (with a notify of every scope), so that its requests keep their order.
    bool loading() const { return m_loading; }
    QCoro::Task<> refreshConversations();
    QCoro::Task<> select(QString id);
    // Why the conversation's newest messages did not load the last time they were asked for; empty once
    // they did. The pane says it, with "Try again" (retryLoad).
    QString loadFailure(const QString &conversationId) const;
    static QString loadFailureText(const std::exception_ptr &error);
    QCoro::Task<> retryLoad(QString conversationId);
    // Opens the selected conversation's list at the message TS (a search hit): the open plan now starts
    // there. Nothing when CONVERSATIONID is no longer the selected conversation.
    void bringIntoView(const QString &conversationId, const QString &ts);
    QCoro::Task<> loadStatusesFor(QStringList userIds);

    // ---- history paging (app_state_history.cpp) ----
    static constexpr int historyPageSize = 100;
    // What a conversation keeps when it is left; older pages load again on demand.
    static constexpr int historyKeptWhenLeft = 200;
    HistoryWindow historyWindow(const QString &conversationId) const
    {
        const ConversationRun *r = run(conversationId);
        return r ? r->window() : HistoryWindow{};
    }
    // The page before the first loaded message, put in front of it. Nothing when there is none or one is
    // already out; a failure leaves the list as it was and goes to the caller.
    QCoro::Task<> loadOlder(QString conversationId);
    // The page after the last loaded message of a run that stops short of the newest.
    QCoro::Task<> loadNewer(QString conversationId);
    // Replaces the run by the messages around TS; answers whether the message itself is there.
    QCoro::Task<bool> loadAround(QString conversationId, QString ts);
    // Replaces the run by the newest page, with the live messages held back meanwhile.
    QCoro::Task<> loadLatest(QString conversationId);
    // Keeps at most the newest historyKeptWhenLeft messages of a conversation nobody is looking at.
    void trimHistory(const QString &conversationId);

    // ---- live socket and events ----
    // Opens the live socket; RESYNCWHENOPEN (a reconnect) brings the model up to date once it is open.
    void openSocket(bool resyncWhenOpen = false);
    void scheduleReconnect();
    QCoro::Task<> resync();
    void onEvent(const QJsonObject &event);
    void ingest(const Message &m);
    void replace(const Message &m);
    void applyReactions(const QString &conversationId, const QString &ts, const QList<Reaction> &reactions);
    void refreshRosterIfUnknown(const QString &userId);

    // ---- message operations ----
    // A send that failed and is sent again (the same text to the same place) carries the first
    // attempt's client message id: when the first attempt did reach the server, the server answers
    // with that message instead of posting it twice.
    // Until the server's copy is listed, the message is one of pendingSendsIn(its conversation, THREADTS).
    QCoro::Task<> send(QString text, QString threadTs = {});
    // The user's sends to CONVERSATIONID not listed yet, oldest first: the top-level ones, or with THREADTS
    // the replies to that thread.
    QList<PendingSend> pendingSendsIn(const QString &conversationId, const QString &threadTs = {}) const;
    QString toWire(const QString &text) const;
    QString uuid4();
    QCoro::Task<> editMessage(Message message, QString text);
    QCoro::Task<> deleteMessage(Message message);
    QCoro::Task<> toggleReaction(Message message, QString name);
    QCoro::Task<QString> loadDraft(QString conversationId);
    QCoro::Task<> saveDraft(QString conversationId, QString text);
    // The user is typing in the selected conversation's box, or with THREADTS in that thread's reply box;
    // without one, wherever the open thread says. Sent at most every 3 s.
    void notifyTyping(std::optional<QString> threadTs = std::nullopt);
    QCoro::Task<> markCurrentRead();
    QCoro::Task<> markUnreadFrom(Message message);
    QCoro::Task<int> markAllRead();
    QCoro::Task<QJsonObject> saveMessage(Message message);
    QCoro::Task<QJsonObject> pinMessage(Message message);
    QCoro::Task<QList<MessageEdit>> editHistory(QString conversationId, QString ts);
    static QString permalink(const Message &message);
    // Asks the view that shows CONVERSATIONID's messages (or its open thread) to scroll to TS.
    // A message that is not loaded loads the page around it first.
    void revealMessage(const QString &conversationId, const QString &ts);

    // ---- navigation and unread logic ----
    static bool isUnread(const Conversation &c);
    QList<Conversation> sidebarConversations() const;
    QCoro::Task<> setSidebarSort(SidebarSort mode);
    QCoro::Task<> setActiveOnly(bool value);
    QCoro::Task<> reorderSection(int from, int to);
    // The next or previous (unread) conversation in ORDER, the ids as the sidebar shows them (its sections,
    // sort and collapsed sections); the conversation list's own order when none is given.
    QCoro::Task<> selectNextUnread(QStringList order = {}) { return stepUnread(+1, std::move(order)); }
    QCoro::Task<> selectPrevUnread(QStringList order = {}) { return stepUnread(-1, std::move(order)); }
    QCoro::Task<> selectNextNavItem(QStringList order = {}) { return stepConversation(+1, std::move(order)); }
    QCoro::Task<> selectPrevNavItem(QStringList order = {}) { return stepConversation(-1, std::move(order)); }
    QList<NavItem> visibleNavItems() const;
    bool isNavHidden(NavItem item) const { return m_hiddenNavItems.contains(item); }
    std::optional<NavItem> navItemAt(int index) const;
    void toggleNavItem(NavItem item);
    SecondaryView secondaryView() const;
    void toggleSecondaryView();
    QCoro::Task<> openThread(QString ts);
    void closeThread();
    void closeProfile() { closeThread(); }
    QCoro::Task<> toggleThreadResolved();
    void focusThread();
    void moveThreadsFocus(int delta);
    QCoro::Task<std::optional<QString>> openFocusedThread();
    std::optional<QString> firstUnreadTs() const;
    // The names of the others typing in CONVERSATIONID's box, or with THREADTS in that thread's reply box.
    QStringList typingIn(const QString &conversationId, const QString &threadTs = {}) const;

    // ---- workspace collections ----
    QCoro::Task<> loadDisplayPrefs();
    QCoro::Task<> loadSidebarSort();
    QCoro::Task<> loadMyStatus();
    QCoro::Task<> loadStarred();
    QCoro::Task<> loadFrequentEmoji();
    QCoro::Task<> loadSavedSearches();
    QCoro::Task<> loadAnnouncement();
    QCoro::Task<> loadApps();
    QCoro::Task<> updateDisplayPrefs(DisplayPrefs::Changes changes);
    QCoro::Task<> toggleFormattingToolbar();
    QCoro::Task<> loadBookmarks(QString conversationId);
    QList<Bookmark> bookmarksFor(const QString &conversationId) const
    {
        return m_extras.bookmarks.value(conversationId);
    }
    QCoro::Task<> addBookmark(QString conversationId, QString link, QString title);
    QCoro::Task<> removeBookmark(QString conversationId, QString bookmarkId);
    std::optional<Huddle> huddleFor(const QString &conversationId) const;
    QCoro::Task<> startHuddle(QString conversationId);
    QCoro::Task<> leaveHuddle(QString conversationId);
    QCoro::Task<> toggleHuddleMute(QString conversationId);
    QCoro::Task<> setStatus(QString emoji, QString text, std::optional<QString> expiresAt = std::nullopt);
    QCoro::Task<> clearStatus();
    QCoro::Task<> dismissAnnouncement();
    QCoro::Task<> saveSearch(QString name, QString query);
    QCoro::Task<> deleteSavedSearch(QString searchId);
    bool isStarred(const QString &conversationId) const { return m_extras.starred.contains(conversationId); }
    QCoro::Task<> toggleStar(QString conversationId);
    QCoro::Task<> openProfile(QString userId);
    QCoro::Task<> loadThreads();
    QCoro::Task<QStringList> channelMemberIds(QString conversationId);
    QList<User> peopleMatching(const QString &query) const;
    QCoro::Task<> openDM(QString userId);
    // Opens the conversation with USERIDS (one person: their DM; more: the group DM of all of them and
    // the signed-in user), created by the server when there is none yet, and selects it.
    QCoro::Task<> openConversationWith(QStringList userIds);
    QCoro::Task<> createChannel(QString name);
    // CONTROL, when given, follows the upload's progress and can cancel it (see TalvoApi::uploadFile).
    QCoro::Task<> uploadFile(QString filename, QByteArray bytes, UploadControl *control = nullptr);
    // Shares a file into its conversation with its text as the message that carries it, then refreshes
    // that conversation's file list.
    QCoro::Task<> shareFile(FileShare share, UploadControl *control = nullptr);
    QCoro::Task<> setMyDisplayName(QString name);
    void selectTab(ConvTab tab);

    // ---- what the user can see ----
    // The frame says whether it shows the conversation pane to the person: the window is active and
    // visible, the home view is up and the search panel is closed. It says so when one of those changes,
    // never from a notify. The selected conversation's messages are on screen while that holds and its
    // Messages tab is the selected one; live messages are marked read only while they are, and coming back
    // marks the newest one read. True until told otherwise.
    void setConversationPaneShown(bool shown);
    // Sends every waiting read mark now (leaving, going inactive, quitting).
    void flushReadMarks();
    // A read mark is waiting or still out.
    bool readMarksPending() const;
    // The least time between two read marks of one conversation; a second unless a test shortens it.
    void setReadMarkSpacing(int ms) { m_readMarks.setSpacing(ms); }
    bool conversationOnScreen() const { return m_conversationOnScreen; }
    bool conversationPaneShown() const { return m_paneShown; }

signals:
    // One signal per notify; listeners run in connection order. scopesChanged comes first and says what
    // the notify was about.
    void changed();
    void scopesChanged(StateScopes scopes);

    // Row-level changes of every loaded message list, for listeners that follow them all (the cache, the
    // Activity and Threads views); a view of one list follows its run instead. Emitted right after the
    // list changed, before the notify that follows. Rows index the list as run(conversationId) holds it.
    void messagesReset(const QString &conversationId);
    void messagesInserted(const QString &conversationId, int first, int count);
    void messageChanged(const QString &conversationId, int row);
    void messagesRemoved(const QString &conversationId, int first, int count);
    // The same for the open thread's replies (threadReplies()).
    void threadRepliesReset();
    void threadRepliesInserted(int first, int count);
    void threadReplyChanged(int row);
    void threadRepliesRemoved(int first, int count);

    // A message that arrived live (not a duplicate delivery), whether or not its conversation's messages
    // are loaded and whether or not it is a reply; emitted after the model took it, before the notify.
    void messageArrived(const Message &message);
    // revealMessage was called: the list showing that conversation (or thread) scrolls to TS.
    void revealRequested(const QString &conversationId, const QString &ts);
    // A bootstrap finished: the model is the server's, and messages held back go out.
    void sessionReady();
    // pendingSendsIn(CONVERSATIONID, THREADTS) changed: a send was added, settled or listed in place.
    void pendingSendsChanged(const QString &conversationId, const QString &threadTs);
    // CONVERSATIONID was opened for the first time: run() has its run from now on.
    void runOpened(const QString &conversationId);

private:
    friend class AppStateTestAccess;

    void notify(StateScopes scopes = StateScope::all)
    {
        emit scopesChanged(scopes);
        emit changed();
    }
    // Each answers whether what it holds changed.
    QCoro::Task<bool> hydrateFiles(QString id);
    QCoro::Task<bool> hydrateCanvas(QString id);
    QCoro::Task<> applyOpenPlan(QString id);
    QCoro::Task<> reveal(QString conversationId, QString ts);
    // Files and authors' statuses of a page just put into the list.
    QCoro::Task<> hydratePage(QString id, QList<Message> page);
    // The run of ID, made (and announced) when it was never opened.
    ConversationRun &runFor(const QString &id);
    ConversationRun *runOf(const QString &id) { return m_runs.value(id); }
    // Gives back all that is loaded of ID (its sends on their way are no longer shown).
    void dropRun(const QString &id);
    // Forwards a run's row signals as the model-wide ones.
    void forward(MessageRun &run, const QString &id, bool thread);
    // Follows the system's word on the network, once a connection was lost.
    void watchNetwork();
    // Re-evaluates whether the selected conversation's messages are on screen.
    void updateOnScreen();
    // Puts LIST in place of the conversation's loaded messages, announcing only the rows that differ
    // (changed, gone, new), or a reset when the list was not loaded or either is out of ts order.
    void reloadMessages(const QString &id, QList<Message> list);
    static QList<Message> keepNewerLive(QList<Message> answer, const QList<Message> &listed);
    void markReadUpTo(const QString &conversationId, const QString &ts);
    void onReadMarkTaken(const QString &conversationId, const QString &ts);
    QCoro::Task<> stepUnread(int direction, QStringList order);
    QCoro::Task<> stepConversation(int direction, QStringList order);
    // ORDER's conversations that are listed, or the list's own order for none.
    QList<Conversation> inOrder(const QStringList &order) const;
    void sweepTyping();
    // After a bootstrap or resync: what the decoding freed goes back to the system, shortly after.
    void releaseMemoryAfterLoad();
    void onFrame(const QString &text);
    // Answers whether what the views show changed: an answer equal to what is held leaves it as it is.
    // A list alike to the one held (differing at most in channels' member lists, which no view shows)
    // replaces it without a notify of the conversation list.
    bool replaceConversations(QList<Conversation> conversations);
    static bool listsAlike(const QList<Conversation> &a, const QList<Conversation> &b);
    // A conversation list to replace the one held: none when it equals that one.
    struct Relisted {
        std::optional<QList<Conversation>> list;
        bool alike = false;
    };
    // What LIST makes of HELD (safe on a worker: it reads only what it is given).
    static Relisted relist(QList<Conversation> list, const QList<Conversation> &held);
    // Takes the list in; answers whether the views must hear of it (it is not alike to the one held).
    bool takeRelisted(Relisted relisted);
    // Looks up the people of direct conversations that the roster does not hold.
    void lookUpMembers();
    // Replaces the conversation with id ID by CHANGE(old); answers whether it was found.
    bool updateConversation(const QString &id, const std::function<Conversation(const Conversation &)> &change);
    // Clears the thread or profile panel; answers whether anything was open.
    bool clearSecondary();
    // Runs a task without waiting for it; its failure is logged and dropped.
    static void detach(QCoro::Task<> task);
    // Reloads the conversation list without waiting: at most one reload in flight, one more after it.
    void requestConversationsRefresh();
    // ---- pending sends (app_state_messages.cpp) ----
    // THREADTS of CONVERSATIONID is the open thread.
    bool threadOpen(const QString &conversationId, const QString &threadTs) const;
    // The conversation's replies on their way lose those the open thread's list has settled.
    void keepRepliesOnTheirWay();
    // An own reply M to a thread that is not open settles the reply it is the copy of.
    bool settleClosedThreadReply(const Message &m, bool byTsOnly);
    // Removes the send CLIENTID and announces it; answers whether it was pending.
    bool dropPending(const QString &conversationId, const QString &threadTs, const QString &clientId);
    // The server stored the send CLIENTID as TS: it waits for its copy, for a while.
    void confirmPending(const QString &conversationId, const QString &threadTs, const QString &clientId, const Message &stored);
    bool isStillPending(const QString &conversationId, const QString &threadTs, const QString &clientId) const;
    // Sends what waited for the connection, oldest first; stops at the first that still cannot go out.
    QCoro::Task<> flushOutbox();

    std::unique_ptr<TalvoApi> m_api;
    const Workspace *m_workspace = nullptr;
    std::function<QDateTime()> m_clock;
    std::function<std::chrono::milliseconds(int)> m_reconnectDelay;

    QList<Conversation> m_conversations;
    // Every conversation opened, in the order first opened; the runs are children of the model.
    OrderedMap<QString, ConversationRun *> m_runs;
    QHash<QString, OrderedMap<QString, QDateTime>> m_typing;
    std::optional<QString> m_currentId;
    std::optional<QString> m_openThreadTs;
    MessageRun m_thread;
    QList<Message> m_mentionsElsewhere;
    // Sends whose request could not reach the server: they stay shown as pending and go out, in order and
    // with their client message ids, once the connection is back.
    QList<PendingSend> m_outbox;
    bool m_outboxFlushing = false;
    bool m_watchingNetwork = false;
    QString m_lastReadAtOpen;
    std::optional<OpenPlan> m_openPlan;
    struct SocketRelease {
        void operator()(QWebSocket *socket) const;
    };
    // The live socket; released with deleteLater, since it may be the sender of the signal being handled.
    std::unique_ptr<QWebSocket, SocketRelease> m_socket;
    QDateTime m_lastTypingSent;
    // Client message ids of failed sends, by conversation, thread and text (see send).
    QHash<QString, QString> m_failedSends;
    std::chrono::milliseconds m_pendingLinger{10000};
    QRandomGenerator m_random;
    ReadMarks m_readMarks;
    WorkspaceExtras m_extras;
    People m_people;
    int m_reconnectAttempt = 0;
    // Counts the resyncs started; a resync whose number is no longer the last has been superseded.
    quint64 m_resyncGeneration = 0;
    // Changes to messages (edits, deletions, reactions) that arrived while a history load was out, each
    // with its number; the load applies those of its conversation to its answer, which may be older.
    QList<QPair<quint64, QJsonObject>> m_changesDuringLoads;
    quint64 m_changeCount = 0;
    int m_loadsOut = 0;
    SidebarSort m_sidebarSort = SidebarSort::recent;
    bool m_activeOnly = false;
    std::optional<QSet<QString>> m_activeIds;
    bool m_hideMuted = false;
    bool m_unreadsOnly = false;
    bool m_showFullNames = false;
    QString m_searchTab = QStringLiteral("messages");
    QSet<NavItem> m_hiddenNavItems;
    bool m_threadResolved = false;
    bool m_secondaryHidden = false;

    bool m_conversationOnScreen = true;
    bool m_paneShown = true;
    bool m_conversationsRefreshInFlight = false;
    bool m_conversationsRefreshAgain = false;
    QTimer m_conversationsRefreshSoon;

    QTimer m_typingSweep;
    QTimer m_reconnectTimer;
    bool m_bootstrapped = false;
    bool m_loading = false;
    bool m_awaitingSession = false;
    int m_sendsAwaitingSession = 0;
};

} // namespace murel
