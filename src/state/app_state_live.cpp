// AppState: the live socket, its events, reconnection and resynchronisation.

#include "state/app_state.h"

#include "api/json_read.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QWebSocket>

#include <algorithm>

namespace {

bool isTopLevel(const Message &m)
{
    return m.threadTs.isEmpty() || m.isThreadBroadcast;
}

// Replaces the first message with TS in LIST by CHANGE(old); answers whether one was found.
template <typename F>
bool replaceFirst(QList<Message> &list, const QString &ts, F change)
{
    for (Message &m : list) {
        if (m.ts == ts) {
            m = change(m);
            return true;
        }
    }
    return false;
}

bool holds(const QList<Message> &list, const QString &ts)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const Message &m) { return m.ts == ts; });
}

} // namespace

// ---- socket ----------------------------------------------------------------------------------------------

void AppState::openSocket()
{
    m_socket = m_api->openSocket().release();
    connect(m_socket, &QWebSocket::textMessageReceived, this, &AppState::onFrame);
    // A binary frame is not an event; like any bad frame it fails alone, after resetting the counter.
    connect(m_socket, &QWebSocket::binaryMessageReceived, this, [this] { m_reconnectAttempt = 0; });
    connect(m_socket, &QWebSocket::disconnected, this, &AppState::scheduleReconnect);
    connect(m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, &AppState::scheduleReconnect);
}

void AppState::scheduleReconnect()
{
    if (m_socket) {
        // The old socket reports nothing more, so one failure plans exactly one reconnect.
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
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
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return;
    try {
        onEvent(doc.object());
    } catch (const std::exception &) {
        // A frame whose members have the wrong types is dropped; the socket stays open.
    }
}

QCoro::Task<> AppState::resync()
{
    try {
        replaceRoster(co_await m_api->roster());
    } catch (const std::exception &) {
    }
    try {
        mergePresence(co_await m_api->presence());
    } catch (const std::exception &) {
    }
    try {
        co_await refreshConversations();
    } catch (const std::exception &) {
    }
    if (m_currentId) {
        const QString current = *m_currentId;
        const bool stillListed = std::any_of(m_conversations.cbegin(), m_conversations.cend(),
                                             [&](const Conversation &c) { return c.id == current; });
        if (stillListed)
            co_await select(current);
        else if (!m_conversations.isEmpty())
            co_await select(m_conversations.first().id);
    }
    notify();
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
        if (QList<Message> *list = m_messages.find(channel))
            list->removeIf([&](const Message &m) { return m.ts == ts; });
        m_threadReplies.removeIf([&](const Message &m) { return m.ts == ts; });
        notify();
    } else if (type == u"reaction_added" || type == u"reaction_removed") {
        const QString channel = requiredText(event, "channel");
        const QString ts = requiredText(event, "ts");
        applyReactions(channel, ts, records<Reaction>(event, "reactions"));
    } else if (type == u"user_typing") {
        const QString channel = requiredText(event, "channel");
        const QString user = requiredText(event, "user");
        m_typing[channel].insert(user, now().addSecs(5));
        notify();
    } else if (type == u"presence_change") {
        const QString user = requiredText(event, "user");
        const QString presence = requiredText(event, "presence");
        m_presence.insert(user, presence);
        notify();
    } else if (type == u"huddle") {
        const QString channel = requiredText(event, "channel");
        const std::optional<QJsonObject> huddle = optionalObject(event, "huddle");
        if (huddle)
            m_huddles.insert(channel, Huddle::fromJson(*huddle));
        else
            m_huddles.remove(channel);
        notify();
    } else if (type == u"conversation_marked") {
        const QString channel = requiredText(event, "channel");
        const QString ts = text(event, "ts");
        const bool found = updateConversation(channel, [&](const Conversation &c) {
            return c.copyWith({.badgeCount = 0, .lastRead = ts, .unreadDisplay = 0});
        });
        if (found)
            notify();
    } else if (type == u"membership_changed" || type == u"channel_created" || type == u"conversation_updated") {
        detach(refreshConversations());
    } else if (type == u"conversation_deleted") {
        const QString channel = text(event, "channel");
        m_messages.remove(channel);
        detach([](QPointer<AppState> self, QString deleted) -> QCoro::Task<> {
            co_await self->refreshConversations();
            if (!self || self->m_currentId != deleted)
                co_return;
            if (!self->m_conversations.isEmpty()) {
                co_await self->select(self->m_conversations.first().id);
            } else {
                self->m_currentId.reset();
                self->notify();
            }
        }(QPointer<AppState>(this), channel));
    } else if (type == u"user_changed") {
        const std::optional<QJsonObject> changed = optionalObject(event, "user");
        if (!changed)
            return;
        const QString id = text(*changed, "id");
        User *known = m_users.find(id);
        if (!known) {
            refreshRosterIfUnknown(id);
            return;
        }
        User updated = *known;
        updated.displayName = text(*changed, "display_name", known->displayName);
        updated.realName = text(*changed, "real_name", known->realName);
        *known = updated;
        notify();
    }
    // Any other type is not for this client.
}

