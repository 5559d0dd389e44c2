// murel-server: the local workspace server.
//   murel-server [--listen 127.0.0.1:8001] [--db PATH] [--seed demo|large:USERS,CONVERSATIONS,MESSAGES] [--ai on|off]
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
    parser.addOptions({listenOpt, dbOpt, seedOpt, aiOpt});
    parser.process(app);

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

    Hub hub;
    Workspace workspace(db, &hub, parser.value(aiOpt) == QLatin1String("on"));

    const QString seed = parser.value(seedOpt);
    if (!seed.isEmpty()) {
        static const QRegularExpression large(QStringLiteral("^large:(\\d+),(\\d+),(\\d+)$"));
        const QRegularExpressionMatch m = large.match(seed);
        if (seed != QLatin1String("demo") && !m.hasMatch())
            return fail(QStringLiteral("--seed is demo or large:USERS,CONVERSATIONS,MESSAGES"));
        if (!db.isEmpty()) {
            QTextStream(stderr) << "murel-server: the database already holds a workspace; not seeding\n";
        } else {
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

    HttpServer server;
    server.setHandler([&workspace](const HttpRequest &r) { return workspace.handle(r); });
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
