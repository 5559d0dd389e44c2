// The server on a user's machine against web pages of other sites, a locked store, hostile uploads,
// ended sign-ins and the smaller rules that keep its data sound.
#include "server_harness.h"

#include <QNetworkInterface>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

// Runs statements on the server's store file from outside, as another program would.
struct Store {
    // The connection name is built from the object's own address, because Qt keeps named
    // connections in one registry for the whole process. Two Store objects alive at the same time
    // therefore get separate connections.
    explicit Store(const QString &path) : name(QStringLiteral("outside-") + QString::number(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // The result of opening is not looked at here; if the file cannot be opened, the first
        // exec() returns false and the calling test fails there.
        db.open();
    }
    // Closing the connection ends a transaction that is still open and frees its lock. A test that
    // returns early from a failed QVERIFY thus does not leave the server locked out for the tests
    // after it.
    ~Store()
    {
        // The temporary handle is gone at the end of this statement. That matters for the next
        // one: Qt wants no handle or query on a connection to be alive when it is removed.
        QSqlDatabase::database(name).close();
        QSqlDatabase::removeDatabase(name);
    }
    // Values are bound by position, the first entry of params to the first question mark and so
    // on. A failure is logged with the driver's text and returned as false, so callers wrap the
    // call in QVERIFY.
    bool exec(const QString &sql, const QVariantList &params = {})
    {
        // The query is local, so it is destroyed before the caller can destroy the Store and
        // remove the connection under it.
        QSqlQuery q(QSqlDatabase::database(name));
        q.prepare(sql);
        for (const QVariant &p : params)
            q.addBindValue(p);
        const bool ok = q.exec();
        if (!ok)
            qWarning() << q.lastError().text();
        return ok;
    }
    QString name;
};

// All tests share one server, one store file and the clients below. Qt Test runs the slots in the
// order they are declared, with initTestCase first, and calls a test once for each row of its
// _data slot. What a test leaves behind is seen by later ones, so tests that end or age a sign-in
// use a Client of their own, and the one that uses up the code limit stands last.
class TestServerHardening : public QObject {
    Q_OBJECT

private:
    // Declared before server and so destroyed after it: the directory with the store file outlives
    // the server object.
    QTemporaryDir dir;
    QString dbPath;
    ServerProcess server;
    // ada and adaLater are two sign-ins of one person with separate tokens, which lets a test show
    // that ending one sign-in leaves another alone.
    Client ada, ben, adaLater, elena;

    // Read from the server's base address at the time of the call, so it is meaningful once
    // initTestCase has started the server.
    QString port() const { return QString::number(QUrl(server.base).port()); }

    // Gives the ts of the new message, or an empty string when the server refused it, since
    // missing JSON keys turn into empty values all the way down. The status is not checked, so
    // callers that depend on the message test the result with isEmpty().
    QString post(Client &c, const QString &conv, const QJsonObject &body)
    {
        return c.post(QStringLiteral("/talvo/conversations/%1/messages").arg(conv), body)
            .json.value(QStringLiteral("message"))
            .toObject()
            .value(QStringLiteral("ts"))
            .toString();
    }

    // Builds the multipart body by hand so that partType and filename reach the server byte for
    // byte, including a bare CR or a malformed type that a form library might correct or reject.
    // An empty threadTs leaves the thread_ts field out altogether.
    Reply uploadPart(Client &c, const QString &conv, const QByteArray &partType, const QByteArray &filename,
                     const QByteArray &threadTs = {})
    {
        // The blank line after Content-Type ends the part's headers. The content is HTML whatever
        // type is declared, so the declared type and the file name are all that varies between
        // uploads.
        QByteArray body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + filename
                          + "\"\r\nContent-Type: " + partType + "\r\n\r\n<p>hello</p>\r\n";
        if (!threadTs.isEmpty())
            body += "--XyZ\r\nContent-Disposition: form-data; name=\"thread_ts\"\r\n\r\n" + threadTs + "\r\n";
        // The two trailing dashes mark the end of the form. The delimiter has to match the
        // boundary given in the request's content type below.
        body += "--XyZ--\r\n";
        return c.request("POST", QStringLiteral("/talvo/conversations/%1/files").arg(conv), body, true,
                         "multipart/form-data; boundary=XyZ");
    }

private slots:
    // If a check fails in here, Qt Test skips all the other tests, so they can rely on a running
    // server and on clients that are signed in.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("workspace.db"));
        // The store is a new file in a temporary directory, so each run begins with the seeded
        // state and nothing from an earlier run.
        QVERIFY(server.start({QStringLiteral("--db"), dbPath, QStringLiteral("--seed"), QStringLiteral("demo"),
                              QStringLiteral("--ping-interval"), QStringLiteral("1")}));
        // The address is handed out after start() has succeeded and before the first signIn(),
        // which needs it.
        ada.base = ben.base = adaLater.base = elena.base = server.base;
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
        QVERIFY(!adaLater.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QVERIFY(!elena.signIn(QStringLiteral("elena@acme.test")).isEmpty());
    }

    // ---- pages of other sites -------------------------------------------------------------------

