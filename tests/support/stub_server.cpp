/*
 * Accepts loopback connections, tells WebSocket upgrades from plain HTTP, and plays back scripted
 * answers. onNewConnection wires a socket to onReadyRead, which either passes it on to m_wsServer
 * or gathers its bytes in m_buffers, cuts out whole requests, records them and calls answer.
 * Routes and queued answers share the key format of key(). One of the listen calls has to succeed
 * before port() or baseUrl() give a usable address. The rest runs from signals and timers, so a
 * test has to keep the event loop turning.
 */
#include "stub_server.h"

#include <QJsonDocument>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>
#include <QWebSocketServer>

using namespace murel;

namespace {

// Routes, queues and lookups all build their keys here, so they agree: GET and /a give "GET /a".
// The method's case counts.
QString key(const QByteArray &method, const QString &target)
{
    return QString::fromLatin1(method) + u' ' + target;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    // An unlisted code still makes a full status line, such as "HTTP/1.1 503 Status".
    default:
        return "Status";
    }
}

// Parses one request's head from BUFFER; false while it is incomplete.
bool parseHead(const QByteArray &buffer, StubRequest &request, qsizetype &headLength, qsizetype &bodyLength)
{
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return false;
    // Splitting on \n leaves the \r behind, which trimmed() removes. value() gives an empty string
    // when the request line has too few parts.
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = QString::fromUtf8(requestLine.value(1));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    // For "GET / HTTP/1.1\r\nA: b\r\n\r\n" the blank line is found at 20, so the body starts at
    // 24.
    headLength = end + 4;
    bodyLength = request.headers.value("content-length", "0").toLongLong();
    return true;
}

} // namespace

// A body that is not JSON, or whose top level is not an object, reads as an empty object.
QJsonObject StubRequest::json() const
{
    return QJsonDocument::fromJson(body).object();
}

