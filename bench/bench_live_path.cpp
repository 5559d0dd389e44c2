// The live path end to end: 5,000 message frames pushed over a loopback socket into a signed-in model,
// timed from the first frame sent to the last message listed. Prints the time per message and how many
// read-mark requests the burst cost. Run by hand: build/bench/bin/bench_live_path

#include "workspace_fixture.h"

#include <QElapsedTimer>

#include <cstdio>

using namespace murel;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    WorkspaceFixture f;
    AppState &s = f.bootstrapped();
    f.waitConnected();
    f.stub.clearRequests();

    const int count = 5000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i) {
        const QString ts = QStringLiteral("2000.%1").arg(i, 6, 10, QLatin1Char('0'));
        f.stub.sendToAll(
            QJsonObject{{"type", "message"}, {"message", message("C1", ts, "U2", QStringLiteral("message %1").arg(i))}});
    }
    const qsizetype target = s.messagesOf(QStringLiteral("C1"))->size() + count;
    while (s.messagesOf(QStringLiteral("C1"))->size() < target && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QTest::qWait(200);
    const qsizetype marks = f.stub.requestsTo(QStringLiteral("/talvo/conversations/C1/read")).size();
    std::printf("live path: %d messages in %.1f ms, %.1f us per message, %lld read-mark requests\n", count, ms,
                ms * 1000.0 / count, static_cast<long long>(marks));
    return s.messagesOf(QStringLiteral("C1"))->size() == target ? 0 : 1;
}
