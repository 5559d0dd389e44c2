// murel-server: the local workspace server.
//   murel-server [--listen 127.0.0.1:8001] [--db PATH] [--seed demo|large:USERS,CONVERSATIONS,MESSAGES] [--ai on|off]
//                [--demo-sign-in] [--tls-cert PEM --tls-key PEM] [--public-url URL]
//                [--head-timeout SECONDS] [--idle-timeout SECONDS] [--ping-interval SECONDS] [--max-connections N]
//                [--max-total-connections N] [--memory-budget MIB]
//   murel-server user add|invite|passwd|remove EMAIL | list   (see user_admin.h)
#include "database.h"
#include "http_server.h"
#include "hub.h"
#include "seed.h"
#include "user_admin.h"
#include "workspace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QWebSocket>

#include <sys/resource.h>

namespace {

// Writes to standard error and hands back 2 so that main can write `return fail(...)`: the message
// and the exit status stay in one statement, and standard output stays free of errors.
int fail(const QString &message)
{
    QTextStream(stderr) << "murel-server: " << message << '\n';
    return 2;
}

// Raises the soft limit on open files to the hard one and returns how many descriptors the server may
// spend on connections: the rest stay for the store, temporary files and the listening socket.
int connectionRoom()
{
    rlimit files{};
    // Without a readable limit the room is taken to be 1000, below the default of 4000 for all
    // connections, so that default is then cut down too.
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 1000;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        // The hard limit may be unlimited, so the request stops at 1048576 descriptors. Files
        // takes the new value only when setrlimit succeeds; otherwise the sum below works from the
        // limit really in force.
        raised.rlim_cur = std::min<rlim_t>(files.rlim_max, 1 << 20);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            files = raised;
    }
    // With a limit of 4096 the room is 4096 - 64 = 4032. The inner bound keeps an unlimited soft
    // limit small enough for an int, and a limit of 70 leaves 6, which is lifted to 16.
    return int(std::max<rlim_t>(16, std::min<rlim_t>(files.rlim_cur, 1 << 20) - 64));
}

} // namespace

