// Slow, idle, greedy and silent peers: each meets a limit, and the server keeps serving everyone else.
// The server runs with short limits here so that each can be seen in a moment.
#include "server_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

class TestServerLimits : public QObject {
    Q_OBJECT

private:
    ServerProcess server;
    Client ada, ben;

    QTcpSocket *connectRaw(QObject *parent, const QString &from = {}, const QString &base = {})
    {
        auto *s = new QTcpSocket(parent);
        if (!from.isEmpty() && !s->bind(QHostAddress(from), 0))
            return nullptr;
        const QUrl url(base.isEmpty() ? server.base : base);
        s->connectToHost(url.host(), quint16(url.port()));
        return s->waitForConnected(3000) ? s : nullptr;
    }

    // A WebSocket spoken by hand, so that the test decides when (and whether) it reads.
    QTcpSocket *rawWebSocket(QObject *parent, const QString &token)
    {
        QTcpSocket *s = connectRaw(parent);
        if (!s)
            return nullptr;
        s->write("GET /talvo/ws?token=" + token.toLatin1()
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: "
                   "dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        while (!answer.contains("\r\n\r\n") && timer.elapsed() < 3000) {
            if (s->waitForReadyRead(100))
                answer += s->read(1); // only the handshake; the frames after it stay unread
            while (s->bytesAvailable() && !answer.contains("\r\n\r\n"))
                answer += s->read(1);
        }
        return answer.startsWith("HTTP/1.1 101") ? s : nullptr;
    }

    // A masked text frame (with a zero mask, so the payload goes as it is).
    static QByteArray textFrame(const QByteArray &payload)
    {
        QByteArray f;
        f += char(0x81);
        f += char(0x80 | payload.size());
        f += QByteArray(4, '\0');
        return f + payload;
    }

