// The world around the client during a soak, in one process:
// - murel-server on a database file, killed with SIGKILL every 20-60 s and started again on the same file
//   and port;
// - a loopback proxy between the client and the server that drops connections, stalls them for 10 s, cuts
//   an answer in the middle and refuses connections for a while;
// - twenty other people who send, reply in threads, edit, delete, react, type and start and end huddles,
//   over HTTP and their own live sockets, into the client's conversations and into others.
//
// The soak client drives it over stdin/stdout: it prints "ready PROXY DIRECT" once the server is up and
// the people are signed in, then takes "go" (faults and traffic start), "calm" (both stop, the server is
// up again; it answers "calm" and its figures) and "quit".
//
//   soak_traffic SERVER_BIN DATABASE_FILE [SEED]

#include "server_harness.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>

#include <sys/prctl.h>
#include <unistd.h>

namespace {

// The generator is built on the first call and seeded from the clock, so each run draws a
// different order of faults and traffic.
QRandomGenerator &rng()
{
    static QRandomGenerator generator(quint32(QDateTime::currentMSecsSinceEpoch()));
    return generator;
}
// Both ends can come up: bounded() leaves out its upper limit, hence the + 1. between(2, 8) draws
// from 7 values, 2 to 8. high must not be below low.
int between(int low, int high)
{
    return low + int(rng().bounded(high - low + 1));
}
// The list must hold at least one element. The result refers into the list, so a caller that goes
// on to change the list takes a copy first.
template <typename T>
const T &pick(const QList<T> &list)
{
    return list.at(int(rng().bounded(int(list.size()))));
}

// The flush matters because stdout to a pipe is block buffered: without it the driver would wait
// for a line that is still held here.
void say(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// ---- the server ---------------------------------------------------------------------------------------

class Server : public QObject {
public:
    Server(QString bin, QString db, QString seed, quint16 port)
        : m_bin(std::move(bin)), m_db(std::move(db)), m_seed(std::move(seed)), m_port(port)
    {
    }

    ~Server() override { stop(); }

    // True from the moment the server has printed that it is listening, which is later than the
    // process merely running.
    bool up() const { return m_up; }
    int kills = 0;
    // Ends by a signal that neither kill() nor stop() asked for. The deliberate ones are in kills.
    int crashes = 0;
    int reports = 0;

    // Does nothing while a process is held, so the kill timer's restart, the retry after an exit
    // and "calm" may all call it without bringing up a second server on the same file.
    void start()
    {
        if (m_process)
            return;
        m_process = new QProcess(this);
        m_process->setProgram(m_bin);
        m_process->setArguments({QStringLiteral("--db"), m_db, QStringLiteral("--seed"), m_seed, QStringLiteral("--ai"),
                                 QStringLiteral("off"), QStringLiteral("--demo-sign-in"), QStringLiteral("--listen"),
                                 QStringLiteral("127.0.0.1:%1").arg(m_port)});
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // Runs in the child before the server is executed. Should this program die without
        // reaching stop(), the kernel kills the server too, and no orphan keeps the port and the
        // database file.
        m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // The handlers keep their own pointer, since m_process may be null or name a newer process
        // by the time they run.
        QProcess *p = m_process;
        QObject::connect(p, &QProcess::readyReadStandardOutput, this, [this, p] {
            if (p->readAllStandardOutput().contains("listening on"))
                m_up = true;
        });
        QObject::connect(p, &QProcess::readyReadStandardError, this, [this, p] {
            // A sanitizer's report is passed on and counted; the rest (seeding notes) is not of interest.
            const QByteArray text = p->readAllStandardError();
            if (text.contains("Sanitizer") || text.contains("runtime error:")) {
                ++reports;
                std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
            }
        });
        // kill() and stop() clear m_process before the process ends, so the test below holds only
        // for an exit that nobody here asked for.
        QObject::connect(p, &QProcess::finished, this, [this, p](int, QProcess::ExitStatus status) {
            // A start that failed (the port not yet free) is tried again shortly; a server that died on
            // its own is a crash.
            if (m_process == p) {
                // CrashExit means ended by a signal. A server that gives up with an ordinary exit
                // code is started again but not counted.
                if (status == QProcess::CrashExit)
                    ++crashes;
                // Has to be cleared before the retry fires, or start() would take the dead process
                // for a running one and return.
                m_process = nullptr;
                m_up = false;
                p->deleteLater();
                QTimer::singleShot(300, this, [this] { start(); });
            }
        });
        p->start();
    }

    // Ends the server with no chance to tidy up and leaves the restart to the caller. m_process is
    // cleared first because the finished handler can run inside waitForFinished(); it would
    // otherwise count a crash and schedule a restart of its own.
    void kill()
    {
        if (!m_process)
            return;
        QProcess *p = m_process;
        m_process = nullptr;
        m_up = false;
        ::kill(pid_t(p->processId()), SIGKILL);
        // Waiting until the process is gone lets the next start() find the port and the file
        // released.
        p->waitForFinished(3000);
        p->deleteLater();
        ++kills;
    }

    // The orderly end: SIGTERM, up to 5 s to finish, then SIGKILL. Clearing m_process first keeps
    // the finished handler from starting the server again. The QProcess remains a child of this
    // object and is deleted with it.
    void stop()
    {
        if (!m_process)
            return;
        QProcess *p = m_process;
        m_process = nullptr;
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
        p->waitForFinished(2000);
    }

private:
    QString m_bin, m_db, m_seed;
    quint16 m_port;
    QProcess *m_process = nullptr;
    bool m_up = false;
};

// ---- the proxy ----------------------------------------------------------------------------------------

class Proxy : public QObject {
    struct Pair {
        QTcpSocket *down = nullptr;
        QTcpSocket *up = nullptr;
        QByteArray toUp, toDown;
        bool stalled = false;
        // Armed by cut(), acted on by flush() when the next bytes for the client are due.
        bool cutNext = false;
        bool closed = false;
    };

public:
    explicit Proxy(quint16 target) : m_target(target)
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, this, &Proxy::accept);
    }
    ~Proxy() override
    {
        // The sockets outlive the list of pairs: they report nothing more.
        for (Pair *p : std::as_const(m_pairs)) {
            p->down->disconnect(this);
            p->up->disconnect(this);
            delete p;
        }
        m_pairs.clear();
    }

