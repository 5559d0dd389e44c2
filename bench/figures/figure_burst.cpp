// burst: 5,000 live messages posted over 5 s into the conversation the client has open, signed in to the
// large workspace. The client reports, for every arrival, how long until a frame showed it (the longest
// such wait is the frame gap) and how many arrived; the runner posts over plain HTTP at 10 messages every
// 10 ms and counts the ones the server accepted. There is no baseline: the goal is absolute.

#include "figure_support.h"

#include <QJsonArray>

using namespace figure;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("burst");
    const QString base = serverUrl();
    if (base.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER (run scripts/bench)"));
    const int total = 5000;
    QNetworkAccessManager nam;
    const QString token0 = signInToken(nam, base, benchEmail());
    const QJsonArray conversations = getJson(nam, base + QStringLiteral("/talvo/conversations"), token0).value(QStringLiteral("conversations")).toArray();
    if (token0.isEmpty() || conversations.isEmpty())
        return fail(name, QStringLiteral("could not sign in over plain HTTP"));
    // The client opens the first conversation of the list.
    const QString open = conversations.first().toObject().value(QStringLiteral("id")).toString();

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
    QByteArray out;
    QElapsedTimer waiting;
    waiting.start();
    while (!out.contains("murel-bench burst-ready") && waiting.elapsed() < 120000 && client.state() == QProcess::Running) {
        client.waitForReadyRead(200);
        out += client.readAllStandardOutput();
    }
    if (!out.contains("murel-bench burst-ready")) {
        client.kill();
        client.waitForFinished(5000);
        return fail(name, QStringLiteral("the client did not open its workspace"));
    }

    // 10 messages every 10 ms; the network manager queues what the server has not taken yet.
    int sent = 0, answered = 0, accepted = 0;
    QElapsedTimer sending;
    sending.start();
    QEventLoop loop;
    QTimer pump;
    pump.setInterval(10);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        for (int k = 0; k < 10 && sent < total; ++k, ++sent) {
            QNetworkRequest req{QUrl(base + QStringLiteral("/talvo/conversations/%1/messages").arg(open))};
            req.setRawHeader("Content-Type", "application/json");
            req.setRawHeader("Authorization", "Bearer " + token0.toUtf8());
            const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("text"), QStringLiteral("live message %1 with *bold* and `code`").arg(sent)}})
                                        .toJson(QJsonDocument::Compact);
            QNetworkReply *reply = nam.post(req, body);
            QObject::connect(reply, &QNetworkReply::finished, [&, reply] {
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
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    const double sendSeconds = double(sending.elapsed()) / 1000;

    if (!client.waitForFinished(150000)) {
        client.kill();
        client.waitForFinished(5000);
    }
    out += client.readAllStandardOutput();
    QHash<QString, qint64> values;
    for (const QByteArray &line : out.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "murel-bench")
            values.insert(QString::fromLatin1(parts[1]), parts[2].toLongLong());
    }
    if (!values.contains(QStringLiteral("burst-rows")))
        return fail(name, QStringLiteral("the client reported nothing after the burst"));
    const qint64 rows = values.value(QStringLiteral("burst-rows"));
    const double gapMs = double(values.value(QStringLiteral("burst-max-gap-us"))) / 1000;
    const double stallMs = double(values.value(QStringLiteral("burst-max-stall-us"))) / 1000;
    const qint64 lost = accepted - rows;
    log() << "burst: " << accepted << " of " << total << " accepted by the server in " << number(sendSeconds, 1) << " s; the client listed "
          << rows << " in " << values.value(QStringLiteral("burst-frames")) << " frames; longest wait for a frame " << number(gapMs, 1)
          << " ms; longest event-loop stall " << number(stallMs, 1) << " ms" << Qt::endl;
    print(name, QStringLiteral("gap %1 ms, %2 not listed").arg(number(gapMs), QString::number(lost)),
          QStringLiteral("%1 posted in %2 s").arg(accepted).arg(number(sendSeconds, 1)),
          QStringLiteral("stall %1 ms").arg(number(stallMs)), QStringLiteral("gap ≤ 50 ms, none lost"),
          gapMs <= 50 && lost == 0 && accepted == total);
    return 0;
}
