// AppState: construction, lookups, bootstrap, the conversation list and selection.

#include "state/app_state.h"
#include "state/message_lookup.h"

#include "api/memory_release.h"
#include "appearance/sidebar_sections_store.h"
#include "appearance/thread_drafts_store.h"
#include "state/workspace.h"
#include "state/load_changes.h"
#include "api/reconnect.h"
#include "api/worker_task.h"
#include "state/detached_task.h"

#include <QScopeGuard>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <vector>

namespace murel {

Q_LOGGING_CATEGORY(lcState, "murel.state", QtInfoMsg)

namespace {

QCoro::Task<UserStatus> statusOrEmpty(TalvoApi *api, QString uid)
{
    try {
        co_return co_await api->userStatus(uid);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "status failed:" << e.what();
        co_return UserStatus{};
    }
}

QCoro::Task<bool> sendReadMark(TalvoApi *api, QString conversationId, QString ts)
{
    bool taken = true;
    try {
        co_await api->markRead(conversationId, ts);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "read mark failed:" << e.what();
        taken = false;
    }
    co_return taken;
}

// Member ids become the roster's own copies where it has them, so that every list of people shares one
// string: a large workspace holds tens of thousands of ids.
void shareUserIds(const Roster &users, QList<Conversation> &conversations)
{
    for (Conversation &c : conversations) {
        for (QString &member : c.memberIds)
            member = users.sharedId(member);
    }
}

} // namespace

AppState::AppState(std::unique_ptr<TalvoApi> api) : AppState(std::move(api), Options())
{
}

AppState::AppState(std::unique_ptr<TalvoApi> api, Options options)
    : m_api(std::move(api))
    , m_workspace(options.workspace)
    , m_clock(options.clock ? std::move(options.clock) : [] { return QDateTime::currentDateTime(); })
    , m_lastTypingSent(QDateTime::fromSecsSinceEpoch(0))
    , m_pendingLinger(options.pendingLinger)
    , m_random(options.seed ? options.seed : QRandomGenerator::global()->generate())
    , m_readMarks([api = m_api.get()](QString id, QString ts) { return sendReadMark(api, std::move(id), std::move(ts)); })
{
    m_reconnectDelay = options.reconnectDelay ? std::move(options.reconnectDelay)
                                              : [this](int attempt) { return reconnectDelay(attempt, m_random); };
    m_typingSweep.setInterval(1000);
    connect(&m_typingSweep, &QTimer::timeout, this, &AppState::sweepTyping);
    m_reconnectTimer.setSingleShot(true);
    // A reconnect resynchronises once its socket is open: an attempt that fails changes nothing shown.
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] { openSocket(true); });
    m_conversationsRefreshSoon.setSingleShot(true);
    m_conversationsRefreshSoon.setInterval(1000);
    connect(&m_conversationsRefreshSoon, &QTimer::timeout, this, &AppState::requestConversationsRefresh);
    forward(m_thread, QString(), true);
    connect(&m_thread, &MessageRun::pendingDropped, this, &AppState::keepRepliesOnTheirWay);
    connect(&m_thread, &MessageRun::pendingListed, this, &AppState::keepRepliesOnTheirWay);
    connect(&m_readMarks, &ReadMarks::marked, this, &AppState::onReadMarkTaken);
}

ConversationRun &AppState::runFor(const QString &id)
{
    if (ConversationRun *held = m_runs.value(id))
        return *held;
    auto *run = new ConversationRun(id, this);
    m_runs.insert(id, run);
    forward(*run, id, false);
    emit runOpened(id);
    return *run;
}

void AppState::dropRun(const QString &id)
{
    ConversationRun *run = m_runs.value(id);
    if (!run)
        return;
    // Out of the map first: the listeners of the reset find nothing loaded.
    m_runs.remove(id);
    run->resetTo({});
    delete run;
}

