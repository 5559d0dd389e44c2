// AppState: the live socket, its events, reconnection and resynchronisation.

#include "state/app_state.h"
#include "state/message_lookup.h"

#include "api/json_read.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkInformation>
#include <QWebSocket>

#include <algorithm>

namespace murel {

namespace {

// A message whose thread is itself is a thread root, listed like any other top-level message.
bool isTopLevel(const Message &m)
{
    return m.threadTs.isEmpty() || m.threadTs == m.ts || m.isThreadBroadcast;
}

// Replaces the first message with TS in RUN by CHANGE(old); answers whether there was one.
template <typename F>
bool replaceFirst(MessageRun &run, const QString &ts, F change)
{
    const QList<Message> &list = run.messages();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].ts == ts) {
            run.changeAt(int(i), change(list[i]));
            return true;
        }
    }
    return false;
}

} // namespace

// ---- socket ----------------------------------------------------------------------------------------------

void AppState::SocketRelease::operator()(QWebSocket *socket) const
{
    socket->deleteLater();
}

bool AppState::isConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

AppState::Connection AppState::connection() const
{
    if (isConnected())
        return Connection::connected;
    return m_reconnectTimer.isActive() ? Connection::offline : Connection::connecting;
}

void AppState::watchNetwork()
{
    // The system's word that the network is back skips the wait. Asked for only once a connection was lost,
    // so a client that never loses one loads nothing for it.
    if (m_watchingNetwork)
        return;
    m_watchingNetwork = true;
    if (!QNetworkInformation::instance()
        && !QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        qCDebug(lcState) << "no word from the system on the network: reconnects wait their turn";
        return;
    }
    connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                if (reachability == QNetworkInformation::Reachability::Online)
                    retryNow();
            });
}

void AppState::retryNow()
{
    if (!m_reconnectTimer.isActive())
        return;
    m_reconnectTimer.stop();
    openSocket(true);
    notify(StateScope::connection);
}

void AppState::openSocket(bool resyncWhenOpen)
{
    m_socket.reset(m_api->openSocket().release());
    QWebSocket *socket = m_socket.get();
    connect(socket, &QWebSocket::textMessageReceived, this, &AppState::onFrame);
    // A binary frame is not an event; like any bad frame it fails alone, after resetting the counter.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { m_reconnectAttempt = 0; });
    connect(socket, &QWebSocket::connected, this, [this, resyncWhenOpen] {
        notify(StateScope::connection);
        if (resyncWhenOpen)
            detach(resync());
        detach(flushOutbox());
    });
    connect(socket, &QWebSocket::disconnected, this, &AppState::scheduleReconnect);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &AppState::scheduleReconnect);
}

void AppState::scheduleReconnect()
{
    if (m_socket) {
        // The old socket reports nothing more, so one failure plans exactly one reconnect.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket.reset();
    }
    const std::chrono::milliseconds delay = m_reconnectDelay(m_reconnectAttempt);
    if (m_reconnectAttempt < 5)
        ++m_reconnectAttempt;
    m_reconnectTimer.start(delay);
    watchNetwork();
    notify(StateScope::connection);
}

void AppState::onFrame(const QString &text)
{
    m_reconnectAttempt = 0;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCDebug(lcState) << "dropped a frame that is not a JSON object";
        return;
    }
    const QJsonObject event = doc.object();
    if (m_loadsOut > 0) {
        static const QStringList changes{QStringLiteral("message_changed"), QStringLiteral("message_deleted"),
                                         QStringLiteral("reaction_added"), QStringLiteral("reaction_removed")};
        if (changes.contains(event.value(QStringLiteral("type")).toString()))
            m_changesDuringLoads.append({++m_changeCount, event});
    }
    try {
        onEvent(event);
    } catch (const std::exception &e) {
        // A frame whose members have the wrong types is dropped; the socket stays open.
        qCDebug(lcState) << "dropped a malformed event:" << e.what();
    }
}

