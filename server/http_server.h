// A small HTTP/1.1 front end on QTcpServer. It reads the request head before anything else, so that
// a foreign Host or Origin, a missing or bad token, or a body larger than its route allows is refused
// before the body is read, and a WebSocket upgrade is refused before the handshake.
//
// Every connection lives under time limits (a head must arrive within the head timeout, a body at a
// steady pace, an idle keep-alive connection is closed after the idle timeout, which stays well above
// the two minutes clients keep an idle connection for reuse) and size limits (a small read buffer, so
// pipelined requests wait in the peer's send queue; answers stop being produced while the peer is not
// reading them). One address may hold only so many connections at once (every loopback address counting
// as one), and the server only so many in all, below its open-file limit. Bodies and unsent answers share
// one memory budget: past it a request is refused with 503 and Retry-After. Large bodies (uploads) are
// written to a temporary file as they arrive instead of being held in memory.
//
// With a certificate and key the server speaks TLS only (QSslServer); the live socket then runs over the
// same encrypted connection.
#pragma once

#include "http_parse.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class DbError;
class QTcpServer;
class QUrl;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

// One line on the server's error output.
void serverLog(const QString &line);

// The answer to a failed store operation: 503 with Retry-After while the store is locked, else 500.
HttpResponse storeFailure(const DbError &e);

struct HttpLimits {
    int headTimeoutMs = 10'000;
    int idleTimeoutMs = 600'000;
    int maxConnectionsPerAddress = 1000;
    int maxConnections = 4000;
    // What request bodies held in memory and answers not yet taken by their peers may add up to.
    qint64 bufferBudgetBytes = 256 << 20;
    // Bodies larger than this go to a temporary file while they arrive.
    qint64 spoolBytes = 64 * 1024;
};

struct TlsFiles {
    QString certificate, key; // PEM files; both empty for plain HTTP
    bool enabled() const { return !certificate.isEmpty(); }
};

class HttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using BodyLimit = std::function<qint64(const QByteArray &method, const QString &path)>;
    // Looks at a request head before its body is read: an answer refuses the request (the body is
    // then never looked at); none lets it through.
    using HeadCheck = std::function<std::optional<HttpResponse>(const HttpRequest &head)>;
    // Returns the user id for a WebSocket request head, or an empty text to refuse it.
    using SocketGate = std::function<QString(const HttpRequest &head)>;

    explicit HttpServer(HttpLimits limits = {}, QObject *parent = nullptr);
    ~HttpServer() override;

    // TLS with the certificate and key in FILES; false (with a reason in ERROR) when they cannot be read.
    // Called before listen().
    bool useTls(const TlsFiles &files, QString *error);
    bool listen(const QHostAddress &address, quint16 port);
    // Names people reach the server by through a reverse proxy, from its public address ("https://host").
    void addPublicUrl(const QUrl &url);
    // What the connections hold in memory now (bodies and unsent answers).
    qint64 bufferedBytes() const { return m_buffered; }
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setHeadCheck(HeadCheck check) { m_headCheck = std::move(check); }
    void setWebSocket(const QString &path, SocketGate gate);

signals:
    void webSocketConnected(QWebSocket *socket, const QString &userId);

private:
    friend class HttpConnection;
    void onNewConnection();
    void onWebSocket();
    void onAcceptError();
    // The key connections are counted under: every loopback address is one.
    static QString addressKey(const QHostAddress &peer);

    QTcpServer *m_tcp = nullptr;
    int m_connections = 0;
    qint64 m_buffered = 0;
    int m_acceptBackoffMs = 0;
    QWebSocketServer *m_ws = nullptr;
    HttpLimits m_limits;
    HostPolicy m_hosts;
    QHash<QString, int> m_perAddress;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    HeadCheck m_headCheck;
    QString m_wsPath;
    SocketGate m_gate;
};
