#include "http_server.h"

#include "database.h"

#include <QElapsedTimer>
#include <QFile>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTemporaryFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace {

constexpr qint64 maxHeadBytes = 32 * 1024;
constexpr qint64 maxDrainBytes = 64 * 1024 * 1024;
// What one connection buffers of its peer's input; the rest waits in the peer's send queue.
constexpr qint64 readBufferBytes = 256 * 1024;
// Past this much unsent output no further pipelined request is answered until the peer reads.
constexpr qint64 outputHighWater = 1024 * 1024;
// Requests answered in one turn of the event loop before other connections get theirs.
constexpr int requestsPerTurn = 16;
// The slowest body accepted, after the head timeout: 16 KiB/s.
constexpr qint64 minBodyBytesPerSecond = 16 * 1024;

} // namespace

void serverLog(const QString &line)
{
    QTextStream(stderr) << "murel-server: " << line << Qt::endl;
}

// One client connection. Requests on it are answered one after the other (keep-alive and pipelining).
class HttpConnection : public QObject {
public:
    HttpConnection(QTcpSocket *socket, HttpServer *server)
        : QObject(socket)
        , m_socket(socket)
        , m_server(server)
        , m_peer(socket->peerAddress().toString())
        , m_localPeer(socket->peerAddress().isLoopback())
    {
        socket->setReadBufferSize(readBufferBytes);
        // Answers and live frames go out as they are written: waiting to fill a segment would hold
        // each one back by the peer's delayed acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_timer.setSingleShot(true);
        m_activity.start();
        connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
        connect(socket, &QTcpSocket::readyRead, this, [this] {
            m_activity.restart();
            process();
        });
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            m_activity.restart();
            process();
            account();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        arm();
    }

    ~HttpConnection() override { m_server->m_buffered -= m_accounted; }

private:
    // Head and Body alternate while the connection is kept alive. Drain throws away the body of a
    // refused request and ends in Closing, which is final.
    enum class State { Head, Body, Drain, Closing };
    // What onTimeout() does when the time is up: close silently between requests, answer 408 to an
    // unfinished request, or drop a socket whose peer has stalled.
    enum class Expiry { CloseIdle, AnswerTimeout, Abort };

    void process()
    {
        if (!m_socket || m_processing)
            return;
        m_processing = true;
        int answered = 0;
        while (m_socket && m_socket->state() == QAbstractSocket::ConnectedState && m_state != State::Closing) {
            if (m_state == State::Drain) {
                drain();
                break;
            }
            if (m_socket->bytesToWrite() > outputHighWater)
                break; // resumes on bytesWritten
            if (answered >= requestsPerTurn) {
                QTimer::singleShot(0, this, [this] { process(); });
                break;
            }
            if (m_state == State::Head && !readHead())
                break;
            if (m_state == State::Body) {
                if (!readBody())
                    break;
                m_state = State::Head;
                m_headClock.invalidate();
                dispatch();
                ++m_served;
                ++answered;
            }
        }
        m_processing = false;
        account();
        arm();
    }