QCoro::Task<> AppState::resync()
{
    // Each reconnect starts a resync without waiting for the last one. A newer one supersedes this one:
    // its answers are older, and applying them late would undo live events that arrived since.
    const quint64 generation = ++m_resyncGeneration;
    // The views hear of what the answers changed, and of nothing else.
    StateScopes changed;
    try {
        const QList<User> roster = co_await m_api->roster();
        if (generation != m_resyncGeneration)
            co_return;
        if (m_people.replace(Roster(roster)))
            changed |= StateScope::roster;
    } catch (const std::exception &e) {
        qCDebug(lcState) << "resync: roster failed:" << e.what();
    }
    if (generation != m_resyncGeneration)
        co_return;
    try {
        const QHash<QString, QString> presence = co_await m_api->presence();
        if (generation != m_resyncGeneration)
            co_return;
        if (m_people.mergePresence(presence))
            changed |= StateScope::presence;
    } catch (const std::exception &e) {
        qCDebug(lcState) << "resync: presence failed:" << e.what();
    }
    if (generation != m_resyncGeneration)
        co_return;
    try {
        const QList<Conversation> conversations = co_await m_api->conversations();
        if (generation != m_resyncGeneration)
            co_return;
        if (replaceConversations(conversations))
            changed |= StateScope::conversations;
    } catch (const std::exception &e) {
        qCDebug(lcState) << "resync: conversation list failed:" << e.what();
    }
    if (generation != m_resyncGeneration)
        co_return;
    if (changed)
        notify(changed);
    if (m_currentId) {
        const QString current = *m_currentId;
        const bool stillListed = std::any_of(m_conversations.cbegin(), m_conversations.cend(),
                                             [&](const Conversation &c) { return c.id == current; });
        if (stillListed)
            co_await select(current);
        else if (!m_conversations.isEmpty())
            co_await select(m_conversations.first().id);
    }
    notify(StateScope::selection | StateScope::connection);
    releaseMemoryAfterLoad();
}

// ---- events ----------------------------------------------------------------------------------------------

void AppState::onEvent(const QJsonObject &event)
{
    using namespace json;
    const QString type = optionalText(event, "type").value_or(QString());

    if (type == u"message") {
        ingest(Message::fromJson(requiredObject(event, "message")));
    } else if (type == u"message_changed") {
        replace(Message::fromJson(requiredObject(event, "message")));
    } else if (type == u"message_deleted") {
        const QString channel = requiredText(event, "channel");
        const QString ts = requiredText(event, "ts");
        if (ConversationRun *run = runOf(channel)) {
            const int row = lookup::rowOfTs(run->messages(), ts);
            if (row >= 0)
                run->removeAt(row, 1);
        }
        m_mentionsElsewhere.removeIf([&](const Message &kept) { return kept.channel == channel && kept.ts == ts; });
        const QList<Message> &replies = m_thread.messages();
        for (qsizetype i = 0; i < replies.size(); ++i) {
            if (replies[i].ts == ts) {
                m_thread.removeAt(int(i), 1);
                break;
            }
        }
        notify(StateScope::secondary);
    } else if (type == u"reaction_added" || type == u"reaction_removed") {
        const QString channel = requiredText(event, "channel");
        const QString ts = requiredText(event, "ts");
        applyReactions(channel, ts, records<Reaction>(event, "reactions"));
    } else if (type == u"user_typing") {
        const QString channel = requiredText(event, "channel");
        const QString user = requiredText(event, "user");
        // Typing in a thread's reply box shows under that box, not the conversation's.
        const QString thread = text(event, "thread_ts");
        m_typing[typingPlace(channel, thread)].insert(user, now().addSecs(5));
        notify(StateScope::typing);
    } else if (type == u"presence_change") {
        const QString user = requiredText(event, "user");
        const QString presence = requiredText(event, "presence");
        if (m_people.roster().setPresence(user, presence))
            notify(StateScope::presence);
    } else if (type == u"huddle") {
        const QString channel = requiredText(event, "channel");
        const std::optional<QJsonObject> huddle = optionalObject(event, "huddle");
        if (huddle)
            m_extras.huddles.insert(channel, Huddle::fromJson(*huddle));
        else
            m_extras.huddles.remove(channel);
        notify(StateScope::huddles);
    } else if (type == u"conversation_marked") {
        const QString channel = requiredText(event, "channel");
        const QString ts = text(event, "ts");
        const bool found = updateConversation(channel, [&](const Conversation &c) {
            return c.copyWith({.badgeCount = 0, .lastRead = ts, .unreadDisplay = 0});
        });
        if (found)
            notify(StateScope::conversations | StateScope::readState);
    } else if (type == u"membership_changed" || type == u"channel_created" || type == u"conversation_updated") {
        requestConversationsRefresh();
    } else if (type == u"conversation_deleted") {
        const QString channel = text(event, "channel");
        dropRun(channel);
        detach([](QPointer<AppState> self, QString deleted) -> QCoro::Task<> {
            co_await self->refreshConversations();
            if (!self || self->m_currentId != deleted)
                co_return;
            if (!self->m_conversations.isEmpty()) {
                co_await self->select(self->m_conversations.first().id);
            } else {
                self->m_currentId.reset();
                self->notify(StateScope::selection);
            }
        }(QPointer<AppState>(this), channel));
    } else if (type == u"user_changed") {
        const std::optional<QJsonObject> changed = optionalObject(event, "user");
        if (!changed)
            return;
        const QString id = text(*changed, "id");
        std::optional<User> known = m_people.roster().find(id);
        if (!known) {
            refreshRosterIfUnknown(id);
            return;
        }
        User updated = *known;
        updated.displayName = text(*changed, "display_name", known->displayName);
        updated.realName = text(*changed, "real_name", known->realName);
        m_people.roster().insert(updated);
        notify(StateScope::roster);
    }
    // Any other type is not for this client.
}

