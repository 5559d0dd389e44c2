// Test harness: starts murel-server as a process and drives it over HTTP and WebSocket, the way the
// client and a person at the browser would.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpSocket>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

// Runs a server as a child process, learns its address from the first line it prints, and gives
// tests blocking calls against it. ServerProcess fills base, which a test hands to Client; signing
// in there stores the token that later requests carry and that wsUrl puts into the address for
// LiveSocket. Waiting for an HTTP reply or a frame turns an event loop, so tests read as
// straight-line code while sockets and timers still run. Failures come back as values (false,
// status 0, an empty object, nullopt), so callers must check them.
struct Reply {
    int status = 0;
    QByteArray body;
    QJsonObject json;
    QByteArray contentType;
    // Lookup ignores case because finish() stores the names in lower case; a Reply filled by hand
    // must do the same.
    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
    QHash<QByteArray, QByteArray> headers;
    // Also empty when the body was not a JSON object, so an empty result alone does not mean
    // success.
    QString error() const { return json.value(QStringLiteral("error")).toString(); }
};

class ServerProcess {
public:
    ~ServerProcess() { stop(); }

    // Starts the server and waits for its "listening on" line.
    bool start(const QStringList &args = {QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                                          QStringLiteral("demo")})
    {
        const QString bin = qEnvironmentVariable("MUREL_SERVER_BIN");
        if (bin.isEmpty())
            return false;
        m_process.setProgram(bin);
        // Port 0 lets the system pick a free port, so servers running side by side do not collide;
        // the real port is known only from the printed line.
        QStringList all = args.contains(QStringLiteral("--listen"))
                              ? args
                              : args + QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")};
        // The tests sign in by picking a person, as on a demo server; a test of the real sign-in turns it off.
        if (demoSignIn)
            all.append(QStringLiteral("--demo-sign-in"));
        m_process.setArguments(all);
        // Keeps standard error out of the output parsed below, where a log line could otherwise be
        // taken for the first line.
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
#ifdef Q_OS_LINUX
        // A test that crashes must not leave its server running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QElapsedTimer timer;
        timer.start();
        QByteArray out;
        // The line may arrive in pieces, so output is gathered across short waits; each wait is
        // 200 ms at most, so the overall limit and an early exit are noticed soon.
        while (timer.elapsed() < 15000) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
            const int nl = out.indexOf('\n');
            if (nl >= 0) {
                const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^listening on (https?://\\S+)"))
                                                      .match(QString::fromUtf8(out.left(nl)));
                if (!m.hasMatch())
                    return false;
                base = m.captured(1);
                return true;
            }
            // Tested after the read, so the last output of a child that has exited is still looked
            // at.
            if (m_process.state() != QProcess::Running)
                return false;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Asks first and kills only after 5 seconds, so a stubborn server can hold the test for
        // about 7 seconds.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(2000);
        }
    }

    QProcess &process()
    {
        return m_process;
    }

    QString base;
    // Read only in start(), so set it before that call.
    bool demoSignIn = true;

private:
    QProcess m_process;
};

// Sends raw bytes on a fresh connection and returns what comes back until the server closes the
// connection or `ms` pass.
inline QByteArray rawExchange(const QString &base, const QByteArray &bytes, int ms = 3000)
{
    // A plain socket sends the bytes exactly as given, including requests that a network library
    // would correct or refuse.
    QTcpSocket s;
    const QUrl url(base);
    // The base must name its port, since port() gives -1 without one.
    s.connectToHost(url.host(), quint16(url.port()));
    if (!s.waitForConnected(3000))
        return {};
    s.write(bytes);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // A server that keeps the connection open costs the full time limit, so a request that asks it
    // to close returns sooner.
    while (timer.elapsed() < ms && s.state() == QAbstractSocket::ConnectedState) {
        if (s.waitForReadyRead(50))
            answer += s.readAll();
    }
    // Collects bytes that arrived together with the close, after the last successful wait.
    answer += s.readAll();
    return answer;
}