    // The first call has m_port 0, so the system chooses a port. It is remembered, and relisten()
    // takes the same one again, which keeps the address given to the client valid.
    bool listen()
    {
        if (!m_server.listen(QHostAddress::LocalHost, m_port))
            return false;
        m_port = m_server.serverPort();
        return true;
    }
    quint16 port() const { return m_port; }

    int drops = 0, stalls = 0, cuts = 0, refusals = 0;

    void drop()
    {
        if (Pair *p = any()) {
            ++drops;
            close(p, true);
        }
    }
    // While stalled, both directions go on collecting in the buffers and flush() sends nothing.
    // The pair may be closed and deleted within the 10 s; unstall() checks for that.
    void stall()
    {
        Pair *p = any();
        if (!p || p->stalled)
            return;
        ++stalls;
        p->stalled = true;
        QTimer::singleShot(10000, this, [this, p] { unstall(p); });
    }
    // Only arms the fault. The connection breaks when the server next sends something on it, or
    // not at all if calm() comes first.
    void cut()
    {
        if (Pair *p = any()) {
            ++cuts;
            p->cutNext = true;
        }
    }
    // Closes the listening socket alone, so connections already made carry on. A refusal that
    // falls within an earlier one is neither counted nor prolongs it.
    void refuse(int ms)
    {
        if (!m_server.isListening())
            return;
        ++refusals;
        m_server.close();
        QTimer::singleShot(ms, this, [this] { relisten(); });
    }