void AppState::ingest(const Message &m)
{
    refreshRosterIfUnknown(m.user);

    const bool topLevel = isTopLevel(m);
    const bool own = m.user == me();
    // A conversation that was never opened keeps no messages: its sidebar row takes in what it needs.
    ConversationRun *run = topLevel ? runOf(m.channel) : nullptr;
    const bool heldBack = run && run->holdBack(m);
    const bool lists = run && !heldBack;
    StateScopes scopes = heldBack ? StateScope::typing | StateScope::history : StateScopes(StateScope::typing);
    if (lists) {
        // The list is kept in ts order: one binary search finds both a duplicate and the new row's place.
        const QList<Message> &list = run->messages();
        const auto at = lookup::lowerBoundTs(list, m.ts);
        const int row = int(at - list.cbegin());
        if (at != list.cend() && at->ts == m.ts) {
            // A duplicate delivery changes nothing, but it may be the copy of an answered send.
            const int send = own ? run->matchPending(m, true) : -1;
            if (send >= 0 && run->dropPending(run->pending().at(send).clientId))
                notify(StateScope::pendingSends);
            return;
        }
        // The user's own message takes the place of the send it is the copy of: the row that showed at
        // once becomes the message.
        const int send = own ? run->matchPending(m, false) : -1;
        if (send >= 0) {
            run->listInPlace(row, m, send);
            scopes |= StateScope::pendingSends;
        } else {
            run->insertAt(row, {m});
        }
    } else if (heldBack && own) {
        const int send = run->matchPending(m, false);
        if (send >= 0 && run->dropPending(run->pending().at(send).clientId))
            scopes |= StateScope::pendingSends;
    }

    // A mention of the user that no list keeps (in a conversation never opened, or in a thread reply, which
    // only the open thread lists and only while it is open) is kept for Activity.
    if (!own && (!topLevel || !run) && m.text.contains(QStringLiteral("<@") + me() + u'>')) {
        if (!lookup::holdsTs(m_mentionsElsewhere, m.ts)) {
            if (m_mentionsElsewhere.size() >= mentionsKept)
                m_mentionsElsewhere.removeFirst();
            m_mentionsElsewhere.append(m);
        }
    }

    if (!m.threadTs.isEmpty() && m.threadTs != m.ts) {
        // A reply counts once. The root as the server last described it may count it already: the live
        // socket can deliver a reply after a reload made later (another connection, stalled meanwhile), and
        // a reply can be delivered twice. The root's newest counted reply tells.
        const auto countIn = [&](Message &root) {
            if (!root.latestReply.isEmpty() && !tsBefore(root.latestReply, m.ts))
                return false;
            root.replyCount += 1;
            root.latestReply = m.ts;
            if (!root.replyUsers.contains(m.user))
                root.replyUsers.append(m.user);
            return true;
        };
        if (ConversationRun *parent = runOf(m.channel)) {
            const int row = lookup::rowOfTs(parent->messages(), m.threadTs);
            if (row >= 0) {
                Message root = parent->messages().at(row);
                if (countIn(root))
                    parent->changeAt(row, std::move(root));
            }
        }
        const bool threadOpen = m_currentId == m.channel && m_openThreadTs == m.threadTs;
        if (threadOpen && !lookup::holdsTs(m_thread.messages(), m.ts)) {
            // The thread's own copy of its root counts the new reply too.
            replaceFirst(m_thread, m.threadTs, [&](Message r) {
                countIn(r);
                return r;
            });
            const int send = own ? m_thread.matchPending(m, false) : -1;
            const int row = int(m_thread.messages().size());
            if (send >= 0) {
                m_thread.listInPlace(row, m, send);
                scopes |= StateScope::pendingSends;
            } else {
                m_thread.insertAt(row, {m});
            }
        } else if (threadOpen && own) {
            const int send = m_thread.matchPending(m, true);
            if (send >= 0 && m_thread.dropPending(m_thread.pending().at(send).clientId))
                scopes |= StateScope::pendingSends;
        } else if (own && settleClosedThreadReply(m, false)) {
            scopes |= StateScope::pendingSends;
        }
    }

    const bool selected = m_currentId == m.channel;
    if (selected) {
        // The recent sort follows the selected conversation too.
        const bool bumped = updateConversation(m.channel, [&](const Conversation &c) {
            return tsBefore(c.latestTs, m.ts) ? c.copyWith({.latestTs = m.ts}) : c;
        });
        if (bumped)
            scopes |= StateScope::conversations;
    }
    if (!own) {
        if (selected && m_conversationOnScreen) {
            markReadUpTo(m.channel, m.ts);
        } else {
            // Nobody is looking: the message stays unread until the conversation is on screen again.
            updateConversation(m.channel, [&](const Conversation &c) {
                return c.copyWith({.latestTs = tsBefore(c.latestTs, m.ts) ? m.ts : c.latestTs,
                                   .unreadDisplay = c.unreadDisplay + (topLevel ? 1 : 0)});
            });
            scopes |= StateScope::conversations;
            // The server's counts follow within a second: a burst makes one reload, not one per message.
            if (!m_conversationsRefreshSoon.isActive())
                m_conversationsRefreshSoon.start();
        }
    }

    // Whoever posted has stopped typing where the message went.
    auto typing = m_typing.find(typingPlace(m.channel, m.threadTs != m.ts ? m.threadTs : QString()));
    if (typing != m_typing.end()) {
        typing->remove(m.user);
        if (typing->isEmpty())
            m_typing.erase(typing);
    }
    emit messageArrived(m);
    notify(scopes);
}