void AppState::forward(MessageRun &run, const QString &id, bool thread)
{
    // A thread's sends are of the conversation and thread open when they change.
    const auto pendingChanged = [this, id, thread] {
        if (thread)
            emit pendingSendsChanged(m_currentId.value_or(QString()), m_openThreadTs.value_or(QString()));
        else
            emit pendingSendsChanged(id, QString());
    };
    connect(&run, &MessageRun::pendingAdded, this, pendingChanged);
    connect(&run, &MessageRun::pendingDropped, this, pendingChanged);
    if (thread) {
        connect(&run, &MessageRun::reset, this, &AppState::threadRepliesReset);
        connect(&run, &MessageRun::inserted, this, &AppState::threadRepliesInserted);
        connect(&run, &MessageRun::changed, this, &AppState::threadReplyChanged);
        connect(&run, &MessageRun::removed, this, &AppState::threadRepliesRemoved);
        connect(&run, &MessageRun::pendingListed, this, [this, pendingChanged](int, int row) {
            pendingChanged();
            emit threadRepliesInserted(row, 1);
        });
        return;
    }
    connect(&run, &MessageRun::reset, this, [this, id] { emit messagesReset(id); });
    connect(&run, &MessageRun::inserted, this,
            [this, id](int first, int count) { emit messagesInserted(id, first, count); });
    connect(&run, &MessageRun::changed, this, [this, id](int row) { emit messageChanged(id, row); });
    connect(&run, &MessageRun::removed, this,
            [this, id](int first, int count) { emit messagesRemoved(id, first, count); });
    connect(&run, &MessageRun::pendingListed, this, [this, id, pendingChanged](int, int row) {
        pendingChanged();
        emit messagesInserted(id, row, 1);
    });
}

AppState::~AppState()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

const WorkspaceIdentity &AppState::identity() const
{
    static const WorkspaceIdentity builtIn = WorkspaceIdentity::builtIn();
    return m_workspace ? m_workspace->identity() : builtIn;
}

std::shared_ptr<SidebarSectionsStore> AppState::sidebarSections() const
{
    return m_workspace ? m_workspace->sidebarSections() : appSidebarSectionsStore();
}

std::shared_ptr<ThreadDraftStore> AppState::threadDrafts() const
{
    return m_workspace ? m_workspace->threadDrafts() : appThreadDraftStore();
}

void AppState::detach(QCoro::Task<> task)
{
    detachTask(std::move(task));
}

// ---- lookups ---------------------------------------------------------------------------------------------

std::optional<User> AppState::user(const QString &id) const
{
    return m_people.user(id);
}

QString AppState::displayName(const QString &id) const
{
    const auto u = user(id);
    return u ? u->displayName : QStringLiteral("unknown");
}

QString AppState::nameFor(const QString &id) const
{
    const auto u = user(id);
    if (!u)
        return QStringLiteral("unknown");
    if (m_showFullNames && !u->realName.isEmpty())
        return u->realName;
    if (!u->displayName.isEmpty())
        return u->displayName;
    return u->email;
}

QString AppState::sidebarLabel(const Conversation &c) const
{
    if (!c.isDM())
        return c.name;
    const QString self = me();
    QStringList names;
    // A person without a display name is shown by their address, as everywhere else.
    const auto labelOf = [this](const QString &id) {
        const auto u = user(id);
        if (!u)
            return QStringLiteral("unknown");
        return u->displayName.isEmpty() ? u->email : u->displayName;
    };
    for (const QString &member : c.memberIds) {
        if (member != self)
            names.append(labelOf(member));
    }
    if (names.isEmpty())
        return labelOf(self) + QStringLiteral(" (you)");
    return names.join(QStringLiteral(", "));
}

std::optional<Conversation> AppState::currentConv() const
{
    if (!m_currentId)
        return std::nullopt;
    for (const Conversation &c : m_conversations) {
        if (c.id == *m_currentId)
            return c;
    }
    return std::nullopt;
}

QList<Message> AppState::currentMessages() const
{
    const QList<Message> *list = m_currentId ? messagesOf(*m_currentId) : nullptr;
    return list ? *list : QList<Message>();
}

