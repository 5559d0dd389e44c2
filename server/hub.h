// The live-event hub: the open WebSockets of every signed-in user, presence derived from them, and
// delivery of event frames to chosen users.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class QWebSocket;

class Hub : public QObject
{
    Q_OBJECT
public:
    explicit Hub(QObject *parent = nullptr);

    void addSocket(QWebSocket *socket, const QString &userId);

    bool isOnline(const QString &userId) const { return m_byUser.contains(userId); }
    QList<QString> onlineUsers() const { return m_byUser.keys(); }

    // Sends to every socket of userId, except `except`.
    void send(const QString &userId, const QJsonObject &event, QWebSocket *except = nullptr);
    // Sends to every online user of `users`; the frame may differ per user.
    void sendEach(const QList<QString> &users, const std::function<QJsonObject(const QString &)> &eventFor);
    void sendAll(const QJsonObject &event);

signals:
    void frameReceived(const QString &userId, QWebSocket *socket, const QJsonObject &frame);
    void presenceChanged(const QString &userId, bool online);

private:
    void removeSocket(QWebSocket *socket);

    QHash<QString, QList<QWebSocket *>> m_byUser;
    QHash<QWebSocket *, QString> m_user;
};
