// start: process start to the first painted frame of the sign-in screen, beside an empty Qt Widgets window
// of the same size, in two conditions: inside a private session bus, as on a desktop, and with no session
// bus at all, as under a bare display. Both programs run on the display in DISPLAY, alternating, after one
// unmeasured start of each to warm the disk cache; the figure is the median of each.

#include "figure_support.h"

using namespace figure;

namespace {

using Env = QHash<QString, QString>;

std::optional<double> startMs(const QString &program, Env env)
{
    env.insert(QStringLiteral("MUREL_BENCH"), QStringLiteral("start"));
    const ProbeRun run = runProbe(program, env);
    if (!run.ok || !run.values.contains(QStringLiteral("first-frame")))
        return std::nullopt;
    return double(run.values.value(QStringLiteral("first-frame")) - run.startedNs) / 1e6;
}

struct Medians {
    double client = 0;
    double empty = 0;
    double ratio() const { return client / empty; }
};

std::optional<Medians> measure(const QString &label, const Env &env)
{
    const QString client = binary(QStringLiteral("murel"));
    const QString empty = baselineBinary(QStringLiteral("empty-window"));
    if (!startMs(client, env) || !startMs(empty, env))
        return std::nullopt;
    QList<double> measured, baseline;
    const int n = rounds(9);
    for (int i = 0; i < n; ++i) {
        const auto c = startMs(client, env);
        const auto b = startMs(empty, env);
        if (!c || !b)
            return std::nullopt;
        measured.append(*c);
        baseline.append(*b);
        log() << "start " << label << " round " << i + 1 << ": client " << number(*c, 1) << " ms, empty window "
              << number(*b, 1) << " ms" << Qt::endl;
    }
    return Medians{median(measured), median(baseline)};
}

// A private session bus for the run; its address, or empty when dbus-daemon is missing.
QString startSessionBus(QProcess &daemon)
{
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!daemon.waitForStarted(5000))
        return {};
    for (int i = 0; i < 50 && !daemon.canReadLine(); ++i)
        daemon.waitForReadyRead(100);
    return QString::fromUtf8(daemon.readLine()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("start");

    QProcess daemon;
    const QString bus = startSessionBus(daemon);
    if (bus.isEmpty())
        return fail(name, QStringLiteral("dbus-daemon did not give a session bus address"));
    const auto withBus = measure(QStringLiteral("with a session bus"), {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus}});
    // XDG_RUNTIME_DIR (set by scripts/bench) holds no bus socket: nothing to find.
    const auto withoutBus = measure(QStringLiteral("without a session bus"),
                                    {{QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString()}});
    daemon.kill();
    daemon.waitForFinished(5000);
    if (!withBus || !withoutBus)
        return fail(name, QStringLiteral("the client or the empty window did not report a first frame"));

    print(name, QStringLiteral("%1 ms / %2 ms").arg(number(withBus->client), number(withoutBus->client)),
          QStringLiteral("%1 ms / %2 ms").arg(number(withBus->empty), number(withoutBus->empty)),
          QStringLiteral("%1× with a session bus / %2× without").arg(number(withBus->ratio(), 2), number(withoutBus->ratio(), 2)),
          QStringLiteral("≤ 1.3× in both"), withBus->ratio() <= 1.3 && withoutBus->ratio() <= 1.3);
    return 0;
}