// The status code of a raw answer, 0 when there is none.
inline int rawStatus(const QByteArray &answer)
{
    // The prefix is 9 characters long, so "HTTP/1.1 404 Not Found" yields "404"; an answer with
    // another HTTP version counts as 0.
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// One person's HTTP session: the token belongs to the instance, so two people in a test need two
// clients.
class Client {
public:
    explicit Client(const QString &base = {}) : base(base) {}

    Reply request(const QByteArray &method, const QString &path, const QByteArray &body = {}, bool withToken = true,
                  const QByteArray &contentType = "application/json")
    {
        QNetworkRequest req(QUrl(base + path));
        // Redirects are returned, not followed, so a test can check the 3xx status and its
        // Location header.
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        if (withToken && !token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        QNetworkReply *reply = m_nam.sendCustomRequest(req, method, body);
        return finish(reply);
    }

    Reply get(const QString &path) { return request("GET", path); }
    // Without a body argument this sends an empty JSON object, not an empty body.
    Reply post(const QString &path, const QJsonObject &body = {})
    {
        return request("POST", path, QJsonDocument(body).toJson());
    }
    Reply put(const QString &path, const QJsonObject &body = {})
    {
        return request("PUT", path, QJsonDocument(body).toJson());
    }
    Reply patch(const QString &path, const QJsonObject &body)
    {
        return request("PATCH", path, QJsonDocument(body).toJson());
    }
    Reply del(const QString &path) { return request("DELETE", path); }

    Reply upload(const QString &conversation, const QString &filename, const QByteArray &bytes)
    {
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(filename));
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        part.setBody(bytes);
        multi->append(part);
        QNetworkRequest req(QUrl(base + QStringLiteral("/talvo/conversations/%1/files").arg(conversation)));
        if (!token.isEmpty())
            req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // The request sets no content type of its own: Qt derives it from the multipart, including
        // the boundary between parts.
        QNetworkReply *reply = m_nam.post(req, multi);
        // The multipart must live as long as the transfer; as a child of the reply it is deleted
        // along with it.
        multi->setParent(reply);
        return finish(reply);
    }

    // Signs in as a person would: the address into the browser form, the code from the page, then
    // the code exchange. Returns the exchange answer.
    QJsonObject signIn(const QString &email)
    {
        const QString code = requestCode(email);
        if (code.isEmpty())
            return {};
        // Sent without a token, so one left from an earlier sign-in does not go along.
        const Reply r = request("POST", QStringLiteral("/auth/sso-exchange"),
                                QJsonDocument(QJsonObject{{"code", code}}).toJson(), false);
        // A refused exchange has no such keys and clears both fields, whereas a failed code
        // request returns earlier and leaves the old ones in place.
        token = r.json.value(QStringLiteral("access_token")).toString();
        userId = r.json.value(QStringLiteral("user_id")).toString();
        return r.json;
    }

    QString requestCode(const QString &email, int *status = nullptr)
    {
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("email"), email);
        const Reply r = request("POST", QStringLiteral("/desktop-auth"), form.toString(QUrl::FullyEncoded).toUtf8(),
                                false, "application/x-www-form-urlencoded");
        // Filled in before the page is searched, so a caller can tell a refusal from a page
        // without a code.
        if (status)
            *status = r.status;
        // Needs exactly eight characters from A-Z and 2-9 between the tag and the next "<":
        // AB23CD45 matches, AB10CD45 does not.
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("id=\"code\">([A-Z2-9]{8})<"))
                                              .match(QString::fromUtf8(r.body));
        return m.hasMatch() ? m.captured(1) : QString();
    }

    QString wsUrl() const
    {
        QString url = base;
        url.replace(0, 4, QStringLiteral("ws"));
        return url + QStringLiteral("/talvo/ws?token=") + token;
    }

    QString base;
    QString token;
    QString userId;

private:
    Reply finish(QNetworkReply *reply)
    {
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Ends the wait after 10 seconds even if the reply never finishes; with no status line
        // received, the status reads as 0.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        Reply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        for (const auto &h : reply->rawHeaderPairs())
            r.headers.insert(h.first.toLower(), h.second);
        // HTML, a JSON array or broken JSON gives an empty object here; the raw bytes stay in
        // body.
        r.json = QJsonDocument::fromJson(r.body).object();
        reply->deleteLater();
        return r;
    }

    QNetworkAccessManager m_nam;
};

