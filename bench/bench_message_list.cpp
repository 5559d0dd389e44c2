// The painted message list under load, each figure beside a baseline measured in the same run:
//   1. first frame of a conversation of 50 rich messages (code, lists, quotes, reactions, files) after
//      its history answer, beside the first frame of an empty window;
//   2. 5,000 live messages pushed over 5 s through the loopback socket into the open conversation:
//      messages lost, the longest gap between painted frames, pinned to the newest at the end;
//   3. a workspace of 10,000 people and 2,000 conversations with a conversation of 10,000 messages,
//      scrolled end to end: resident memory beside an empty window of the same size (another process);
//   4. scrolling that conversation by wheel and by dragging the bar: frame times.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bin/bench_message_list

#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "state/detached_task.h"
#include "workspace_fixture.h"

#include <numeric>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cstdio>

using namespace murel;

namespace {

// Drives a real message pane over a stubbed workspace and prints timings and memory as plain
// lines. Each stage makes its own WorkspaceFixture, gives the stub its answers, signs in, opens a
// Window on the resulting state and lets the event loop run until the expected rows are there.
// Paint times come from PaintClock, while scroll frames are timed around the calls that cause
// them. The first two stages run in the starting process; the third runs in a child started with
// --big-workspace, which starts another with --empty-window and reads the number it prints. Goals
// are only printed beside the figures, not enforced.
constexpr QSize windowSize(1200, 800);

// Resident set of this process in kB, read from the proc file system; -1 where that file cannot be
// opened or has no VmRSS line.
long rssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        // A line such as "VmRSS:   51200 kB" loses its six-character label, then its padding, and
        // the part before the next space gives 51200.
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Records when a widget finished painting.
class PaintClock : public QObject {
public:
    // The clock does not start the timer: the caller starts it, or copies in a running one, before
    // the first paint, since stamps are nanoseconds on that timer.
    explicit PaintClock(QWidget *w) { w->installEventFilter(this); }
    QList<qint64> stamps;
    QElapsedTimer timer;

protected:
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Paint) {
            // Delivering the event by hand makes the stamp fall after the handler has returned; a
            // filter that merely looked at the event would stamp the start. Returning true then
            // tells Qt the event is dealt with, so it is not delivered again.
            o->event(e); // QObject::event is public; the widget paints here
            stamps.append(timer.nsecsElapsed());
            return true;
        }
        return false;
    }
};

// Timestamps 30 seconds apart with a distinct six-digit suffix: 0 gives 1700000000.000001 and 9999
// gives 1700299970.010000. The fixed widths keep text order equal to time order.
QString tsAt(int i)
{
    return QStringLiteral("%1.%2").arg(1700000000 + i * 30).arg(i + 1, 6, 10, QLatin1Char('0'));
}

// The index alone decides the content, so every run lays out the same rows. The remainder by 3
// picks the text and the author, and every fifth message also gets a file and two replies: message
// 10 has the second text, comes from U2 and carries both.
QJsonObject richMessage(int i)
{
    static const QStringList texts{
        QStringLiteral("Deploy plan for *today*:\n1. freeze `main`\n2. run the _migration_\n- check "
                       "<https://status.acme.test|the status page>\n> remember the rollback"),
        QStringLiteral("```go\nfunc main() {\n    // start the server\n    fmt.Println(\"hello\", 42)\n}\n```\nlooks "
                       "right to me <@U2>"),
        QStringLiteral(
            "Colours for the banner: #1264A3 and #fff, ~old~ _new_ *bold* and a long line that wraps across the row "
            "because it keeps going with more words than fit"),
    };
    QJsonObject m = message(QStringLiteral("C1"), tsAt(i), i % 3 ? QStringLiteral("U2") : QStringLiteral("U3"), texts[i % 3]);
    m.insert("reactions",
             QJsonArray{QJsonObject{{"name", "tada"}, {"count", 3}, {"users", QJsonArray{"U1", "U2", "U3"}}, {"reacted", true}},
                        QJsonObject{{"name", "eyes"}, {"count", 1}, {"users", QJsonArray{"U2"}}}});
    if (i % 5 == 0) {
        m.insert("subtype", "file_share");
        m.insert("reply_count", 2);
        m.insert("reply_users", QJsonArray{"U2", "U3"});
    }
    return m;
}

