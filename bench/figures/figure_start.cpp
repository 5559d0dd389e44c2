// start: process start to the first painted frame of the sign-in screen, beside an empty Qt Widgets window
// of the same size. Both run on the display in DISPLAY, alternating, after one unmeasured start of each to
// warm the disk cache; the figure is the median of each.

#include "figure_support.h"

using namespace figure;

namespace {

std::optional<double> startMs(const QString &program)
{
    const ProbeRun run = runProbe(program, {{QStringLiteral("MUREL_BENCH"), QStringLiteral("start")}});
    if (!run.ok || !run.values.contains(QStringLiteral("first-frame")))
        return std::nullopt;
    return double(run.values.value(QStringLiteral("first-frame")) - run.startedNs) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("start");
    const QString client = binary(QStringLiteral("murel"));
    const QString empty = baselineBinary(QStringLiteral("empty-window"));
    if (!startMs(client) || !startMs(empty))
        return fail(name, QStringLiteral("the client or the empty window did not report a first frame"));

    QList<double> measured, baseline;
    const int n = rounds(9);
    for (int i = 0; i < n; ++i) {
        const auto c = startMs(client);
        const auto b = startMs(empty);
        if (!c || !b)
            return fail(name, QStringLiteral("a run did not report its first frame"));
        measured.append(*c);
        baseline.append(*b);
        log() << "start round " << i + 1 << ": client " << number(*c, 1) << " ms, empty window " << number(*b, 1) << " ms" << Qt::endl;
    }
    const double m = median(measured);
    const double b = median(baseline);
    const double ratio = m / b;
    print(name, number(m) + QStringLiteral(" ms"), number(b) + QStringLiteral(" ms"), number(ratio, 2) + QStringLiteral("×"),
          QStringLiteral("≤ 1.3×"), ratio <= 1.3);
    return 0;
}
