// switcher: one keystroke in the quick switcher over 12,000 candidates (2,000 conversations and 10,000
// people): ranking every candidate and repainting the list, the median over a few hundred keystrokes of
// realistic typing and erasing. The keystrokes are timed by bench_quick_switcher, which drives the real
// switcher dialog in its own process; this runner starts it and reports its median. It has no baseline:
// the goal is absolute.

#include "figure_support.h"

using namespace figure;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("switcher");
    QProcess bench;
    bench.setProgram(baselineBinary(QStringLiteral("bench_quick_switcher")));
    bench.start();
    if (!bench.waitForFinished(300000) || bench.exitCode() != 0)
        return fail(name, QStringLiteral("bench_quick_switcher did not finish"));
    const QString out = QString::fromUtf8(bench.readAllStandardOutput());
    log() << out;
    static const QRegularExpression candidates(QStringLiteral("quick switcher, (\\d+) candidates"));
    static const QRegularExpression keystroke(
        QStringLiteral("keystroke \\(rank \\+ repaint\\): median ([0-9.]+) ms, worst ([0-9.]+) ms"));
    const QRegularExpressionMatch c = candidates.match(out);
    const QRegularExpressionMatch k = keystroke.match(out);
    if (!c.hasMatch() || !k.hasMatch())
        return fail(name, QStringLiteral("no keystroke figure in the benchmark's output"));
    const double medianMs = k.captured(1).toDouble();
    print(name, number(medianMs, 2) + QStringLiteral(" ms median (worst ") + k.captured(2) + QStringLiteral(" ms)"),
          QStringLiteral("—"), c.captured(1) + QStringLiteral(" candidates"), QStringLiteral("≤ 4 ms median"), medianMs <= 4);
    return 0;
}
