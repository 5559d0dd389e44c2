// Sign-in on a shared server: a password for every account (set by the admin or through an invitation),
// the pick-a-person page only on a loopback demo, TLS or loopback for anything else, and one limit on
// failed attempts that every loopback address shares.
#include "server_harness.h"

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>

namespace {

// Given to the ada account in initTestCase. failedAttemptsShareOneLimit also spells it out
// percent-encoded in a raw form, so change both together.
const QString password = QStringLiteral("correct horse battery");

// Runs `murel-server ARGS` to its end with INPUT on its standard input; its output, or empty on failure.
QString runServerCommand(const QStringList &args, const QByteArray &input = {}, int *exitCode = nullptr)
{
    // If the program does not start, exitCode is left untouched. Callers therefore preset it to a
    // value they do not expect, so a failed start also fails their check.
    QProcess p;
    p.start(qEnvironmentVariable("MUREL_SERVER_BIN"), args);
    if (!p.waitForStarted(5000))
        return {};
    p.write(input);
    // Sends end of file once the input is written; a command that reads to the end of its input
    // would otherwise hang until the timeout.
    p.closeWriteChannel();
    p.waitForFinished(30000);
    if (exitCode)
        *exitCode = p.exitCode();
    // Returns standard output alone, so text the command prints to standard error does not get
    // into the result.
    return QString::fromUtf8(p.readAllStandardOutput());
}

// POSTs the sign-in form; the one-time code on the page, or empty.
QString codeFor(Client &c, const QString &email, const QString &pw, int *status = nullptr)
{
    // Fetches a code the way the page's form does. A refused sign-in has no code on its page and
    // gives an empty string, so callers pass a status pointer to learn the reason.
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("email"), email);
    // A null string leaves the field out, while an empty but non-null one would send password=
    // with nothing after it.
    if (!pw.isNull())
        form.addQueryItem(QStringLiteral("password"), pw);
    const Reply r = c.request("POST", QStringLiteral("/desktop-auth"), form.toString(QUrl::FullyEncoded).toUtf8(),
                              false, "application/x-www-form-urlencoded");
    if (status)
        *status = r.status;
    // Eight characters from A to Z and 2 to 9, so 0 and 1 do not occur. If the page's markup or
    // the code alphabet changes, this stops matching and every sign-in here looks refused.
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("id=\"code\">([A-Z2-9]{8})<")).match(QString::fromUtf8(r.body));
    return m.hasMatch() ? m.captured(1) : QString();
}

// A raw request sent from SOURCE (a loopback address of this machine) to the server at BASE.
QByteArray rawFrom(const QString &source, const QString &base, const QByteArray &bytes)
{
    // Works on a plain socket because the source address must be chosen by the caller. An empty
    // result means that binding or connecting failed.
    QTcpSocket s;
    // Binding before connecting is what fixes the source address. Port 0 lets the system pick a
    // free port.
    if (!s.bind(QHostAddress(source), 0))
        return {};
    const QUrl url(base);
    s.connectToHost(url.host(), quint16(url.port()));
    if (!s.waitForConnected(3000))
        return {};
    s.write(bytes);
    QByteArray answer;
    QElapsedTimer timer;
    timer.start();
    // Stops at the closing tag of a page, at a brace that ends a JSON answer, when the server
    // hangs up, or after five seconds. Polling in 50 ms steps lets the conditions be checked again
    // between reads.
    while (timer.elapsed() < 5000 && s.state() == QAbstractSocket::ConnectedState && !answer.contains("</html>")
           && !answer.contains("}"))
        if (s.waitForReadyRead(50))
            answer += s.readAll();
    // Picks up bytes that arrived together with the hang-up, which the loop no longer reads.
    return answer + s.readAll();
}

// Wraps a code in a complete HTTP request for rawFrom. The length is counted from the finished
// body: for ZZZZZZZZ it is 19 bytes. Connection: close makes the server hang up, which ends the
// reading loop.
QByteArray exchangeRequest(const QString &code)
{
    const QByteArray body = QJsonDocument(QJsonObject{{"code", code}}).toJson(QJsonDocument::Compact);
    return "POST /auth/sso-exchange HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The form must already be percent-encoded, because it is sent as given. An address therefore has
// to be written as ada%40acme.test.
QByteArray formRequest(const QByteArray &path, const QByteArray &form)
{
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + QByteArray::number(form.size()) + "\r\nConnection: close\r\n\r\n" + form;
}

} // namespace

