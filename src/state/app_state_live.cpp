// AppState: the live socket, its events, reconnection and resynchronisation.

#include "state/app_state.h"
#include "state/message_lookup.h"

#include "api/json_read.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include <algorithm>

namespace {

// A message whose thread is itself is a thread root, listed like any other top-level message.
bool isTopLevel(const Message &m)
{
    return m.threadTs.isEmpty() || m.threadTs == m.ts || m.isThreadBroadcast;
}

// Replaces the first message with TS in LIST by CHANGE(old); answers its row, or -1.
template <typename F>
int replaceFirst(QList<Message> &list, const QString &ts, F change)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].ts == ts) {
            list[i] = change(list[i]);
            return int(i);
        }
    }
    return -1;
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

void AppState::openSocket()
{
    m_socket.reset(m_api->openSocket().release());
    QWebSocket *socket = m_socket.get();
    connect(socket, &QWebSocket::textMessageReceived, this, &AppState::onFrame);
    // A binary frame is not an event; like any bad frame it fails alone, after resetting the counter.
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this] { m_reconnectAttempt = 0; });
    connect(socket, &QWebSocket::connected, this, [this] { notify(StateScope::connection); });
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
        if (replaceRoster(Roster(roster)))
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
        if (mergePresence(presence))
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
        if (QList<Message> *list = m_messages.find(channel)) {
            const int row = lookup::rowOfTs(*list, ts);
            if (row >= 0) {
                list->removeAt(row);
                emit messagesRemoved(channel, row, 1);
            }
        }
        for (qsizetype i = 0; i < m_threadReplies.size(); ++i) {
            if (m_threadReplies[i].ts == ts) {
                m_threadReplies.removeAt(i);
                emit threadRepliesRemoved(int(i), 1);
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
        m_typing[channel].insert(user, now().addSecs(5));
        notify(StateScope::typing);
    } else if (type == u"presence_change") {
        const QString user = requiredText(event, "user");
        const QString presence = requiredText(event, "presence");
        if (m_users.setPresence(user, presence))
            notify(StateScope::presence);
    } else if (type == u"huddle") {
        const QString channel = requiredText(event, "channel");
        const std::optional<QJsonObject> huddle = optionalObject(event, "huddle");
        if (huddle)
            m_huddles.insert(channel, Huddle::fromJson(*huddle));
        else
            m_huddles.remove(channel);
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
        if (m_messages.remove(channel))
            emit messagesReset(channel);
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
        std::optional<User> known = m_users.find(id);
        if (!known) {
            refreshRosterIfUnknown(id);
            return;
        }
        User updated = *known;
        updated.displayName = text(*changed, "display_name", known->displayName);
        updated.realName = text(*changed, "real_name", known->realName);
        m_users.insert(updated);
        notify(StateScope::roster);
    }
    // Any other type is not for this client.
}

void AppState::ingest(const Message &m)
{
    refreshRosterIfUnknown(m.user);

    const bool topLevel = isTopLevel(m);
    const bool heldBack = topLevel && holdBackLive(m);
    QList<Message> *list = topLevel && !heldBack ? &m_messages[m.channel] : nullptr;
    // The list is kept in ts order: one binary search finds both a duplicate and the new row's place.
    int row = -1;
    bool duplicate = false;
    if (list) {
        const auto at = lookup::lowerBoundTs(*list, m.ts);
        row = int(at - list->cbegin());
        duplicate = at != list->cend() && at->ts == m.ts;
    } else if (!topLevel) {
        duplicate = m_openThreadTs == m.threadTs && lookup::holdsTs(m_threadReplies, m.ts);
    }
    // The user's own message settles its pending send before the list announces it, so that the two never
    // show at once.
    const bool settled = m.user == me() && settleOwnArrival(m, duplicate);
    if (list) {
        if (duplicate) {
            if (settled)
                notify(StateScope::pendingSends);
            return; // a duplicate delivery changes nothing
        }
        list = &m_messages[m.channel]; // as the settling's listeners left it
        list->insert(row, m);
        emit messagesInserted(m.channel, row, 1);
    }

    StateScopes scopes = heldBack ? StateScope::typing | StateScope::history : StateScopes(StateScope::typing);
    if (settled)
        scopes |= StateScope::pendingSends;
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
        if (QList<Message> *list = m_messages.find(m.channel)) {
            const int row = lookup::rowOfTs(*list, m.threadTs);
            if (row >= 0 && countIn((*list)[row]))
                emit messageChanged(m.channel, row);
        }
        if (m_openThreadTs == m.threadTs && !lookup::holdsTs(m_threadReplies, m.ts)) {
            // The thread's own copy of its root counts the new reply too.
            const int root = replaceFirst(m_threadReplies, m.threadTs, [&](Message r) {
                countIn(r);
                return r;
            });
            if (root >= 0)
                emit threadReplyChanged(root);
            m_threadReplies.append(m);
            emit threadRepliesInserted(int(m_threadReplies.size()) - 1, 1);
        }
    }

    const QString self = me();
    const bool selected = m_currentId == m.channel;
    if (selected) {
        // The recent sort follows the selected conversation too.
        const bool bumped = updateConversation(m.channel, [&](const Conversation &c) {
            return tsBefore(c.latestTs, m.ts) ? c.copyWith({.latestTs = m.ts}) : c;
        });
        if (bumped)
            scopes |= StateScope::conversations;
    }
    if (m.user != self) {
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

    auto typing = m_typing.find(m.channel);
    if (typing != m_typing.end()) {
        typing->remove(m.user);
        if (typing->isEmpty())
            m_typing.erase(typing);
    }
    emit messageArrived(m);
    notify(scopes);
}