StubResponse StubResponse::json(const QJsonObject &object, int status)
{
    return raw(status, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

StubResponse StubResponse::raw(int status, const QByteArray &body, const QByteArray &contentType)
{
    StubResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

StubResponse StubResponse::dropped()
{
    StubResponse r;
    r.drop = true;
    return r;
}

StubServer::StubServer(QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_wsServer(new QWebSocketServer(QStringLiteral("stub"), QWebSocketServer::NonSecureMode, this))
{
    fallback = [](const StubRequest &) {
        return StubResponse::json({{QStringLiteral("error"), QStringLiteral("not_found")}}, 404);
    };
    connect(m_server, &QTcpServer::newConnection, this, &StubServer::onNewConnection);
    connect(m_wsServer, &QWebSocketServer::newConnection, this, [this] {
        while (QWebSocket *ws = m_wsServer->nextPendingConnection()) {
            ws->setParent(this);
            m_sockets.append(ws);
            // The ? is added even without a query, so an upgrade to /live is recorded as "/live?".
            // Entries match m_sockets by index, as both lists grow together and are never
            // shortened.
            m_socketTargets.append(ws->requestUrl().path() + u'?' + ws->requestUrl().query(QUrl::FullyEncoded));
            connect(ws, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
                m_frames.append(text);
                emit socketFrameReceived(text);
            });
            emit socketConnected();
        }
    });
}

StubServer::~StubServer() = default;

bool StubServer::listen()
{
    return m_server->listen(QHostAddress::LocalHost, 0);
}

bool StubServer::listenTls(const QSslCertificate &certificate, const QSslKey &key)
{
    auto *server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(configuration);
    // Connections are handed over once their handshake is done.
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &StubServer::onNewConnection);
    // Deleting the first server closes its port, so this call takes the place of listen().
    // m_server must point at the new server before it listens, since onNewConnection and port() go
    // through it.
    delete m_server;
    m_server = server;
    m_tls = true;
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 StubServer::port() const
{
    return m_server->serverPort();
}

QString StubServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2").arg(m_tls ? QStringLiteral("https") : QStringLiteral("http")).arg(port());
}

void StubServer::on(const QByteArray &method, const QString &target, const StubResponse &response)
{
    m_routes.insert(key(method, target), response);
}

void StubServer::onJson(const QByteArray &method, const QString &target, const QJsonObject &object, int status)
{
    on(method, target, StubResponse::json(object, status));
}

void StubServer::queue(const QByteArray &method, const QString &target, const StubResponse &response)
{
    // Several answers queued for one key are used in the order they were added, whereas on()
    // replaces the one before.
    m_queues[key(method, target)].append(response);
}

QList<StubRequest> StubServer::requestsTo(const QString &path) const
{
    QList<StubRequest> out;
    for (const StubRequest &r : m_requests) {
        if (r.path() == path)
            out.append(r);
    }
    return out;
}

QStringList StubServer::requestLines() const
{
    QStringList out;
    for (const StubRequest &r : m_requests)
        out.append(QString::fromLatin1(r.method) + u' ' + r.target);
    return out;
}

void StubServer::sendToAll(const QByteArray &text)
{
    for (const QPointer<QWebSocket> &ws : m_sockets) {
        if (ws)
            ws->sendTextMessage(QString::fromUtf8(text));
    }
}

void StubServer::sendToAll(const QJsonObject &object)
{
    sendToAll(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

int StubServer::connectedSockets() const
{
    int n = 0;
    for (const QPointer<QWebSocket> &ws : m_sockets)
        n += ws && ws->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    return n;
}

void StubServer::closeAllSockets()
{
    // Aborting skips the WebSocket close handshake, so clients see the connection break off. The
    // entries stay in the list and turn null once their sockets are deleted.
    for (const QPointer<QWebSocket> &ws : m_sockets) {
        if (ws)
            ws->abort();
    }
}

void StubServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // The table is keyed by pointer: a leftover entry could be taken for a later socket at
            // the same address, which would then skip the upgrade check.
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void StubServer::onReadyRead(QTcpSocket *socket)
{
    // A connection that opens with a WebSocket upgrade is handed over whole, its handshake still unread.
    if (!m_buffers.contains(socket)) {
        // Peeking leaves the bytes in the socket, because m_wsServer has to read the handshake
        // itself. With an incomplete head nothing is consumed, and the next readyRead looks at it
        // all again.
        const QByteArray peeked = socket->peek(socket->bytesAvailable());
        StubRequest head;
        qsizetype headLength = 0, bodyLength = 0;
        if (!parseHead(peeked, head, headLength, bodyLength))
            return;
        if (!m_tls && head.header("upgrade").toLower() == "websocket") {
            // Refused upgrades are answered here directly: they are not recorded in m_requests and
            // emit no requestReceived.
            if (rejectSocketsWith) {
                socket->readAll();
                socket->write("HTTP/1.1 " + QByteArray::number(rejectSocketsWith) + ' '
                              + reasonPhrase(rejectSocketsWith) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            // Both handlers must go before the handover. Otherwise onReadyRead would take the
            // WebSocket's bytes and the disconnected handler would delete a socket that is no
            // longer ours.
            disconnect(socket, nullptr, this, nullptr);
            m_wsServer->handleConnection(socket);
            return;
        }
    }

    // Creating the entry also marks the connection as plain HTTP, so later requests on it are not
    // checked for an upgrade.
    QByteArray &buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        StubRequest request;
        qsizetype headLength = 0, bodyLength = 0;
        // A request cut off in its head or body stays in the buffer until more bytes arrive.
        // Several requests in one read are taken one after another.
        if (!parseHead(buffer, request, headLength, bodyLength) || buffer.size() < headLength + bodyLength)
            return;
        request.body = buffer.mid(headLength, bodyLength);
        buffer.remove(0, headLength + bodyLength);
        m_requests.append(request);
        emit requestReceived(request);
        answer(socket, request);
    }
}

// For /a?x=1 the order is: queue then route of "/a?x=1", queue then route of "/a", then fallback.
// So a route with the exact query wins over an answer queued for the bare path.
StubResponse StubServer::responseFor(const StubRequest &request)
{
    for (const QString &target : {request.target, request.path()}) {
        const QString k = key(request.method, target);
        auto queued = m_queues.find(k);
        if (queued != m_queues.end() && !queued->isEmpty())
            return queued->takeFirst();
        auto route = m_routes.constFind(k);
        if (route != m_routes.constEnd())
            return *route;
    }
    return fallback(request);
}

void StubServer::answer(QTcpSocket *socket, const StubRequest &request)
{
    // The answer is chosen when the request arrives, not when its delay ends, so changing a route
    // meanwhile does not affect it.
    const StubResponse response = responseFor(request);
    // The timers below may fire after the client has gone and the socket is deleted; the guard is
    // null by then.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        if (!response.body.isEmpty())
            out += "Content-Type: " + response.contentType + "\r\n";
        for (const auto &h : response.headers)
            out += h.first + ": " + h.second + "\r\n";
        if (response.declareLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        else
            out += "Connection: close\r\n";
        out += "\r\n";
        auto finish = [guard, response] {
            // Closing is what marks the end of a body without a length. disconnectFromHost() first
            // lets the written bytes go out.
            if (guard && !response.declareLength)
                guard->disconnectFromHost();
        };
        if (response.bodyDelayMs <= 0) {
            guard->write(out + response.body);
            finish();
            return;
        }
        // A 5-byte body goes out as 2 bytes and then 3. Content-Length, when declared, already
        // gives the full 5, so the client keeps waiting for the rest.
        const qsizetype half = response.body.size() / 2;
        guard->write(out + response.body.left(half));
        QTimer::singleShot(response.bodyDelayMs, this, [guard, response, half, finish] {
            if (!guard)
                return;
            guard->write(response.body.mid(half));
            finish();
        });
    };
    if (response.delayMs > 0)
        QTimer::singleShot(response.delayMs, this, send);
    else
        send();
}