    static auto presenceOf(const QString &user, const char *presence)
    {
        return [user, presence](const QJsonObject &f) {
            return f.value(QStringLiteral("user")).toString() == user
                   && f.value(QStringLiteral("presence")).toString() == QLatin1String(presence);
        };
    }

private slots:
    void init()
    {
        QVERIFY(server.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                              QStringLiteral("demo"), QStringLiteral("--head-timeout"), QStringLiteral("1"),
                              QStringLiteral("--idle-timeout"), QStringLiteral("2"), QStringLiteral("--ping-interval"),
                              QStringLiteral("1"), QStringLiteral("--max-connections"), QStringLiteral("24")}));
        ada.base = ben.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
    }

    void cleanup() { server.stop(); }

    void slowRequestsAreCut_data()
    {
        QTest::addColumn<QByteArray>("partial");
        QTest::newRow("head never ends") << QByteArray("GET /talvo/users HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("body never ends") << QByteArray(
            "POST /desktop-auth HTTP/1.1\r\nContent-Length: 100\r\n\r\nemail=");
        QTest::newRow("nothing but a byte") << QByteArray("G");
    }

    void slowRequestsAreCut()
    {
        QFETCH(QByteArray, partial);
        QElapsedTimer timer;
        timer.start();
        const QByteArray answer = rawExchange(server.base, partial, 8000);
        QCOMPARE(rawStatus(answer), 408);
        QVERIFY(timer.elapsed() < 8000); // closed by the server, not by the wait running out
        QCOMPARE(ada.get(QStringLiteral("/talvo/users")).status, 200);
    }

    void idleConnectionsCloseAfterTheIdleTimeoutOnly()
    {
        QObject owner;
        QTcpSocket *s = connectRaw(&owner);
        QVERIFY(s);
        const QByteArray get = "GET /desktop-auth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        // Reused within the idle timeout, the connection answers every time.
        for (int i = 0; i < 3; ++i) {
            s->write(get);
            QVERIFY(s->waitForReadyRead(2000));
            QTest::qWait(800);
            QVERIFY(s->readAll().startsWith("HTTP/1.1 200"));
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        }
        // Left alone past it, it is closed without a word.
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 5000);
        QVERIFY(s->readAll().isEmpty());
    }

    void oneAddressHoldsOnlySoManyConnections()
    {
        QObject owner;
        QList<QTcpSocket *> sockets;
        for (int i = 0; i < 30; ++i) {
            QTcpSocket *s = connectRaw(&owner);
            QVERIFY(s);
            sockets.append(s);
        }
        QTest::qWait(300);
        int refused = 0;
        for (QTcpSocket *s : sockets) {
            const QByteArray answer = s->readAll();
            if (!answer.isEmpty()) {
                QVERIFY(answer.startsWith("HTTP/1.1 503"));
                ++refused;
            }
        }
        QVERIFY(refused >= 30 - 24);
        for (QTcpSocket *s : sockets)
            s->abort();
        QTRY_COMPARE_WITH_TIMEOUT(ada.get(QStringLiteral("/talvo/users")).status, 200, 3000);
    }

    // A connection that never sends a byte gets the head timeout, not the idle timeout of a kept one.
    void silentConnectionsGetTheHeadTimeout()
    {
        ServerProcess patient;
        QVERIFY(patient.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--head-timeout"),
                               QStringLiteral("1"), QStringLiteral("--idle-timeout"), QStringLiteral("60")}));
        QObject owner;
        QTcpSocket *s = connectRaw(&owner, {}, patient.base);
        QVERIFY(s);
        QTRY_COMPARE_WITH_TIMEOUT(s->state(), QAbstractSocket::UnconnectedState, 10000);
    }

    // Every loopback address counts as the same one, and the server holds only so many connections in all.
    void connectionCaps_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("allowed");
        QTest::newRow("loopback is one address")
            << QStringList{"--max-connections", "12"} << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3"} << 12;
        QTest::newRow("connections in all") << QStringList{"--max-total-connections", "5"} << QStringList{"127.0.0.1"} << 5;
    }
    void connectionCaps()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, sources);
        QFETCH(int, allowed);
        ServerProcess capped;
        QVERIFY(capped.start(QStringList{QStringLiteral("--db"), QStringLiteral(":memory:")} + args));
        QObject owner;
        QList<QTcpSocket *> sockets;
        for (int i = 0; i < 8; ++i) {
            for (const QString &from : sources) {
                QTcpSocket *s = connectRaw(&owner, from, capped.base);
                QVERIFY(s);
                sockets.append(s);
            }
        }
        QTest::qWait(400);
        int refused = 0;
        for (QTcpSocket *s : sockets) {
            const QByteArray answer = s->readAll();
            if (!answer.isEmpty()) {
                QVERIFY(answer.startsWith("HTTP/1.1 503"));
                ++refused;
            }
        }
        QCOMPARE(refused, int(sockets.size()) - allowed);
        for (QTcpSocket *s : sockets)
            s->abort();
        QTRY_COMPARE_WITH_TIMEOUT(
            rawStatus(rawExchange(capped.base, "GET /desktop-auth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 1000)), 200, 5000);
    }

    // Bodies held in memory and unsent answers share one budget: past it requests are refused with 503 and
    // Retry-After, and served again once it frees.
    void theMemoryBudgetRefusesWithRetryAfter()
    {
        ServerProcess tight;
        QVERIFY(tight.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                             QStringLiteral("demo"), QStringLiteral("--memory-budget"), QStringLiteral("1")}));
        QObject owner;
        QList<QTcpSocket *> halfSent;
        for (int i = 0; i < 20; ++i) {
            QTcpSocket *s = connectRaw(&owner, {}, tight.base);
            QVERIFY(s);
            s->write(
                "POST /desktop-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 60000\r\n\r\nemail=");
            QVERIFY(s->waitForBytesWritten(1000));
            halfSent.append(s);
        }
        // 17 bodies of 60,000 bytes fit in 1 MiB; the others are refused at once.
        QTest::qWait(300);
        int refused = 0;
        for (QTcpSocket *s : halfSent) {
            const QByteArray answer = s->readAll();
            if (answer.isEmpty())
                continue;
            QCOMPARE(rawStatus(answer), 503);
            QVERIFY(answer.contains("Retry-After: "));
            QVERIFY(answer.contains("server_busy"));
            ++refused;
        }
        QCOMPARE(refused, 3);
        for (QTcpSocket *s : halfSent)
            s->abort();
        QTRY_COMPARE_WITH_TIMEOUT(
            rawStatus(rawExchange(
                tight.base, "POST /desktop-auth HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 7\r\n\r\nemail=x", 1000)),
            403, 5000);
    }

    // A large body goes to a temporary file while it arrives instead of into memory (a file with no name, so
    // that nothing is left behind whatever happens); the upload then works as any and leaves nothing there.
    void largeBodiesArriveOnDisk()
    {
        QTemporaryDir spool;
        ServerProcess server2;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), spool.path());
        server2.process().setProcessEnvironment(env);
        QVERIFY(server2.start());
        Client c(server2.base);
        QVERIFY(!c.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        const QByteArray part = QByteArray(9 << 20, 'u') + QByteArray(100, 'v');
        const Reply uploaded = c.upload(QStringLiteral("C0GENERAL"), QStringLiteral("big.bin"), part);
        QCOMPARE(uploaded.status, 200);
        const Reply download = c.get(
            QStringLiteral("/talvo/files/%1").arg(valueAt(uploaded.json, QStringLiteral("file.id")).toString()));
        QCOMPARE(download.status, 200);
        QVERIFY(download.body == part);
        QVERIFY(QDir(spool.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());
    }

    void theTokenIsCheckedBeforeTheBody()
    {
        QObject owner;
        QTcpSocket *s = connectRaw(&owner);
        QVERIFY(s);
        s->write(
            "POST /talvo/conversations/C0GENERAL/files HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer wrong\r\n"
            "Content-Type: multipart/form-data; boundary=x\r\nContent-Length: 5000000\r\n\r\n");
        QVERIFY(s->waitForReadyRead(3000));
        const QByteArray answer = s->readAll();
        QCOMPARE(rawStatus(answer), 401);
        QVERIFY(answer.contains("invalid_auth"));
    }

    void pipelinedRequestsWaitForTheirReader()
    {
        QObject owner;
        QTcpSocket *greedy = connectRaw(&owner);
        QVERIFY(greedy);
        greedy->setReadBufferSize(4096);
        const QByteArray one = "GET /talvo/users HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
                               + ada.token.toLatin1() + "\r\n\r\n";
        const int sent = 20000;
        greedy->write(one.repeated(sent));
        // While it does not read, everyone else is served, until the server gives up on it.
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(ben.get(QStringLiteral("/talvo/users")).status, 200);
            QTest::qWait(400);
        }
        // The server stopped answering it long before the last request, and then gave up on it.
        greedy->setReadBufferSize(0);
        QByteArray answers;
        QElapsedTimer timer;
        timer.start();
        while (greedy->state() == QAbstractSocket::ConnectedState && timer.elapsed() < 15000) {
            greedy->waitForReadyRead(100);
            answers += greedy->readAll();
        }
        answers += greedy->readAll();
        const int answered = int(answers.count("HTTP/1.1 200"));
        QVERIFY2(answered < sent, qPrintable(QString::number(answered)));
        QCOMPARE(greedy->state(), QAbstractSocket::UnconnectedState);
    }

    void aSocketThatStopsReadingIsDropped()
    {
        LiveSocket benSocket;
        QVERIFY(benSocket.open(ben.wsUrl()));
        QObject owner;
        QTcpSocket *deaf = rawWebSocket(&owner, ada.token);
        QVERIFY(deaf);
        deaf->setReadBufferSize(1024);
        QVERIFY(benSocket.waitFor(QStringLiteral("presence_change"), presenceOf(ada.userId, "active")));
        // It keeps talking (so it is not silent) but reads nothing, while big messages reach it.
        const QString big(39000, QLatin1Char('m'));
        bool dropped = false;
        for (int i = 0; i < 1000 && !dropped; ++i) {
            deaf->write(textFrame(R"({"type":"ping"})"));
            QCOMPARE(ben.post(QStringLiteral("/talvo/conversations/D0ADABEN/messages"), {{"text", big}}).status, 200);
            dropped = benSocket.has(QStringLiteral("presence_change"), presenceOf(ada.userId, "away"));
        }
        QVERIFY(dropped);
        QVERIFY(benSocket.socket.state() == QAbstractSocket::ConnectedState);
    }

    void silentSocketsArePingedThenDropped()
    {
        LiveSocket benSocket;
        QVERIFY(benSocket.open(ben.wsUrl()));
        QObject owner;
        QTcpSocket *silent = rawWebSocket(&owner, ada.token);
        QVERIFY(silent);
        QVERIFY(benSocket.waitFor(QStringLiteral("presence_change"), presenceOf(ada.userId, "active")));
        // Ben's socket answers pings by itself; the hand-made one never does.
        QVERIFY(benSocket.waitFor(QStringLiteral("presence_change"), presenceOf(ada.userId, "away"), 8000));
        QByteArray received;
        silent->waitForReadyRead(100);
        received = silent->readAll();
        QVERIFY(received.contains(char(0x89))); // it was pinged first
        QTest::qWait(2500);
        QCOMPARE(benSocket.socket.state(), QAbstractSocket::ConnectedState);
    }

    void typingFramesAreThrottledAndChecked()
    {
        LiveSocket adaSocket, benSocket;
        QVERIFY(adaSocket.open(ada.wsUrl()));
        QVERIFY(benSocket.open(ben.wsUrl()));
        for (int i = 0; i < 20; ++i)
            adaSocket.send({{"type", "typing"}, {"channel", "D0ADABEN"}});
        QVERIFY(benSocket.waitFor(QStringLiteral("user_typing")));
        QTest::qWait(500);
        QVERIFY(!benSocket.has(QStringLiteral("user_typing")));

        // A thread must be named by a timestamp; anything else is dropped.
        const QList<QJsonValue> bad{QJsonValue(QStringLiteral("abc")), QJsonValue(5), QJsonValue(QStringLiteral("1.5")),
                                    QJsonValue(QJsonObject{{"x", 1}})};
        for (const QJsonValue &thread : bad)
            adaSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}, {"thread_ts", thread}});
        // Nor is a thread that does not exist, nor a reply named as a thread.
        adaSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}, {"thread_ts", "1700000000.000100"}});
        const QString root =
            valueAt(ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"), {{"text", "a root"}}).json,
                    QStringLiteral("message.ts"))
                .toString();
        const QString reply = valueAt(ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"),
                                               {{"text", "a reply"}, {"thread_ts", root}})
                                          .json,
                                      QStringLiteral("message.ts"))
                                  .toString();
        QVERIFY(!root.isEmpty() && !reply.isEmpty());
        adaSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}, {"thread_ts", reply}});
        QTest::qWait(1600);
        QVERIFY(!benSocket.has(QStringLiteral("user_typing")));
        adaSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}, {"thread_ts", root}});
        const auto inThread = benSocket.waitFor(QStringLiteral("user_typing"));
        QVERIFY(inThread);
        QCOMPARE(inThread->value(QStringLiteral("thread_ts")).toString(), root);
        // Within the interval the conversation is quiet whatever thread a frame names, real or made up.
        for (int i = 0; i < 20; ++i) {
            adaSocket.send({{"type", "typing"},
                            {"channel", "C0GENERAL"},
                            {"thread_ts", QStringLiteral("17000000%1.000100").arg(10 + i)}});
            adaSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}});
        }
        QTest::qWait(300);
        QVERIFY(!benSocket.has(QStringLiteral("user_typing")));
        // After the interval the same conversation is relayed again.
        QTest::qWait(1500);
        adaSocket.send({{"type", "typing"}, {"channel", "D0ADABEN"}});
        QVERIFY(benSocket.waitFor(QStringLiteral("user_typing")));
    }

    // A large seed that would not fit is refused before anything is written, and the server says why;
    // one that fits is seeded and served.
    void aSeedThatWouldNotFitIsRefused_data()
    {
        QTest::addColumn<bool>("inMemory");
        QTest::addColumn<QString>("why");
        QTest::newRow("in memory") << true << "of memory is available";
        QTest::newRow("in a file") << false << "is free on the disk";
    }
    void aSeedThatWouldNotFitIsRefused()
    {
        QFETCH(bool, inMemory);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString db = inMemory ? QStringLiteral(":memory:") : dir.filePath(QStringLiteral("big.db"));
        QProcess big;
        big.start(qEnvironmentVariable("MUREL_SERVER_BIN"),
                  {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db,
                   QStringLiteral("--seed"), QStringLiteral("large:300,100000,100000")});
        QVERIFY(big.waitForFinished(10000));
        QCOMPARE(big.exitCode(), 2);
        const QString said = QString::fromUtf8(big.readAllStandardError());
        QVERIFY2(said.contains(QStringLiteral("10000000000 messages (100000 conversations of 100000)")) && said.contains(why),
                 qPrintable(said));
        QVERIFY(!big.readAllStandardOutput().contains("listening"));
        if (!inMemory)
            QVERIFY(QFileInfo(db).size() < 1024 * 1024);

        ServerProcess small;
        QVERIFY(small.start({QStringLiteral("--db"), db, QStringLiteral("--seed"), QStringLiteral("large:20,5,10")}));
    }
};

QTEST_GUILESS_MAIN(TestServerLimits)
#include "tst_server_limits.moc"