// The pane is a child of top, which deletes it, so the raw pointer is valid as long as the Window.
// Stages declare the Window after the fixture, so that it is destroyed before the workspace it
// shows.
struct Window {
    QWidget top;
    MessagePane *pane;
    explicit Window(AppState &state)
    {
        top.resize(windowSize);
        auto *l = new QVBoxLayout(&top);
        l->setContentsMargins(0, 0, 0, 0);
        pane = new MessagePane(state, &top);
        l->addWidget(pane);
        top.show();
        QTest::qWaitForWindowExposed(&top);
    }
};

// Times two first paints: that of a bare widget, counted from just before show(), and that of the
// list, counted from the arrival of the history, which leaves the request itself out of the
// figure.
void firstFrame()
{
    // Baseline: an empty window's first frame.
    QElapsedTimer t;
    QWidget empty;
    empty.resize(windowSize);
    // The filter goes on before show(), or the first paint could pass unrecorded.
    PaintClock emptyClock(&empty);
    emptyClock.timer.start();
    empty.show();
    QTRY_VERIFY(!emptyClock.stamps.isEmpty());
    const double emptyMs = emptyClock.stamps.first() / 1e6;
    empty.hide();

    WorkspaceFixture f;
    QJsonArray history;
    for (int i = 0; i < 50; ++i)
        history.append(richMessage(i));
    f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", {{"messages", history}});
    QJsonArray files;
    // One file for each message that richMessage marks as a file share (0, 5, up to 45), tied to
    // it by the same timestamp.
    for (int i = 0; i < 50; i += 5)
        files.append(QJsonObject{{"id", QStringLiteral("F%1").arg(i)},
                                 {"name", "design review.pdf"},
                                 {"mimetype", "application/pdf"},
                                 {"size", 1572864},
                                 {"message_ts", tsAt(i)}});
    f.stub.onJson("GET", "/talvo/conversations/C1/files", {{"files", files}});
    f.stub.onJson("POST", "/talvo/conversations/C1/open", {{"open", QJsonObject{{"start_at_newest", true}}}});
    AppState &s = f.bootstrapped();
    // Starting in C2 makes the later selection of C1 a real switch, made with the window already
    // on screen.
    testing::run(s.select(QStringLiteral("C2")));
    Window w(s);
    QTest::qWait(50);

    // From the moment the history is in the model to the end of the list's first paint with it.
    qint64 historyAt = -1;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&s, &AppState::scopesChanged, &w.top, [&] {
        // Only the first signal with C1 current and its messages present sets the time; later
        // scope changes must not move the starting point.
        if (historyAt < 0 && s.currentId() == u"C1" && s.messagesOf(QStringLiteral("C1")))
            historyAt = clock.nsecsElapsed();
    });
    // The selection is left running instead of being waited for, so that the waits below can act
    // as soon as the history is in, not when the whole task has ended.
    detachTask(s.select(QStringLiteral("C1")));
    QTRY_VERIFY(historyAt >= 0 && w.pane->list());
    PaintClock listClock(w.pane->list()->viewport());
    // The copy keeps the original start, so the stamps and historyAt count from the same zero and
    // can be subtracted: a history at 40 ms and a stamp at 55 ms give 15 ms.
    listClock.timer = clock;
    QTRY_VERIFY_WITH_TIMEOUT(!listClock.stamps.isEmpty() && w.pane->list()->model()->rowCount() == 50, 10000);
    const double listMs = (listClock.stamps.first() - historyAt) / 1e6;
    std::printf("first frame, 50 rich messages after the history:  %7.1f ms   (empty window first frame: %.1f ms; goal "
                "33 ms)\n",
                listMs, emptyMs);
}

