// Paging through a long history on the real server: a channel of about 10,000 top-level messages in a
// workspace murel-server seeds for the run, shown in the message pane of a real window.
//   history-scroll  from the newest message to the oldest, a wheel step per frame while the older pages
//                   arrive: frame p99 and the longest gap between frames, and every message shown once in
//                   order; beside the frames of scrolling back down through what is loaded.
//   history-memory  resident set after that scroll-back and a switch to another conversation, beside the
//                   resident set with the channel freshly opened.
//   history-open    a message 8,000 back opened as a search hit: the first frame showing it, beside the
//                   `around` request alone (the median of MUREL_BENCH_ROUNDS openings, at least three).
// Prints one "figure" line per figure (scripts/bench takes the one named as the argument first).
//   build/bench/bin/bench_history [history-scroll|history-memory|history-open]

#include "app/first_frame.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "run_task.h"
#include "server_harness.h"
#include "state/app_state.h"

#include <QApplication>
#include <QScrollBar>
#include <QSet>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>
#include <cstdlib> // defines __GLIBC__ with the C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace murel;

namespace {

double p99(QList<qint64> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() * 99 / 100] / 1e6;
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

void wheelUp(MessageList *list, int delta)
{
    const QPoint at(list->viewport()->width() / 2, list->viewport()->height() / 2);
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(0, 0), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(list->viewport(), &wheel);
}

// Where the resident set lies (anonymous and file-backed pages) and what the heap holds, for reading a
// memory figure that misses.
void describeMemory(const char *when)
{
    QFile status(QStringLiteral("/proc/self/status"));
    QByteArray text;
    if (status.open(QIODevice::ReadOnly))
        text = status.readAll();
    QByteArray parts;
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith("RssAnon:") || line.startsWith("RssFile:"))
            parts += line.simplified() + ' ';
    }
#if defined(__GLIBC__)
    const struct mallinfo2 heap = mallinfo2();
    parts += QByteArray("heap in use: ") + QByteArray::number(qulonglong(heap.uordblks / 1024))
             + " kB, free: " + QByteArray::number(qulonglong(heap.fordblks / 1024))
             + " kB, in mappings: " + QByteArray::number(qulonglong(heap.hblkhd / 1024)) + " kB";
#endif
    std::fprintf(stderr, "memory %s: %s\n", when, parts.constData());
}

