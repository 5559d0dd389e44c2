/*
 * Measures the running application from inside, driven by MUREL_BENCH and its companion variables,
 * and prints each figure as a line on stdout before ending the process. The modes start and warm
 * measure the first frame of the window. The others wait for that frame, submit a sign-in code,
 * time the workspace's first paint and then run a step of their own. Control passes from callback
 * to callback through frame watchers and timers, so the callbacks hold the application in a
 * QPointer and check it before use. Exit code 2 means the run could not be measured.
 */
#include "app/bench_probe.h"

#include "app/first_frame.h"
#include "app/login_screen.h"
#include "app/talvo_app.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "state/cache_keeper.h"
#include "state/token_store.h"

#include <QFile>
#include <QFileInfo>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QTextStream>

#include <cstdio>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <functional>

namespace murel {

namespace {

void report(const char *key, qint64 value)
{
    // Qt::endl flushes, so the line is out before a later exit.
    QTextStream out(stdout);
    out << "murel-bench " << key << ' ' << value << Qt::endl;
}

void quitWith(int code)
{
    // Only asks the event loop to end and then returns, so callers with more code below must
    // return themselves.
    QCoreApplication::exit(code);
}

// The list of the open conversation, when VIEWPORT is its viewport.
MessageList *conversationListOf(QWidget *viewport)
{
    // A paint reaches the list's viewport, not the list itself, so the list is looked up as the
    // parent. The next check turns away other children of a list and lists fed from another
    // source.
    auto *list = viewport ? qobject_cast<MessageList *>(viewport->parentWidget()) : nullptr;
    return list && list->viewport() == viewport && list->model()->source() == MessageListModel::Source::conversation
               ? list
               : nullptr;
}

MessageList *conversationList(TalvoApp *app)
{
    if (!app || !app->workspaceScreen())
        return nullptr;
    // The first visible list that shows a conversation wins; lists with another source are passed
    // over.
    for (MessageList *list : app->workspaceScreen()->findChildren<MessageList *>()) {
        if (list->model()->source() == MessageListModel::Source::conversation && list->isVisible())
            return list;
    }
    return nullptr;
}

// Switches between the conversations of MUREL_BENCH_SWITCH ("A,B") MUREL_BENCH_SWITCHES times, each time from
// the selection to the first painted frame that shows the new conversation with at least 50 rows.
void switchRound(QPointer<TalvoApp> app, QStringList targets, int left)
{
    // Each step calls this again with left one lower, so reaching 0 is the normal end.
    if (!app || !app->state() || left <= 0) {
        quitWith(app ? 0 : 2);
        return;
    }
    // Counting left down walks the targets in turn: with A,B and left starting at 3 the order is
    // B, A, B.
    const QString target = targets.at(left % targets.size());
    const qint64 startNs = benchclock::monotonicNs();
    // Set up before select() below, so that a frame painted soon after the selection is not
    // missed.
    new FirstFrameWatcher(
        [target](QWidget *w) {
            const MessageList *list = conversationListOf(w);
            return list && list->model()->conversationId() == target && list->model()->rowCount() >= 50;
        },
        [app, targets, left, startNs](qint64 ns) {
            report("switch-us", (ns - startNs) / 1000);
            // The pause lies outside the measured time, because the next round takes its own
            // start.
            QTimer::singleShot(500, qApp, [app, targets, left] { switchRound(app, targets, left - 1); });
        });
    detachTask(app->state()->select(target));
}

// Watches the open conversation while MUREL_BENCH_BURST live messages arrive: for each arrival, how long
// until a frame shows it, and how long the event loop ever stalled.
class BurstWatcher : public QObject {
public:
    // The row count that ends the run: 50 rows at the start and 20 expected give a target of 70.
    BurstWatcher(MessageList *list, int expected) : m_list(list), m_target(list->model()->rowCount() + expected)
    {
        report("burst-ready", list->model()->rowCount());
        list->viewport()->installEventFilter(this);
        connect(list->model(), &QAbstractItemModel::rowsInserted, this, [this] {
            // Only the first insertion since the last paint sets the time, so when one frame shows
            // several arrivals the gap is that of the oldest.
            if (m_pendingSince < 0)
                m_pendingSince = benchclock::monotonicNs();
        });
        // The stall figure is the longest time between two ticks, so it includes this interval: an
        // idle loop reads about 5 ms, not 0.
        m_tick.setInterval(5);
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const qint64 now = benchclock::monotonicNs();
            // The first tick has no earlier one to compare with.
            if (m_lastTick > 0) {
                m_maxStall = qMax(m_maxStall, now - m_lastTick);
                // In nanoseconds, so 40 ms.
                if (now - m_lastTick > 40'000'000) { // where each long stall ended, for a profile to look at
                    report("burst-stall-end-ns", now);
                    report("burst-stall-us", (now - m_lastTick) / 1000);
                }
            }
            m_lastTick = now;
            // Enough rows alone do not end the run; the last arrival must have been painted too,
            // or its gap would be lost.
            if (m_list && m_list->model()->rowCount() >= m_target && m_pendingSince < 0)
                finish();
        });
        m_tick.start();
        // Ends the run after two minutes even when rows are lacking. The exit code is 0 then as
        // well, and burst-rows tells how many came.
        QTimer::singleShot(120000, this, [this] { finish(); });
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // The filter sees the event before the viewport handles it, so the gap runs up to the
        // start of the paint, not its end. Paints with no arrival waiting are not counted as
        // frames.
        if (event->type() == QEvent::Paint && m_pendingSince >= 0) {
            m_maxGap = qMax(m_maxGap, benchclock::monotonicNs() - m_pendingSince);
            m_pendingSince = -1;
            ++m_frames;
        }
        // Lets the viewport go on to paint.
        return false;
    }

private:
    void finish()
    {
        m_tick.stop();
        // The target less the burst size is the row count at the start, so this is the number of
        // rows gained: target 70, burst 20 and 68 rows now give 18. It is -1 when the list is
        // gone. The variable must still hold the number given to the constructor.
        report("burst-rows",
               m_list ? m_list->model()->rowCount() - (m_target - qEnvironmentVariableIntValue("MUREL_BENCH_BURST")) : -1);
        report("burst-frames", m_frames);
        report("burst-max-gap-us", m_maxGap / 1000);
        report("burst-max-stall-us", m_maxStall / 1000);
        quitWith(0);
    }