void AppState::replace(const Message &m)
{
    if (QList<Message> *list = m_messages.find(m.channel)) {
        const int row = lookup::rowOfTs(*list, m.ts);
        if (row >= 0) {
            (*list)[row] = m;
            emit messageChanged(m.channel, row);
        }
    }
    const int threadRow = replaceFirst(m_threadReplies, m.ts, [&](const Message &) { return m; });
    if (threadRow >= 0)
        emit threadReplyChanged(threadRow);
    notify(StateScope::secondary);
}

void AppState::applyReactions(const QString &conversationId, const QString &ts, const QList<Reaction> &reactions)
{
    const auto withReactions = [&](const Message &old) {
        Message updated = old;
        updated.reactions = reactions;
        return updated;
    };
    if (QList<Message> *list = m_messages.find(conversationId)) {
        const int row = lookup::rowOfTs(*list, ts);
        if (row >= 0) {
            (*list)[row] = withReactions((*list)[row]);
            emit messageChanged(conversationId, row);
        }
    }
    const int threadRow = replaceFirst(m_threadReplies, ts, withReactions);
    if (threadRow >= 0)
        emit threadReplyChanged(threadRow);
    notify(StateScope::secondary);
}

void AppState::refreshRosterIfUnknown(const QString &userId)
{
    if (userId.isEmpty() || userId == QLatin1String(botUserId) || m_users.contains(userId))
        return;
    // Each missing person is looked up once: someone the server does not list (a guest, a removed account)
    // would otherwise fetch the whole roster again with every message they sent. A reload in flight covers
    // the ids that turn up while it runs.
    if (m_usersLookedUp.contains(userId))
        return;
    m_usersLookedUp.insert(userId);
    if (m_rosterRefreshing)
        return;
    m_rosterRefreshing = true;
    [](QPointer<AppState> self) -> QCoro::Task<> {
        try {
            const QList<User> roster = co_await self->m_api->roster();
            if (!self)
                co_return;
            self->replaceRoster(Roster(roster));
            self->m_rosterRefreshing = false;
            self->notify(StateScope::roster);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "roster reload failed:" << e.what();
            if (self)
                self->m_rosterRefreshing = false;
        }
    }(QPointer<AppState>(this));
}

void AppState::markReadUpTo(const QString &conversationId, const QString &ts)
{
    // Marks asked for while one is in flight, or within a second of the last one, wait; only the newest of
    // them is sent. The server ends in the same state as if every mark had been sent.
    ReadMarkLane &lane = m_readMarkLanes[conversationId];
    if (lane.waiting.isEmpty() || tsBefore(lane.waiting, ts))
        lane.waiting = ts;
    pumpReadMark(conversationId, false);
}

void AppState::flushReadMarks()
{
    const QStringList ids = m_readMarkLanes.keys();
    for (const QString &id : ids)
        pumpReadMark(id, true);
}

bool AppState::readMarksPending() const
{
    for (const ReadMarkLane &lane : m_readMarkLanes)
        if (lane.inFlight || !lane.waiting.isEmpty())
            return true;
    return false;
}

void AppState::pumpReadMark(const QString &conversationId, bool now)
{
    auto lane = m_readMarkLanes.find(conversationId);
    if (lane == m_readMarkLanes.end() || lane->waiting.isEmpty())
        return;
    if (lane->inFlight) {
        lane->urgent = lane->urgent || now;
        return;
    }
    const qint64 current = m_readMarkClock.elapsed();
    const qint64 due = lane->sentAtMs < 0 ? current : lane->sentAtMs + m_readMarkSpacingMs;
    if (!now && !lane->urgent && current < due) {
        const int wait = int(due - current);
        if (!m_readMarkTimer.isActive() || m_readMarkTimer.remainingTime() > wait)
            m_readMarkTimer.start(wait);
        return;
    }
    detach(sendReadMark(conversationId));
}

QCoro::Task<> AppState::sendReadMark(QString conversationId)
{
    ReadMarkLane &lane = m_readMarkLanes[conversationId];
    const QString ts = std::exchange(lane.waiting, QString());
    lane.inFlight = true;
    lane.urgent = false;
    lane.sentAtMs = m_readMarkClock.elapsed();
    QPointer<AppState> self(this);
    bool marked = true;
    try {
        co_await m_api->markRead(conversationId, ts);
    } catch (const std::exception &e) {
        marked = false;
        qCDebug(lcState) << "read mark failed:" << e.what();
    }
    if (!self)
        co_return;
    // Answers can complete after a newer mark arrived by other means; the mark never moves back.
    bool moved = false;
    if (marked) {
        moved = updateConversation(conversationId, [&](const Conversation &c) {
            if (!c.lastRead.isEmpty() && tsBefore(ts, c.lastRead))
                return c;
            return c.copyWith({.badgeCount = 0, .lastRead = ts, .unreadDisplay = 0});
        });
    }
    m_readMarkLanes[conversationId].inFlight = false;
    if (moved)
        notify(StateScope::conversations | StateScope::readState);
    pumpReadMark(conversationId, false);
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

void AppState::setConversationOnScreen(bool onScreen)
{
    if (m_conversationOnScreen == onScreen)
        return;
    m_conversationOnScreen = onScreen;
    if (!onScreen)
        flushReadMarks(); // nobody looks any more: the newest mark goes out now
    // Coming back to the conversation reads what arrived while nobody looked.
    if (onScreen && m_currentId && historyWindow(*m_currentId).reachesPresent()) {
        const QList<Message> *list = m_messages.find(*m_currentId);
        const auto conv = currentConv();
        if (list && !list->isEmpty() && conv && (isUnread(*conv) || tsBefore(conv->lastRead, list->last().ts)))
            markReadUpTo(*m_currentId, list->last().ts);
    }
}