QString AppState::loadFailure(const QString &conversationId) const
{
    const ConversationRun *r = run(conversationId);
    return r ? r->loadFailure : QString();
}

QString AppState::loadFailureText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AnswerTooLargeError &) {
        return QStringLiteral("Its newest messages are too large to load.");
    } catch (const TransportError &) {
        return QStringLiteral("The server could not be reached.");
    } catch (const ApiError &e) {
        return QStringLiteral("The server refused (%1).").arg(e.code());
    } catch (...) {
        // Any other failure is an answer this client could not read.
    }
    return QStringLiteral("The server's answer could not be read.");
}

QCoro::Task<> AppState::retryLoad(QString conversationId)
{
    if (m_currentId != conversationId)
        co_return;
    try {
        co_await select(conversationId);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "loading the conversation again failed:" << e.what();
    }
}

const QList<Message> &AppState::messagesIn(const QString &conversationId) const
{
    static const QList<Message> none;
    const QList<Message> *list = messagesOf(conversationId);
    return list ? *list : none;
}

QList<TalvoFile> AppState::filesFor(const QString &conversationId, const QString &ts) const
{
    return m_extras.filesFor(conversationId, ts);
}

std::optional<Canvas> AppState::canvasFor(const QString &conversationId) const
{
    return m_extras.canvasFor(conversationId);
}

// ---- simple setters --------------------------------------------------------------------------------------

void AppState::setShowFullNames(bool value)
{
    if (m_showFullNames == value)
        return;
    m_showFullNames = value;
    notify(StateScope::sidebarSettings | StateScope::roster);
}

void AppState::setSearchTab(const QString &value)
{
    if (m_searchTab == value)
        return;
    m_searchTab = value;
    notify(StateScope::search);
}

void AppState::setHideMuted(bool value)
{
    if (m_hideMuted == value)
        return;
    m_hideMuted = value;
    notify(StateScope::sidebarSettings);
}

void AppState::setUnreadsOnly(bool value)
{
    if (m_unreadsOnly == value)
        return;
    m_unreadsOnly = value;
    notify(StateScope::sidebarSettings);
}

// ---- helpers ---------------------------------------------------------------------------------------------

bool AppState::listsAlike(const QList<Conversation> &a, const QList<Conversation> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const Conversation &y = b[i];
        Conversation x = a[i];
        if (!x.isDM() && !y.isDM())
            x.memberIds = y.memberIds;
        if (!(x == y))
            return false;
    }
    return true;
}

AppState::Relisted AppState::relist(QList<Conversation> list, const QList<Conversation> &held)
{
    if (list == held)
        return {};
    const bool alike = listsAlike(list, held);
    return {std::move(list), alike};
}

bool AppState::takeRelisted(Relisted relisted)
{
    if (!relisted.list)
        return false;
    m_conversations = std::move(*relisted.list);
    lookUpMembers();
    return !relisted.alike;
}

void AppState::lookUpMembers()
{
    // A direct conversation someone just opened with the user names people the roster may not hold yet:
    // they are looked up (one roster reload for all) instead of showing as "unknown" until they post.
    for (const Conversation &c : std::as_const(m_conversations)) {
        if (!c.isDM())
            continue;
        for (const QString &member : c.memberIds)
            refreshRosterIfUnknown(member);
    }
}

bool AppState::replaceConversations(QList<Conversation> conversations)
{
    return takeRelisted(relist(std::move(conversations), m_conversations));
}

bool AppState::updateConversation(const QString &id, const std::function<Conversation(const Conversation &)> &change)
{
    for (Conversation &c : m_conversations) {
        if (c.id == id) {
            c = change(c);
            return true;
        }
    }
    return false;
}

// ---- bootstrap and the conversation list -----------------------------------------------------------------