    // Faults end: stalled connections flow again and the port takes connections.
    void calm()
    {
        for (Pair *p : std::as_const(m_pairs)) {
            // Cleared before unstall(), because a flush() that still had a cut to make would close
            // the pair and take it out of the list being walked here.
            p->cutNext = false;
            unstall(p);
        }
        relisten();
    }

private:
    // Returns at once if the port is already open, so the timer in refuse() and calm() may both
    // call it. Otherwise it makes up to 50 attempts 100 ms apart, blocking the event loop for
    // about 5 s at worst.
    void relisten()
    {
        for (int i = 0; i < 50 && !m_server.isListening(); ++i) {
            if (!m_server.listen(QHostAddress::LocalHost, m_port))
                QThread::msleep(100);
        }
    }

    Pair *any()
    {
        QList<Pair *> open;
        for (Pair *p : std::as_const(m_pairs)) {
            if (!p->closed)
                open.append(p);
        }
        return open.isEmpty() ? nullptr : pick(open);
    }

    bool isPair(Pair *p) const { return m_pairs.contains(p); }

    void unstall(Pair *p)
    {
        // The pointer comes from a timer and may be stale. isPair() compares addresses without
        // reading the Pair, so it has to come before the other two tests.
        if (!isPair(p) || p->closed || !p->stalled)
            return;
        p->stalled = false;
        flush(p);
    }

    // Called whenever bytes arrive, the server side connects or a stall ends. It may delete the
    // pair through close(), so callers do not touch p afterwards.
    void flush(Pair *p)
    {
        if (p->closed || p->stalled)
            return;
        // A client can send before the connection to the server stands. Its bytes stay in toUp,
        // and the connected signal calls flush() again.
        if (!p->toUp.isEmpty() && p->up->state() == QAbstractSocket::ConnectedState) {
            p->up->write(p->toUp);
            p->toUp.clear();
        }
        if (!p->toDown.isEmpty()) {
            // With 500 bytes waiting, 250 go out; with a single byte the half would be 0, and qMax
            // makes it 1.
            if (p->cutNext) {
                // The answer stops halfway and the connection ends.
                p->down->write(p->toDown.left(qMax<qsizetype>(1, p->toDown.size() / 2)));
                // abort() discards what is still in the socket's buffer, so the half must be
                // handed to the system before close().
                p->down->flush();
                close(p, true);
                return;
            }
            p->down->write(p->toDown);
            p->toDown.clear();
        }
    }

    // A hard close resets both sides at once; a soft one is for a server that has ended the
    // connection. Either way p is deleted on return.
    void close(Pair *p, bool hard)
    {
        if (p->closed)
            return;
        p->closed = true;
        // Disconnected before the abort() calls, which emit disconnected themselves and would lead
        // back into close().
        p->down->disconnect(this);
        p->up->disconnect(this);
        if (hard) {
            p->down->abort();
            p->up->abort();
        } else {
            // What the server sent before it closed still reaches the client.
            if (!p->toDown.isEmpty() && !p->stalled)
                p->down->write(p->toDown);
            p->down->disconnectFromHost();
            p->up->abort();
        }
        m_pairs.removeOne(p);
        // Deleted later, not now, since close() often runs inside a signal of one of these very
        // sockets.
        p->down->deleteLater();
        p->up->deleteLater();
        delete p;
    }

