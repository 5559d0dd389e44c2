// murel-server under load, over loopback: 200 signed-in people each with a live socket, 50 of them
// sending 20,000 messages in all into ten channels, one request at a time each over its own keep-alive
// connection. Prints messages per second and the 99th percentile from send to delivery on every member's
// socket, and fails when a message is lost, doubled or delivered out of order.
//
//   build/bench/bin/bench_server_load [--server PATH] [--messages N] [--time-limit SECONDS]
//
// A small client of its own (raw HTTP/1.1 and QWebSocket), sharing nothing with the app or the server.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

constexpr int people = 200;
// The senders are the first entries of the people, so this must not exceed the number of people.
constexpr int senders = 50;
constexpr int channels = 10;

QTextStream out(stdout);

// A default Answer, with status 0 and an empty body, is what a caller sees when no response came
// in time. json() gives an empty object for a body that is not a JSON object, so callers test for
// the field they need.
struct Answer {
    int status = 0;
    QByteArray body;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One keep-alive HTTP/1.1 connection, one request at a time.
class Link : public QObject {
public:
    Link(const QString &host, quint16 port) : m_host(host), m_port(port)
    {
        connect(&m_socket, &QTcpSocket::readyRead, this, &Link::onRead);
    }

    bool open()
    {
        m_socket.connectToHost(m_host, m_port);
        // Asks TCP not to hold small writes back for merging, a delay that would otherwise show up
        // in the measured latencies.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return m_socket.waitForConnected(5000);
    }

    void send(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token,
              std::function<void(const Answer &)> done, const QByteArray &type = "application/json")
    {
        // There is room for one callback only. A second send before the answer would replace it,
        // so callers start the next request from done or after call() returns.
        m_done = std::move(done);
        QByteArray req = method + ' ' + path.toUtf8() + " HTTP/1.1\r\nHost: " + m_host.toLatin1() + ':'
                         + QByteArray::number(m_port) + "\r\nContent-Type: " + type
                         + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
        // The sign-in requests run before a token exists and go out without this header.
        if (!token.isEmpty())
            req += "Authorization: Bearer " + token.toLatin1() + "\r\n";
        m_socket.write(req + "\r\n" + body);
    }