struct Line {
    QString name, measured, baseline, comparison, goal;
    bool ok = false;
    QString text() const
    {
        return QStringLiteral("figure\t%1\t%2\t%3\t%4\t%5\t%6").arg(name, measured, baseline, comparison, goal, ok ? "ok" : "MISSED");
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString wanted = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (qEnvironmentVariableIsEmpty("MUREL_SERVER_BIN")) {
        const QString dir = qEnvironmentVariable("MUREL_BENCH_BIN",
                                                 QCoreApplication::applicationDirPath() + QStringLiteral("/../../bin"));
        qputenv("MUREL_SERVER_BIN", (dir + QStringLiteral("/murel-server")).toLocal8Bit());
    }
    // One channel of 12,500 messages; about a fifth are thread replies, so its main history is some
    // 10,000 messages. Seeding it takes a while, longer than the tests' harness waits.
    QProcess server;
    server.setProgram(qEnvironmentVariable("MUREL_SERVER_BIN"));
    server.setArguments({QStringLiteral("--db"), QStringLiteral(":memory:"), QStringLiteral("--seed"),
                         QStringLiteral("large:20,1,12500"), QStringLiteral("--ai"), QStringLiteral("off"),
                         QStringLiteral("--demo-sign-in"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    server.start();
    QString base;
    QElapsedTimer seeding;
    seeding.start();
    QByteArray out;
    while (base.isEmpty() && seeding.elapsed() < 300000 && server.state() != QProcess::NotRunning) {
        server.waitForReadyRead(500);
        out += server.readAllStandardOutput();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("listening on (http://\\S+)")).match(QString::fromUtf8(out));
        if (m.hasMatch())
            base = m.captured(1);
    }
    if (base.isEmpty()) {
        std::fprintf(stderr, "bench_history: murel-server did not start\n");
        return 1;
    }
    Client reader(base);
    const QString code = reader.requestCode(QStringLiteral("user0@acme.test"));
    auto api = std::make_unique<TalvoApi>(base);
    testing::run(api->ssoExchange(code));
    AppState state(std::move(api));
    testing::run(state.bootstrap(), 60000);
    const QString channel = QStringLiteral("CL000000");
    // Somewhere else to switch to.
    const QString other = testing::run(state.api().createChannel(QStringLiteral("elsewhere"))).id;
    testing::run(state.refreshConversations());
    testing::run(state.select(channel), 60000);

    QWidget top;
    top.resize(1200, 800);
    auto *column = new QVBoxLayout(&top);
    column->setContentsMargins(0, 0, 0, 0);
    auto *pane = new MessagePane(state, &top);
    column->addWidget(pane);
    top.show();
    if (!QTest::qWaitForWindowExposed(&top))
        std::fprintf(stderr, "bench_history: the window was not shown\n");
    settle(1500);
    const qint64 rssStart = benchclock::residentKb();
    describeMemory("with the channel freshly open");
    MessageList *list = pane->list();

    // ---- scroll back to the beginning ----
    QList<qint64> frames;
    QList<qint64> gaps;
    QSet<QString> seen;
    QElapsedTimer wall;
    wall.start();
    for (const QString &key : list->visibleRowKeys())
        seen.insert(key);
    qint64 lastFrameEnd = wall.nsecsElapsed();
    qint64 bookkeeping = 0; // the benchmark's own listing of the visible rows, not part of any gap
    for (int step = 0; step < 200000; ++step) {
        if (list->band() == MessageList::Band::beginning && list->verticalScrollBar()->value() == 0)
            break;
        QElapsedTimer frame;
        frame.start();
        wheelUp(list, 120);
        list->viewport()->repaint();
        frames.append(frame.nsecsElapsed());
        const qint64 end = wall.nsecsElapsed();
        gaps.append(end - lastFrameEnd - bookkeeping);
        if (gaps.last() > 50'000'000)
            std::fprintf(stderr, "long gap %.1f ms at step %d (frame %.1f ms, %d rows, value %d)\n", gaps.last() / 1e6,
                         step, frames.last() / 1e6, list->model()->rowCount(), list->verticalScrollBar()->value());
        lastFrameEnd = end;
        QElapsedTimer book;
        book.start();
        for (const QString &key : list->visibleRowKeys())
            seen.insert(key);
        bookkeeping = book.nsecsElapsed();
        QCoreApplication::processEvents(); // pages arrive between frames
    }
    const MessageListModel *model = list->model();
    bool inOrder = true;
    for (int r = 1; r < model->rowCount(); ++r)
        inOrder = inOrder && model->message(r - 1).ts < model->message(r).ts;
    const int total = model->rowCount();
    const bool allShown = seen.size() == total && inOrder && list->band() == MessageList::Band::beginning;
    std::fprintf(stderr, "scroll-back: %d rows, %lld seen, %s, %lld frames\n", total, qlonglong(seen.size()),
                 inOrder ? "in order" : "out of order", qlonglong(frames.size()));
    // The benchmark's own record of 10,000 keys is not the client's memory: it goes before the resident set
    // is read again.
    seen = {};
    const qint64 worstGap = gaps.isEmpty() ? 0 : *std::max_element(gaps.cbegin(), gaps.cend());
    // Baseline: scrolling back down through the same loaded rows, nothing arriving.
    QList<qint64> loadedFrames;
    for (int step = 0; step < 400 && !list->isAtBottom(); ++step) {
        QElapsedTimer frame;
        frame.start();
        wheelUp(list, -120);
        list->viewport()->repaint();
        loadedFrames.append(frame.nsecsElapsed());
        QCoreApplication::processEvents();
    }
    const QString oldTs = total > 8000 ? model->message(total - 8000).ts : QString();

    Line scroll;
    scroll.name = QStringLiteral("history-scroll");
    scroll.measured = QStringLiteral("%1 messages back: frame p99 %2 ms, longest gap %3 ms, %4")
                          .arg(total)
                          .arg(p99(frames), 0, 'f', 1)
                          .arg(worstGap / 1e6, 0, 'f', 1)
                          .arg(allShown ? QStringLiteral("each shown once in order")
                                        : QStringLiteral("rows missing or out of order"));
    scroll.baseline = QStringLiteral("scrolling loaded rows: p99 %1 ms").arg(p99(loadedFrames), 0, 'f', 1);
    scroll.comparison = QStringLiteral("%1 ms p99").arg(p99(frames) - p99(loadedFrames), 0, 'f', 1);
    scroll.goal = QStringLiteral("p99 <= 16.7 ms, gap <= 50 ms");
    scroll.ok = allShown && total >= 9000 && p99(frames) <= 16.7 && worstGap <= 50'000'000;

    // ---- a switch away: what stays ----
    testing::run(state.select(other), 60000);
    settle(1500);
    const qint64 rssAfter = benchclock::residentKb();
    describeMemory("after the scroll-back and a switch");
    Line memory;
    memory.name = QStringLiteral("history-memory");
    memory.measured = QStringLiteral("%1 MB after the scroll-back and a switch").arg(rssAfter / 1024.0, 0, 'f', 1);
    memory.baseline = QStringLiteral("%1 MB with the channel freshly open").arg(rssStart / 1024.0, 0, 'f', 1);
    memory.comparison = QStringLiteral("%1%2 MB").arg(rssAfter >= rssStart ? "+" : "").arg((rssAfter - rssStart) / 1024.0, 0, 'f', 1);
    memory.goal = QStringLiteral("<= +5 MB");
    memory.ok = rssAfter - rssStart <= 5 * 1024;

    // ---- open a message 8,000 back ----
    Line open;
    open.name = QStringLiteral("history-open");
    open.goal = QStringLiteral("<= +33 ms");
    if (!oldTs.isEmpty()) {
        testing::run(state.select(channel), 60000);
        settle(500);
        QList<double> requestMs;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            testing::run(state.api().history(channel, {HistoryCursor::Kind::around, oldTs, AppState::historyPageSize}));
            requestMs.append(t.nsecsElapsed() / 1e6);
        }
        std::sort(requestMs.begin(), requestMs.end());
        const double request = requestMs[requestMs.size() / 2];
        // Each round opens it from the newest page again (leaving the conversation drops a run that does not
        // reach the present); the figure is the median round.
        const int rounds = qBound(1, qEnvironmentVariableIntValue("MUREL_BENCH_ROUNDS"), 15);
        QList<double> shownRounds;
        for (int round = 0; round < qMax(rounds, 3); ++round) {
            if (round > 0) {
                testing::run(state.select(other), 60000);
                settle(300);
                testing::run(state.select(channel), 60000);
                settle(500);
            }
            QElapsedTimer t;
            t.start();
            state.revealMessage(channel, oldTs);
            double roundMs = -1;
            while (t.elapsed() < 10000) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                MessageList *now = pane->list();
                if (now && now->model()->rowOf(oldTs) >= 0 && now->visibleRowKeys().contains(QStringLiteral("msg-") + oldTs)) {
                    now->viewport()->repaint();
                    roundMs = t.nsecsElapsed() / 1e6;
                    break;
                }
            }
            if (roundMs < 0) {
                shownRounds.clear();
                break;
            }
            shownRounds.append(roundMs);
            settle(300);
        }
        std::sort(shownRounds.begin(), shownRounds.end());
        if (!shownRounds.isEmpty())
            std::fprintf(stderr, "history-open rounds: %.1f to %.1f ms\n", shownRounds.first(), shownRounds.last());
        const double shownMs = shownRounds.isEmpty() ? -1 : shownRounds[shownRounds.size() / 2];
        open.measured = shownMs < 0 ? QStringLiteral("never shown")
                                    : QStringLiteral("first frame showing it %1 ms").arg(shownMs, 0, 'f', 1);
        open.baseline = QStringLiteral("around request alone %1 ms").arg(request, 0, 'f', 1);
        open.comparison = QStringLiteral("+%1 ms").arg(shownMs - request, 0, 'f', 1);
        open.ok = shownMs >= 0 && shownMs - request <= 33;
    } else {
        open.measured = QStringLiteral("fewer than 8,000 messages loaded");
    }

    server.terminate();
    server.waitForFinished(5000);
    QList<Line> lines{scroll, memory, open};
    std::stable_partition(lines.begin(), lines.end(), [&](const Line &l) { return l.name == wanted; });
    for (const Line &l : lines)
        std::printf("%s\n", qPrintable(l.text()));
    return 0;
}