    QPointer<MessageList> m_list;
    int m_target;
    QTimer m_tick;
    // When the oldest unpainted arrival came; -1 while none waits.
    qint64 m_pendingSince = -1;
    qint64 m_lastTick = 0;
    qint64 m_maxGap = 0;
    qint64 m_maxStall = 0;
    int m_frames = 0;
};

} // namespace

bool benchProbeRequested()
{
    return qEnvironmentVariableIsSet("MUREL_BENCH");
}

QString benchServerUrl()
{
    return qEnvironmentVariable("MUREL_BENCH_SERVER");
}

// Null in every mode but keep and warm. Warm needs a session from the outset, so its token is put
// in here; keep gets its session by signing in with the code.
std::shared_ptr<TokenStore> benchTokenStore(const QString &baseUrl)
{
    const QString mode = qEnvironmentVariable("MUREL_BENCH");
    if (mode != u"keep" && mode != u"warm")
        return nullptr;
    auto store = std::make_shared<MemoryTokenStore>();
    if (mode == u"warm")
        store->put(StoredToken{baseUrl, qEnvironmentVariable("MUREL_BENCH_USER"), qEnvironmentVariable("MUREL_BENCH_TOKEN")});
    return store;
}

namespace {

// Once the session is kept (the keeper exists), writes the cache at once and reports its size.
void reportCacheSize(QPointer<TalvoApp> app, int triesLeft)
{
    CacheKeeper *keeper = app ? app->cacheKeeper() : nullptr;
    // Looks again every 50 ms until the keeper exists and loading has ended, and gives up with
    // code 2 when the tries run out.
    if (!keeper || (app->state() && app->state()->loading())) {
        if (triesLeft <= 0)
            quitWith(2);
        else
            QTimer::singleShot(50, qApp, [app, triesLeft] { reportCacheSize(app, triesLeft - 1); });
        return;
    }
    keeper->flush();
    // The size is read from the file, so the write must have ended first.
    keeper->waitForWrites();
    report("cache-bytes", QFileInfo(keeper->path()).size());
    quitWith(0);
}

} // namespace