void AppState::ingest(const Message &m)
{
    refreshRosterIfUnknown(m.user);

    const bool topLevel = isTopLevel(m);
    if (topLevel) {
        QList<Message> &list = m_messages[m.channel];
        if (holds(list, m.ts))
            return; // a duplicate delivery changes nothing
        // The list is kept in ts order, so the new message goes after every message not later than it.
        const auto at = std::upper_bound(list.begin(), list.end(), m.ts,
                                         [](const QString &ts, const Message &other) { return tsBefore(ts, other.ts); });
        list.insert(at, m);
    }

    if (!m.threadTs.isEmpty() && m.threadTs != m.ts) {
        if (QList<Message> *list = m_messages.find(m.channel)) {
            replaceFirst(*list, m.threadTs, [&](const Message &root) {
                Message counted = root;
                counted.replyCount += 1;
                if (!counted.replyUsers.contains(m.user))
                    counted.replyUsers.append(m.user);
                return counted;
            });
        }
        if (m_openThreadTs == m.threadTs && !holds(m_threadReplies, m.ts))
            m_threadReplies.append(m);
    }

    const QString self = me();
    if (m.user != self) {
        if (m_currentId == m.channel) {
            detach(markReadUpTo(m.channel, m.ts));
        } else {
            updateConversation(m.channel, [&](const Conversation &c) {
                return c.copyWith({.latestTs = m.ts, .unreadDisplay = c.unreadDisplay + (topLevel ? 1 : 0)});
            });
            detach(refreshConversations());
        }
    }

    auto typing = m_typing.find(m.channel);
    if (typing != m_typing.end()) {
        typing->remove(m.user);
        if (typing->isEmpty())
            m_typing.erase(typing);
    }
    emit messageArrived(m);
    notify();
}

void AppState::replace(const Message &m)
{
    if (QList<Message> *list = m_messages.find(m.channel))
        replaceFirst(*list, m.ts, [&](const Message &) { return m; });
    replaceFirst(m_threadReplies, m.ts, [&](const Message &) { return m; });
    notify();
}

void AppState::applyReactions(const QString &conversationId, const QString &ts, const QList<Reaction> &reactions)
{
    const auto withReactions = [&](const Message &old) {
        Message updated = old;
        updated.reactions = reactions;
        return updated;
    };
    if (QList<Message> *list = m_messages.find(conversationId))
        replaceFirst(*list, ts, withReactions);
    replaceFirst(m_threadReplies, ts, withReactions);
    notify();
}

void AppState::refreshRosterIfUnknown(const QString &userId)
{
    if (userId.isEmpty() || userId == QLatin1String(botUserId) || m_users.contains(userId) || m_rosterRefreshing)
        return;
    m_rosterRefreshing = true;
    [](QPointer<AppState> self) -> QCoro::Task<> {
        try {
            const QList<User> roster = co_await self->m_api->roster();
            if (!self)
                co_return;
            self->replaceRoster(roster);
            self->m_rosterRefreshing = false;
            self->notify();
        } catch (const std::exception &) {
            if (self)
                self->m_rosterRefreshing = false;
        }
    }(QPointer<AppState>(this));
}

QCoro::Task<> AppState::markReadUpTo(QString conversationId, QString ts)
{
    try {
        co_await m_api->markRead(conversationId, ts);
    } catch (const std::exception &) {
        co_return;
    }
    const bool found = updateConversation(conversationId, [&](const Conversation &c) {
        return c.copyWith({.badgeCount = 0, .lastRead = ts, .unreadDisplay = 0});
    });
    if (found)
        notify();
}
