// warm-start: process start to the first painted frame of the workspace drawn from the local cache (the large
// workspace: 10,000 people, 2,000 conversations, the open conversation's rows), beside an empty Qt Widgets
// window of the same size, alternating; the medians. The cache's size on disk is reported with it.

#include "warm_support.h"

using namespace figure;

namespace {

// Times two programs from launch to first frame in the same way: the child reports a clock reading
// at its first frame, and the runner subtracts the reading it took just before starting it.
// emptyMs() does this for the bare window and warmMs() for the client on a copy of the kept
// session. main() keeps that session once, then alternates the two and compares medians.
std::optional<double> emptyMs()
{
    const ProbeRun run = runProbe(baselineBinary(QStringLiteral("empty-window")),
                                  {{QStringLiteral("MUREL_BENCH"), QStringLiteral("start")}});
    if (!run.ok || !run.values.contains(QStringLiteral("first-frame")))
        return std::nullopt;
    return double(run.values.value(QStringLiteral("first-frame")) - run.startedNs) / 1e6;
}

std::optional<double> warmMs(const KeptSession &kept, const QString &base)
{
    // warmRun() copies the device folder before the start time is read, so the copying is not
    // counted. A failed copy comes back as a run that is not ok.
    const ProbeRun run = warmRun(kept, base);
    if (!run.ok || !run.values.contains(QStringLiteral("first-frame")))
        return std::nullopt;
    // Both readings must come from the same system-wide monotonic clock. A start at 5,000,000,000
    // ns and a frame at 5,180,000,000 ns give 180 ms.
    return double(run.values.value(QStringLiteral("first-frame")) - run.startedNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("warm-start");
    const QString base = serverUrl();
    if (base.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER (run scripts/bench)"));
    QNetworkAccessManager nam;
    QTemporaryDir home;
    const KeptSession kept = keepSession(nam, base, home.path());
    if (!kept.ok)
        return fail(name, QStringLiteral("the client did not keep its session"));
    log() << "warm-start: the cache of the large workspace takes " << number(double(kept.cacheBytes) / 1048576.0, 2)
          << " MB on disk" << Qt::endl;
    // The times of this first pair are thrown away, so the cost of first loading the programs from
    // disk stays out of the medians.
    if (!warmMs(kept, base) || !emptyMs())
        return fail(name, QStringLiteral("the client or the empty window did not report a first frame"));

    QList<double> measured, baseline;
    const int n = rounds(9);
    for (int i = 0; i < n; ++i) {
        const auto c = warmMs(kept, base);
        const auto b = emptyMs();
        if (!c || !b)
            return fail(name, QStringLiteral("a run did not report its first frame"));
        measured.append(*c);
        baseline.append(*b);
        log() << "warm-start round " << i + 1 << ": client " << number(*c, 1) << " ms, empty window " << number(*b, 1)
              << " ms" << Qt::endl;
    }
    const double m = median(measured);
    const double b = median(baseline);
    // Judged before rounding: 2.004 prints as 2.00× but is MISSED.
    const double ratio = m / b;
    print(name,
          number(m) + QStringLiteral(" ms (cache ") + number(double(kept.cacheBytes) / 1048576.0, 1) + QStringLiteral(" MB)"),
          number(b) + QStringLiteral(" ms"), number(ratio, 2) + QStringLiteral("×"), QStringLiteral("≤ 2.0×"), ratio <= 2.0);
    return 0;
}