// Runs the server under different options and checks who can sign in and how. initTestCase
// prepares a seeded database file, one account with a password and a certificate; tests of the
// shared server then start it on that file through startShared, and cleanup stops it after each of
// them. Account commands run on the same file while the server is down. The helpers above supply
// the codes and raw requests. Changes to the file outlive a test, so a new test should not alter
// the ada or ben accounts.
class TestServerSignIn : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // One file for the whole class: it carries accounts and passwords from one server run to the
    // next, which an in-memory database could not do.
    QString dbPath;
    // Set in initTestCase; listeningRules puts them in place of {cert} and {key}.
    QString certPath, keyPath;
    // The address in base has to be read again after each start, so tests build their Client only
    // once the server is up.
    ServerProcess server;

    // Starts without the demo sign-in on the prepared file. No --seed is needed, since the
    // workspace was stored there by initTestCase.
    bool startShared()
    {
        // Set on every start because the member outlives a test, and tlsCarriesPagesApiAndSocket
        // turns it on.
        server.demoSignIn = false;
        return server.start({QStringLiteral("--db"), dbPath});
    }

private slots:
    // The order matters: the server first creates and seeds the file, then stops, and only then
    // does the command add a password to an account that now exists.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        dbPath = dir.filePath(QStringLiteral("team.db"));
        // The demo workspace, then ada's password set by the admin while the server is stopped.
        QVERIFY(server.start({QStringLiteral("--db"), dbPath, QStringLiteral("--seed"), QStringLiteral("demo")}));
        server.stop();
        // Starts at -1 so that a command that never ran is not mistaken for success.
        int exit = -1;
        // The password goes in through standard input, ended by a newline, and so stays off the
        // command line.
        runServerCommand({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("ada@acme.test"),
                          QStringLiteral("--db"), dbPath},
                         password.toUtf8() + '\n', &exit);
        QCOMPARE(exit, 0);
        // A certificate for 127.0.0.1, trusted by this test only.
        certPath = dir.filePath(QStringLiteral("cert.pem"));
        keyPath = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // Needs the openssl tool on the PATH. -nodes leaves the key without a passphrase, so the
        // server can load it unattended. The subjectAltName entry is needed because clients
        // connect to an IP address and check it against that field.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-days"),
                       QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath});
        // Also false if the tool could not be started, so a machine without openssl fails here and
        // not later in the TLS test.
        QVERIFY(openssl.waitForFinished(30000));
        QCOMPARE(openssl.exitCode(), 0);
        QFile cert(certPath);
        QVERIFY(cert.open(QIODevice::ReadOnly));
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // The certificate is self-signed, so it has to be added as its own authority before a
        // client will accept it.
        config.addCaCertificates(QSslCertificate::fromData(cert.readAll()));
        // Applies to the whole test process and to connections made from now on, so it must happen
        // before the first HTTPS client connects.
        QSslConfiguration::setDefaultConfiguration(config);
    }

    // Runs after every test and every data row, even a failed one. It must also cope with a server
    // that is not running, because listeningRules uses its own.
    void cleanup() { server.stop(); }

    // What may listen where: the demo and plain HTTP only on loopback, TLS anywhere.
    void listeningRules_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("starts");
        // Placeholders that the test replaces with the real paths.
        const QStringList tls{QStringLiteral("--tls-cert"), QStringLiteral("{cert}"), QStringLiteral("--tls-key"),
                              QStringLiteral("{key}")};
        QTest::newRow("plain on loopback") << QStringList{"--listen", "127.0.0.1:0"} << true;
        QTest::newRow("demo on loopback") << QStringList{"--listen", "127.0.0.1:0", "--demo-sign-in"} << true;
        QTest::newRow("plain on every address") << QStringList{"--listen", "0.0.0.0:0"} << false;
        // + binds tighter than <<, so the lists are joined before the result goes into the row.
        QTest::newRow("TLS on every address") << QStringList{"--listen", "0.0.0.0:0"} + tls << true;
        // TLS protects the connection but does not limit who may pick a person on the demo page,
        // so it does not lift the refusal.
        QTest::newRow("demo on every address, even with TLS")
            << QStringList{"--listen", "0.0.0.0:0", "--demo-sign-in"} + tls << false;
        // The address is loopback, but the public URL says that others reach the server through a
        // proxy, so loopback no longer limits who can use the demo.
        QTest::newRow("demo behind a proxy")
            << QStringList{"--listen", "127.0.0.1:0", "--demo-sign-in", "--public-url", "https://chat.example.com"} << false;
        QTest::newRow("loopback behind a proxy")
            << QStringList{"--listen", "127.0.0.1:0", "--public-url", "https://chat.example.com"} << true;
        QTest::newRow("a certificate without its key")
            << QStringList{"--listen", "127.0.0.1:0", "--tls-cert", "{cert}"} << false;
    }
    // Here a refusal to start is often the right result, so the value of start() is compared with
    // the row and not simply required to be true.
    void listeningRules()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, starts);
        // replaceInStrings returns the list itself, which allows the second call to be chained.
        // Rows without placeholders are unchanged.
        args.replaceInStrings(QStringLiteral("{cert}"), certPath).replaceInStrings(QStringLiteral("{key}"), keyPath);
        // A process of its own for each row, with a database in memory, so no row sees what
        // another left behind.
        ServerProcess p;
        p.demoSignIn = false;
        QCOMPARE(p.start(QStringList{QStringLiteral("--db"), QStringLiteral(":memory:")} + args), starts);
    }

    // The demo workspace in memory on loopback is a throwaway of the person who started it: it offers the
    // demo's page unasked. Kept in a file, the same workspace asks for passwords.
    void aThrowawayDemoOffersThePicker()
    {
        ServerProcess p;
        // With the harness option off, the picker can only come from the server's own decision
        // about a seeded workspace in memory.
        p.demoSignIn = false;
        QVERIFY(p.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"), QStringLiteral("demo")}));
        Client c(p.base);
        const Reply page = c.request("GET", QStringLiteral("/desktop-auth"), {}, false, {});
        // Listed addresses are the sign of the picker; passwordsSignIn makes the opposite check on
        // the same text.
        QVERIFY(page.body.contains("@acme.test"));
        QVERIFY(!page.body.contains("type=\"password\""));
    }

    // Without the demo, the page asks for the password, lists nobody, and only the right password gets a code.
    void passwordsSignIn()
    {
        QVERIFY(startShared());
        Client c(server.base);
        const Reply page = c.request("GET", QStringLiteral("/desktop-auth"), {}, false, {});
        QVERIFY(page.body.contains("type=\"password\""));
        QVERIFY(!page.body.contains("@acme.test"));
        int status = 0;
        // A null password leaves the field out of the form, which must count as a failed attempt
        // like a wrong one.
        QVERIFY(codeFor(c, QStringLiteral("ada@acme.test"), QString(), &status).isEmpty());
        QCOMPARE(status, 401);
        QVERIFY(codeFor(c, QStringLiteral("ada@acme.test"), QStringLiteral("wrong password"), &status).isEmpty());
        QCOMPARE(status, 401);
        // An account without a password, and no account, answer the same.
        QVERIFY(codeFor(c, QStringLiteral("ben@acme.test"), password, &status).isEmpty());
        QCOMPARE(status, 401);
        // The same 401 as for an account that has no password, so the status does not tell which
        // addresses exist.
        QVERIFY(codeFor(c, QStringLiteral("nobody@acme.test"), password, &status).isEmpty());
        QCOMPARE(status, 401);
        // Four failures come before this. failedAttemptsShareOneLimit shows that sign-in is
        // blocked after ten, so adding many more refusals above would make this correct password
        // fail too.
        const QString code = codeFor(c, QStringLiteral("ada@acme.test"), password);
        QVERIFY(!code.isEmpty());
        // The code is only a step in between; the client trades it for the token that the API
        // accepts.
        const Reply exchanged = c.request("POST", QStringLiteral("/auth/sso-exchange"),
                                          QJsonDocument(QJsonObject{{"code", code}}).toJson(), false);
        QCOMPARE(exchanged.status, 200);
        QVERIFY(!exchanged.json.value(QStringLiteral("access_token")).toString().isEmpty());
    }

    // An invitation sets a password once; the account then signs in with it, until it is removed.
    void invitationsSetAPasswordOnce()
    {
        int exit = -1;
        // The URL is passed with a trailing slash and the expected link has only one at that
        // place, so the command must not double it. trimmed() removes the newline after the
        // printed link.
        const QString link = runServerCommand(
                                 {QStringLiteral("user"), QStringLiteral("invite"), QStringLiteral("newbie@acme.test"),
                                  QStringLiteral("--name"), QStringLiteral("New Person"), QStringLiteral("--url"),
                                  QStringLiteral("https://chat.example.com/"), QStringLiteral("--db"), dbPath},
                                 {}, &exit)
                                 .trimmed();
        QCOMPARE(exit, 0);
        QVERIFY2(link.startsWith(QStringLiteral("https://chat.example.com/desktop-auth/invite?token=")), qPrintable(link));
        // The link points to a public host that this test does not contact, so only its token is
        // used, against the local server.
        const QString token = QUrlQuery(QUrl(link)).queryItemValue(QStringLiteral("token"));
        QVERIFY(startShared());
        Client c(server.base);
        const Reply page = c.request("GET", QStringLiteral("/desktop-auth/invite?token=") + token, {}, false, {});
        QCOMPARE(page.status, 200);
        QVERIFY(page.body.contains("newbie@acme.test"));
        QCOMPARE(c.request("GET", QStringLiteral("/desktop-auth/invite?token=nope"), {}, false, {}).status, 404);
        auto setPassword = [&](const QString &pw) {
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("token"), token);
            form.addQueryItem(QStringLiteral("password"), pw);
            return c.request("POST", QStringLiteral("/desktop-auth/invite"), form.toString(QUrl::FullyEncoded).toUtf8(),
                             false, "application/x-www-form-urlencoded");
        };
        // A password that is too short is refused without using up the invitation; the next call
        // succeeds with the same token.
        QCOMPARE(setPassword(QStringLiteral("short")).status, 400);
        const Reply set = setPassword(QStringLiteral("a long enough secret"));
        QCOMPARE(set.status, 200);
        // Setting the password also signs the person in, because the page already carries a code.
        QVERIFY(set.body.contains("id=\"code\">"));
        QCOMPARE(setPassword(QStringLiteral("another long secret")).status, 404); // used
        QVERIFY(!codeFor(c, QStringLiteral("newbie@acme.test"), QStringLiteral("a long enough secret")).isEmpty());
        // The commands below work on the same file, so the server is stopped first.
        server.stop();

        const QString listed = runServerCommand({QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--db"), dbPath});
        // The listing is separated by tabs: address, name, role, then the state of the password.
        // The state changes from password to removed further down.
        QVERIFY(listed.contains(QStringLiteral("newbie@acme.test\tNew Person\tmember\tpassword")));
        QVERIFY(listed.contains(QStringLiteral("ben@acme.test\tBen Okafor\tmember\tno password")));
        runServerCommand({QStringLiteral("user"), QStringLiteral("remove"), QStringLiteral("newbie@acme.test"),
                          QStringLiteral("--db"), dbPath},
                         {}, &exit);
        QCOMPARE(exit, 0);
        // A removed account stays in the listing, marked as removed, and does not vanish from it.
        QVERIFY(runServerCommand({QStringLiteral("user"), QStringLiteral("list"), QStringLiteral("--db"), dbPath})
                    .contains(QStringLiteral("newbie@acme.test\tNew Person\tmember\tremoved")));
        QVERIFY(startShared());
        // A new client, because the restarted server may have a different address.
        Client again(server.base);
        // This password worked before the removal, so only the removal can explain the refusal.
        QVERIFY(codeFor(again, QStringLiteral("newbie@acme.test"), QStringLiteral("a long enough secret")).isEmpty());
    }

    // The admin's commands refuse what they cannot do.
    void userCommandsCheckTheirArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::newRow("a short password") << QStringList{"passwd", "ben@acme.test"} << QByteArray("short\n");
        QTest::newRow("no such account") << QStringList{"passwd", "nobody@acme.test"} << QByteArray("long enough password\n");
        QTest::newRow("an account twice") << QStringList{"add", "ada@acme.test"} << QByteArray("long enough password\n");
        QTest::newRow("not an address") << QStringList{"invite", "ada"} << QByteArray();
        QTest::newRow("no command") << QStringList{"frobnicate", "ada@acme.test"} << QByteArray();
    }
    void userCommandsCheckTheirArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        // Starts at 0, which is not the expected 2, so a command that could not be started fails
        // the check.
        int exit = 0;
        runServerCommand(QStringList{QStringLiteral("user")} + args + QStringList{QStringLiteral("--db"), dbPath}, input, &exit);
        QCOMPARE(exit, 2);
    }

    // Wrong passwords, codes and invitations share one limit, and every loopback address is the same source.
    void failedAttemptsShareOneLimit_data()
    {
        QTest::addColumn<QByteArray>("failure");
        QTest::newRow("wrong passwords") << formRequest("/desktop-auth", "email=ada%40acme.test&password=nope");
        // The code has the right shape, eight allowed characters, so it is refused as unknown and
        // not as malformed.
        QTest::newRow("wrong codes") << exchangeRequest(QStringLiteral("ZZZZZZZZ"));
        // The password is long enough, which leaves the unknown token as the only fault.
        QTest::newRow("wrong invitations")
            << formRequest("/desktop-auth/invite", "token=nope&password=long%20enough%20secret");
    }
    void failedAttemptsShareOneLimit()
    {
        QFETCH(QByteArray, failure);
        QVERIFY(startShared());
        Client first(server.base);
        // Obtained before the failures, while sign-in still works. It is valid later on, so its
        // refusal can only come from the limit.
        const QString good = codeFor(first, QStringLiteral("ada@acme.test"), password);
        QVERIFY(!good.isEmpty());
        for (int i = 0; i < 10; ++i) {
            const QByteArray answer = rawFrom(QStringLiteral("127.0.0.%1").arg(2 + i % 8), server.base, failure);
            // These ten must still get their ordinary refusal. Status 0 means that no answer came,
            // for instance because the source address could not be bound.
            QVERIFY2(rawStatus(answer) != 429 && rawStatus(answer) != 0, answer.left(80).constData());
        }
        // From yet another loopback address, even the right code and the right password wait.
        const QByteArray exchange = rawFrom(QStringLiteral("127.0.0.200"), server.base, exchangeRequest(good));
        QCOMPARE(rawStatus(exchange), 429);
        // The refusal also has to tell the client how long to wait.
        QVERIFY(exchange.contains("Retry-After: "));
        QCOMPARE(rawStatus(
                     rawFrom(QStringLiteral("127.0.0.1"), server.base,
                             formRequest("/desktop-auth", "email=ada%40acme.test&password=correct%20horse%20battery"))),
                 429);
    }

    // With a certificate the server speaks HTTPS and the live socket runs over TLS too; plain HTTP gets nothing.
    void tlsCarriesPagesApiAndSocket()
    {
        // signIn is called with an address and no password, which needs the demo sign-in.
        server.demoSignIn = true;
        QVERIFY(server.start({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"), QStringLiteral("demo"),
                              QStringLiteral("--tls-cert"), certPath, QStringLiteral("--tls-key"), keyPath}));
        QVERIFY(server.base.startsWith(QStringLiteral("https://127.0.0.1:")));
        // The connection works because initTestCase added the certificate to the default TLS
        // configuration.
        Client ada(server.base);
        QVERIFY(!ada.signIn(QStringLiteral("ada@acme.test")).isEmpty());
        QCOMPARE(ada.get(QStringLiteral("/talvo/conversations")).status, 200);
        LiveSocket socket;
        QString wss = ada.wsUrl();
        QVERIFY(wss.startsWith(QStringLiteral("wss://")));
        // The socket is opened before the message is posted, or there would be no listener when
        // the event is sent.
        QVERIFY(socket.open(wss));
        QCOMPARE(ada.post(QStringLiteral("/talvo/conversations/D0ADABEN/messages"), {{"text", "over TLS"}}).status, 200);
        QVERIFY(socket.waitFor(QStringLiteral("message")));
        // Same host and port with only the scheme changed, so the plain request reaches the TLS
        // listener.
        QString plain = server.base;
        plain.replace(QStringLiteral("https://"), QStringLiteral("http://"));
        // Status 0 stands for no HTTP answer within two seconds. A redirect or an error page over
        // plain HTTP would fail the check.
        QCOMPARE(rawStatus(rawExchange(plain, "GET /desktop-auth HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 2000)), 0);
    }
};

QTEST_GUILESS_MAIN(TestServerSignIn)
#include "tst_server_sign_in.moc"