// A live socket that records every frame it receives.
class LiveSocket {
public:
    LiveSocket()
    {
        // Connected before open(), so a frame sent right after the handshake is not lost. Text
        // that is not a JSON object is recorded as an empty object.
        QObject::connect(&socket, &QWebSocket::textMessageReceived,
                         [this](const QString &text) { frames.append(QJsonDocument::fromJson(text.toUtf8()).object()); });
    }

    bool open(const QString &url)
    {
        QEventLoop loop;
        QObject::connect(&socket, &QWebSocket::connected, &loop, &QEventLoop::quit);
        QObject::connect(&socket, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        socket.open(QUrl(url));
        loop.exec();
        // Being connected is not enough: the server must also say hello. That frame is taken here,
        // so later waits do not see it.
        return socket.state() == QAbstractSocket::ConnectedState && waitFor(QStringLiteral("hello")).has_value();
    }

    // Waits for the first not yet taken frame of `type` that satisfies `accept`, and takes it.
    std::optional<QJsonObject> waitFor(const QString &type, const std::function<bool(const QJsonObject &)> &accept = {},
                                       int ms = 3000)
    {
        QElapsedTimer timer;
        timer.start();
        while (true) {
            // Scans from the oldest frame and leaves those that do not match, so waits need not
            // follow the order of arrival.
            for (int i = 0; i < frames.size(); ++i) {
                if (frames[i].value(QStringLiteral("type")).toString() == type && (!accept || accept(frames[i])))
                    return frames.takeAt(i);
            }
            // Checked after the scan, so frames already received are looked at even with a limit
            // of 0.
            if (timer.elapsed() > ms)
                return std::nullopt;
            // Turns the event loop so the socket can deliver frames; a plain sleep would block
            // them.
            QTest::qWait(10);
        }
    }

    bool has(const QString &type, const std::function<bool(const QJsonObject &)> &accept = {}) const
    {
        // Looks only at frames already received and not taken, and does not wait; to show that
        // something was not sent, let time pass first.
        for (const QJsonObject &f : frames) {
            if (f.value(QStringLiteral("type")).toString() == type && (!accept || accept(f)))
                return true;
        }
        return false;
    }

    void send(const QJsonObject &frame)
    {
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
    }

    QWebSocket socket;
    QList<QJsonObject> frames;
};

// Finds a value by a dotted path with [n] indexes, e.g. "messages[0].ts".
inline QJsonValue valueAt(const QJsonValue &root, const QString &path)
{
    QJsonValue v = root;
    for (const QString &piece : path.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        QString key = piece;
        int index = -1;
        const int bracket = key.indexOf(QLatin1Char('['));
        if (bracket >= 0) {
            // For "messages[0]" the bracket is at 8 and its partner at 10, so one character is
            // read: index 0, key "messages". Only the first index of a piece counts; nested arrays
            // are written "rows[1].[2]".
            index = key.mid(bracket + 1, key.indexOf(QLatin1Char(']')) - bracket - 1).toInt();
            key = key.left(bracket);
        }
        // A piece such as "[2]" has no key and indexes the current value directly, which also
        // serves a root that is an array.
        if (!key.isEmpty())
            v = v.toObject().value(key);
        if (index >= 0)
            v = v.toArray().at(index);
    }
    // A wrong key, type or index ends as an undefined value, which jsonType() calls "missing", as
    // distinct from a JSON null.
    return v;
}

inline QString jsonType(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("bool");
    case QJsonValue::Double:
        // JSON has one number type, so whole values count as "int": 3 and 3.0 do, 2.5 is "number".
        return v.toDouble() == double(qint64(v.toDouble())) ? QStringLiteral("int") : QStringLiteral("number");
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    default:
        return QStringLiteral("missing");
    }
}

inline QJsonObject findById(const QJsonArray &list, const QString &id, const QString &key = QStringLiteral("id"))
{
    // The first match wins. An entry without the key reads as an empty string, so an empty id
    // would match it.
    for (const QJsonValue &v : list) {
        if (v.toObject().value(key).toString() == id)
            return v.toObject();
    }
    return {};
}