    // For the set-up: waits for the answer.
    Answer call(const QByteArray &method, const QString &path, const QByteArray &body, const QString &token = {},
                const QByteArray &type = "application/json")
    {
        Answer result;
        bool finished = false;
        send(
            method, path, body, token, [&](const Answer &a) { result = a, finished = true; }, type);
        QElapsedTimer t;
        t.start();
        // onRead is driven by the socket's signal, so events must be processed here for the answer
        // to arrive. After ten seconds the loop gives up and the default Answer is returned.
        while (!finished && t.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return result;
    }

private:
    // TCP delivers bytes in arbitrary pieces, so input collects in m_buffer and is parsed only
    // once a whole response is there. An incomplete header or body returns early and is retried on
    // the next readyRead.
    void onRead()
    {
        m_buffer += m_socket.readAll();
        while (true) {
            const int end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            // The leading line break ties the match to the start of a header line, so a longer
            // header name ending in the same words does not match. Without the header the body
            // counts as empty.
            static const QRegularExpression lengthRx(QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const QRegularExpressionMatch m = lengthRx.match(QString::fromLatin1(m_buffer.left(end)));
            const int length = m.hasMatch() ? m.captured(1).toInt() : 0;
            if (m_buffer.size() < end + 4 + length)
                return;
            Answer a;
            // In a status line such as "HTTP/1.1 200 OK" the code occupies the three characters
            // from offset 9.
            a.status = m_buffer.mid(9, 3).toInt();
            a.body = m_buffer.mid(end + 4, length);
            m_buffer.remove(0, end + 4 + length);
            // The response is cut from the buffer and the callback moved out before it runs,
            // because done may call send() at once and store the next callback in m_done.
            if (auto done = std::move(m_done))
                done(a);
        }
    }

    QString m_host;
    quint16 m_port;
    QTcpSocket m_socket;
    QByteArray m_buffer;
    std::function<void(const Answer &)> m_done;
};

// A person is identified by position in the vector in main: the member lists hold these positions,
// and the socket handlers keep pointers to the elements. The vector must therefore not be resized
// once the handlers are connected.
struct Person {
    QString email, id, token;
    int channelIndex = 0;
    std::unique_ptr<QWebSocket> socket;
    QSet<QString> seen;             // message keys received, to find doubles
    QHash<QString, QString> lastTs; // channel → last ts received, to check the order
    qint64 received = 0;
};

// Picks the value at the nearest rank, without interpolating: five values at p = 0.5 give index
// int(0.5 × 4 + 0.5) = 2, the third smallest. It reorders the caller's vector, since nth_element
// only partly sorts it in place.
double percentile(std::vector<double> &v, double p)
{
    if (v.empty())
        return 0;
    const size_t k = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    std::nth_element(v.begin(), v.begin() + qsizetype(k), v.end());
    return v[k];
}

int fail(const QString &why)
{
    out << "FAILED: " << why << Qt::endl;
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption serverOpt(QStringLiteral("server"), QStringLiteral("murel-server binary."),
                                       QStringLiteral("path"),
                                       QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin/murel-server"));
    const QCommandLineOption messagesOpt(QStringLiteral("messages"), QStringLiteral("Messages in all."),
                                         QStringLiteral("n"), QStringLiteral("20000"));
    const QCommandLineOption limitOpt(QStringLiteral("time-limit"), QStringLiteral("Seconds before the run gives up."),
                                      QStringLiteral("seconds"), QStringLiteral("600"));
    parser.addOptions({serverOpt, messagesOpt, limitOpt});
    parser.process(app);
    // Integer division rounds the total down to a multiple of the senders: 1030 messages become 20
    // each, 1000 in all. A value below 50, or one that is not a number, still gives one message
    // per sender.
    const int perSender = qMax(1, parser.value(messagesOpt).toInt() / senders);
    const int total = perSender * senders;

    // Declared before the process, so it is destroyed after it and the database directory outlives
    // the server.
    QTemporaryDir dir;
    QProcess server;
    // The environment variable takes precedence over --server when both are given.
    server.setProgram(qEnvironmentVariable("MUREL_SERVER_BIN", parser.value(serverOpt)));
    // Port 0 lets the system choose a free port, which is why the address is read back from the
    // server's output below.
    server.setArguments({QStringLiteral("--db"), dir.filePath(QStringLiteral("load.db")), QStringLiteral("--seed"),
                         QStringLiteral("large:%1,1,0").arg(people), QStringLiteral("--ai"), QStringLiteral("off"),
                         QStringLiteral("--demo-sign-in"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    // Only the error output is passed through; standard output stays readable here for the line
    // with the address.
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start();
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(60000))
        return fail(QStringLiteral("the server did not start"));
    const QRegularExpressionMatch listening = QRegularExpression(QStringLiteral("listening on http://([^:]+):(\\d+)"))
                                                  .match(QString::fromUtf8(server.readLine()));
    if (!listening.hasMatch())
        return fail(QStringLiteral("the server did not say where it listens"));
    const QString host = listening.captured(1);
    const quint16 port = quint16(listening.captured(2).toUInt());

    // Sign everyone in the way a person does: a code from the page, then the exchange.
    Link setup(host, port);
    if (!setup.open())
        return fail(QStringLiteral("no connection"));
    std::vector<Person> everyone(people);
    for (int i = 0; i < people; ++i) {
        Person &p = everyone[size_t(i)];
        p.email = QStringLiteral("user%1@acme.test").arg(i);
        p.channelIndex = i % channels;
        // The form body needs the address percent-encoded, so "@" travels as %40.
        const Answer page = setup.call("POST", QStringLiteral("/desktop-auth"), "email=" + QUrl::toPercentEncoding(p.email),
                                       {}, "application/x-www-form-urlencoded");
        // A page without a code yields an empty string here. The token test below is what stops
        // the run when the sign-in fails.
        const QString code = QRegularExpression(QStringLiteral("id=\"code\">([A-Z2-9]{8})<"))
                                 .match(QString::fromUtf8(page.body))
                                 .captured(1);
        const QJsonObject tokens = setup
                                       .call("POST", QStringLiteral("/auth/sso-exchange"),
                                             QJsonDocument(QJsonObject{{"code", code}}).toJson(QJsonDocument::Compact))
                                       .json();
        p.token = tokens.value(QStringLiteral("access_token")).toString();
        p.id = tokens.value(QStringLiteral("user_id")).toString();
        if (p.token.isEmpty())
            return fail(QStringLiteral("sign-in of %1").arg(p.email));
    }
    // Ten channels; person i is in channel i mod 10 (and person 0, who creates them, in all).
    QStringList channelIds;
    // Channel id → positions in everyone. It serves both to detect deliveries to non-members and
    // to work out how many deliveries to expect.
    QHash<QString, QList<int>> members;
    for (int k = 0; k < channels; ++k) {
        const QJsonObject created = setup
                                        .call("POST", QStringLiteral("/talvo/conversations"),
                                              QJsonDocument(QJsonObject{{"name", QStringLiteral("load-%1").arg(k)}}).toJson(),
                                              everyone[0].token)
                                        .json();
        const QString id = created.value(QStringLiteral("conversation")).toObject().value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            return fail(QStringLiteral("creating a channel"));
        channelIds.append(id);
        members[id].append(0);
    }
    // Starts at 1 because person 0 was entered in every channel above. Channel 0 thus ends with 20
    // members and the others with 21.
    for (int i = 1; i < people; ++i) {
        const QString id = channelIds[everyone[size_t(i)].channelIndex];
        if (setup.call("POST", QStringLiteral("/talvo/conversations/%1/join").arg(id), "{}", everyone[size_t(i)].token).status
            != 200)
            return fail(QStringLiteral("joining"));
        members[id].append(i);
    }

    // The sockets, and what each receives.
    QHash<QString, qint64> sentAt; // message key → ns on the shared clock
    std::vector<double> latencies;
    // Room for 21 deliveries per message, the largest membership, so the vector does not
    // reallocate in the middle of the measurement.
    latencies.reserve(size_t(total) * (people / channels + 1));
    QElapsedTimer clock;
    clock.start();
    qint64 lastDelivery = 0;
    int hellos = 0;
    int doubles = 0, disorders = 0, foreign = 0;
    for (Person &p : everyone) {
        p.socket = std::make_unique<QWebSocket>();
        // The handler outlives this loop iteration, so it captures the pointer by value rather
        // than the loop's reference.
        Person *pp = &p;
        QObject::connect(p.socket.get(), &QWebSocket::textMessageReceived, [&, pp](const QString &text) {
            // Read before the frame is parsed, so decoding this frame is not counted in its
            // latency.
            const qint64 now = clock.nsecsElapsed();
            const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
            const QString type = frame.value(QStringLiteral("type")).toString();
            // A greeting marks the socket as ready. Sending starts only when all have greeted,
            // otherwise early messages could miss a listener.
            if (type == QLatin1String("hello")) {
                ++hellos;
                return;
            }
            if (type != QLatin1String("message"))
                return;
            const QJsonObject m = frame.value(QStringLiteral("message")).toObject();
            const QString key = m.value(QStringLiteral("client_msg_id")).toString();
            const QString channel = m.value(QStringLiteral("channel")).toString();
            const QString ts = m.value(QStringLiteral("ts")).toString();
            const auto sent = sentAt.constFind(key);
            // The pointer difference gives the person's position. A key this run never sent counts
            // as foreign too, not just a message from a channel the person has not joined.
            if (sent == sentAt.cend() || !members.value(channel).contains(int(pp - everyone.data()))) {
                ++foreign;
                return;
            }
            // Returning here keeps doubles out of latencies, whose size therefore counts distinct
            // deliveries.
            if (pp->seen.contains(key)) {
                ++doubles;
                return;
            }
            pp->seen.insert(key);
            QString &last = pp->lastTs[channel];
            // The timestamps are compared as strings, which matches time order as long as their
            // digits line up. An equal timestamp also counts as out of order. As last then moves
            // to the late value, the sequence 1, 3, 2, 4 counts one disorder, not two.
            if (!last.isEmpty() && ts <= last)
                ++disorders;
            last = ts;
            ++pp->received;
            latencies.push_back(double(now - sent.value()) / 1e6);
            lastDelivery = now;
        });
        QUrl url;
        url.setScheme(QStringLiteral("ws"));
        url.setHost(host);
        url.setPort(port);
        url.setPath(QStringLiteral("/talvo/ws"));
        // Encoded so that characters with a meaning in a query string reach the server as part of
        // the token.
        url.setQuery(QStringLiteral("token=") + QString::fromLatin1(QUrl::toPercentEncoding(p.token)));
        p.socket->open(url);
    }
    // This timer is also the one checked against --time-limit, so the limit includes the time the
    // sockets take to open.
    QElapsedTimer wait;
    wait.start();
    while (hellos < people && wait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (hellos < people)
        return fail(QStringLiteral("only %1 sockets opened").arg(hellos));

    // The run: every sender sends its next message as soon as the previous one is answered.
    std::vector<std::unique_ptr<Link>> links;
    int answered = 0, refused = 0;
    const qint64 start = clock.nsecsElapsed();
    // A std::function rather than a plain auto lambda, because the body has to refer to itself.
    // Each answer triggers the sender's next message, so at most one request per sender, 50 in
    // all, is under way.
    std::function<void(int, int)> sendNext = [&](int s, int n) {
        if (n >= perSender)
            return;
        const Person &p = everyone[size_t(s)];
        const QString key = QStringLiteral("s%1-m%2").arg(s).arg(n);
        const QJsonObject body{{"text", QStringLiteral("Load message %1 from sender %2").arg(n).arg(s)},
                               {"client_msg_id", key}};
        // Recorded before the request is written; a delivery whose key is not in the table would
        // be counted as foreign.
        sentAt.insert(key, clock.nsecsElapsed());
        links[size_t(s)]->send("POST", QStringLiteral("/talvo/conversations/%1/messages").arg(channelIds[p.channelIndex]),
                               QJsonDocument(body).toJson(QJsonDocument::Compact), p.token, [&, s, n](const Answer &a) {
                                   ++answered;
                                   // A refused message does not stop its sender, but its
                                   // deliveries stay in the expected count, so if they never come
                                   // the wait below lasts until the time limit.
                                   if (a.status != 200)
                                       ++refused;
                                   sendNext(s, n + 1);
                               });
    };
    // All connections are opened before the first message goes out, so no sender starts ahead
    // while others are still connecting.
    for (int s = 0; s < senders; ++s) {
        links.push_back(std::make_unique<Link>(host, port));
        if (!links.back()->open())
            return fail(QStringLiteral("sender connection"));
    }
    for (int s = 0; s < senders; ++s)
        sendNext(s, 0);

    // Senders count as recipients of their own messages. With 400 messages each, the 5 senders in
    // channel 0 reach 20 members and the other 45 reach 21: 400 × (100 + 945) = 418,000.
    qint64 expected = 0;
    for (int i = 0; i < senders; ++i)
        expected += qint64(perSender) * members.value(channelIds[everyone[size_t(i)].channelIndex]).size();
    const qint64 limitMs = qint64(parser.value(limitOpt).toInt()) * 1000;
    // Both conditions are needed, since the last answers and the last deliveries can arrive in
    // either order. A lost message keeps the loop going until the time limit.
    while ((answered < total || qint64(latencies.size()) < expected) && wait.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // A moment more, for any double that would follow.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);

    // Ends at the last counted delivery, so the settling time above does not lower the throughput.
    const double seconds = double(lastDelivery - start) / 1e9;
    const qint64 delivered = qint64(latencies.size());
    // A copy, because percentile() reorders what it is given. The second call can work on the
    // reordered data, as nth_element accepts any starting order.
    std::vector<double> sorted = latencies;
    const double p50 = percentile(sorted, 0.50), p99 = percentile(sorted, 0.99);
    const double worst = sorted.empty() ? 0 : *std::max_element(sorted.begin(), sorted.end());
    out << "murel-server load: " << people << " sockets, " << senders << " senders, " << total << " messages into "
        << channels << " channels, " << expected << " deliveries expected" << Qt::endl;
    out << "  messages per second:        " << QString::number(double(total) / seconds, 'f', 0) << Qt::endl;
    out << "  send to delivery, p50:      " << QString::number(p50, 'f', 1) << " ms" << Qt::endl;
    out << "  send to delivery, p99:      " << QString::number(p99, 'f', 1) << " ms" << Qt::endl;
    out << "  send to delivery, worst:    " << QString::number(worst, 'f', 1) << " ms" << Qt::endl;
    out << "  delivered " << delivered << ", lost " << (expected - delivered) << ", doubled " << doubles
        << ", out of order " << disorders << ", to non-members " << foreign << ", refused sends " << refused << Qt::endl;
    server.terminate();
    // Gives the server time to exit before its temporary directory is removed.
    server.waitForFinished(5000);
    // Only correctness decides the exit code; slow figures are printed but do not fail the run.
    if (refused || doubles || disorders || foreign || delivered != expected)
        return fail(QStringLiteral("messages were lost, doubled, misdirected or out of order"));
    return 0;
}