// Sending, receiving and painting share this thread's event loop, so a long piece of work in one
// of them holds up the others and shows as a gap between stamps.
void liveBurst()
{
    WorkspaceFixture f;
    f.stub.onJson("POST", "/talvo/conversations/C1/open", {{"open", QJsonObject{{"start_at_newest", true}}}});
    AppState &s = f.bootstrapped();
    Window w(s);
    f.waitConnected();
    MessageList *list = w.pane->list();
    QTRY_VERIFY(list->atBottom());
    // Rows already listed are counted first, since both the wait and the number lost are measured
    // from them.
    const int before = list->model()->rowCount();
    PaintClock clock(list->viewport());
    clock.timer.start();
    QElapsedTimer burst;
    burst.start();
    int sent = 0;
    QTimer pump;
    pump.setInterval(10);
    QObject::connect(&pump, &QTimer::timeout, [&] {
        // 10 frames every 10 ms: 5,000 in 5 s.
        for (int k = 0; k < 10 && sent < 5000; ++k, ++sent) {
            // Suffixes run from 000000 to 004999, so each message is distinct and sorts after the
            // one before; the last one is the key looked for at the end.
            const QJsonObject m = message(QStringLiteral("C1"),
                                          QStringLiteral("2000000000.%1").arg(sent, 6, 10, QLatin1Char('0')),
                                          sent % 2 ? QStringLiteral("U2") : QStringLiteral("U3"),
                                          QStringLiteral("live message %1 with *bold* and `code`").arg(sent));
            f.stub.sendToAll(QJsonObject{{"type", "message"}, {"message", m}});
        }
        if (sent >= 5000)
            pump.stop();
    });
    pump.start();
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() == before + 5000, 60000);
    const double seconds = burst.nsecsElapsed() / 1e9;
    // The duration is already taken; this pause only lets the frames for the last messages be
    // painted and stamped.
    QTest::qWait(100);
    qint64 worst = 0;
    // Stamps at 10, 26 and 76 ms give gaps of 16 and 50, so 50 is reported. With fewer than two
    // stamps the result stays 0.
    for (qsizetype i = 1; i < clock.stamps.size(); ++i)
        worst = std::max(worst, clock.stamps[i] - clock.stamps[i - 1]);
    std::printf("5,000 live messages: %d lost, %lld frames in %.1f s, longest gap between frames %6.1f ms, pinned to "
                "newest: %s   (goal: none lost, gap <= 50 ms)\n",
                before + 5000 - list->model()->rowCount(), qlonglong(clock.stamps.size()), seconds, worst / 1e6,
                list->atBottom() && list->visibleRowKeys().contains(QStringLiteral("msg-2000000000.004999")) ? "yes" : "no");
}