    // Reads what has come of the body; true once it is whole (and, when spooled, mapped into the request).
    bool readBody()
    {
        if (!m_spool) {
            const qint64 missing = m_need - m_request.body.size();
            if (missing > 0)
                m_request.body += m_socket->read(missing);
            return m_request.body.size() >= m_need;
        }
        while (m_received < m_need && m_socket->bytesAvailable() > 0) {
            const QByteArray chunk = m_socket->read(qMin<qint64>(m_need - m_received, 64 * 1024));
            if (m_spool->write(chunk) != chunk.size()) {
                serverLog(QStringLiteral("cannot write a request body to disk: %1").arg(m_spool->errorString()));
                m_spool.reset();
                fail(507, "insufficient_storage");
                return false;
            }
            m_received += chunk.size();
        }
        if (m_received < m_need)
            return false;
        m_spool->flush();
        uchar *mapped = m_spool->map(0, m_need);
        if (!mapped) {
            m_spool.reset();
            fail(500, "internal_error");
            return false;
        }
        m_request.body = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(m_need));
        return true;
    }

    // Tells the server how much this connection holds in memory: a body being received (unless it goes to
    // disk) and the answers its peer has not taken yet.
    void account()
    {
        qint64 held = 0;
        if (m_socket) {
            held = m_socket->bytesToWrite();
            if (m_state == State::Body && !m_spool)
                held += m_need;
        }
        m_server->m_buffered += held - m_accounted;
        m_accounted = held;
    }

    // Returns true when a complete head was consumed and the body (possibly empty) is to be read next.
    bool readHead()
    {
        const qint64 available = m_socket->bytesAvailable();
        if (available == 0)
            return false;
        if (!m_headClock.isValid())
            m_headClock.start();
        const QByteArray peek = m_socket->peek(qMin<qint64>(available, maxHeadBytes + 4));
        const int end = peek.indexOf("\r\n\r\n");
        if (end < 0) {
            if (peek.size() > maxHeadBytes)
                fail(431, "headers_too_large");
            return false;
        }
        HttpRequest req;
        switch (parseRequestHead(peek.left(end), &req)) {
        case HeadParse::Ok:
            break;
        case HeadParse::Bad:
            fail(400, "bad_request");
            return false;
        case HeadParse::TooLarge:
            fail(431, "headers_too_large");
            return false;
        }
        req.peer = m_peer;
        req.localPeer = m_localPeer;
        m_keepAlive = req.keepAlive();

        // A page of another site must not reach this server: not by a name that resolves here (the
        // Host tells), and not by a form or script sending from its own origin (the Origin tells).
        const QByteArray host = req.header("host");
        if (req.headers.contains("host") && !m_server->m_hosts.allowsHost(host)) {
            fail(403, "invalid_host");
            return false;
        }
        const bool safeMethod = req.method == "GET" || req.method == "HEAD" || req.method == "OPTIONS";
        if ((!safeMethod || req.isUpgrade()) && !m_server->m_hosts.allowsOrigin(req.header("origin"), host)) {
            fail(403, "cross_origin");
            return false;
        }

        if (!m_server->m_wsPath.isEmpty() && req.path == m_server->m_wsPath && req.isUpgrade()) {
            handOverWebSocket(req);
            return false;
        }

        m_socket->read(end + 4);
        if (!req.header("transfer-encoding").isEmpty()) {
            fail(411, "length_required");
            return false;
        }
        const qint64 length = contentLength(req);
        if (length < 0) {
            fail(400, "bad_request");
            return false;
        }
        std::optional<HttpResponse> refusal = guarded(
            [&] { return m_server->m_headCheck ? m_server->m_headCheck(req) : std::nullopt; }, req);
        const qint64 limit = m_server->m_bodyLimit ? m_server->m_bodyLimit(req.method, req.path) : 1 << 20;
        if (!refusal && length > limit)
            refusal = HttpResponse::error(413, QStringLiteral("payload_too_large"));
        // Past the shared budget nothing more is taken in until the peers read what they were sent.
        const bool spool = length > m_server->m_limits.spoolBytes;
        if (!refusal && m_server->m_buffered + (spool ? 0 : length) > m_server->m_limits.bufferBudgetBytes) {
            HttpResponse busy = HttpResponse::error(503, QStringLiteral("server_busy"),
                                                    QStringLiteral("the server is busy; try again"));
            busy.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("2")));
            refusal = busy;
        }
        if (refusal) {
            refuse(*refusal, req, length);
            return false;
        }
        if (length > 0 && req.header("expect").toLower() == "100-continue")
            m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        m_request = std::move(req);
        m_need = length;
        m_received = 0;
        if (spool) {
            m_spool = std::make_unique<QTemporaryFile>();
            if (!m_spool->open()) {
                serverLog(QStringLiteral("cannot make a temporary file for a request body: %1").arg(m_spool->errorString()));
                m_spool.reset();
                refuse(HttpResponse::error(507, QStringLiteral("insufficient_storage")), m_request, length);
                return false;
            }
        } else {
            m_request.body.reserve(int(length));
        }
        m_state = State::Body;
        account();
        return true;
    }

    // Runs a check of the application; a failure of the store answers 503 and anything else 500,
    // instead of ending the process.
    template <typename F>
    std::optional<HttpResponse> guarded(F check, const HttpRequest &req)
    {
        try {
            return check();
        } catch (const DbError &e) {
            serverLog(QStringLiteral("store error on %1 %2: %3")
                          .arg(QString::fromLatin1(req.method), req.path, QString::fromUtf8(e.what())));
            return storeFailure(e);
        } catch (const std::exception &e) {
            serverLog(QStringLiteral("internal error on %1 %2: %3")
                          .arg(QString::fromLatin1(req.method), req.path, QString::fromUtf8(e.what())));
            return HttpResponse::error(500, QStringLiteral("internal_error"));
        }
    }

    // Answers at once. A body still on its way is read and dropped: clients only read the answer after
    // their upload, and a connection closed early would hide it.
    void refuse(const HttpResponse &response, const HttpRequest &req, qint64 length)
    {
        if (length <= 0) {
            write(response, req);
            return;
        }
        m_keepAlive = false;
        if (length > maxDrainBytes) {
            write(response, req);
            return;
        }
        // The answer goes out now but the socket stays open; drain() closes it after `length`
        // bytes have been dropped.
        write(response, req, false);
        m_drain = length;
        m_state = State::Drain;
        m_headClock.invalidate();
    }

    void handOverWebSocket(const HttpRequest &head)
    {
        QString user;
        std::optional<HttpResponse> failure = guarded(
            [&]() -> std::optional<HttpResponse> {
                user = m_server->m_gate ? m_server->m_gate(head) : QString();
                return std::nullopt;
            },
            head);
        if (failure || user.isEmpty()) {
            m_socket->read(m_socket->bytesAvailable());
            m_keepAlive = false;
            write(failure ? *failure : HttpResponse::error(401, QStringLiteral("invalid_auth")), head);
            return;
        }
        QTcpSocket *socket = m_socket;
        m_timer.stop();
        m_socket = nullptr;
        account();
        disconnect(socket, nullptr, this, nullptr);
        disconnect(socket, &QTcpSocket::disconnected, socket, nullptr);
        socket->setReadBufferSize(0);
        setParent(nullptr);
        deleteLater();
        m_server->m_ws->handleConnection(socket);
        emit socket->readyRead();
    }

    void dispatch()
    {
        std::optional<HttpResponse> response = guarded(
            [this]() -> std::optional<HttpResponse> {
                return m_server->m_handler ? m_server->m_handler(m_request)
                                           : HttpResponse::error(404, QStringLiteral("not_found"));
            },
            m_request);
        write(*response, m_request);
        m_request = HttpRequest();
        m_spool.reset(); // unmaps and deletes the spooled body
    }

    void fail(int status, const char *code)
    {
        m_keepAlive = false;
        HttpRequest none;
        // There may be no parsed request to answer, so a placeholder stands in; as it is not HEAD,
        // the error body is sent.
        none.method = "?";
        write(HttpResponse::error(status, QString::fromLatin1(code)), none);
    }

    void drain()
    {
        m_drain -= m_socket->read(qMin(m_drain, m_socket->bytesAvailable())).size();
        if (m_drain <= 0)
            close();
    }

    void close()
    {
        // disconnectFromHost() still sends pending output. Closing keeps process() from answering
        // more and lets remaining() abort if the output stalls.
        m_state = State::Closing;
        m_socket->disconnectFromHost();
    }

    void write(const HttpResponse &r, const HttpRequest &req, bool closeNow = true)
    {
        // m_keepAlive shapes the answer and decides about closing below, so callers set it first.
        m_socket->write(serializeResponse(r, m_keepAlive, req.method != "HEAD"));
        // Only the path is logged: queries may carry a token.
        if (qEnvironmentVariableIsSet("MUREL_SERVER_LOG"))
            QTextStream(stderr) << req.method << ' ' << req.path << ' ' << r.status << '\n';
        if (!m_keepAlive && closeNow)
            close();
    }

    // How long the connection may stay as it is, and what happens then.
    qint64 remaining(Expiry *expiry)
    {
        const HttpLimits &limits = m_server->m_limits;
        const qint64 quiet = m_activity.elapsed();
        if (m_socket->bytesToWrite() > 0 || m_state == State::Closing) {
            *expiry = Expiry::Abort; // the peer stopped taking its answers
            return 3 * qint64(limits.headTimeoutMs) - quiet;
        }
        switch (m_state) {
        case State::Head:
            if (m_socket->bytesAvailable() == 0 && !m_headClock.isValid()) {
                // A connection that has not yet sent a byte gets no more time than a head would: only a
                // connection kept for its next request may idle.
                *expiry = Expiry::CloseIdle;
                return (m_served > 0 ? limits.idleTimeoutMs : limits.headTimeoutMs) - quiet;
            }
            if (!m_headClock.isValid())
                m_headClock.start();
            *expiry = Expiry::AnswerTimeout;
            return limits.headTimeoutMs - m_headClock.elapsed();
        case State::Body:
            *expiry = Expiry::AnswerTimeout;
            return qMin(limits.headTimeoutMs - quiet,
                        3 * qint64(limits.headTimeoutMs) + m_need * 1000 / minBodyBytesPerSecond - m_headClock.elapsed());
        case State::Drain:
        case State::Closing:
            break;
        }
        *expiry = Expiry::Abort;
        return limits.headTimeoutMs - quiet;
    }

    void arm()
    {
        if (!m_socket)
            return;
        Expiry expiry;
        // An overdue deadline becomes 1 ms, so onTimeout() deals with it from the event loop. The
        // cap of one day keeps the value within int; if time is left then, onTimeout() arms again.
        m_timer.start(int(std::clamp<qint64>(remaining(&expiry), 1, 24 * 3600 * 1000)));
    }

    void onTimeout()
    {
        if (!m_socket)
            return;
        Expiry expiry;
        if (remaining(&expiry) > 0) {
            arm();
            return;
        }
        switch (expiry) {
        case Expiry::CloseIdle:
            close();
            break;
        case Expiry::AnswerTimeout:
            fail(408, "request_timeout");
            break;
        case Expiry::Abort:
            m_socket->abort();
            return;
        }
        // After a close or a 408 the timer watches the last bytes leave, and aborts if they do
        // not.
        arm();
    }

    QTcpSocket *m_socket;
    HttpServer *m_server;
    const QString m_peer;
    const bool m_localPeer;
    HttpRequest m_request;
    State m_state = State::Head;
    bool m_keepAlive = true;
    bool m_processing = false;
    qint64 m_need = 0;
    qint64 m_received = 0; // of a spooled body
    qint64 m_drain = 0;
    qint64 m_accounted = 0; // what this connection last told the server it holds
    int m_served = 0;       // requests answered on this connection
    std::unique_ptr<QTemporaryFile> m_spool;
    QTimer m_timer;
    QElapsedTimer m_activity;  // since the last byte in or out
    QElapsedTimer m_headClock; // since the first byte of the current request
};