QCoro::Task<> AppState::bootstrap()
{
    // Setting up the live socket loads the TLS backend and its default configuration (the system's
    // certificates among it), even for a plain address: a worker does that while the first answers are on
    // their way.
    QThreadPool::globalInstance()->start([] {
        if (QSslSocket::supportsSsl())
            QSslConfiguration::defaultConfiguration();
    });

    // The requests go out one after another, each when the answer before it is in. The three large answers
    // are decoded on worker threads meanwhile, and applied in the order they were asked for.
    m_loading = true;
    auto loaded = qScopeGuard([this] { m_loading = false; });
    const QByteArray people = co_await m_api->fetchRoster();
    const auto decodePeople = [people] { return Roster(TalvoApi::decodeRoster(people)); };
    QCoro::Task<Roster> roster = onWorkerThread(this, decodePeople);
    const QByteArray present = co_await m_api->fetchPresence();
    const auto decodePresent = [present] { return TalvoApi::decodePresence(present); };
    QCoro::Task<QHash<QString, QString>> presence = onWorkerThread(this, decodePresent);
    QCoro::Task<QByteArray> listing = m_api->fetchConversations();
    // What the views show of the model changes only where an answer differs from it: a workspace painted
    // from the cache mostly hears back what it already shows.
    StateScopes changed;
    if (m_people.replace(co_await std::move(roster)))
        changed |= StateScope::roster;
    if (m_people.mergePresence(co_await std::move(presence)))
        changed |= StateScope::presence;
    const QByteArray listed = co_await std::move(listing);
    // The worker compares the list with the one held and shares the member ids of a new one with the
    // roster; it reads its own copies of both, which stay whole for it whatever the model does meanwhile.
    const auto decodeListed = [listed, users = m_people.roster(), held = m_conversations] {
        Relisted relisted = relist(TalvoApi::decodeConversations(listed), held);
        if (relisted.list)
            shareUserIds(users, *relisted.list);
        return relisted;
    };
    QCoro::Task<Relisted> conversations = onWorkerThread(this, decodeListed);

    // Each loader keeps its start value when its request fails.
    co_await loadDisplayPrefs();
    co_await loadSidebarSort();
    co_await loadMyStatus();
    co_await loadStarred();
    co_await loadFrequentEmoji();
    co_await loadSavedSearches();
    co_await loadAnnouncement();
    co_await loadApps();
    Relisted relisted = co_await std::move(conversations);
    if (takeRelisted(std::move(relisted)))
        changed |= StateScope::conversations;

    if (!m_bootstrapped) {
        m_bootstrapped = true;
        m_typingSweep.start();
    }
    // The first conversation's history is asked for before the views take in the whole list, which they
    // then do while it loads.
    std::optional<QCoro::Task<>> selecting;
    // A workspace painted from the cache stays on the conversation it shows, while it is still listed.
    const auto kept = std::find_if(m_conversations.cbegin(), m_conversations.cend(),
                                   [this](const Conversation &c) { return m_awaitingSession && c.id == m_currentId; });
    if (kept != m_conversations.cend())
        selecting.emplace(select(kept->id));
    else if (!m_conversations.isEmpty())
        selecting.emplace(select(m_conversations.first().id));
    // The live socket is set up while the history is out.
    openSocket();
    if (changed)
        notify(changed);
    if (selecting) {
        // One conversation that cannot load never keeps the workspace from opening: its pane says so.
        try {
            co_await std::move(*selecting);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "bootstrap: the first conversation did not load:" << e.what();
        }
    }
    m_loading = false;
    m_awaitingSession = false;
    // The load is over: views that waited for it (the composer's draft) ask for their own now, and the
    // connecting line goes.
    notify(StateScope::selection | StateScope::connection);
    emit sessionReady();
    releaseMemoryAfterLoad();
}

void AppState::releaseMemoryAfterLoad()
{
    // Once the frame showing the load is out.
    QTimer::singleShot(500, this, [] { releaseFreedMemory(); });
}

QCoro::Task<> AppState::refreshConversations()
{
    QList<Conversation> listed = co_await m_api->conversations();
    shareUserIds(m_people.roster(), listed);
    m_conversations = std::move(listed);
    lookUpMembers();
    notify(StateScope::conversations);
}