void installBenchProbe(TalvoApp &root)
{
    const QString mode = qEnvironmentVariable("MUREL_BENCH");
    QPointer<TalvoApp> app(&root);
    // Accepts the root window or a widget inside it, and nothing once the window is gone.
    const auto inRoot = [app](QWidget *w) { return app && (w == app || app->isAncestorOf(w)); };

    if (mode == u"warm") {
        if (!root.startedWarm()) {
            std::fprintf(stderr, "murel-bench: no cached workspace to start from\n");
            quitWith(2);
            return;
        }
        new FirstFrameWatcher(inRoot, [app](qint64 ns) {
            report("first-frame", ns);
            AppState *state = app ? app->state() : nullptr;
            if (!state) {
                quitWith(2);
                return;
            }
            // Started at the first frame, so current-ms is the time from cached content on display
            // to a ready session. It lives on the heap because the handler runs after this
            // callback has returned.
            auto *clock = new QElapsedTimer;
            clock->start();
            QObject::connect(state, &AppState::sessionReady, qApp, [clock] {
                report("current-ms", clock->elapsed());
                delete clock;
                quitWith(0);
            });
        });
        return;
    }

    if (mode == u"start") {
        new FirstFrameWatcher(inRoot, [](qint64 ns) {
            report("first-frame", ns);
            quitWith(0);
        });
        return;
    }
    // From here on the modes share the sign-in path below; an unknown or empty word stops here.
    if (mode != u"sign-in" && mode != u"memory" && mode != u"switch" && mode != u"burst" && mode != u"keep") {
        std::fprintf(stderr, "murel-bench: MUREL_BENCH is start, sign-in, memory, switch, burst, keep or warm\n");
        quitWith(2);
        return;
    }

    const bool memory = mode == u"memory";
    // What runs once the workspace is on the display; quitting is the default.
    std::function<void()> then = [] { quitWith(0); };
    if (memory) {
        then = [] {
            QTimer::singleShot(3000, qApp, [] {
                report("resident-kb", benchclock::residentKb());
                // A copy of the memory map at the measuring point, for finding where the figure lies.
                if (const QString to = qEnvironmentVariable("MUREL_BENCH_SMAPS"); !to.isEmpty()) {
                    QFile map(QStringLiteral("/proc/self/smaps")), copy(to);
                    if (map.open(QIODevice::ReadOnly) && copy.open(QIODevice::WriteOnly | QIODevice::Truncate))
                        copy.write(map.readAll());
                }
#if defined(__GLIBC__)
                // Glibc gives these counts in bytes.
                const struct mallinfo2 heap = mallinfo2(); // what the heap holds in use, and free but kept
                report("heap-in-use-kb", qint64(heap.uordblks / 1024));
                report("heap-free-kb", qint64(heap.fordblks / 1024));
#endif
                quitWith(0);
            });
        };
    } else if (mode == u"switch") {
        // A second to settle: the requests that follow the first frame are answered first.
        then = [app] {
            // An unset variable gives an empty list, which ends the run with code 2 below, before
            // the modulo in switchRound() could divide by zero.
            const QStringList targets = qEnvironmentVariable("MUREL_BENCH_SWITCH").split(u',', Qt::SkipEmptyParts);
            const int switches = qMax(1, qEnvironmentVariableIntValue("MUREL_BENCH_SWITCHES"));
            QTimer::singleShot(1000, qApp, [app, targets, switches] {
                if (targets.isEmpty())
                    quitWith(2);
                else
                    switchRound(app, targets, switches);
            });
        };
    } else if (mode == u"keep") {
        // 400 tries 50 ms apart allow about 20 seconds.
        then = [app] { reportCacheSize(app, 400); };
    } else if (mode == u"burst") {
        then = [app] {
            // A person reads along: the window is the active one (a bare display has no window manager
            // to activate it).
            if (app)
                app->activateWindow();
            QTimer::singleShot(1000, qApp, [app] {
                // Reported as 1 or 0 so that a reader of the figures can tell whether the window
                // really was active.
                report("burst-window-active", app && app->isActiveWindow() ? 1 : 0);
                MessageList *list = conversationList(app);
                if (!list) {
                    quitWith(2);
                    return;
                }
                new BurstWatcher(list, qEnvironmentVariableIntValue("MUREL_BENCH_BURST"));
            });
        };
    }
    const QString code = qEnvironmentVariable("MUREL_BENCH_CODE");
    // Submitted once the sign-in screen is on the display, as a person pressing Enter would.
    new FirstFrameWatcher(inRoot, [app, code, then](qint64) {
        LoginScreen *login = app ? app->loginScreen() : nullptr;
        auto *field = login ? login->findChild<QLineEdit *>(QStringLiteral("sso-code-field")) : nullptr;
        if (!field) {
            quitWith(2);
            return;
        }
        auto *clock = new QElapsedTimer;
        const qint64 cpuAtSubmit = benchclock::processCpuNs();
        // Made without its done callback, which needs the watcher's own pointer to read
        // paintStartNs() and so is set just below.
        auto *workspaceFrame = new FirstFrameWatcher(
            [app](QWidget *w) {
                // Looked up anew on each call, since the workspace screen need not exist yet when
                // the code is submitted.
                QWidget *workspace = app ? app->workspaceScreen() : nullptr;
                return workspace && (w == workspace || workspace->isAncestorOf(w));
            },
            {});
        workspaceFrame->setDone([clock, then, cpuAtSubmit, workspaceFrame](qint64 ns) {
            report("workspace-painted", clock->elapsed());
            // Where the time went: the first paint pass alone, and the CPU the whole process used.
            report("workspace-paint-ms", (ns - workspaceFrame->paintStartNs()) / 1000000);
            report("workspace-cpu-ms", (benchclock::processCpuNs() - cpuAtSubmit) / 1000000);
            delete clock;
            then();
        });
        // The field is filled before the clock starts, so the elapsed time covers submit() and
        // what follows. The watcher is already in place by then.
        field->setText(code);
        clock->start();
        login->submit();
    });
}

} // namespace murel