HttpResponse storeFailure(const DbError &e)
{
    if (e.busy()) {
        HttpResponse r = HttpResponse::error(503, QStringLiteral("store_busy"),
                                             QStringLiteral("the workspace store is locked; try again"));
        r.headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        return r;
    }
    return HttpResponse::error(500, QStringLiteral("internal_error"));
}

HttpServer::HttpServer(HttpLimits limits, QObject *parent)
    : QObject(parent)
    , m_tcp(new QTcpServer(this))
    , m_ws(new QWebSocketServer(QStringLiteral("murel-server"), QWebSocketServer::NonSecureMode, this))
    , m_limits(limits)
{
    connect(m_tcp, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(m_tcp, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
    connect(m_ws, &QWebSocketServer::newConnection, this, &HttpServer::onWebSocket);
    m_ws->setHandshakeTimeout(std::chrono::milliseconds(limits.headTimeoutMs));
}

HttpServer::~HttpServer()
{
    // Connections end before the bookkeeping they report to.
    delete m_tcp;
    m_tcp = nullptr;
}

bool HttpServer::useTls(const TlsFiles &files, QString *error)
{
    QFile certFile(files.certificate);
    QFile keyFile(files.key);
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(!certFile.isOpen() ? files.certificate : files.key);
        return false;
    }
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
    const QByteArray keyPem = keyFile.readAll();
    QSslKey chosen(keyPem, QSsl::Rsa, QSsl::Pem);
    if (chosen.isNull())
        chosen = QSslKey(keyPem, QSsl::Ec, QSsl::Pem);
    if (chain.isEmpty() || chosen.isNull()) {
        *error = chain.isEmpty() ? QStringLiteral("no certificate in %1").arg(files.certificate)
                                 : QStringLiteral("no RSA or EC private key in %1").arg(files.key);
        return false;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(chosen);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    auto *tls = new QSslServer(this);
    tls->setSslConfiguration(config);
    // The handshake is part of the head: a peer that starts one and stalls is cut as soon.
    tls->setHandshakeTimeout(m_limits.headTimeoutMs);
    delete m_tcp;
    m_tcp = tls;
    // A TLS connection is handed over once its handshake is done, which this signal tells (newConnection
    // comes before it, with nothing to take yet).
    connect(m_tcp, &QTcpServer::pendingConnectionAvailable, this, &HttpServer::onNewConnection);
    connect(m_tcp, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
    return true;
}

void HttpServer::addPublicUrl(const QUrl &url)
{
    const int standard = url.scheme() == QLatin1String("https") ? 443 : 80;
    m_hosts.publicNames.append({url.host().toLower(), url.port(standard)});
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_tcp->listen(address, port))
        return false;
    // Read back from the socket, since a requested port of 0 lets the system choose.
    m_hosts.port = m_tcp->serverPort();
    m_hosts.names = QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    QList<QHostAddress> own{address};
    // Clients do not name the wildcard address, so the addresses of all interfaces are accepted
    // instead. The list is made once; an address the machine gets later is not in it.
    if (address == QHostAddress::Any || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6)
        own = QNetworkInterface::allAddresses();
    for (QHostAddress a : own) {
        // The scope is local to this machine and not part of the name to compare: fe80::1%eth0
        // becomes fe80::1.
        a.setScopeId({});
        const QString name = a.toString().toLower();
        if (!m_hosts.names.contains(name))
            m_hosts.names.append(name);
    }
    return true;
}

QHostAddress HttpServer::serverAddress() const
{
    return m_tcp->serverAddress();
}
quint16 HttpServer::serverPort() const
{
    return m_tcp->serverPort();
}

void HttpServer::setWebSocket(const QString &path, SocketGate gate)
{
    m_wsPath = path;
    m_gate = std::move(gate);
}

QString HttpServer::addressKey(const QHostAddress &peer)
{
    if (peer.isLoopback())
        return QStringLiteral("loopback");
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : peer.toString();
}

void HttpServer::onAcceptError()
{
    // Out of descriptors (or another accept failure): the listening socket stops, and starts again after a
    // pause that doubles while the trouble lasts, instead of spinning on a socket it cannot serve.
    m_acceptBackoffMs = qBound(50, m_acceptBackoffMs * 2, 2000);
    serverLog(QStringLiteral("cannot accept connections (%1); pausing %2 ms").arg(m_tcp->errorString()).arg(m_acceptBackoffMs));
    m_tcp->pauseAccepting();
    QTimer::singleShot(m_acceptBackoffMs, this, [this] {
        if (m_tcp)
            m_tcp->resumeAccepting();
    });
}

void HttpServer::onNewConnection()
{
    m_acceptBackoffMs = 0;
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        const QString key = addressKey(socket->peerAddress());
        int &count = m_perAddress[key];
        if (count >= m_limits.maxConnectionsPerAddress || m_connections >= m_limits.maxConnections) {
            if (count == 0)
                m_perAddress.remove(key);
            socket->write(serializeResponse(HttpResponse::error(503, QStringLiteral("too_many_connections")), false, true));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(m_limits.headTimeoutMs, socket, [socket] { socket->abort(); });
            continue;
        }
        ++count;
        ++m_connections;
        connect(socket, &QObject::destroyed, this, [this, key] {
            --m_connections;
            auto it = m_perAddress.find(key);
            if (it != m_perAddress.end() && --it.value() <= 0)
                m_perAddress.erase(it);
        });
        new HttpConnection(socket, this);
    }
}

void HttpServer::onWebSocket()
{
    while (QWebSocket *socket = m_ws->nextPendingConnection()) {
        // The head was checked before the handshake; check again in case the token went away since.
        HttpRequest head;
        // Only path and query are filled in for this second check, so the gate has to reach its
        // verdict from those two.
        head.path = m_wsPath;
        // parseQueryString() does the decoding, so the query must arrive encoded: a %26 decoded
        // too early would split a value at the &.
        head.query = parseQueryString(socket->requestUrl().query(QUrl::FullyEncoded).toLatin1());
        QString user;
        try {
            user = m_gate ? m_gate(head) : QString();
        } catch (const std::exception &e) {
            // The user id stays empty, so a check that throws refuses the socket below.
            serverLog(QStringLiteral("socket check failed: %1").arg(QString::fromUtf8(e.what())));
        }
        if (user.isEmpty()) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
            socket->deleteLater();
            continue;
        }
        // Set before the socket is passed on, so receivers of the signal get no message above 64
        // KiB.
        socket->setMaxAllowedIncomingMessageSize(64 * 1024);
        socket->setMaxAllowedIncomingFrameSize(64 * 1024);
        emit webSocketConnected(socket, user);
    }
}