void AppState::sweepTyping()
{
    const QDateTime current = now();
    qsizetype expired = 0;
    for (auto it = m_typing.begin(); it != m_typing.end();) {
        expired += it->removeIf([&](const QString &, const QDateTime &expiry) { return expiry < current; });
        if (it->isEmpty())
            it = m_typing.erase(it);
        else
            ++it;
    }
    if (expired > 0)
        notify(StateScope::typing);
}

// ---- selection -------------------------------------------------------------------------------------------

QCoro::Task<> AppState::select(QString id)
{
    if (m_currentId && *m_currentId != id) {
        flushReadMarks(); // leaving a conversation sends its newest mark now
        trimHistory(*m_currentId);
    }
    m_currentId = id;
    const bool secondaryWasOpen = m_openThreadTs.has_value();
    m_openThreadTs.reset();
    m_thread.clear();
    m_threadResolved = false;
    // The views find the run as soon as they hear of the selection.
    ConversationRun *run = &runFor(id);
    m_openPlan.reset();
    m_lastReadAtOpen.clear();
    for (const Conversation &c : m_conversations) {
        if (c.id == id) {
            m_lastReadAtOpen = c.lastRead;
            break;
        }
    }

    // What is listed before the load is the old state; only what arrives during it is newer than the
    // answer. A message listed from before that the server no longer has (deleted while the socket was
    // down) must not survive the reload.
    QSet<QString> listedBefore;
    for (const Message &m : run->messages())
        listedBefore.insert(m.ts);
    // The answer is as old as the moment the server made it: changes that arrive meanwhile are applied
    // to it again, or an edit, deletion or reaction seen during the load would be undone by it.
    ChangesDuringLoad changes(m_changesDuringLoads, m_loadsOut, m_changeCount, id);
    // The history is asked for first; the views take in the selection while it is out.
    QCoro::Task<HistoryPage> asked = m_api->history(id);
    updateOnScreen();
    notify(StateScope::selection | StateScope::readState | (secondaryWasOpen ? StateScope::secondary : StateScope{}));
    HistoryPage page;
    try {
        page = co_await std::move(asked);
    } catch (const std::exception &e) {
        changes.take();
        // What the conversation showed stays (offline, an older list is better than none), and its pane says
        // why nothing newer came.
        qCDebug(lcState) << "history failed:" << e.what();
        run = &runFor(id);
        run->loadFailure = loadFailureText(std::current_exception());
        notify(StateScope::selection | StateScope::history);
        throw;
    }
    // Given back meanwhile (the person left it and it was far from the present): it is made again.
    run = &runFor(id);
    run->loadFailure.clear();
    QList<Message> arrived;
    for (const Message &m : run->messages()) {
        if (!listedBefore.contains(m.ts))
            arrived.append(m);
    }
    const HistoryWindow window = run->window();
    run->setWindow({.hasMore = page.hasMore});
    // A reload of what the list shows (the conversation painted from the cache, or opened again) changes
    // only the rows that differ.
    reloadMessages(id, keepNewerLive(page.messages, arrived));
    applyChangesAgain(changes.take(), [this](const QJsonObject &change) { onEvent(change); });

    bool hasFileShare = false;
    QStringList authors;
    for (const Message &m : page.messages) {
        hasFileShare = hasFileShare || m.subtype == u"file_share";
        if (!m.user.isEmpty())
            authors.append(m.user);
    }
    StateScopes changed = StateScope::selection;
    if (!(run->window() == window))
        changed |= StateScope::history;
    if (hasFileShare && co_await hydrateFiles(id))
        changed |= StateScope::files;

    try {
        const std::optional<Huddle> huddle = co_await m_api->huddle(id);
        if (m_extras.putHuddle(id, huddle))
            changed |= StateScope::huddles;
    } catch (const std::exception &e) {
        qCDebug(lcState) << "huddle failed:" << e.what();
    }

    if (co_await hydrateCanvas(id)) {
        changed |= StateScope::canvases;
        updateOnScreen(); // a canvas may be the tab that shows
    }
    co_await loadBookmarks(id);
    co_await loadStatusesFor(authors);
    if (!page.messages.isEmpty())
        co_await applyOpenPlan(id);
    notify(changed);
}

