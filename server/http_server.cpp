#include "http_server.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QTcpServer>
#include <QUrl>
#include <QTcpSocket>
#include <QTextStream>
#include <QWebSocket>
#include <QWebSocketServer>

namespace {

constexpr qint64 maxHeadBytes = 32 * 1024;
constexpr qint64 maxDrainBytes = 64 * 1024 * 1024;

} // namespace

HttpResponse HttpResponse::json(const QJsonObject &object, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

HttpResponse HttpResponse::error(int status, const QString &code, const QString &message)
{
    QJsonObject o{{"ok", false}, {"error", code}};
    if (!message.isEmpty())
        o.insert("message", message);
    return json(o, status);
}

HttpResponse HttpResponse::html(const QString &page, int status)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = page.toUtf8();
    return r;
}

QHash<QString, QString> parseQueryString(const QByteArray &query)
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        key.replace('+', ' ');
        value.replace('+', ' ');
        const QString k = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
        if (!out.contains(k))
            out.insert(k, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// One client connection. Requests on it are answered one after the other (keep-alive and pipelining).
class HttpConnection : public QObject
{
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server)
        : QObject(socket), m_socket(socket), m_server(server)
    {
        connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    void onReadyRead()
    {
        if (m_drain > 0) {
            drain();
            return;
        }
        while (m_socket && m_socket->state() == QAbstractSocket::ConnectedState) {
            if (!m_inBody) {
                if (!readHead())
                    return;
            }
            if (m_inBody) {
                if (m_socket->bytesAvailable() < m_need)
                    return;
                m_request.body = m_socket->read(m_need);
                m_inBody = false;
                dispatch();
            }
        }
    }

private:
    // Returns true when a complete head was consumed and the body (possibly empty) is to be read next.
    bool readHead()
    {
        const QByteArray peek = m_socket->peek(qMin<qint64>(m_socket->bytesAvailable(), maxHeadBytes + 4));
        const int end = peek.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peek.size() > maxHeadBytes)
                fail(431, "headers_too_large");
            return false;
        }
        HttpRequest req;
        const QList<QByteArray> lines = peek.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
            fail(400, "bad_request");
            return false;
        }
        req.method = first[0].toUpper();
        const QByteArray target = first[1];
        const int q = target.indexOf('?');
        req.path = QString::fromLatin1(q < 0 ? target : target.left(q));
        if (q >= 0)
            req.query = parseQueryString(target.mid(q + 1));
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            req.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        m_keepAlive = first[2] == "HTTP/1.1"
            ? req.header("connection").toLower() != "close"
            : req.header("connection").toLower() == "keep-alive";

        if (!m_server->m_wsPath.isEmpty() && req.path == m_server->m_wsPath
            && req.header("upgrade").toLower() == "websocket") {
            handOverWebSocket(req);
            return false;
        }

        m_socket->read(end + 4);
        if (!req.header("transfer-encoding").isEmpty()) {
            fail(411, "length_required");
            return false;
        }
        qint64 length = 0;
        if (req.headers.contains("content-length")) {
            bool ok = false;
            length = req.header("content-length").toLongLong(&ok);
            if (!ok || length < 0) {
                fail(400, "bad_request");
                return false;
            }
        }
        const qint64 limit = m_server->m_bodyLimit ? m_server->m_bodyLimit(req.method, req.path) : 1 << 20;
        if (length > limit) {
            // Answer at once, but read and drop what the client is still sending: clients only
            // read the answer after their upload, and a connection closed early would hide it.
            m_keepAlive = false;
            HttpRequest none;
            none.method = req.method;
            if (length <= maxDrainBytes) {
                m_drain = length;
                write(HttpResponse::error(413, QStringLiteral("payload_too_large")), none, false);
                drain();
            } else {
                write(HttpResponse::error(413, QStringLiteral("payload_too_large")), none);
            }
            return false;
        }
        if (length > 0 && req.header("expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_request = std::move(req);
        m_need = length;
        m_inBody = true;
        return true;
    }

    void handOverWebSocket(const HttpRequest &head)
    {
        const QString user = m_server->m_gate ? m_server->m_gate(head) : QString();
        if (user.isEmpty()) {
            m_socket->read(m_socket->bytesAvailable());
            m_keepAlive = false;
            write(HttpResponse::error(401, "invalid_auth"), head);
            return;
        }
        QTcpSocket *socket = m_socket;
        disconnect(socket, nullptr, this, nullptr);
        disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        m_socket = nullptr;
        setParent(nullptr);
        deleteLater();
        m_server->m_ws->handleConnection(socket);
        emit socket->readyRead();
    }

    void dispatch()
    {
        HttpResponse response;
        try {
            response = m_server->m_handler ? m_server->m_handler(m_request)
                                           : HttpResponse::error(404, "not_found");
        } catch (const std::exception &e) {
            QTextStream(stderr) << "murel-server: internal error on " << m_request.method << ' '
                                << m_request.path << ": " << e.what() << '\n';
            response = HttpResponse::error(500, "internal_error");
        }
        write(response, m_request);
    }

    void fail(int status, const char *code)
    {
        m_keepAlive = false;
        HttpRequest none;
        none.method = "?";
        write(HttpResponse::error(status, QString::fromLatin1(code)), none);
    }

    void drain()
    {
        m_drain -= m_socket->read(qMin(m_drain, m_socket->bytesAvailable())).size();
        if (m_drain <= 0) {
            m_socket->disconnectFromHost();
            m_socket = nullptr;
        }
    }

    void write(const HttpResponse &r, const HttpRequest &req, bool closeNow = true)
    {
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + httpReasonPhrase(r.status) + "\r\n";
        out += "Content-Type: " + r.contentType + "\r\n";
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += m_keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
        out += "\r\n";
        if (req.method != "HEAD")
            out += r.body;
        m_socket->write(out);
        // Only the path is logged: queries may carry a token.
        if (qEnvironmentVariableIsSet("MUREL_SERVER_LOG"))
            QTextStream(stderr) << req.method << ' ' << req.path << ' ' << r.status << '\n';
        if (!m_keepAlive && closeNow) {
            m_socket->disconnectFromHost();
            m_socket = nullptr;
        }
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    HttpRequest m_request;
    bool m_inBody = false;
    bool m_keepAlive = true;
    qint64 m_need = 0;
    qint64 m_drain = 0;
};

HttpServer::HttpServer(QObject *parent)
    : QObject(parent),
      m_tcp(new QTcpServer(this)),
      m_ws(new QWebSocketServer(QStringLiteral("murel-server"), QWebSocketServer::NonSecureMode, this))
{
    connect(m_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(m_ws, &QWebSocketServer::newConnection, this, &HttpServer::onWebSocket);
}

HttpServer::~HttpServer() = default;

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    return m_tcp->listen(address, port);
}

QHostAddress HttpServer::serverAddress() const { return m_tcp->serverAddress(); }
quint16 HttpServer::serverPort() const { return m_tcp->serverPort(); }

void HttpServer::setWebSocket(const QString &path, SocketGate gate)
{
    m_wsPath = path;
    m_gate = std::move(gate);
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_tcp->nextPendingConnection())
        new HttpConnection(socket, this);
}

void HttpServer::onWebSocket()
{
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        // The head was checked before the handshake; check again in case the token went away since.
        HttpRequest head;
        head.path = m_wsPath;
        head.query = parseQueryString(socket->requestUrl().query(QUrl::FullyEncoded).toLatin1());
        const QString user = m_gate ? m_gate(head) : QString();
        if (user.isEmpty()) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(64 * 1024);
        socket->setMaxAllowedIncomingFrameSize(64 * 1024);
        emit webSocketConnected(socket, user);
    }
}