    void foreignHostsAndOrigins_data()
    {
        // The request column holds the text to send with {port} and {token} still in it; the test
        // fills them in just before sending.
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray own = "127.0.0.1:{port}";
        // Gives the request line and headers but not the blank line that ends them. Each row adds
        // that itself, either as a bare CRLF or as the start of its body; without it the server
        // would go on waiting for more headers. The plus binds tighter than the stream operator,
        // so the joined text lands in one column.
        auto head = [](const QByteArray &method, const QByteArray &path, const QByteArray &host, const QByteArray &extra = {}) {
            return method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n" + extra + "Connection: close\r\n";
        };
        // The length counts the form text alone: "email=" is 6, "ada" 3, "%40" 3 and "acme.test"
        // 9, together 21. The CRLF at the front of formBody ends the headers and is not part of
        // it.
        const QByteArray form = "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 21\r\n";
        const QByteArray formBody = "\r\nemail=ada%40acme.test";
        const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n"
                                   "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
        QTest::newRow("own address") << head("GET", "/desktop-auth", own) + "\r\n" << 200;
        QTest::newRow("localhost") << head("GET", "/desktop-auth", "localhost:{port}") + "\r\n" << 200;
        QTest::newRow("rebound name, page") << head("GET", "/desktop-auth", "attacker.example:{port}") + "\r\n" << 403;
        // The token is valid here and the answer is still 403: being signed in does not make up
        // for a foreign Host.
        QTest::newRow("rebound name, api")
            << head("GET", "/talvo/users", "attacker.example:{port}", "Authorization: Bearer {token}\r\n") + "\r\n"
            << 403;
        QTest::newRow("IPv6 loopback") << head("GET", "/desktop-auth", "[::1]:{port}") + "\r\n" << 200;
        // Brackets in a Host are for IPv6 addresses. The name localhost is accepted without them
        // in the row above, but not inside them.
        QTest::newRow("bracketed name") << head("GET", "/desktop-auth", "[localhost]:{port}") + "\r\n" << 403;
        QTest::newRow("bracketed address, empty port") << head("GET", "/desktop-auth", "[::1]:") + "\r\n" << 403;
        // The address alone is not enough. The port in Host has to be the one the server listens
        // on, and here it is 1.
        QTest::newRow("own address, other port") << head("GET", "/desktop-auth", "127.0.0.1:1") + "\r\n" << 403;
        QTest::newRow("same-origin form")
            << head("POST", "/desktop-auth", own, form + "Origin: http://127.0.0.1:{port}\r\n") + formBody << 200;
        QTest::newRow("cross-origin form")
            << head("POST", "/desktop-auth", own, form + "Origin: http://attacker.example\r\n") + formBody << 403;
        // Browsers send "null" as the origin of pages that have none of their own, such as
        // sandboxed frames. It does not match the server's origin and is refused like a foreign
        // one.
        QTest::newRow("opaque origin form") << head("POST", "/desktop-auth", own, form + "Origin: null\r\n") + formBody << 403;
        QTest::newRow("cross-origin exchange")
            << head("POST", "/auth/sso-exchange", own, "Origin: http://attacker.example\r\nContent-Length: 2\r\n") + "\r\n{}"
            << 403;
        QTest::newRow("cross-origin api post")
            << head("POST", "/talvo/conversations/C0GENERAL/messages", own,
                    "Origin: http://localhost:{port}\r\nAuthorization: Bearer {token}\r\nContent-Length: 2\r\n")
                   + "\r\n{}"
            << 403;
        // Without an Origin header the upgrade goes through, because programs that are not
        // browsers need not send one. Browsers do send it with a WebSocket handshake, which is why
        // the rows below can tell pages apart by it.
        QTest::newRow("program upgrade") << head("GET", "/talvo/ws?token={token}", own, upgrade) + "\r\n" << 101;
        QTest::newRow("same-origin upgrade")
            << head("GET", "/talvo/ws?token={token}", own, upgrade + "Origin: http://127.0.0.1:{port}\r\n") + "\r\n"
            << 101;
        QTest::newRow("cross-origin upgrade")
            << head("GET", "/talvo/ws?token={token}", own, upgrade + "Origin: http://attacker.example\r\n") + "\r\n"
            << 403;
        QTest::newRow("rebound upgrade") << head("GET", "/talvo/ws?token={token}", "attacker.example:{port}", upgrade) + "\r\n"
                                         << 403;
    }

    // The requests are sent as raw text, since an ordinary HTTP client would set Host, Origin and
    // Connection by its own rules.
    void foreignHostsAndOrigins()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        // QFETCH made a local copy, so filling in the placeholders does not alter the row. A
        // request without them passes through unchanged.
        request.replace("{port}", port().toLatin1()).replace("{token}", ada.token.toLatin1());
        const QByteArray answer = rawExchange(server.base, request, 1500);
        QCOMPARE(rawStatus(answer), status);
        // A refusal must also not carry the data along: the seeded people's addresses end in this
        // domain, so a user list in the body of a 403 would be caught here.
        if (status == 403)
            QVERIFY(!answer.contains("@acme.test"));
    }