    void accept()
    {
        // One newConnection signal may stand for several waiting connections, so they are taken
        // until none is left.
        while (QTcpSocket *down = m_server.nextPendingConnection()) {
            auto *p = new Pair;
            p->down = down;
            p->up = new QTcpSocket(this);
            m_pairs.append(p);
            QObject::connect(down, &QTcpSocket::readyRead, this, [this, p] {
                // The server answers only requests addressed to its own port.
                p->toUp += p->down->readAll().replace("127.0.0.1:" + QByteArray::number(m_port),
                                                      "127.0.0.1:" + QByteArray::number(m_target));
                flush(p);
            });
            QObject::connect(p->up, &QTcpSocket::connected, this, [this, p] { flush(p); });
            QObject::connect(p->up, &QTcpSocket::readyRead, this, [this, p] {
                p->toDown += p->up->readAll();
                flush(p);
            });
            // When the client leaves there is nobody to read the rest, so the close is hard; when
            // the server leaves, what it had sent is passed on first.
            QObject::connect(down, &QTcpSocket::disconnected, this, [this, p] { close(p, true); });
            QObject::connect(p->up, &QTcpSocket::disconnected, this, [this, p] { close(p, false); });
            // An orderly end by the server is reported here as RemoteHostClosedError and must stay
            // a soft close. Other errors, such as a refused connection while the server is down,
            // break the client's connection off.
            QObject::connect(p->up, &QAbstractSocket::errorOccurred, this, [this, p](QAbstractSocket::SocketError e) {
                close(p, e != QAbstractSocket::RemoteHostClosedError);
            });
            p->up->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    QTcpServer m_server;
    quint16 m_port = 0;
    quint16 m_target;
    QList<Pair *> m_pairs;
};

// ---- the other people ---------------------------------------------------------------------------------

struct Posted {
    QString conv;
    QString ts;
    QString user;
    // False for replies, which act() then does not use as the start of a thread.
    bool root = true;
};

struct Person {
    QString email, id, token;
    QStringList convs;
    QWebSocket *socket = nullptr;
    // Conversations whose huddle this person was last told to join. It changes when the request is
    // sent, not when it is answered.
    QSet<QString> huddles;
};

class Crowd : public QObject {
public:
    // The base address is the server's own, not the proxy's: the crowd feels the server being
    // killed, but the connection faults reach only the client.
    Crowd(QString base, QStringList clientConvs) : m_base(std::move(base)), m_clientConvs(std::move(clientConvs)) {}

    QList<Person> people;
    QList<Posted> pool;
    // Requests are counted by kind once they succeed, and together as "failed requests" when they
    // do not. Typing is counted on sending, as it has no answer.
    std::map<QString, int> counts;
    int inFlight = 0;

    void startSockets()
    {
        for (qsizetype i = 0; i < people.size(); ++i)
            openSocket(int(i));
    }

    // Performs one random action as one random person, who must belong to at least one
    // conversation. What the crowd knows of messages is in pool, which grows as answers bring the
    // ts of new ones.
    void act()
    {
        Person &p = people[int(rng().bounded(int(people.size())))];
        QStringList shared;
        for (const QString &c : std::as_const(p.convs)) {
            if (m_clientConvs.contains(c))
                shared.append(c);
        }
        // Six times in ten the choice is limited to conversations the client is in too; otherwise
        // it falls on any of the person's own.
        const QString conv = !shared.isEmpty() && rng().bounded(10) < 6 ? pick(shared) : pick(p.convs);
        // Positions in pool, good only until pool changes. Answers alter it from the event loop,
        // so not during this call.
        QList<int> here, mine;
        for (qsizetype i = 0; i < pool.size(); ++i) {
            if (pool[i].conv == conv) {
                here.append(int(i));
                if (pool[i].user == p.id)
                    mine.append(int(i));
            }
        }
        // The roll gives 30% messages, 15% replies, 10% edits, 7% deletions, 18% reactions, 15%
        // typing and 5% huddles. Without a message here, every roll becomes a new message. Without
        // one of the person's own, 45 to 61 fall through to reactions: a roll of 50 fails both
        // tests on mine and meets roll < 80.
        const int roll = int(rng().bounded(100));
        const QString path = QStringLiteral("/talvo/conversations/%1").arg(conv);
        if (roll < 30 || here.isEmpty()) {
            const QString text = QStringLiteral("%1 %2").arg(p.email.section(u'@', 0, 0), words());
            call(p, "POST", path + QStringLiteral("/messages"), {{"text", text}},
                 [this, conv, who = p.id](const QJsonObject &a) {
                     pool.append({conv, a.value("message").toObject().value("ts").toString(), who, true});
                     ++counts["messages"];
                 });
        } else if (roll < 45) {
            const Posted root = pool[pick(here)];
            if (!root.root)
                return;
            call(p, "POST", path + QStringLiteral("/messages"),
                 {{"text", QStringLiteral("re: ") + words()}, {"thread_ts", root.ts}},
                 [this, conv, who = p.id](const QJsonObject &a) {
                     pool.append({conv, a.value("message").toObject().value("ts").toString(), who, false});
                     ++counts["replies"];
                 });
        } else if (roll < 55 && !mine.isEmpty()) {
            const Posted m = pool[pick(mine)];
            call(p, "POST", path + QStringLiteral("/messages/%1/edit").arg(m.ts),
                 {{"text", QStringLiteral("edited ") + words()}}, [this](const QJsonObject &) { ++counts["edits"]; });
        } else if (roll < 62 && !mine.isEmpty()) {
            const int at = pick(mine);
            const Posted m = pool[at];
            // Taken out before the request goes, so that no later action picks a message about to
            // vanish. It stays out even if the request fails.
            pool.removeAt(at);
            call(p, "POST", path + QStringLiteral("/messages/%1/delete").arg(m.ts), {},
                 [this](const QJsonObject &) { ++counts["deletions"]; });
        } else if (roll < 80) {
            static const QStringList names{QStringLiteral("+1"), QStringLiteral("eyes"), QStringLiteral("tada"),
                                           QStringLiteral("heart"), QStringLiteral("rocket")};
            const Posted m = pool[pick(here)];
            const bool remove = rng().bounded(4) == 0;
            call(p, "POST",
                 path + QStringLiteral("/messages/%1/reactions%2").arg(m.ts, remove ? QStringLiteral("/remove") : QString()),
                 {{"name", pick(names)}}, [this](const QJsonObject &) { ++counts["reactions"]; });
        } else if (roll < 95) {
            if (p.socket && p.socket->state() == QAbstractSocket::ConnectedState) {
                p.socket->sendTextMessage(QString::fromUtf8(
                    QJsonDocument(QJsonObject{{"type", "typing"}, {"channel", conv}}).toJson(QJsonDocument::Compact)));
                ++counts["typing"];
            }
        } else {
            const bool in = p.huddles.contains(conv);
            if (in)
                p.huddles.remove(conv);
            else
                p.huddles.insert(conv);
            call(p, "POST", path + (in ? QStringLiteral("/huddle/leave") : QStringLiteral("/huddle/start")), {},
                 [this](const QJsonObject &) { ++counts["huddles"]; });
        }
        // Keeps the scan above short: at 4001 entries the oldest 1000 go, leaving 3001. It comes
        // last because it shifts the positions in here and mine.
        if (pool.size() > 4000)
            pool.remove(0, 1000);
    }

private:
    static QString words()
    {
        static const QStringList list{QStringLiteral("deploy"), QStringLiteral("review"), QStringLiteral("budget"),
                                      QStringLiteral("cache"),  QStringLiteral("launch"), QStringLiteral("schema"),
                                      QStringLiteral("alert"),  QStringLiteral("docs"),   QStringLiteral("*bold*"),
                                      QStringLiteral("_soft_"), QStringLiteral("`code`"), QStringLiteral(":tada:")};
        QStringList out;
        for (int i = between(2, 8); i > 0; --i)
            out.append(pick(list));
        return out.join(u' ');
    }

    // Sends a request as the person and runs done with the parsed answer on success only. An HTTP
    // error status counts as a failure just as a broken connection does.
    void call(const Person &p, const QByteArray &method, const QString &path, const QJsonObject &body,
              std::function<void(const QJsonObject &)> done)
    {
        QNetworkRequest req(QUrl(m_base + path));
        req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        req.setRawHeader("Authorization", "Bearer " + p.token.toUtf8());
        // A request caught by a dying server still finishes, with an error, after 8 s without
        // data. inFlight therefore comes back to 0, which "calm" waits for.
        req.setTransferTimeout(8000);
        QNetworkReply *reply = m_nam.sendCustomRequest(req, method, QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++inFlight;
        QObject::connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
            --inFlight;
            reply->deleteLater();
            if (reply->error() == QNetworkReply::NoError)
                done(QJsonDocument::fromJson(reply->readAll()).object());
            else
                ++counts["failed requests"];
        });
    }

    // Also serves as the reconnect. It works by position in people, so that list must be complete
    // before the first call and keep its order.
    void openSocket(int i)
    {
        Person &p = people[i];
        if (p.socket)
            p.socket->deleteLater();
        p.socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        QWebSocket *s = p.socket;
        QObject::connect(s, &QWebSocket::disconnected, this, [this, i, s] {
            // A socket that has been replaced no longer matches, and its late disconnect does not
            // open yet another one.
            if (people[i].socket == s)
                QTimer::singleShot(1000, this, [this, i] { openSocket(i); });
        });
        QString url = m_base;
        url.replace(0, 4, QStringLiteral("ws"));
        s->open(QUrl(url + QStringLiteral("/talvo/ws?token=") + p.token));
    }

    QString m_base;
    QStringList m_clientConvs;
    QNetworkAccessManager m_nam;
};

// Port 0 lets the system choose. The probe closes on return, which frees the number for the
// server; every restart then uses the same one.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: soak_traffic SERVER_BIN DATABASE_FILE [SEED]\n");
        return 2;
    }
    const QString seed = args.value(3, QStringLiteral("large:21,10,60"));
    const quint16 serverPort = freePort();
    const QString direct = QStringLiteral("http://127.0.0.1:%1").arg(serverPort);

    Server server(args[1], args[2], seed, serverPort);
    server.start();
    // app.exec() is not running yet. qWaitFor() turns the event loop meanwhile, without which the
    // server's output would not be read and up() would stay false.
    if (!QTest::qWaitFor([&] { return server.up(); }, 30000)) {
        say("failed the server did not start");
        return 1;
    }
    Proxy proxy(serverPort);
    if (!proxy.listen()) {
        say("failed the proxy cannot listen");
        return 1;
    }

    // The client signs in as user0; the twenty others are user1..user20.
    Client first(direct);
    first.signIn(QStringLiteral("user0@acme.test"));
    QStringList clientConvs;
    QStringList publicChannels;
    for (const QJsonValue &v : first.get(QStringLiteral("/talvo/conversations")).json.value("conversations").toArray()) {
        const QJsonObject c = v.toObject();
        clientConvs.append(c.value("id").toString());
        // Where is_channel is absent, an id starting with C counts as a channel. A missing
        // is_private reads as false.
        if (c.value("is_channel").toBool(c.value("id").toString().startsWith(u'C')) && !c.value("is_private").toBool())
            publicChannels.append(c.value("id").toString());
    }
    Crowd crowd(direct, clientConvs);
    for (int i = 1; i <= 20; ++i) {
        Client c(direct);
        Person p;
        p.email = QStringLiteral("user%1@acme.test").arg(i);
        c.signIn(p.email);
        if (c.token.isEmpty()) {
            say("failed cannot sign in " + p.email.toUtf8());
            return 1;
        }
        p.id = c.userId;
        p.token = c.token;
        // Joined before the conversations are listed, so that the list read next includes these
        // channels.
        for (const QString &id : std::as_const(publicChannels))
            c.post(QStringLiteral("/talvo/conversations/%1/join").arg(id));
        for (const QJsonValue &v : c.get(QStringLiteral("/talvo/conversations")).json.value("conversations").toArray()) {
            const QString id = v.toObject().value("id").toString();
            p.convs.append(id);
            for (const QJsonValue &m :
                 c.get(QStringLiteral("/talvo/conversations/%1/history?limit=20").arg(id)).json.value("messages").toArray()) {
                const QJsonObject o = m.toObject();
                const Posted posted{id, o.value("ts").toString(), o.value("user").toString(), true};
                // Several people see the same channels, and their histories bring the same
                // messages again. Each goes into the pool once.
                if (std::none_of(crowd.pool.cbegin(), crowd.pool.cend(),
                                 [&](const Posted &x) { return x.conv == id && x.ts == posted.ts; }))
                    crowd.pool.append(posted);
            }
        }
        crowd.people.append(p);
    }
    crowd.startSockets();

    QTimer traffic;
    traffic.setSingleShot(true);
    // Each of the three timers is single shot and sets itself again with a new random gap, so the
    // events keep no fixed rhythm.
    QObject::connect(&traffic, &QTimer::timeout, [&] {
        crowd.act();
        traffic.start(between(100, 500));
    });
    QTimer faults;
    faults.setSingleShot(true);
    QObject::connect(&faults, &QTimer::timeout, [&] {
        switch (rng().bounded(4)) {
        case 0:
            proxy.drop();
            break;
        case 1:
            proxy.stall();
            break;
        case 2:
            proxy.cut();
            break;
        default:
            proxy.refuse(between(1000, 6000));
            break;
        }
        faults.start(between(2000, 8000));
    });
    QTimer kills;
    kills.setSingleShot(true);
    QObject::connect(&kills, &QTimer::timeout, [&] {
        server.kill();
        // The server stays away for up to 1.5 s. If "calm" starts it within that time, this later
        // call finds a process and does nothing.
        QTimer::singleShot(between(0, 1500), &server, [&] { server.start(); });
        kills.start(between(20000, 60000));
    });

    say(QStringLiteral("ready %1 %2").arg(QStringLiteral("http://127.0.0.1:%1").arg(proxy.port()), direct).toUtf8());

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    // Runs in the event loop, so waiting for commands holds up neither traffic nor proxy. End of
    // input or a read error means the driver is gone and ends the program as "quit" does.
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            server.stop();
            app.exit(0);
            return;
        }
        pending.append(buffer, n);
        // A read may bring part of a line or several. From "go\nca" the first command runs and
        // "ca" waits for the rest.
        while (pending.contains('\n')) {
            const QByteArray line = pending.left(pending.indexOf('\n')).trimmed();
            pending.remove(0, pending.indexOf('\n') + 1);
            if (line == "go") {
                traffic.start(0);
                faults.start(between(2000, 8000));
                kills.start(between(20000, 60000));
            } else if (line == "calm") {
                // The timers stop first because the wait below runs the event loop, where they
                // would go on firing. Then the server is started if it was down, and up to 30 s
                // are allowed for it to be up and open requests to end. The figures are printed
                // whether or not that was reached.
                traffic.stop();
                faults.stop();
                kills.stop();
                proxy.calm();
                server.start();
                (void)QTest::qWaitFor([&] { return server.up() && crowd.inFlight == 0; }, 30000);
                QStringList figures{QStringLiteral("kills=%1").arg(server.kills),
                                    QStringLiteral("drops=%1").arg(proxy.drops),
                                    QStringLiteral("stalls=%1").arg(proxy.stalls),
                                    QStringLiteral("cuts=%1").arg(proxy.cuts),
                                    QStringLiteral("refusals=%1").arg(proxy.refusals),
                                    QStringLiteral("server_crashes=%1").arg(server.crashes),
                                    QStringLiteral("sanitizer_reports=%1").arg(server.reports)};
                // Spaces separate the figures, so names lose theirs: "failed requests" is printed
                // as failed_requests=3. A kind that has not occurred has no entry and is left out.
                for (const auto &[what, count] : crowd.counts)
                    figures.append(QStringLiteral("%1=%2").arg(QString(what).replace(u' ', u'_')).arg(count));
                say("calm " + figures.join(u' ').toUtf8());
            } else if (line == "quit") {
                server.stop();
                app.exit(0);
            }
        }
    });
    return app.exec();
}
