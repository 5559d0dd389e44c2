// memory: the client's resident set three seconds after the large workspace is painted, beside an empty
// Qt Widgets window three seconds after its first frame. Each is the median of a few runs.

#include "figure_support.h"

using namespace figure;

// Each round runs the client and then the empty window, one after the other, so both see similar
// machine conditions and neither shares memory with the other while being probed.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("memory");
    const QString base = serverUrl();
    if (base.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER (run scripts/bench)"));
    QNetworkAccessManager nam;

    QList<double> measured, baseline;
    // Two rounds are asked for, and no more than three are run whatever rounds answers.
    const int n = qMin(rounds(2), 3);
    for (int i = 0; i < n; ++i) {
        // Requested anew in every round, because a sign-in code works once.
        const QString code = signInCode(nam, base, benchEmail());
        const ProbeRun c = runProbe(binary(QStringLiteral("murel")),
                                    {{QStringLiteral("MUREL_BENCH"), QStringLiteral("memory")},
                                     {QStringLiteral("MUREL_BENCH_SERVER"), base},
                                     {QStringLiteral("MUREL_BENCH_CODE"), code}},
                                    120000);
        const ProbeRun b = runProbe(baselineBinary(QStringLiteral("empty-window")),
                                    {{QStringLiteral("MUREL_BENCH"), QStringLiteral("memory")}});
        // A missing value becomes -1, so the check below catches it together with a zero. This
        // also keeps the baseline median above zero for the division.
        const qint64 ckb = c.values.value(QStringLiteral("resident-kb"), -1);
        const qint64 bkb = b.values.value(QStringLiteral("resident-kb"), -1);
        if (!c.ok || !b.ok || ckb <= 0 || bkb <= 0)
            return fail(name, QStringLiteral("a run did not report its resident set"));
        measured.append(double(ckb) / 1024);
        baseline.append(double(bkb) / 1024);
        // The heap figure is only logged; if the client does not report it, it shows as 0 and the
        // round still counts.
        log() << "memory round " << i + 1 << ": client " << number(ckb / 1024.0, 1) << " MiB (heap in use "
              << number(c.values.value(QStringLiteral("heap-in-use-kb")) / 1024.0, 1) << " MiB), empty window "
              << number(bkb / 1024.0, 1) << " MiB" << Qt::endl;
    }
    const double m = median(measured);
    const double b = median(baseline);
    // A ratio of the two medians, not a median of ratios: 150 MiB beside 60 MiB gives 2.50× and
    // misses, while exactly 2.0 passes.
    const double ratio = m / b;
    print(name, number(m, 1) + QStringLiteral(" MiB"), number(b, 1) + QStringLiteral(" MiB"),
          number(ratio, 2) + QStringLiteral("×"), QStringLiteral("≤ 2.0×"), ratio <= 2.0);
    return 0;
}