bool AppState::settleClosedThreadReply(const Message &m, bool byTsOnly)
{
    ConversationRun *r = runOf(m.channel);
    if (!r)
        return false;
    const auto byTs = [&](const PendingSend &p) { return p.threadTs == m.threadTs && p.ts == m.ts; };
    const auto byText = [&](const PendingSend &p) {
        return p.threadTs == m.threadTs && p.ts.isEmpty() && p.text == m.text;
    };
    QList<PendingSend> &replies = r->repliesOnTheirWay;
    auto match = std::find_if(replies.begin(), replies.end(), byTs);
    if (match == replies.end() && !byTsOnly)
        match = std::find_if(replies.begin(), replies.end(), byText);
    if (match == replies.end())
        return false;
    replies.erase(match);
    emit pendingSendsChanged(m.channel, m.threadTs);
    return true;
}

void AppState::replace(const Message &m)
{
    if (ConversationRun *run = runOf(m.channel)) {
        const int row = lookup::rowOfTs(run->messages(), m.ts);
        if (row >= 0)
            run->changeAt(row, m);
    }
    replaceFirst(m_thread, m.ts, [&](const Message &) { return m; });
    for (Message &kept : m_mentionsElsewhere) {
        if (kept.channel == m.channel && kept.ts == m.ts)
            kept = m;
    }
    notify(StateScope::secondary);
}

