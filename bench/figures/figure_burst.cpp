// burst: 5,000 live messages posted over 5 s into the conversation the client has open, signed in to the
// large workspace by another member. The client reports, for every arrival, how long until a frame showed it (the longest
// such wait is the frame gap) and how many arrived; the runner posts over plain HTTP at 10 messages every
// 10 ms and counts the ones the server accepted. There is no baseline: the goal is absolute.

#include "figure_support.h"

#include <QJsonArray>
#include <QThread>

#include <cmath>

using namespace figure;

// Works in a fixed order: find the conversation and a second member over HTTP, start the client,
// wait until it reports ready, post the burst, then let the client finish and read its totals.
// Posting before the ready line would count messages the client had no open conversation to show.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("burst");
    const QString base = serverUrl();
    if (base.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER (run scripts/bench)"));
    // Also handed to the client as MUREL_BENCH_BURST, so both sides work with the same count. At
    // 10 messages a tick it takes 500 ticks of 10 ms, which is 5 s.
    const int total = 5000;
    QNetworkAccessManager nam;
    const QString token0 = signInToken(nam, base, benchEmail());
    const QJsonArray conversations = getJson(nam, base + QStringLiteral("/talvo/conversations"), token0)
                                         .value(QStringLiteral("conversations"))
                                         .toArray();
    if (token0.isEmpty() || conversations.isEmpty())
        return fail(name, QStringLiteral("could not sign in over plain HTTP"));
    // The client opens the first conversation of the list.
    const QString open = conversations.first().toObject().value(QStringLiteral("id")).toString();
    // Someone else of that conversation posts, so that the client reads and marks what arrives.
    QHash<QString, QString> emailOf;
    // Found by matching the e-mail address in the roster, since history entries name their author
    // by id.
    QString me;
    for (const QJsonValue &u :
         getJson(nam, base + QStringLiteral("/talvo/users"), token0).value(QStringLiteral("users")).toArray()) {
        const QJsonObject o = u.toObject();
        emailOf.insert(o.value(QStringLiteral("id")).toString(), o.value(QStringLiteral("email")).toString());
        if (o.value(QStringLiteral("email")).toString() == benchEmail())
            me = o.value(QStringLiteral("id")).toString();
    }
    QString posterEmail;
    const QJsonArray history = getJson(nam, base + QStringLiteral("/talvo/conversations/%1/history").arg(open), token0)
                                   .value(QStringLiteral("messages"))
                                   .toArray();
    // There is no early exit, so the last suitable author in the history wins. An author missing
    // from the roster yields an empty address, which the '@' test rejects.
    for (const QJsonValue &m : history) {
        const QString author = m.toObject().value(QStringLiteral("user")).toString();
        if (author != me && emailOf.value(author).contains(u'@'))
            posterEmail = emailOf.value(author);
    }
    const QString poster = posterEmail.isEmpty() ? QString() : signInToken(nam, base, posterEmail);
    if (poster.isEmpty())
        return fail(name, QStringLiteral("found nobody else in the open conversation to post"));

    QTemporaryDir home;
    QDir().mkpath(home.path() + QStringLiteral("/device"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("MUREL_DEVICE_DIR"), home.path() + QStringLiteral("/device"));
    env.insert(QStringLiteral("MUREL_BENCH"), QStringLiteral("burst"));
    env.insert(QStringLiteral("MUREL_BENCH_BURST"), QString::number(total));
    env.insert(QStringLiteral("MUREL_BENCH_SERVER"), base);
    env.insert(QStringLiteral("MUREL_BENCH_CODE"), signInCode(nam, base, benchEmail()));
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(binary(QStringLiteral("murel")), {});
    if (!client.waitForStarted(10000))
        return fail(name, QStringLiteral("the client did not start"));
    // Output is gathered across reads because the ready line may arrive in pieces; the same buffer
    // is later searched for the results.
    QByteArray out;
    QElapsedTimer waiting;
    waiting.start();
    // Ends on the ready line, after two minutes, or when the client exits early; the check after
    // the loop tells the first case from the other two.
    while (!out.contains("murel-bench burst-ready") && waiting.elapsed() < 120000 && client.state() == QProcess::Running) {
        client.waitForReadyRead(200);
        out += client.readAllStandardOutput();
    }
    if (!out.contains("murel-bench burst-ready")) {
        client.kill();
        client.waitForFinished(5000);
        return fail(name, QStringLiteral("the client did not open its workspace"));
    }

    const QString serverLog = qEnvironmentVariable("MUREL_BENCH_SERVER_LOG");
    // Taken before the first post, so that read marks logged while the client was starting are not
    // counted.
    const qint64 logOffset = serverLog.isEmpty() ? 0 : sizeOf(serverLog);
    // 10 messages every 10 ms; the network manager queues what the server has not taken yet.
    int sent = 0, answered = 0, accepted = 0;
    QElapsedTimer sending;
    sending.start();
    QEventLoop loop;
    QTimer pump;
    pump.setInterval(10);
    // The lambdas capture the counters by reference, which holds because the event loop runs
    // inside this function. The reply pointer is captured by value, as it goes out of scope with
    // each pass of the loop.
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // The counter sent advances together with k, so it numbers the messages from 0 to 4999
        // across ticks and stops the last tick at the total.
        for (int k = 0; k < 10 && sent < total; ++k, ++sent) {
            QNetworkRequest req{QUrl(base + QStringLiteral("/talvo/conversations/%1/messages").arg(open))};
            req.setRawHeader("Content-Type", "application/json");
            req.setRawHeader("Authorization", "Bearer " + poster.toUtf8());
            const QByteArray body = QJsonDocument(
                                        QJsonObject{{QStringLiteral("text"),
                                                     QStringLiteral("live message %1 with *bold* and `code`").arg(sent)}})
                                        .toJson(QJsonDocument::Compact);
            QNetworkReply *reply = nam.post(req, body);
            QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
                // Failed posts count as answered too; otherwise a single error would keep the loop
                // waiting for the time limit. Only status 200 counts as accepted.
                ++answered;
                if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200)
                    ++accepted;
                reply->deleteLater();
                if (answered == total)
                    loop.quit();
            });
        }
        if (sent >= total)
            pump.stop();
    });
    pump.start();
    // Upper limit in case some answers never come. The accepted count then stays below the total,
    // and the goal is missed.
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    // Runs until the last answer, not the last post, so a slow server lengthens it and lowers the
    // read marks per second.
    const double sendSeconds = double(sending.elapsed()) / 1000;

    // This also returns false when the client has already exited while the event loop ran; the
    // kill then does nothing, and its buffered output can still be read.
    if (!client.waitForFinished(150000)) {
        client.kill();
        client.waitForFinished(5000);
    }
    out += client.readAllStandardOutput();
    QHash<QString, qint64> values;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // Only lines of exactly three words are taken: "murel-bench burst-rows 5000" stores 5000
        // under burst-rows. A key printed twice keeps its later value.
        if (parts.size() == 3 && parts[0] == "murel-bench")
            values.insert(QString::fromLatin1(parts[1]), parts[2].toLongLong());
    }
    if (!values.contains(QStringLiteral("burst-rows")))
        return fail(name, QStringLiteral("the client reported nothing after the burst"));
    const qint64 rows = values.value(QStringLiteral("burst-rows"));
    const double gapMs = double(values.value(QStringLiteral("burst-max-gap-us"))) / 1000;
    const double stallMs = double(values.value(QStringLiteral("burst-max-stall-us"))) / 1000;
    // Accepted messages the client did not list: 5000 accepted and 4998 listed gives 2. More rows
    // than accepted messages gives a negative number, which misses the goal as well, since it must
    // be exactly 0.
    const qint64 lost = accepted - rows;
    // The read marks the client sent for the open conversation while the burst ran, from the server's log.
    QThread::msleep(300); // the server logs each answer right after sending it
    // The trailing space ends the path, so a longer path that merely begins the same way is not
    // counted.
    const QByteArray markLine = "POST /talvo/conversations/" + open.toUtf8() + "/read ";
    // Without a server log the count is -1, which the marks >= 0 condition below turns into a
    // missed goal instead of a false zero.
    const qsizetype marks = serverLog.isEmpty() ? -1 : readFrom(serverLog, logOffset).count(markLine);
    const double marksPerSecond = sendSeconds > 0 ? double(marks) / sendSeconds : 0;
    log() << "burst: " << accepted << " of " << total << " accepted by the server in " << number(sendSeconds, 1)
          << " s; the client listed " << rows << " in " << values.value(QStringLiteral("burst-frames"))
          << " frames; longest wait for a frame " << number(gapMs, 1) << " ms; longest event-loop stall "
          << number(stallMs, 1) << " ms; " << marks << " read marks" << Qt::endl;
    // The limit on read marks is one per started second plus two: a burst of 5.2 s allows 6 + 2 =
    // 8.
    print(name, QStringLiteral("gap %1 ms, %2 not listed").arg(number(gapMs), QString::number(lost)),
          QStringLiteral("%1 posted in %2 s").arg(accepted).arg(number(sendSeconds, 1)),
          QStringLiteral("stall %1 ms, %2 read marks/s").arg(number(stallMs), number(marksPerSecond, 1)),
          QStringLiteral("gap and stall ≤ 50 ms, none lost, a read mark a second"),
          gapMs <= 50 && stallMs <= 50 && lost == 0 && accepted == total && marks >= 0
              && marks <= qsizetype(std::ceil(sendSeconds)) + 2);
    // A missed goal still returns 0; the verdict travels only through the last argument of print.
    // The early exits through fail are for runs that gave no figure.
    return 0;
}
