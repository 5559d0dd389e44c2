#include "hub.h"

#include <QJsonDocument>
#include <QWebSocket>

Hub::Hub(QObject *parent) : QObject(parent) {}

void Hub::addSocket(QWebSocket *socket, const QString &userId)
{
    socket->setParent(this);
    const bool first = !m_byUser.contains(userId);
    m_byUser[userId].append(socket);
    m_user.insert(socket, userId);
    connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
        const QString user = m_user.value(socket);
        if (user.isEmpty())
            return;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return; // a malformed frame is dropped; the socket stays open
        emit frameReceived(user, socket, doc.object());
    });
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { removeSocket(socket); });
    socket->sendTextMessage(QStringLiteral("{\"type\":\"hello\"}"));
    if (first)
        emit presenceChanged(userId, true);
}

void Hub::removeSocket(QWebSocket *socket)
{
    const QString user = m_user.take(socket);
    socket->deleteLater();
    if (user.isEmpty())
        return;
    QList<QWebSocket *> &list = m_byUser[user];
    list.removeAll(socket);
    if (list.isEmpty()) {
        m_byUser.remove(user);
        emit presenceChanged(user, false);
    }
}

void Hub::send(const QString &userId, const QJsonObject &event, QWebSocket *except)
{
    const auto it = m_byUser.constFind(userId);
    if (it == m_byUser.cend())
        return;
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson(QJsonDocument::Compact));
    for (QWebSocket *s : *it) {
        if (s != except)
            s->sendTextMessage(text);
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
    const QList<QString> users = m_byUser.keys();
    for (const QString &u : users)
        send(u, event);
}