// Takes the program's own path, needed to start the empty window it is compared with. Memory is
// read after both scrolls, so whatever they made the list build or keep is counted.
void bigWorkspace(const char *self)
{
    WorkspaceFixture f;
    {
        // These arrays live in a block of their own so that they are gone before memory is read.
        QJsonArray users;
        // The first three people get the ids U1 to U3, which the messages and reactions refer to;
        // the others are P3 to P9999.
        for (int i = 0; i < 10000; ++i)
            users.append(QJsonObject{{"id", i < 3 ? QStringLiteral("U%1").arg(i + 1) : QStringLiteral("P%1").arg(i)},
                                     {"display_name", QStringLiteral("person %1").arg(i)},
                                     {"email", QStringLiteral("p%1@acme.test").arg(i)}});
        f.stub.onJson("GET", "/talvo/users", {{"users", users}});
        QJsonArray convs;
        convs.append(QJsonObject{{"id", "C1"}, {"name", "general"}, {"is_member", true}, {"latest_ts", "3000000000.000001"}});
        for (int i = 1; i < 2000; ++i)
            convs.append(QJsonObject{{"id", QStringLiteral("K%1").arg(i)},
                                     {"name", QStringLiteral("channel-%1").arg(i)},
                                     {"is_member", true},
                                     {"latest_ts", QStringLiteral("%1.000001").arg(1000 + i)}});
        f.stub.onJson("GET", "/talvo/conversations", {{"conversations", convs}});
        QJsonArray history;
        for (int i = 0; i < 10000; ++i)
            history.append(i % 10 == 0 ? richMessage(i)
                                       : message(QStringLiteral("C1"), tsAt(i), QStringLiteral("U%1").arg(1 + i % 3),
                                                 QStringLiteral("message number %1, a line of ordinary chat text").arg(i)));
        // The request asks for 50 messages but the stub answers with all 10,000, so the whole
        // conversation is loaded at once and no paging mixes with the scroll times.
        f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", {{"messages", history}});
        f.stub.onJson("POST", "/talvo/conversations/C1/open", {{"open", QJsonObject{{"start_at_newest", true}}}});
    }
    AppState &s = f.bootstrapped();
    Window w(s);
    MessageList *list = w.pane->list();
    // The rows must be in the model before the stub's answers are emptied below.
    QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() == 10000 && list->atBottom(), 20000);
    // The stub server lives in this process but is not part of the client: its answers go.
    f.stub.onJson("GET", "/talvo/users", {});
    f.stub.onJson("GET", "/talvo/conversations", {});
    f.stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", {});

    // Wheel from the bottom to the top, then drag the bar back down.
    PaintClock clock(list->viewport());
    clock.timer.start();
    QList<qint64> wheelFrames;
    QScrollBar *bar = list->verticalScrollBar();
    int steps = 0;
    // The step limit ends the loop even if the bar never reaches 0. No events are processed
    // between steps, so queued work stays out of the frame times.
    while (bar->value() > 0 && steps < 20000) {
        QElapsedTimer frame;
        frame.start();
        const QPoint at(list->viewport()->width() / 2, list->viewport()->height() / 2);
        // 360 is three notches of an ordinary wheel, at 120 each.
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(0, 0), QPoint(0, 360), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        // repaint() paints before it returns, whereas update() would leave the painting to the
        // event loop, outside the timer.
        list->viewport()->repaint();
        wheelFrames.append(frame.nsecsElapsed());
        ++steps;
    }
    QList<qint64> dragFrames;
    const int dragSteps = 600;
    for (int i = 1; i <= dragSteps; ++i) {
        QElapsedTimer frame;
        frame.start();
        // The maximum is read afresh at each step in case the content height changes, and the last
        // step lands exactly on it. The product needs 64 bits: a maximum of 4,000,000 times 600 is
        // beyond an int.
        bar->setValue(int(qint64(bar->maximum()) * i / dragSteps));
        list->viewport()->repaint();
        dragFrames.append(frame.nsecsElapsed());
    }
    const long rss = rssKb();
    // Takes a copy because it sorts. For 600 frames the 99th percentile is index 594; the index
    // stays below the size for any list that is not empty, and an empty one gives zeros.
    auto summary = [](QList<qint64> v) {
        std::sort(v.begin(), v.end());
        const double avg = std::accumulate(v.begin(), v.end(), 0.0) / std::max<qsizetype>(1, v.size()) / 1e6;
        return std::make_tuple(avg, v.isEmpty() ? 0.0 : v[v.size() * 99 / 100] / 1e6, v.isEmpty() ? 0.0 : v.last() / 1e6);
    };
    const auto [wAvg, w99, wMax] = summary(wheelFrames);
    const auto [dAvg, d99, dMax] = summary(dragFrames);
    std::printf("scroll 10,000 messages by wheel (%d steps):  frame avg %.2f ms, p99 %.2f ms, max %.2f ms   (60 fps = "
                "16.7 ms)\n",
                steps, wAvg, w99, wMax);
    std::printf("scroll 10,000 messages by dragging (%d steps): frame avg %.2f ms, p99 %.2f ms, max %.2f ms\n",
                dragSteps, dAvg, d99, dMax);

    QProcess empty;
    empty.start(QString::fromLocal8Bit(self), {QStringLiteral("--empty-window")});
    empty.waitForFinished(30000);
    // Output that is not a number reads as 0, and the ratio is then printed as 0 instead of
    // dividing by it.
    const long emptyRss = QString::fromUtf8(empty.readAllStandardOutput()).trimmed().toLong();
    std::printf("resident memory, 10,000 people, 2,000 conversations, 10,000 messages scrolled end to end: %ld MB"
                "   (empty window of the same size: %ld MB; ratio %.2f, goal <= 2.5)\n",
                rss / 1024, emptyRss / 1024, emptyRss > 0 ? double(rss) / emptyRss : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Handled before anything else, so that this process holds just an application and one bare
    // window. It must print the number and nothing more, as the parent parses its whole output.
    if (argc > 1 && qstrcmp(argv[1], "--empty-window") == 0) {
        QApplication app(argc, argv);
        QWidget w;
        w.resize(windowSize);
        w.show();
        QTest::qWaitForWindowExposed(&w);
        QTest::qWait(300);
        std::printf("%ld\n", rssKb());
        return 0;
    }
    QApplication app(argc, argv);
    if (argc > 1 && qstrcmp(argv[1], "--big-workspace") == 0) {
        bigWorkspace(argv[0]);
        return 0;
    }
    firstFrame();
    liveBurst();
    // The big workspace runs in a process of its own, so that what the figures above left behind in
    // the heap does not count towards its memory.
    QProcess big;
    // Forwarding lets the child's figures appear in this program's own output.
    big.setProcessChannelMode(QProcess::ForwardedChannels);
    big.start(QString::fromLocal8Bit(argv[0]), {QStringLiteral("--big-workspace")});
    big.waitForFinished(300000);
    return big.exitCode();
}
