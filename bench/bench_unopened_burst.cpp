// unopened-burst: what 20,000 live messages into a conversation the person never opened cost the client's
// heap, beside the same 20,000 frames of a kind the client ignores (the cost of taking frames in at all).
// A conversation that was never opened keeps only what its sidebar row needs; the figure holds while the
// burst grows the heap by at most a few MiB more than the frames alone.
// Run by scripts/bench, or by hand: build/bench/bin/bench_unopened_burst

#include "api/memory_release.h"
#include "workspace_fixture.h"

#include <QElapsedTimer>
#include <QTextStream>

#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace murel;

namespace {

constexpr int burstSize = 20000;
constexpr double goalMiB = 4.0;

// The heap in use, in MiB; -1 where the C library cannot say.
double heapInUseMiB()
{
#if defined(__GLIBC__)
    releaseFreedMemory();
    return double(mallinfo2().uordblks) / (1024.0 * 1024.0);
#else
    return -1;
#endif
}

// Sends the burst's frames, made by FRAME, and waits until DONE says the model has taken the last one.
template <typename Frame, typename Done>
bool push(WorkspaceFixture &f, Frame frame, Done done)
{
    for (int i = 0; i < burstSize; ++i)
        f.stub.sendToAll(frame(i));
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QTest::qWait(1500); // the conversation list's reload after the burst, and the frames' buffers freed
    return done();
}

QString tsOf(int i)
{
    return QStringLiteral("2000.%1").arg(i, 6, 10, QLatin1Char('0'));
}

// A message of a chat's usual length: a sentence or two.
QJsonObject messageFrame(const QString &type, int i)
{
    const QString text = QStringLiteral("Message %1: the build on the release branch is green again, and the notes for "
                                        "Thursday's review are in the shared folder; shout if anything looks off.")
                             .arg(i);
    return {{"type", type}, {"message", message("C2", tsOf(i), "U2", text)}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    WorkspaceFixture f;
    // The server's counts are not what is measured: the reload after the burst answers the same list.
    AppState &s = f.bootstrapped();
    f.waitConnected();

    // Frames are taken in the order sent: a presence change after the others marks the end of a burst
    // whose frames show nothing themselves.
    int marks = 0;
    int arrived = 0;
    QObject::connect(&s, &AppState::scopesChanged, &s, [&](StateScopes scopes) {
        if (scopes & StateScope::presence)
            ++marks;
    });
    QObject::connect(&s, &AppState::messageArrived, &s, [&](const Message &) { ++arrived; });
    const auto marked = [&](int i) {
        return i + 1 < burstSize
                   ? QJsonObject()
                   : QJsonObject{{"type", "presence_change"}, {"user", "U2"}, {"presence", marks % 2 ? "away" : "active"}};
    };

    const double start = heapInUseMiB();
    // The baseline: the same frames, of a kind the client takes in and drops.
    const bool baselineDone = push(
        f,
        [&](int i) {
            return i + 1 < burstSize ? messageFrame(QStringLiteral("a_kind_this_client_ignores"), i) : marked(i);
        },
        [&] { return marks > 0; });
    const double afterBaseline = heapInUseMiB();

    // The burst into #random, which this run never opened.
    const bool burstDone = push(
        f, [](int i) { return messageFrame(QStringLiteral("message"), i); }, [&] { return arrived >= burstSize; });
    const double afterBurst = heapInUseMiB();

    const double baseline = afterBaseline - start;
    const double measured = afterBurst - afterBaseline;
    const bool measuredAtAll = start >= 0;
    const bool ok = baselineDone && burstDone && measuredAtAll && !s.messagesOf(QStringLiteral("C2"))
                    && measured <= baseline + goalMiB;
    out << "figure\tunopened-burst\t" << QString::number(measured, 'f', 1) << " MiB for " << burstSize << " messages\t"
        << QString::number(baseline, 'f', 1) << " MiB for the frames alone\t+"
        << QString::number(measured - baseline, 'f', 1) << " MiB\t≤ +" << QString::number(goalMiB, 'f', 0) << " MiB\t"
        << (ok ? "ok" : "MISSED") << Qt::endl;
    return ok ? 0 : 1;
}