void AppState::applyReactions(const QString &conversationId, const QString &ts, const QList<Reaction> &reactions)
{
    const auto withReactions = [&](const Message &old) {
        Message updated = old;
        updated.reactions = reactions;
        return updated;
    };
    if (ConversationRun *run = runOf(conversationId)) {
        const int row = lookup::rowOfTs(run->messages(), ts);
        if (row >= 0)
            run->changeAt(row, withReactions(run->messages().at(row)));
    }
    replaceFirst(m_thread, ts, withReactions);
    notify(StateScope::secondary);
}

void AppState::refreshRosterIfUnknown(const QString &userId)
{
    // A reload in flight covers the ids that turn up while it runs.
    if (!m_people.wantsLookUp(userId) || m_people.refreshing)
        return;
    m_people.refreshing = true;
    [](QPointer<AppState> self) -> QCoro::Task<> {
        try {
            const QList<User> roster = co_await self->m_api->roster();
            if (!self)
                co_return;
            self->m_people.replace(Roster(roster));
            self->m_people.refreshing = false;
            self->notify(StateScope::roster);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "roster reload failed:" << e.what();
            if (self)
                self->m_people.refreshing = false;
        }
    }(QPointer<AppState>(this));
}

void AppState::markReadUpTo(const QString &conversationId, const QString &ts)
{
    m_readMarks.mark(conversationId, ts);
}

void AppState::flushReadMarks()
{
    m_readMarks.flush();
}

bool AppState::readMarksPending() const
{
    return m_readMarks.pending();
}

void AppState::onReadMarkTaken(const QString &conversationId, const QString &ts)
{
    // Answers can complete after a newer mark arrived by other means; the mark never moves back.
    const bool moved = updateConversation(conversationId, [&](const Conversation &c) {
        if (!c.lastRead.isEmpty() && tsBefore(ts, c.lastRead))
            return c;
        return c.copyWith({.badgeCount = 0, .lastRead = ts, .unreadDisplay = 0});
    });
    if (moved)
        notify(StateScope::conversations | StateScope::readState);
}

void AppState::requestConversationsRefresh()
{
    // At most one reload in flight; any number of requests meanwhile make one more reload after it.
    if (m_conversationsRefreshInFlight) {
        m_conversationsRefreshAgain = true;
        return;
    }
    m_conversationsRefreshInFlight = true;
    detach([](QPointer<AppState> self) -> QCoro::Task<> {
        do {
            self->m_conversationsRefreshAgain = false;
            try {
                co_await self->refreshConversations();
            } catch (const std::exception &e) {
                qCDebug(lcState) << "conversation list reload failed:" << e.what();
            }
            if (!self)
                co_return;
        } while (self->m_conversationsRefreshAgain);
        self->m_conversationsRefreshInFlight = false;
    }(QPointer<AppState>(this)));
}

void AppState::setConversationPaneShown(bool shown)
{
    if (m_paneShown == shown)
        return;
    m_paneShown = shown;
    updateOnScreen();
}

void AppState::updateOnScreen()
{
    bool onScreen = m_paneShown;
    if (onScreen) {
        const auto conv = currentConv();
        onScreen = !conv || m_extras.tabs.selectedFor(conv->id, conv->kind, hasCanvas(conv->id)) == ConvTab::messages;
    }
    if (m_conversationOnScreen == onScreen)
        return;
    m_conversationOnScreen = onScreen;
    if (!onScreen)
        flushReadMarks(); // nobody looks any more: the newest mark goes out now
    // Coming back to the conversation reads what arrived while nobody looked.
    if (onScreen && m_currentId && historyWindow(*m_currentId).reachesPresent()) {
        const QList<Message> *list = messagesOf(*m_currentId);
        const auto conv = currentConv();
        if (list && !list->isEmpty() && conv && (isUnread(*conv) || tsBefore(conv->lastRead, list->last().ts)))
            markReadUpTo(*m_currentId, list->last().ts);
    }
}

} // namespace murel