    // ---- the store ------------------------------------------------------------------------------

    void secondServerCannotOpenTheStore()
    {
        ServerProcess second;
        // start() has to fail because the first server still holds the same store file. The wait
        // that follows lets the process end, as its exit code means nothing before that.
        QVERIFY(!second.start({QStringLiteral("--db"), dbPath}));
        second.process().waitForFinished(5000);
        QCOMPARE(second.process().exitCode(), 2);
        QVERIFY(second.process().readAllStandardError().contains("another murel-server"));
        // The failed attempt must not have disturbed the server that owns the store.
        QCOMPARE(ada.get(QStringLiteral("/talvo/users")).status, 200);
    }

    void lockedStoreAnswers503AndTheServerCarriesOn()
    {
        LiveSocket benSocket;
        QVERIFY(benSocket.open(ben.wsUrl()));
        // The status runs out 1.5 seconds from now, while the lock below is held for at least 2.5
        // seconds. Its expiry therefore falls inside the locked time, and the server has to clear
        // it later.
        const QString soon = QDateTime::currentDateTimeUtc().addMSecs(1500).toString(Qt::ISODateWithMs);
        QCOMPARE(
            ada.put(QStringLiteral("/talvo/status"), {{"emoji", "coffee"}, {"text", "Back soon"}, {"expires_at", soon}}).status,
            200);
        {
            Store outside(dbPath);
            // IMMEDIATE takes SQLite's write lock at once. A plain BEGIN would wait for the first
            // write, and other connections could still write until then.
            QVERIFY(outside.exec(QStringLiteral("BEGIN IMMEDIATE")));
            // Writes the present values back, which makes this a real write transaction without
            // changing any data, even before the rollback.
            QVERIFY(outside.exec(QStringLiteral("UPDATE meta SET value = value")));
            const Reply refused = ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"),
                                           {{"text", "while locked"}});
            QCOMPARE(refused.status, 503);
            QCOMPARE(refused.error(), QStringLiteral("store_busy"));
            QVERIFY(!refused.header("retry-after").isEmpty());
            // The status sweep runs into the lock too, and typing frames keep coming.
            benSocket.send({{"type", "typing"}, {"channel", "C0GENERAL"}});
            // Qt's event loop keeps running during this wait, so the socket stays served on the
            // client's side while the server meets the lock.
            QTest::qWait(2500);
            // Reading goes on during the lock; it is writing that is answered with 503.
            QCOMPARE(ada.get(QStringLiteral("/talvo/users")).status, 200);
            // Rolled back explicitly, so that a failure to release the lock is reported here and
            // not as a timeout further down.
            QVERIFY(outside.exec(QStringLiteral("ROLLBACK")));
        }
        QCOMPARE(benSocket.socket.state(), QAbstractSocket::ConnectedState);
        // Once the lock is gone the sweep catches up and writes work again.
        QVERIFY(benSocket.waitFor(
            QStringLiteral("user_changed"),
            [&](const QJsonObject &f) {
                // Setting the status can announce the same user as well, but with the text "Back
                // soon". Asking for an empty status_text singles out the frame that reports the
                // clearing.
                return f.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString() == ada.userId
                       && f.value(QStringLiteral("user")).toObject().value(QStringLiteral("status_text")).toString().isEmpty();
            },
            8000));
        QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/messages"), {{"text", "after the lock"}}).status, 200);
    }

    // ---- uploads --------------------------------------------------------------------------------

    void uploadTypesArePlain_data()
    {
        // The rows pin down how the served type is chosen. A well-formed type/subtype is used in
        // lower case and without parameters; anything else is dropped and the file name's
        // extension decides; with no help from the name it becomes application/octet-stream.
        QTest::addColumn<QByteArray>("partType");
        QTest::addColumn<QByteArray>("filename");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("plain") << QByteArray("text/plain") << QByteArray("a.txt") << QByteArray("text/plain");
        QTest::newRow("with parameters") << QByteArray("TEXT/Plain; charset=utf-8") << QByteArray("a.txt")
                                         << QByteArray("text/plain");
        // The name ends in .png on purpose. Cutting the declared type off at the CR would give
        // text/plain, so image/png shows that the whole value was thrown away.
        QTest::newRow("bare CR") << QByteArray("text/plain\rX-Injected: yes") << QByteArray("a.png")
                                 << QByteArray("image/png");
        QTest::newRow("space in type") << QByteArray("text /html") << QByteArray("a.txt") << QByteArray("text/plain");
        QTest::newRow("no subtype") << QByteArray("image") << QByteArray("a.png") << QByteArray("image/png");
        // Two slashes make the type malformed, and "blob" has no extension to go by, so the
        // general type remains.
        QTest::newRow("nothing known") << QByteArray("a/b/c") << QByteArray("blob") << QByteArray("application/octet-stream");
    }

    void uploadTypesArePlain()
    {
        QFETCH(QByteArray, partType);
        QFETCH(QByteArray, filename);
        QFETCH(QByteArray, served);
        const Reply up = uploadPart(ada, QStringLiteral("C0RANDOM"), partType, filename);
        QCOMPARE(up.status, 200);
        const QString id = up.json.value(QStringLiteral("file")).toObject().value(QStringLiteral("id")).toString();
        QCOMPARE(up.json.value(QStringLiteral("file")).toObject().value(QStringLiteral("mimetype")).toString().toLatin1(),
                 served);
        // Fetched as raw bytes, because an HTTP client would parse the headers and could hide a
        // stray CR or an extra line.
        const QByteArray answer = rawExchange(server.base, "GET /talvo/files/" + id.toLatin1() + "?token=" + ada.token.toLatin1()
                                                               + " HTTP/1.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(rawStatus(answer), 200);
        // The CRLF on both sides makes this match the complete header line, so a parameter left
        // behind the type would fail it.
        QVERIFY2(answer.contains("\r\nContent-Type: " + served + "\r\n"), answer.left(400).constData());
        QVERIFY(!answer.toLower().contains("x-injected"));
        // Equal counts mean that each CR in the answer is followed by an LF. The uploaded content
        // holds no CR of its own, so a difference would come from the headers.
        QCOMPARE(answer.count('\r'), answer.count("\r\n"));
    }

    // Threads are one level deep. An upload whose thread_ts names a reply is refused, while the
    // same upload under the root is accepted.
    void uploadsReplyOnlyToARoot()
    {
        const QString root = post(ada, QStringLiteral("C0RANDOM"), {{"text", "thread root"}});
        const QString reply = post(ada, QStringLiteral("C0RANDOM"), {{"text", "a reply"}, {"thread_ts", root}});
        QVERIFY(!root.isEmpty() && !reply.isEmpty());
        const Reply nested = uploadPart(ada, QStringLiteral("C0RANDOM"), "text/plain", "n.txt", reply.toLatin1());
        QCOMPARE(nested.status, 400);
        QCOMPARE(nested.error(), QStringLiteral("invalid_thread_ts"));
        QCOMPARE(uploadPart(ada, QStringLiteral("C0RANDOM"), "text/plain", "r.txt", root.toLatin1()).status, 200);
    }

    // ---- sign-ins -------------------------------------------------------------------------------

    void signOutEndsTheSignInEverywhere()
    {
        // A sign-in made for this test, since it is about to be ended and the shared clients are
        // needed by later tests.
        Client later(server.base);
        QVERIFY(!later.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        const QString file = uploadPart(later, QStringLiteral("C0RANDOM"), "text/plain", "mine.txt")
                                 .json.value(QStringLiteral("file"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString();
        // The token travels in the link itself, so the link opens for a client that never signed
        // in. That is why it has to stop working together with the sign-in, as checked after the
        // sign-out.
        const QString link = QStringLiteral("/talvo/files/%1?token=%2").arg(file, later.token);
        Client anonymous(server.base);
        QCOMPARE(anonymous.request("GET", link, {}, false, {}).status, 200);
        LiveSocket socket;
        QVERIFY(socket.open(later.wsUrl()));

        QCOMPARE(later.post(QStringLiteral("/auth/sign-out")).status, 200);
        // The server closes the socket in its own time, so the state is polled for up to three
        // seconds instead of being compared once.
        QTRY_COMPARE_WITH_TIMEOUT(socket.socket.state(), QAbstractSocket::UnconnectedState, 3000);
        QCOMPARE(later.get(QStringLiteral("/talvo/users")).error(), QStringLiteral("invalid_auth"));
        QCOMPARE(anonymous.request("GET", link, {}, false, {}).status, 401);
        LiveSocket again;
        // The old token must not open a new socket either; closing the existing one would be of
        // little use if the client could simply reconnect.
        QVERIFY(!again.open(later.wsUrl()));
        // Other sign-ins of the same person are untouched.
        QCOMPARE(adaLater.get(QStringLiteral("/talvo/users")).status, 200);
    }

    void anUnusedSignInExpires()
    {
        Client idle(server.base);
        QVERIFY(!idle.signIn(QStringLiteral("ben@acme.test")).isEmpty());
        LiveSocket socket;
        QVERIFY(socket.open(idle.wsUrl()));
        {
            // A month without use, as far as the store knows.
            Store outside(dbPath);
            // 31 * 24 * 3600 is 2,678,400, so used_at is moved back by 31 days in seconds. The
            // condition is on the person and not on one token, which is why all of Ben's sign-ins
            // age together.
            QVERIFY(outside.exec(QStringLiteral("UPDATE tokens SET used_at = used_at - ? WHERE user_id = ?"),
                                 {qint64(31) * 24 * 3600, idle.userId}));
        }
        // The fixture's sign-in of the same person aged with it; it signs in afresh.
        QVERIFY(!ben.signIn(QStringLiteral("ben@acme.test")).isEmpty());
        // An open socket does not keep an unused sign-in alive; the server is expected to close it
        // without any request from the client. Only then is the token itself tried.
        QTRY_COMPARE_WITH_TIMEOUT(socket.socket.state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(idle.get(QStringLiteral("/talvo/users")).status, 401);
        QCOMPARE(ben.get(QStringLiteral("/talvo/users")).status, 200);
    }

    // ---- smaller rules --------------------------------------------------------------------------

    void loneSurrogatesKeepTheirNeighbours_data()
    {
        // The rule is one U+FFFD for each surrogate half without a partner, with the characters
        // around it left as they were. The raw string literals keep the backslashes, so the server
        // receives the escapes and has to decode them itself.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lone high") << QByteArray(R"({"text":"a\ud800b"})") << QStringLiteral("a\uFFFDb");
        // Nothing but the closing quote follows the high half, so looking ahead for its partner
        // must not swallow the end of the string.
        QTest::newRow("lone high at end") << QByteArray(R"({"text":"a\ud800"})") << QStringLiteral("a\uFFFD");
        QTest::newRow("lone low") << QByteArray(R"({"text":"x\udc00y"})") << QStringLiteral("x\uFFFDy");
        // The next escape is a line feed and not a low half. It has to survive as a line feed
        // instead of being consumed as the missing partner.
        QTest::newRow("high then escape") << QByteArray(R"({"text":"p\ud800\n q"})") << QStringLiteral("p\uFFFD\n q");
        // A second high half cannot complete the first, so each is replaced separately and the
        // result has two U+FFFD before the z.
        QTest::newRow("two highs") << QByteArray(R"({"text":"\ud800\ud800z"})") << QStringLiteral("\uFFFD\uFFFDz");
        // A proper pair has to stay whole. 0xD83D gives 0x3D and 0xDE00 gives 0x200, so the
        // character is 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, which is the four UTF-8 bytes
        // expected here.
        QTest::newRow("pair") << QByteArray(R"({"text":"\ud83d\ude00!"})") << QString::fromUtf8("\xf0\x9f\x98\x80!");
        // The first backslash escapes the second, so what follows is ordinary text. The stored
        // value is the seven characters backslash, u, d, 8, 0, 0, c, with no replacement.
        QTest::newRow("escaped backslash") << QByteArray(R"({"text":"\\ud800c"})") << QStringLiteral("\\ud800c");
    }

    void loneSurrogatesKeepTheirNeighbours()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, stored);
        // Sent as bytes and not as a QJsonObject, since building the object would decode and
        // rewrite the escapes before the server saw them.
        const Reply r = ada.request("POST", QStringLiteral("/talvo/conversations/C0RANDOM/messages"), json);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("text")).toString(), stored);
    }

    void readMarksTakeCanonicalTimestamps_data()
    {
        QTest::addColumn<QString>("ts");
        QTest::addColumn<int>("status");
        // The empty string stands for a timestamp that does not exist yet; the test posts a
        // message and uses its ts. The other rows each break the form in one way: digits without a
        // leading zero, space or sign, then a point and exactly six digits.
        QTest::newRow("canonical") << QString() << 200;
        QTest::newRow("short fraction") << QStringLiteral("1700000000.5") << 400;
        QTest::newRow("no fraction") << QStringLiteral("1700000000") << 400;
        QTest::newRow("leading zero") << QStringLiteral("01700000000.000000") << 400;
        QTest::newRow("spaces") << QStringLiteral(" 1700000000.000000") << 400;
        QTest::newRow("seven digits") << QStringLiteral("1700000000.0000001") << 400;
        QTest::newRow("sign") << QStringLiteral("-1.000000") << 400;
    }

    void readMarksTakeCanonicalTimestamps()
    {
        QFETCH(QString, ts);
        QFETCH(int, status);
        if (ts.isEmpty())
            ts = post(ben, QStringLiteral("D0ADABEN"), {{"text", "mark me"}});
        // Marking as read and as unread take the same ts, so both routes have to accept and refuse
        // the same forms.
        for (const char *route : {"read", "unread"}) {
            const Reply r = ada.post(QStringLiteral("/talvo/conversations/D0ADABEN/%1").arg(QLatin1String(route)),
                                     {{"ts", ts}});
            QCOMPARE(r.status, status);
            if (status == 400)
                QCOMPARE(r.error(), QStringLiteral("invalid_ts"));
        }
    }

    void archivedChannelIsReadOnly_data()
    {
        // {ts} and {bookmark} stand for ids that the test learns only after it has set up its
        // room.
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("post") << QByteArray("POST") << QStringLiteral("/messages") << QByteArray(R"({"text":"late"})");
        QTest::newRow("react") << QByteArray("POST") << QStringLiteral("/messages/{ts}/reactions")
                               << QByteArray(R"({"name":"eyes"})");
        // Removes the "tada" that the test adds during set-up, while the row above adds a new
        // "eyes". Had either gone through, the number of reactions would no longer be one.
        QTest::newRow("unreact") << QByteArray("POST") << QStringLiteral("/messages/{ts}/reactions/remove")
                                 << QByteArray(R"({"name":"tada"})");
        QTest::newRow("pin") << QByteArray("POST") << QStringLiteral("/messages/{ts}/pin") << QByteArray();
        QTest::newRow("unpin") << QByteArray("POST") << QStringLiteral("/messages/{ts}/unpin") << QByteArray();
        QTest::newRow("topic") << QByteArray("POST") << QStringLiteral("/topic") << QByteArray(R"({"topic":"new"})");
        QTest::newRow("add bookmark") << QByteArray("POST") << QStringLiteral("/bookmarks")
                                      << QByteArray("{\"title\":\"x\",\"link\":\"https://x.test\"}");
        QTest::newRow("remove bookmark") << QByteArray("DELETE") << QStringLiteral("/bookmarks/{bookmark}") << QByteArray();
        QTest::newRow("start huddle") << QByteArray("POST") << QStringLiteral("/huddle/start") << QByteArray();
        QTest::newRow("mute in huddle") << QByteArray("POST") << QStringLiteral("/huddle/mute") << QByteArray();
    }

    void archivedChannelIsReadOnly()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        // The function runs once per row and the server stays the same, so the counter gives each
        // row a room of its own: archive-1, archive-2 and so on.
        static int n = 0;
        const QString room = ada.post(QStringLiteral("/talvo/conversations"),
                                      {{"name", QStringLiteral("archive-%1").arg(++n)}})
                                 .json.value(QStringLiteral("conversation"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString();
        const QString base = QStringLiteral("/talvo/conversations/") + room;
        // Message, reaction, pin, bookmark and huddle are all put in place before the archiving,
        // as the channel takes no such changes afterwards. They give each refused request
        // something it could have altered.
        const QString ts = post(ada, room, {{"text", "before the archive"}});
        QCOMPARE(ada.post(base + QStringLiteral("/messages/%1/reactions").arg(ts), {{"name", "tada"}}).status, 200);
        QCOMPARE(ada.post(base + QStringLiteral("/messages/%1/pin").arg(ts)).status, 200);
        const QString bookmark = ada.post(base + QStringLiteral("/bookmarks"),
                                          {{"title", "Docs"}, {"link", "https://docs.test"}})
                                     .json.value(QStringLiteral("bookmarks"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("id"))
                                     .toString();
        QCOMPARE(ada.post(base + QStringLiteral("/huddle/start")).status, 200);
        QCOMPARE(ada.post(base + QStringLiteral("/archive")).status, 200);

        // The placeholders are replaced in a copy of the path; paths without them are sent as they
        // are.
        const Reply r = ada.request(
            method,
            base + QString(path).replace(QStringLiteral("{ts}"), ts).replace(QStringLiteral("{bookmark}"), bookmark), body);
        QCOMPARE(r.status, 409);
        QCOMPARE(r.error(), QStringLiteral("is_archived"));
        // Nothing changed.
        const QJsonObject m = findById(
            ada.get(base + QStringLiteral("/history")).json.value(QStringLiteral("messages")).toArray(), ts,
            QStringLiteral("ts"));
        // One reaction, one pin and one bookmark were made above. Exactly one of each shows that
        // the request was refused before it wrote anything, whether it would have added or
        // removed.
        QCOMPARE(m.value(QStringLiteral("reactions")).toArray().size(), 1);
        QCOMPARE(ada.get(base + QStringLiteral("/pins")).json.value(QStringLiteral("pins")).toArray().size(), 1);
        QCOMPARE(ada.get(base + QStringLiteral("/bookmarks")).json.value(QStringLiteral("bookmarks")).toArray().size(), 1);
    }

    void bookmarksAreWebAddresses_data()
    {
        // Accepted are http and https, in any letter case, and with a host. Other schemes,
        // relative paths and an address without a host are turned away with invalid_link.
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("status");
        QTest::newRow("https") << QStringLiteral("https://wiki.acme.test/runbook") << 200;
        QTest::newRow("http upper case") << QStringLiteral("HTTP://WIKI.ACME.TEST/") << 200;
        QTest::newRow("script") << QStringLiteral("javascript:alert(1)") << 400;
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd") << 400;
        QTest::newRow("mail") << QStringLiteral("mailto:ada@acme.test") << 400;
        QTest::newRow("data") << QStringLiteral("data:text/html,<b>x</b>") << 400;
        // The third slash already begins the path, which leaves the host empty although the scheme
        // is right.
        QTest::newRow("no host") << QStringLiteral("https:///path") << 400;
        QTest::newRow("relative") << QStringLiteral("/talvo/users") << 400;
    }

    void bookmarksAreWebAddresses()
    {
        QFETCH(QString, link);
        QFETCH(int, status);
        const Reply r = ada.post(QStringLiteral("/talvo/conversations/C0RANDOM/bookmarks"),
                                 {{"title", "Link"}, {"link", link}});
        QCOMPARE(r.status, status);
        // An accepted bookmark is deleted again so that the shared channel stays as it was. This
        // relies on the answer listing the new bookmark last.
        if (status == 200)
            QCOMPARE(ada.del(QStringLiteral("/talvo/conversations/C0RANDOM/bookmarks/")
                             + r.json.value(QStringLiteral("bookmarks"))
                                   .toArray()
                                   .last()
                                   .toObject()
                                   .value(QStringLiteral("id"))
                                   .toString())
                         .status,
                     200);
        else
            QCOMPARE(r.error(), QStringLiteral("invalid_link"));
    }

    // client_msg_id makes sending repeatable: the same person sending the same message again gets
    // the first ts back instead of a second message. If the id comes with anything different, the
    // answer is 409.
    void clientIdsAnswerOnlyTheSameSend()
    {
        const QString root = post(ada, QStringLiteral("C0RANDOM"), {{"text", "root for ids"}});
        const QJsonObject first{{"text", "exactly once"}, {"client_msg_id", "cid-1"}};
        const QString ts = post(ada, QStringLiteral("C0RANDOM"), first);
        QVERIFY(!ts.isEmpty());
        QCOMPARE(post(ada, QStringLiteral("C0RANDOM"), first), ts);
        struct Case {
            const char *name;
            QString conv;
            QJsonObject body;
        };
        // Each case keeps the id and changes one thing: the text, the conversation or the thread.
        // Answering these with the earlier message would lose the new one without the sender
        // noticing.
        const QList<Case> others{
            {"other text", QStringLiteral("C0RANDOM"), {{"text", "something else"}, {"client_msg_id", "cid-1"}}},
            {"other conversation", QStringLiteral("C0GENERAL"), first},
            {"into a thread",
             QStringLiteral("C0RANDOM"),
             {{"text", "exactly once"}, {"client_msg_id", "cid-1"}, {"thread_ts", root}}},
        };
        for (const Case &c : others) {
            const Reply r = ada.post(QStringLiteral("/talvo/conversations/%1/messages").arg(c.conv), c.body);
            QVERIFY2(r.status == 409 && r.error() == QLatin1String("duplicate_client_msg_id"), c.name);
        }
        // Another person's ids are their own.
        QVERIFY(!post(ben, QStringLiteral("C0RANDOM"), first).isEmpty());
        QVERIFY(post(ben, QStringLiteral("C0RANDOM"), first) != ts);
    }

    void huddlesLoseWhoLeaves()
    {
        const QString room = ben.post(QStringLiteral("/talvo/conversations"), {{"name", "huddle-room"}})
                                 .json.value(QStringLiteral("conversation"))
                                 .toObject()
                                 .value(QStringLiteral("id"))
                                 .toString();
        const QString base = QStringLiteral("/talvo/conversations/") + room;
        QCOMPARE(ada.post(base + QStringLiteral("/join")).status, 200);
        // Asks the server anew on each call, which is what lets the timed comparison below poll
        // it. Ben does the asking because he stays in the channel to the end.
        auto participants = [&] {
            QStringList out;
            for (const QJsonValue &p : ben.get(base + QStringLiteral("/huddle"))
                                           .json.value(QStringLiteral("huddle"))
                                           .toObject()
                                           .value(QStringLiteral("participants"))
                                           .toArray())
                out.append(p.toObject().value(QStringLiteral("user")).toString());
            return out;
        };
        // Closing one's last socket leaves the huddle.
        {
            // The inner block decides when this socket goes away: it is destroyed at the closing
            // brace, and that is the event under test.
            LiveSocket adaSocket;
            QVERIFY(adaSocket.open(ada.wsUrl()));
            QCOMPARE(ada.post(base + QStringLiteral("/huddle/start")).status, 200);
            QCOMPARE(ben.post(base + QStringLiteral("/huddle/start")).status, 200);
            // Ada started first and is listed first. The extra parentheses are needed because the
            // preprocessor would otherwise split the macro's arguments at the comma inside the
            // braces.
            QCOMPARE(participants(), (QStringList{ada.userId, ben.userId}));
        }
        // The server learns of the closed socket a little later, so the list is polled. Ben opened
        // no socket in this test and still has to remain in it.
        QTRY_COMPARE_WITH_TIMEOUT(participants(), QStringList{ben.userId}, 3000);
        // So does leaving the channel.
        QCOMPARE(ada.post(base + QStringLiteral("/huddle/start")).status, 200);
        // Ada's socket is gone by now, yet starting puts her back in, so being in the huddle does
        // not require an open socket.
        QCOMPARE(participants().size(), 2);
        QCOMPARE(ada.post(base + QStringLiteral("/leave")).status, 200);
        // Compared once without polling, as the leave request must have taken her out by the time
        // it is answered.
        QCOMPARE(participants(), QStringList{ben.userId});
    }

    void forwardsKeepToTheLengthLimit()
    {
        // The limit is 40000 characters. This text is 10 below it and can be posted, but the quote
        // that a forward adds takes it over.
        const QString longText = QString(39990, QLatin1Char('x'));
        const QString tsLong = post(ada, QStringLiteral("C0RANDOM"), {{"text", longText}});
        QVERIFY(!tsLong.isEmpty());
        const Reply tooLong = ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/forward"),
                                       {{"src_channel", "C0RANDOM"}, {"src_ts", tsLong}});
        QCOMPARE(tooLong.status, 400);
        QCOMPARE(tooLong.error(), QStringLiteral("msg_too_long"));

        // A forward of a forward grows by its quote lines each time, until the limit stops it.
        QString conv = QStringLiteral("C0RANDOM");
        // Starts with 2000 characters to spare, so that several forwards fit before the limit is
        // reached.
        QString ts = post(ada, conv, {{"text", QString(38000, QLatin1Char('y'))}});
        int hops = 0;
        // The cap keeps the loop finite if the text should stop growing. Running out of room
        // within 100 hops takes more than about 20 added characters per hop on average.
        while (hops < 100) {
            // Even hops go to C0GENERAL and odd ones back to C0RANDOM, so source and target differ
            // each time.
            const QString target = hops % 2 ? QStringLiteral("C0RANDOM") : QStringLiteral("C0GENERAL");
            const Reply r = ada.post(QStringLiteral("/talvo/conversations/%1/forward").arg(target),
                                     {{"src_channel", conv}, {"src_ts", ts}});
            // The refusal is the expected way out of the loop, but it has to be for the length;
            // any other error fails the test.
            if (r.status != 200) {
                QCOMPARE(r.error(), QStringLiteral("msg_too_long"));
                break;
            }
            QVERIFY(r.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("text")).toString().size() <= 40000);
            // The copy just made becomes the source of the next hop, which is how the quotes pile
            // up.
            conv = target;
            ts = r.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("ts")).toString();
            ++hops;
        }
        // Reaching 100 would mean that the limit never stopped the chain.
        QVERIFY(hops < 100);
    }

    // Doing the same thing twice gives the first result back. A repeated forward answers with the
    // same ts, and a repeated upload of the same name and bytes to the same channel with the same
    // file id.
    void repeatedForwardsAndUploadsAreHarmless()
    {
        const QString ts = post(ada, QStringLiteral("C0RANDOM"), {{"text", "forward me once"}});
        const QJsonObject body{{"src_channel", "C0RANDOM"}, {"src_ts", ts}};
        const QString first = ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/forward"), body)
                                  .json.value(QStringLiteral("message"))
                                  .toObject()
                                  .value(QStringLiteral("ts"))
                                  .toString();
        const QString again = ada.post(QStringLiteral("/talvo/conversations/C0GENERAL/forward"), body)
                                  .json.value(QStringLiteral("message"))
                                  .toObject()
                                  .value(QStringLiteral("ts"))
                                  .toString();
        QVERIFY(!first.isEmpty());
        QCOMPARE(again, first);
        const QString fileA = ada.upload(QStringLiteral("C0GENERAL"), QStringLiteral("same.txt"), "same bytes")
                                  .json.value(QStringLiteral("file"))
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toString();
        const QString fileB = ada.upload(QStringLiteral("C0GENERAL"), QStringLiteral("same.txt"), "same bytes")
                                  .json.value(QStringLiteral("file"))
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toString();
        // Same name and channel but different bytes: this has to become a new file, so the name
        // alone must not decide.
        const QString fileC = ada.upload(QStringLiteral("C0GENERAL"), QStringLiteral("same.txt"), "other bytes")
                                  .json.value(QStringLiteral("file"))
                                  .toObject()
                                  .value(QStringLiteral("id"))
                                  .toString();
        QVERIFY(!fileA.isEmpty());
        QCOMPARE(fileB, fileA);
        QVERIFY(fileC != fileA);
    }

    // Last: it leaves this address unable to exchange codes for a minute.
    void codeGuessingIsSlowedDown()
    {
        Client guesser(server.base);
        // Fetched before the guessing starts, so that a correct code is at hand once the limit has
        // been reached.
        const QString good = guesser.requestCode(QStringLiteral("chloe@acme.test"));
        QVERIFY(!good.isEmpty());
        for (int i = 0; i < 10; ++i) {
            // i % 8 + 2 puts a digit from 2 to 9 at the end: 2 to 9 for the first eight tries,
            // then 2 and 3 again. All ten are answered as wrong codes, so the limit must not set
            // in before the eleventh.
            const Reply r = guesser.request(
                "POST", QStringLiteral("/auth/sso-exchange"),
                QJsonDocument(QJsonObject{{"code", QStringLiteral("ZZZZZZZ%1").arg(i % 8 + 2)}}).toJson(), false);
            QCOMPARE(r.status, 401);
        }
        // The eleventh try carries the right code and is still refused. A limit that looked at the
        // code first would let a lucky guess through.
        const Reply limited = guesser.request("POST", QStringLiteral("/auth/sso-exchange"),
                                              QJsonDocument(QJsonObject{{"code", good}}).toJson(), false);
        QCOMPARE(limited.status, 429);
        QCOMPARE(limited.error(), QStringLiteral("rate_limited"));
        const int wait = limited.header("retry-after").toInt();
        // The wait is at most a minute, with one second of room for rounding, and never zero,
        // which would invite an immediate retry.
        QVERIFY(wait >= 1 && wait <= 61);
        // Signed-in people carry on.
        QCOMPARE(ada.get(QStringLiteral("/talvo/users")).status, 200);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop for sockets and processes
// without needing a display. The moc output is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestServerHardening)
#include "tst_server_hardening.moc"
