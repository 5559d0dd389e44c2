#include "app/bench_probe.h"

#include "app/first_frame.h"
#include "app/login_screen.h"
#include "app/talvo_app.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTextStream>

#include <cstdio>

namespace {

void report(const char *key, qint64 value)
{
    QTextStream out(stdout);
    out << "murel-bench " << key << ' ' << value << Qt::endl;
}

void quitWith(int code)
{
    QCoreApplication::exit(code);
}

} // namespace

bool benchProbeRequested()
{
    return qEnvironmentVariableIsSet("MUREL_BENCH");
}

QString benchServerUrl()
{
    return qEnvironmentVariable("MUREL_BENCH_SERVER");
}

void installBenchProbe(TalvoApp &root)
{
    const QString mode = qEnvironmentVariable("MUREL_BENCH");
    QPointer<TalvoApp> app(&root);
    const auto inRoot = [app](QWidget *w) { return app && (w == app || app->isAncestorOf(w)); };

    if (mode == u"start") {
        new FirstFrameWatcher(inRoot, [](qint64 ns) {
            report("first-frame", ns);
            quitWith(0);
        });
        return;
    }
    if (mode != u"sign-in" && mode != u"memory") {
        std::fprintf(stderr, "murel-bench: MUREL_BENCH is start, sign-in or memory\n");
        quitWith(2);
        return;
    }

    const bool memory = mode == u"memory";
    const QString code = qEnvironmentVariable("MUREL_BENCH_CODE");
    // Submitted once the sign-in screen is on the display, as a person pressing Enter would.
    new FirstFrameWatcher(inRoot, [app, code, memory](qint64) {
        LoginScreen *login = app ? app->loginScreen() : nullptr;
        auto *field = login ? login->findChild<QLineEdit *>(QStringLiteral("sso-code-field")) : nullptr;
        if (!field) {
            quitWith(2);
            return;
        }
        auto *clock = new QElapsedTimer;
        const qint64 cpuAtSubmit = benchclock::processCpuNs();
        auto *workspaceFrame = new FirstFrameWatcher(
            [app](QWidget *w) {
                QWidget *workspace = app ? app->workspaceScreen() : nullptr;
                return workspace && (w == workspace || workspace->isAncestorOf(w));
            },
            {});
        workspaceFrame->setDone([clock, memory, cpuAtSubmit, workspaceFrame](qint64 ns) {
            report("workspace-painted", clock->elapsed());
            // Where the time went: the first paint pass alone, and the CPU the whole process used.
            report("workspace-paint-ms", (ns - workspaceFrame->paintStartNs()) / 1000000);
            report("workspace-cpu-ms", (benchclock::processCpuNs() - cpuAtSubmit) / 1000000);
            delete clock;
            if (!memory) {
                quitWith(0);
                return;
            }
            QTimer::singleShot(3000, qApp, [] {
                report("resident-kb", benchclock::residentKb());
                quitWith(0);
            });
        });
        field->setText(code);
        clock->start();
        login->submit();
    });
}
