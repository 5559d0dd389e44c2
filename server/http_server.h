// A small HTTP/1.1 front end on QTcpServer. It reads the request head before anything else so that a
// WebSocket upgrade can be refused (bad token) before the handshake, and a body larger than its route
// allows is refused with 413 before it is read.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QWebSocket;
class QWebSocketServer;

struct HttpRequest
{
    QByteArray method;
    QString path;          // percent-encoded as received, without the query
    QHash<QString, QString> query; // decoded; '+' stands for a space
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
};

struct HttpResponse
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(const QJsonObject &object, int status = 200);
    static HttpResponse error(int status, const QString &code, const QString &message = {});
    static HttpResponse html(const QString &page, int status = 200);
};

class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<HttpResponse(const HttpRequest &)>;
    using BodyLimit = std::function<qint64(const QByteArray &method, const QString &path)>;
    // Returns the user id for a WebSocket request head, or an empty text to refuse it.
    using SocketGate = std::function<QString(const HttpRequest &head)>;

    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    bool listen(const QHostAddress &address, quint16 port);
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    void setBodyLimit(BodyLimit limit) { m_bodyLimit = std::move(limit); }
    void setWebSocket(const QString &path, SocketGate gate);

signals:
    void webSocketConnected(QWebSocket *socket, const QString &userId);

private:
    friend class HttpConnection;
    void onNewConnection();
    void onWebSocket();

    QTcpServer *m_tcp = nullptr;
    QWebSocketServer *m_ws = nullptr;
    Handler m_handler;
    BodyLimit m_bodyLimit;
    QString m_wsPath;
    SocketGate m_gate;
};

QByteArray httpReasonPhrase(int status);
QHash<QString, QString> parseQueryString(const QByteArray &query);
