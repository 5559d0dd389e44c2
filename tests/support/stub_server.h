#pragma once

// A small scriptable HTTP/1.1 + WebSocket server on loopback for tests. Each test says what a path
// answers (status, body, delay, or a dropped connection) and reads back what the client sent.

#include <QByteArray>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

namespace murel {


struct StubRequest {
    QByteArray method;
    QString target;                        // path with its query, as sent
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QString path() const { return target.section(u'?', 0, 0); }
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    bool hasHeader(const QByteArray &name) const { return headers.contains(name.toLower()); }
    QJsonObject json() const;
};

struct StubResponse {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QList<QPair<QByteArray, QByteArray>> headers;
    int delayMs = 0;
    bool drop = false; // close the connection without answering
    // Without a Content-Length: the body ends when the server closes the connection.
    bool declareLength = true;
    // Sends the head and the first half of the body at once, the rest this much later.
    int bodyDelayMs = 0;

    static StubResponse json(const QJsonObject &object, int status = 200);
    static StubResponse raw(int status, const QByteArray &body, const QByteArray &contentType = "application/json");
    static StubResponse dropped();
};

class StubServer : public QObject {
    Q_OBJECT
public:
    explicit StubServer(QObject *parent = nullptr);
    ~StubServer() override;

    // Listens on 127.0.0.1 on a free port; false when that fails.
    bool listen();
    // The same over TLS with CERTIFICATE and KEY (WebSocket upgrades are not offered then).
    bool listenTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const;
    QString baseUrl() const; // "http://127.0.0.1:{port}", or "https://…" over TLS

    // What METHOD TARGET answers. TARGET is matched with its query first, then without it.
    // A route keeps answering the same until replaced; a queued answer is used once, before the route.
    void on(const QByteArray &method, const QString &target, const StubResponse &response);
    void onJson(const QByteArray &method, const QString &target, const QJsonObject &object, int status = 200);
    void queue(const QByteArray &method, const QString &target, const StubResponse &response);
    // Answers computed from the request; used when no route matches. Default: 404 {"error":"not_found"}.
    std::function<StubResponse(const StubRequest &)> fallback;

    QList<StubRequest> requests() const { return m_requests; }
    // Requests whose path (without query) is PATH, in the order they arrived.
    QList<StubRequest> requestsTo(const QString &path) const;
    QStringList requestLines() const; // "GET /talvo/users", in order
    void clearRequests() { m_requests.clear(); }

    // ---- WebSocket ----
    // Upgrades on any path are accepted unless rejectSocketsWith is non-zero (then that status answers).
    int rejectSocketsWith = 0;
    QList<QPointer<QWebSocket>> sockets() const { return m_sockets; }
    int connectedSockets() const;
    QStringList socketTargets() const { return m_socketTargets; } // path and query of each upgrade
    QStringList socketFrames() const { return m_frames; }         // text frames received from clients
    void sendToAll(const QByteArray &text);
    void sendToAll(const QJsonObject &object);
    void closeAllSockets();

signals:
    void requestReceived(const StubRequest &request);
    void socketConnected();
    void socketFrameReceived(const QString &text);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const StubRequest &request);
    StubResponse responseFor(const StubRequest &request);

    QTcpServer *m_server;
    bool m_tls = false;
    QWebSocketServer *m_wsServer;
    QHash<QString, StubResponse> m_routes;
    QHash<QString, QList<StubResponse>> m_queues;
    QList<StubRequest> m_requests;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<QPointer<QWebSocket>> m_sockets;
    QStringList m_socketTargets;
    QStringList m_frames;
};

} // namespace murel