// Everything is checked before the database is opened, except the form of --seed. The order after
// that matters: store, hub, workspace, seeding, server, then listen, so the first connection meets
// a finished workspace. Failures return 2 through fail().
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("murel-server"));
    // Only the first argument is looked at, and before the option parser runs, so the user
    // commands keep their own argument list: mid(2) drops the program name and the word user. The
    // application object must exist already, as arguments() reads from it.
    if (argc > 1 && QByteArray(argv[1]) == "user")
        return runUserCommand(QCoreApplication::arguments().mid(2));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local MUREL workspace server."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"),
                                       QStringLiteral("Address and port to listen on (port 0 picks one)."),
                                       QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8001"));
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite database file, or :memory:."),
                                   QStringLiteral("path"));
    const QCommandLineOption seedOpt(
        QStringLiteral("seed"), QStringLiteral("Seed an empty database: demo, or large:USERS,CONVERSATIONS,MESSAGES."),
        QStringLiteral("kind"));
    const QCommandLineOption aiOpt(QStringLiteral("ai"),
                                   QStringLiteral("Built-in summaries and reply suggestions: on or off."),
                                   QStringLiteral("on|off"), QStringLiteral("on"));
    // The defaults given to the parser repeat those in HttpLimits and HubLimits, and main always
    // overwrites the fields from the parser. A default changed only in the struct therefore has no
    // effect on this program; change both.
    const QCommandLineOption headTimeoutOpt(
        QStringLiteral("head-timeout"),
        QStringLiteral("Seconds a request head may take to arrive (bodies get a pace from it)."),
        QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption idleTimeoutOpt(QStringLiteral("idle-timeout"),
                                            QStringLiteral("Seconds an idle keep-alive connection stays open."),
                                            QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption pingOpt(
        QStringLiteral("ping-interval"),
        QStringLiteral("Seconds of silence before a live socket is pinged; twice that and it is closed."),
        QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption maxConnOpt(QStringLiteral("max-connections"),
                                        QStringLiteral("Connections one address may hold open at once."),
                                        QStringLiteral("count"), QStringLiteral("1000"));
    const QCommandLineOption totalConnOpt(
        QStringLiteral("max-total-connections"),
        QStringLiteral("Connections the server holds open at once (kept below its open-file limit)."),
        QStringLiteral("count"), QStringLiteral("4000"));
    const QCommandLineOption budgetOpt(
        QStringLiteral("memory-budget"),
        QStringLiteral("MiB that request bodies and unsent answers may hold together; past it requests get 503."),
        QStringLiteral("MiB"), QStringLiteral("256"));
    const QCommandLineOption demoOpt(
        QStringLiteral("demo-sign-in"),
        QStringLiteral("Sign in by picking a person, no password (loopback addresses only)."));
    const QCommandLineOption certOpt(QStringLiteral("tls-cert"), QStringLiteral("PEM certificate (chain) for HTTPS."),
                                     QStringLiteral("file"));
    const QCommandLineOption keyOpt(QStringLiteral("tls-key"), QStringLiteral("PEM private key for HTTPS."),
                                    QStringLiteral("file"));
    const QCommandLineOption publicOpt(
        QStringLiteral("public-url"),
        QStringLiteral("The address people reach the server by through a reverse proxy (https://host)."),
        QStringLiteral("url"));
    parser.addOptions({listenOpt, dbOpt, seedOpt, aiOpt, headTimeoutOpt, idleTimeoutOpt, pingOpt, maxConnOpt,
                       totalConnOpt, budgetOpt, demoOpt, certOpt, keyOpt, publicOpt});
    // Ends the process itself on --help, an unknown option or a missing value, so the code below
    // sees only options that parsed.
    parser.process(app);

    // Turns seconds into milliseconds, fractions included: 0.25 becomes 250. Both bounds are
    // allowed, and the longest one used, 86400 seconds, gives 86400000, which fits an int. The
    // result counts only when ok is true, so the flags must be tested before the limits are used.
    auto seconds = [&parser](const QCommandLineOption &opt, double low, double high, bool *ok) {
        const double v = parser.value(opt).toDouble(ok);
        *ok = *ok && v >= low && v <= high;
        return int(v * 1000);
    };
    bool okHead = false, okIdle = false, okPing = false, okConn = false, okTotal = false, okBudget = false;
    HttpLimits limits;
    limits.headTimeoutMs = seconds(headTimeoutOpt, 0.1, 3600, &okHead);
    limits.idleTimeoutMs = seconds(idleTimeoutOpt, 0.1, 86400, &okIdle);
    limits.maxConnectionsPerAddress = parser.value(maxConnOpt).toInt(&okConn);
    // This call also raises the process's open-file limit, so it has to run before connections are
    // taken. With a hard limit of 1024 the room is 960, and asking for 4000 yields 960.
    limits.maxConnections = std::min(parser.value(totalConnOpt).toInt(&okTotal), connectionRoom());
    // Widened before the shift: 4096 MiB is 4294967296 bytes, more than an int holds.
    limits.bufferBudgetBytes = qint64(parser.value(budgetOpt).toInt(&okBudget)) << 20;
    HubLimits hubLimits;
    hubLimits.pingIntervalMs = seconds(pingOpt, 0.1, 3600, &okPing);
    // Text that is no number clears its flag, while zero or negative counts parse well and are
    // caught by the comparisons. The last one is the 1 MiB floor in bytes.
    if (!okHead || !okIdle || !okPing || !okConn || !okTotal || !okBudget || limits.maxConnectionsPerAddress < 1
        || limits.maxConnections < 1 || limits.bufferBudgetBytes < (1 << 20))
        return fail(
            QStringLiteral("--head-timeout, --idle-timeout and --ping-interval take seconds, --max-connections and "
                           "--max-total-connections a count, --memory-budget at least 1 MiB"));

    const QString listen = parser.value(listenOpt);
    // The last colon splits host from port, so an IPv6 address keeps its own: ::1:8001 gives ::1
    // and 8001.
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = listen.mid(colon + 1).toUInt(&portOk);
    QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    // An empty host (colon at 0) and a missing colon (-1) are both refused. The host must be a
    // numeric address, since QHostAddress looks up no names. Port 0 passes, and the upper bound
    // keeps the later cast to quint16 from wrapping, as 65537 would become 1.
    if (colon <= 0 || !portOk || port > 65535 || address.isNull())
        return fail(QStringLiteral("--listen wants host:port, for example 127.0.0.1:8001"));
    const TlsFiles tls{parser.value(certOpt), parser.value(keyOpt)};
    // True when exactly one of the two is given. From here on tls.enabled(), which looks at the
    // certificate alone, also vouches for a key having been named.
    if (tls.certificate.isEmpty() != tls.key.isEmpty())
        return fail(QStringLiteral("--tls-cert and --tls-key go together"));
    // Without the option this is an empty, invalid URL, hence the isSet test first. A bare
    // chat.example.com parses as a path with no host and is refused.
    const QUrl publicUrl(parser.value(publicOpt), QUrl::StrictMode);
    if (parser.isSet(publicOpt)
        && (!publicUrl.isValid() || publicUrl.host().isEmpty()
            || (publicUrl.scheme() != QLatin1String("https") && publicUrl.scheme() != QLatin1String("http"))))
        return fail(QStringLiteral("--public-url wants an address such as https://chat.example.com"));
    // Picking a person signs in as them: only for the person at this machine, and never behind a proxy,
    // which would make every visitor look local.
    if (parser.isSet(demoOpt) && (!address.isLoopback() || parser.isSet(publicOpt)))
        return fail(QStringLiteral(
            "--demo-sign-in signs anyone in as anyone: it listens on a loopback address only, without --public-url"));
    // Passwords and tokens never cross a network in the clear: off this machine the server speaks TLS
    // itself, or listens on loopback behind a reverse proxy that does.
    if (!address.isLoopback() && !tls.enabled())
        return fail(QStringLiteral("a non-loopback --listen needs --tls-cert and --tls-key (or listen on loopback "
                                   "behind a TLS reverse proxy)"));
    // The match is exact, so On is refused too; the workspace below can then take anything but on
    // as off.
    if (parser.value(aiOpt) != QLatin1String("on") && parser.value(aiOpt) != QLatin1String("off"))
        return fail(QStringLiteral("--ai is on or off"));

    QString dbPath = parser.value(dbOpt);
    if (dbPath.isEmpty()) {
        // The generic location does not include the application name, so the server's own
        // directory is added by hand.
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                            + QStringLiteral("/murel-server");
        QDir().mkpath(dir);
        dbPath = dir + QStringLiteral("/workspace.db");
    } else if (dbPath != QLatin1String(":memory:")) {
        // SQLite creates a missing database file but not the directories above it. An in-memory
        // store has no path to prepare.
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
    }

    // Locals are destroyed in reverse order: server, workspace, hub, then database. The workspace
    // is given the database and the hub, and the server's callbacks hold the workspace by
    // reference, so keep this order of declaration.
    Database db;
    QString error;
    if (!db.open(dbPath, &error))
        return fail(QStringLiteral("cannot open the database %1: %2").arg(dbPath, error));

    Hub hub(hubLimits);
    Workspace workspace(db, &hub, parser.value(aiOpt) == QLatin1String("on"), hubLimits.pingIntervalMs);

    const QString seed = parser.value(seedOpt);
    if (!seed.isEmpty()) {
        static const QRegularExpression large(QStringLiteral("^large:(\\d+),(\\d+),(\\d+)$"));
        const QRegularExpressionMatch m = large.match(seed);
        // Checked before looking into the database, so a mistyped kind is refused even when there
        // is nothing to seed. Past this point a match means large and no match means demo.
        if (seed != QLatin1String("demo") && !m.hasMatch())
            return fail(QStringLiteral("--seed is demo or large:USERS,CONVERSATIONS,MESSAGES"));
        // Not an error: the same command line, --seed included, can start the server again on a
        // workspace it filled earlier.
        if (!db.isEmpty()) {
            QTextStream(stderr) << "murel-server: the database already holds a workspace; not seeding\n";
        } else {
            if (m.hasMatch()) {
                // For large:50,200,10000 the three captures are 50, 200 and 10000. An empty answer
                // lets the seeding go on; any other text is the reason shown to the user.
                const QString tooBig = largeSeedDoesNotFit(m.captured(1).toInt(), m.captured(2).toInt(),
                                                           m.captured(3).toInt(), dbPath);
                if (!tooBig.isEmpty())
                    return fail(tooBig);
            }
            QElapsedTimer timer;
            timer.start();
            try {
                if (seed == QLatin1String("demo"))
                    seedDemo(workspace, db);
                else
                    seedLarge(workspace, db, m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
            } catch (const std::exception &e) {
                // A standard exception from either seeder ends the program here, before the server
                // is created, so a failed seeding is never served by this run.
                return fail(QStringLiteral("seeding failed: %1").arg(QString::fromUtf8(e.what())));
            }
            QTextStream(stderr) << "murel-server: seeded " << seed << " in " << timer.elapsed() << " ms\n";
        }
    }

    // A demo workspace that lives in memory on loopback is nobody's but the person who started it, and goes
    // with the process: it offers the demo's sign-in without being asked (the tools that show the client
    // start it that way).
    const bool throwawayDemo = dbPath == QLatin1String(":memory:") && parser.value(seedOpt) == QLatin1String("demo")
                               && address.isLoopback() && !parser.isSet(publicOpt);
    workspace.setDemoSignIn(parser.isSet(demoOpt) || throwawayDemo);
    HttpServer server(limits);
    if (tls.enabled()) {
        QString tlsError;
        if (!server.useTls(tls, &tlsError))
            return fail(tlsError);
    }
    if (parser.isSet(publicOpt))
        server.addPublicUrl(publicUrl);
    // The lambdas keep a reference to the workspace, not a copy, and are installed before listen()
    // so that no request arrives while a callback is unset.
    server.setHandler([&workspace](const HttpRequest &r) { return workspace.handle(r); });
    server.setHeadCheck([&workspace](const HttpRequest &head) { return workspace.checkHead(head); });
    server.setBodyLimit(
        [&workspace](const QByteArray &method, const QString &path) { return workspace.bodyLimit(method, path); });
    // The gate sees only the request head, so the token is taken from the query string rather than
    // from a message sent after the upgrade.
    server.setWebSocket(QStringLiteral("/talvo/ws"), [&workspace](const HttpRequest &head) {
        return workspace.userForToken(head.query.value(QStringLiteral("token")));
    });
    QObject::connect(&server, &HttpServer::webSocketConnected, &workspace, &Workspace::onSocket);
    if (!server.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1").arg(listen));

    // In a URL an IPv6 address needs brackets to set its colons apart from the port's: ::1 is
    // shown as [::1]:8001. Address and port are asked of the server, so with port 0 the one really
    // picked is printed.
    const QString host = server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol
                             ? QLatin1Char('[') + server.serverAddress().toString() + QLatin1Char(']')
                             : server.serverAddress().toString();
    const char *scheme = tls.enabled() ? "https://" : "http://";
    QTextStream out(stdout);
    // Qt::endl flushes, so a program that started the server and reads its output through a pipe
    // gets the address at once and not when the buffer fills.
    out << "listening on " << scheme << host << ':' << server.serverPort() << Qt::endl;
    out << "sign in at " << scheme << host << ':' << server.serverPort() << "/desktop-auth"
        << (parser.isSet(demoOpt) ? " (demo sign-in: pick a person)" : "") << Qt::endl;
    return app.exec();
}