QList<Message> AppState::keepNewerLive(QList<Message> answer, const QList<Message> &listed)
{
    // Live messages that arrived while the request was out are newer than anything in the answer; they
    // would be lost if the answer simply replaced the list.
    if (answer.isEmpty() || listed.isEmpty())
        return answer;
    const QString newest = answer.last().ts;
    for (const Message &m : listed) {
        if (tsBefore(newest, m.ts))
            answer.append(m);
    }
    return answer;
}

QCoro::Task<> AppState::applyOpenPlan(QString id)
{
    OpenPlan plan;
    try {
        plan = co_await m_api->openConversation(id);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "open plan failed:" << e.what();
        co_return; // the views fall back to the last-read mark seen at selection
    }
    if (m_currentId != id)
        co_return;
    if (!plan.startAtNewest && !plan.startAt.isEmpty() && !lookup::listsTs(messagesOf(id), plan.startAt)) {
        // The reader left off further back than the newest page reaches.
        try {
            co_await loadAround(id, plan.startAt);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "history around the open position failed:" << e.what();
        }
        if (m_currentId != id)
            co_return;
    }
    m_openPlan = plan;
    StateScopes scopes = StateScope::selection | StateScope::readState;
    if (plan.markedRead) {
        bool marked = false;
        updateConversation(id, [&](const Conversation &c) {
            const Conversation read = c.copyWith({.badgeCount = 0, .lastRead = plan.lastRead, .unreadDisplay = 0});
            marked = !(read == c);
            return read;
        });
        // A conversation that was read already looks the same in the list.
        if (marked)
            scopes |= StateScope::conversations;
    }
    notify(scopes);
}

void AppState::bringIntoView(const QString &conversationId, const QString &ts)
{
    if (m_currentId != conversationId)
        return;
    OpenPlan plan = m_openPlan.value_or(OpenPlan{});
    plan.startAt = ts;
    plan.startAtNewest = false;
    m_openPlan = plan;
    notify(StateScope::selection);
}

QCoro::Task<bool> AppState::hydrateFiles(QString id)
{
    QList<TalvoFile> list;
    try {
        list = co_await m_api->conversationFiles(id);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "a conversation's files failed:" << e.what();
        co_return false;
    }
    co_return m_extras.putFiles(id, list);
}

QCoro::Task<bool> AppState::hydrateCanvas(QString id)
{
    std::optional<Canvas> canvas;
    try {
        canvas = co_await m_api->conversationCanvas(id);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "a conversation's canvas failed:" << e.what();
        co_return false;
    }
    co_return m_extras.putCanvas(id, canvas);
}

QCoro::Task<> AppState::loadStatusesFor(QStringList userIds)
{
    QSet<QString> wanted(userIds.begin(), userIds.end());
    for (auto it = wanted.begin(); it != wanted.end();) {
        if (m_extras.statuses.contains(*it) || m_extras.statusesInFlight.contains(*it))
            it = wanted.erase(it);
        else
            ++it;
    }
    if (wanted.isEmpty())
        co_return;

    // All requests go out at once; each failure is remembered as the empty status.
    const QStringList ids(wanted.begin(), wanted.end());
    m_extras.statusesInFlight.unite(wanted);
    std::vector<QCoro::Task<UserStatus>> pending;
    pending.reserve(ids.size());
    for (const QString &uid : ids)
        pending.push_back(statusOrEmpty(m_api.get(), uid));
    bool shown = false;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const UserStatus status = co_await std::move(pending[size_t(i)]);
        shown = shown || !status.isEmpty();
        m_extras.statuses.insert(ids[i], status);
        m_extras.statusesInFlight.remove(ids[i]);
    }
    // An empty status draws as an unknown one did: the rows are laid out again only for one that shows.
    if (shown)
        notify(StateScope::statuses);
}

} // namespace murel
