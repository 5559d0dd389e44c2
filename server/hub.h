// The live-event hub: the open WebSockets of every signed-in user, presence derived from them, and
// delivery of event frames to chosen users.
//
// A socket is a guest with manners to keep: one whose peer stops reading is dropped once its unsent
// frames pass a bound (so no peer can make the server hold its events without limit), a quiet one is
// pinged and dropped when two pings in a row, each given a full interval, go unanswered, and its typing
// frames are relayed
// at most once per interval and conversation.
#pragma once

#include "http_parse.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class QTimer;
class QWebSocket;

struct HubLimits {
    int pingIntervalMs = 30'000;
    qint64 maxQueuedBytes = 4 << 20;
    int typingIntervalMs = 1'500;
    // Live sockets one person may hold at once (several devices, a few tabs); a new one past this closes
    // the oldest, so no one can make the server hold many sockets' unsent frames.
    int maxSocketsPerUser = 16;
};

class Hub : public QObject {
    Q_OBJECT
public:
    explicit Hub(HubLimits limits = {}, QObject *parent = nullptr);

    // tokenHash names the sign-in the socket was opened with, so that signing out closes it.
    void addSocket(QWebSocket *socket, const QString &userId, const QString &tokenHash);

    bool isOnline(const QString &userId) const { return m_byUser.contains(userId); }
    QList<QString> onlineUsers() const { return m_byUser.keys(); }
    // The sign-ins that hold open sockets.
    QStringList openTokens() const;
    // Closes every socket opened with this sign-in.
    void closeToken(const QString &tokenHash);

    // Sends to every socket of userId, except `except`.
    void send(const QString &userId, const QJsonObject &event, QWebSocket *except = nullptr);
    // Sends one frame to every socket of each of `users`.
    void sendToUsers(const QStringList &users, const QJsonObject &event, const QString &exceptUser = {});
    // Sends to every online user of `users`; the frame may differ per user.
    void sendEach(const QList<QString> &users, const std::function<QJsonObject(const QString &)> &eventFor);
    void sendAll(const QJsonObject &event);

signals:
    void typing(const QString &userId, const QString &channel, const QString &threadTs);
    void presenceChanged(const QString &userId, bool online);

private:
    struct Peer {
        QString user;
        QString token;
        QElapsedTimer heard;               // since the peer last sent anything, a pong included
        QElapsedTimer pinged;              // since the last ping went out
        int unanswered = 0;                // pings sent since the peer was last heard
        QHash<QString, qint64> lastTyping; // conversation → when relayed (ms of `heard`'s clock)
    };
    void onText(QWebSocket *socket, const QString &text);
    void removeSocket(QWebSocket *socket);
    void deliver(QWebSocket *socket, const QString &text);
    void checkPeers();

    HubLimits m_limits;
    QHash<QString, QList<QWebSocket *>> m_byUser;
    QHash<QWebSocket *, Peer> m_peers;
    QElapsedTimer m_clock;
    QTimer *m_pinger = nullptr;
};
