// murel-server: the local workspace server.
//   murel-server [--listen 127.0.0.1:8001] [--db PATH] [--seed demo|large:USERS,CONVERSATIONS,MESSAGES] [--ai on|off]
//                [--head-timeout SECONDS] [--idle-timeout SECONDS] [--ping-interval SECONDS] [--max-connections N]
#include "database.h"
#include "http_server.h"
#include "hub.h"
#include "seed.h"
#include "workspace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextStream>
#include <QWebSocket>

namespace {

int fail(const QString &message)
{
    QTextStream(stderr) << "murel-server: " << message << '\n';
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("murel-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The local MUREL workspace server."));
    parser.addHelpOption();
    const QCommandLineOption listenOpt(QStringLiteral("listen"), QStringLiteral("Address and port to listen on (port 0 picks one)."),
                                       QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8001"));
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite database file, or :memory:."), QStringLiteral("path"));
    const QCommandLineOption seedOpt(QStringLiteral("seed"),
                                     QStringLiteral("Seed an empty database: demo, or large:USERS,CONVERSATIONS,MESSAGES."),
                                     QStringLiteral("kind"));
    const QCommandLineOption aiOpt(QStringLiteral("ai"), QStringLiteral("Built-in summaries and reply suggestions: on or off."),
                                   QStringLiteral("on|off"), QStringLiteral("on"));
    const QCommandLineOption headTimeoutOpt(QStringLiteral("head-timeout"),
                                            QStringLiteral("Seconds a request head may take to arrive (bodies get a pace from it)."),
                                            QStringLiteral("seconds"), QStringLiteral("10"));
    const QCommandLineOption idleTimeoutOpt(QStringLiteral("idle-timeout"),
                                            QStringLiteral("Seconds an idle keep-alive connection stays open."),
                                            QStringLiteral("seconds"), QStringLiteral("600"));
    const QCommandLineOption pingOpt(QStringLiteral("ping-interval"),
                                     QStringLiteral("Seconds of silence before a live socket is pinged; twice that and it is closed."),
                                     QStringLiteral("seconds"), QStringLiteral("30"));
    const QCommandLineOption maxConnOpt(QStringLiteral("max-connections"),
                                        QStringLiteral("Connections one address may hold open at once."),
                                        QStringLiteral("count"), QStringLiteral("1000"));
    parser.addOptions({listenOpt, dbOpt, seedOpt, aiOpt, headTimeoutOpt, idleTimeoutOpt, pingOpt, maxConnOpt});
    parser.process(app);

    auto seconds = [&parser](const QCommandLineOption &opt, double low, double high, bool *ok) {
        const double v = parser.value(opt).toDouble(ok);
        *ok = *ok && v >= low && v <= high;
        return int(v * 1000);
    };
    bool okHead = false, okIdle = false, okPing = false, okConn = false;
    HttpLimits limits;
    limits.headTimeoutMs = seconds(headTimeoutOpt, 0.1, 3600, &okHead);
    limits.idleTimeoutMs = seconds(idleTimeoutOpt, 0.1, 86400, &okIdle);
    limits.maxConnectionsPerAddress = parser.value(maxConnOpt).toInt(&okConn);
    HubLimits hubLimits;
    hubLimits.pingIntervalMs = seconds(pingOpt, 0.1, 3600, &okPing);
    if (!okHead || !okIdle || !okPing || !okConn || limits.maxConnectionsPerAddress < 1)
        return fail(QStringLiteral("--head-timeout, --idle-timeout and --ping-interval take seconds, --max-connections a count"));

    const QString listen = parser.value(listenOpt);
    const int colon = listen.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const uint port = listen.mid(colon + 1).toUInt(&portOk);
    QHostAddress address(colon > 0 ? listen.left(colon) : QString());
    if (colon <= 0 || !portOk || port > 65535 || address.isNull())
        return fail(QStringLiteral("--listen wants host:port, for example 127.0.0.1:8001"));
    if (!address.isLoopback())
        QTextStream(stderr) << "murel-server: warning: listening on a non-loopback address exposes the workspace to the network\n";
    if (parser.value(aiOpt) != QLatin1String("on") && parser.value(aiOpt) != QLatin1String("off"))
        return fail(QStringLiteral("--ai is on or off"));

    QString dbPath = parser.value(dbOpt);
    if (dbPath.isEmpty()) {
        const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/murel-server");
        QDir().mkpath(dir);
        dbPath = dir + QStringLiteral("/workspace.db");
    } else if (dbPath != QLatin1String(":memory:")) {
        QDir().mkpath(QFileInfo(dbPath).absolutePath());
    }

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
        if (seed != QLatin1String("demo") && !m.hasMatch())
            return fail(QStringLiteral("--seed is demo or large:USERS,CONVERSATIONS,MESSAGES"));
        if (!db.isEmpty()) {
            QTextStream(stderr) << "murel-server: the database already holds a workspace; not seeding\n";
        } else {
            if (m.hasMatch()) {
                const QString tooBig = largeSeedDoesNotFit(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), dbPath);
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
                return fail(QStringLiteral("seeding failed: %1").arg(QString::fromUtf8(e.what())));
            }
            QTextStream(stderr) << "murel-server: seeded " << seed << " in " << timer.elapsed() << " ms\n";
        }
    }

    HttpServer server(limits);
    server.setHandler([&workspace](const HttpRequest &r) { return workspace.handle(r); });
    server.setHeadCheck([&workspace](const HttpRequest &head) { return workspace.checkHead(head); });
    server.setBodyLimit([&workspace](const QByteArray &method, const QString &path) { return workspace.bodyLimit(method, path); });
    server.setWebSocket(QStringLiteral("/talvo/ws"), [&workspace](const HttpRequest &head) {
        return workspace.userForToken(head.query.value(QStringLiteral("token")));
    });
    QObject::connect(&server, &HttpServer::webSocketConnected, &workspace, &Workspace::onSocket);
    if (!server.listen(address, quint16(port)))
        return fail(QStringLiteral("cannot listen on %1").arg(listen));

    const QString host = server.serverAddress().protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + server.serverAddress().toString() + QLatin1Char(']')
        : server.serverAddress().toString();
    QTextStream out(stdout);
    out << "listening on http://" << host << ':' << server.serverPort() << Qt::endl;
    out << "sign in at http://" << host << ':' << server.serverPort() << "/desktop-auth" << Qt::endl;
    return app.exec();
}
