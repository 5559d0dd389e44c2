#include "hub.h"

#include "http_server.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

namespace {

QString frameText(const QJsonObject &event)
{
    return QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
}

} // namespace

Hub::Hub(HubLimits limits, QObject *parent) : QObject(parent), m_limits(limits), m_pinger(new QTimer(this))
{
    m_clock.start();
    connect(m_pinger, &QTimer::timeout, this, &Hub::checkPeers);
    // Ticking at half the ping interval means silence is noticed at most about half an interval
    // late: every 15 s for the default 30 s. The floor of 100 ms keeps a very short interval from
    // making the timer spin.
    m_pinger->start(qMax(100, m_limits.pingIntervalMs / 2));
}

void Hub::addSocket(QWebSocket *socket, const QString &userId, const QString &tokenHash)
{
    socket->setParent(this);
    const bool first = !m_byUser.contains(userId);
    QList<QWebSocket *> &own = m_byUser[userId];
    if (own.size() >= m_limits.maxSocketsPerUser) {
        // The oldest goes: a live device reconnects, a forgotten one does not. Aborted rather than closed,
        // as its peer may not be reading at all; it is taken out at once so that the count holds.
        QWebSocket *oldest = own.takeFirst();
        m_peers.remove(oldest);
        disconnect(oldest, nullptr, this, nullptr);
        oldest->abort();
        oldest->deleteLater();
    }
    own.append(socket);
    Peer peer;
    peer.user = userId;
    peer.token = tokenHash;
    peer.heard.start();
    m_peers.insert(socket, peer);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) { onText(socket, text); });
    connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket] {
        if (m_peers.contains(socket))
            m_peers[socket].heard.restart();
    });
    connect(socket, &QWebSocket::pong, this, [this, socket] {
        if (m_peers.contains(socket))
            m_peers[socket].heard.restart();
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { removeSocket(socket); });
    deliver(socket, QStringLiteral("{\"type\":\"hello\"}"));
    if (first)
        emit presenceChanged(userId, true);
}

void Hub::onText(QWebSocket *socket, const QString &text)
{
    auto it = m_peers.find(socket);
    if (it == m_peers.end())
        return;
    it->heard.restart();
    const ClientFrame frame = parseClientFrame(text.toUtf8());
    switch (frame.kind) {
    case ClientFrame::Ignored:
        return; // a malformed or unknown frame is dropped; the socket stays open
    case ClientFrame::Ping:
        deliver(socket, QStringLiteral("{\"type\":\"pong\"}"));
        return;
    case ClientFrame::Typing: {
        // One frame per interval and conversation, whatever thread it names: made-up threads are no way
        // around the limit.
        const QString &key = frame.channel;
        const qint64 now = m_clock.elapsed();
        const auto last = it->lastTyping.constFind(key);
        if (last != it->lastTyping.cend() && now - last.value() < m_limits.typingIntervalMs)
            return;
        if (it->lastTyping.size() > 64)
            it->lastTyping.clear();
        it->lastTyping.insert(key, now);
        emit typing(it->user, frame.channel, frame.threadTs);
        return;
    }
    }
}

void Hub::removeSocket(QWebSocket *socket)
{
    const auto it = m_peers.find(socket);
    // Deletion waits for the event loop, because this runs inside the socket's own signal and a
    // caller may still hold the pointer in a copied list.
    socket->deleteLater();
    if (it == m_peers.end())
        return;
    // Copied out because erase destroys the Peer that holds it.
    const QString user = it->user;
    m_peers.erase(it);
    QList<QWebSocket *> &list = m_byUser[user];
    list.removeAll(socket);
    if (list.isEmpty()) {
        m_byUser.remove(user);
        emit presenceChanged(user, false);
    }
}

void Hub::deliver(QWebSocket *socket, const QString &text)
{
    if (socket->bytesToWrite() > m_limits.maxQueuedBytes) {
        // The peer has stopped reading. Dropping it (it reconnects and reloads) beats holding its
        // events without bound. The close is queued: callers may be iterating over the sockets.
        QMetaObject::invokeMethod(
            socket, [socket] { socket->abort(); }, Qt::QueuedConnection);
        return;
    }
    socket->sendTextMessage(text);
}

void Hub::checkPeers()
{
    // Pings are counted rather than the silence timed: a server held up (by a locked store, say) must
    // not blame its peers for answers it had no time to read.
    QList<QWebSocket *> silent;
    for (auto it = m_peers.begin(); it != m_peers.end(); ++it) {
        Peer &p = it.value();
        // With a 30 s interval and 15 s ticks, a peer silent from 0 is pinged at about 30 s and 60
        // s and dropped at about 90 s. Anything heard in between resets the count at the next
        // tick.
        if (p.heard.elapsed() < m_limits.pingIntervalMs) {
            p.unanswered = 0;
            continue;
        }
        if (p.unanswered > 0 && p.pinged.elapsed() < m_limits.pingIntervalMs)
            continue; // still waiting for the answer
        if (p.unanswered >= 2) {
            silent.append(it.key());
            continue;
        }
        it.key()->ping();
        ++p.unanswered;
        p.pinged.start();
    }
    for (QWebSocket *s : silent)
        s->abort();
}

QStringList Hub::openTokens() const
{
    QSet<QString> out;
    for (const Peer &p : m_peers)
        out.insert(p.token);
    return QStringList(out.cbegin(), out.cend());
}

void Hub::closeToken(const QString &tokenHash)
{
    QList<QWebSocket *> doomed;
    for (auto it = m_peers.cbegin(); it != m_peers.cend(); ++it) {
        if (it->token == tokenHash)
            doomed.append(it.key());
    }
    for (QWebSocket *s : doomed)
        s->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("signed out"));
}

void Hub::send(const QString &userId, const QJsonObject &event, QWebSocket *except)
{
    const auto it = m_byUser.constFind(userId);
    if (it == m_byUser.cend())
        return;
    const QString text = frameText(event);
    // A copy, so the loop stays valid if a delivery changes the user's list.
    const QList<QWebSocket *> sockets = *it;
    for (QWebSocket *s : sockets) {
        if (s != except)
            deliver(s, text);
    }
}

void Hub::sendToUsers(const QStringList &users, const QJsonObject &event, const QString &exceptUser)
{
    QString text;
    for (const QString &u : users) {
        const auto it = m_byUser.constFind(u);
        if (it == m_byUser.cend() || u == exceptUser)
            continue;
        // Serialized once, for the first recipient who is online; a frame is at least "{}", so
        // empty text means not built yet.
        if (text.isEmpty())
            text = frameText(event);
        const QList<QWebSocket *> sockets = *it;
        for (QWebSocket *s : sockets)
            deliver(s, text);
    }
}

void Hub::sendEach(const QList<QString> &users, const std::function<QJsonObject(const QString &)> &eventFor)
{
    for (const QString &u : users) {
        if (m_byUser.contains(u))
            send(u, eventFor(u));
    }
}

void Hub::sendAll(const QJsonObject &event)
{
    sendToUsers(m_byUser.keys(), event);
}
