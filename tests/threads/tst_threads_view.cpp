// The threads view on the workspace screen: the local collection until the server's list arrives, the
// header counts, keyboard focus over the server list and opening a thread.

#include "screen_fixture.h"
#include "threads/threads_view.h"

#include <QLabel>

namespace {

// Bob's thread in #general that mentions me, cy's thread in #random, and my own thread with a reply of mine.
const char *serverThreads = R"({"threads":[
    {"conversation":{"id":"C1","kind":"channel","name":"general"},"ts":"1000.000002","user":"U2","text":"root","reply_count":1,"has_unread":true},
    {"conversation":{"id":"D1","kind":"im","name":""},"ts":"950.000001","user":"U2","text":"","reply_count":0},
    {"conversation":{"id":"C2","kind":"channel","name":"random"},"ts":"900.000001","user":"U3","text":"plan","reply_count":2}]})";

QStringList rowKeys(const ThreadsView &view)
{
    QStringList keys;
    for (int row = 0; row < view.model().rowCount(); ++row)
        keys.append(view.model().keyAt(row));
    return keys;
}

} // namespace

class ThreadsViewTest : public QObject {
    Q_OBJECT
private slots:
    void localCollection();
    void serverListAndKeys();
    void emptyServerList();

private:
    ThreadsView &enter(ScreenFixture &f)
    {
        f.screen->go(WorkspaceScreen::View::threads);
        auto *view = qobject_cast<ThreadsView *>(f.screen->slotView(WorkspaceScreen::Slot::threadsView));
        if (!view)
            qFatal("the threads slot holds no threads view");
        return *view;
    }
};

void ThreadsViewTest::localCollection()
{
    ScreenFixture f;
    // The server's list never arrives: the view keeps its own collection.
    f.stub().on("GET", "/talvo/threads", StubResponse::json({}, 500));
    f.stub().onJson("GET", "/talvo/conversations/C1/history?limit=50", jsonOf(R"({"messages":[
        {"channel":"C1","ts":"1000.000001","user":"U1","text":"mine","reply_count":1,"reply_users":["U1"]},
        {"channel":"C1","ts":"1000.000002","user":"U2","text":"hey <@U1>","reply_count":1,"reply_users":["U3"]},
        {"channel":"C1","ts":"1000.000003","user":"U3","text":"not mine","reply_count":1,"reply_users":["U2"]},
        {"channel":"C1","ts":"1000.000004","user":"U1","text":"late","thread_ts":"1000.000001","is_thread_broadcast":true},
        {"channel":"C1","ts":"1000.000005","user":"U3","text":"later","thread_ts":"1000.000002","is_thread_broadcast":true}]})"));
    f.open();
    ThreadsView &view = enter(f);
    QTRY_VERIFY(view.isVisible());
    view.refresh();

    // Bob's thread is unread (its newest message is his, after the last-read mark); mine is not, as its
    // newest reply is mine. The thread I am not part of is left out.
    QCOMPARE(rowKeys(view), (QStringList{"thread-row-C1-1000.000002", "thread-row-C1-1000.000001"}));
    auto *count = view.findChild<QLabel *>(QStringLiteral("threads-unread-count"));
    QVERIFY(count && count->isVisible());
    QCOMPARE(count->text(), QStringLiteral("1 unread"));
    QVERIFY(view.elementRects().contains(QStringLiteral("thread-row-C1-1000.000002")));

    // Keys do nothing while only the local list is shown.
    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("threads-list"))->hasFocus());
    f.press(Qt::Key_Down);
    QCOMPARE(f.state().threadsFocus(), -1);

    // A click opens the thread beside its conversation.
    view.openRow(0);
    QTRY_COMPARE(f.state().openThreadTs(), QStringLiteral("1000.000002"));
    QCOMPARE(f.screen->view(), WorkspaceScreen::View::home);
}

void ThreadsViewTest::serverListAndKeys()
{
    ScreenFixture f;
    f.stub().onJson("GET", "/talvo/threads", jsonOf(serverThreads));
    f.stub().onJson("GET", "/talvo/conversations/C2/replies?thread_ts=900.000001", jsonOf(R"({"messages":[
        {"channel":"C2","ts":"900.000001","user":"U3","text":"plan"}]})"));
    f.open();
    ThreadsView &view = enter(f);
    QTRY_VERIFY(view.isVisible());
    AppState &state = f.state();
    QTRY_VERIFY(state.threads().has_value());
    view.refresh();
    QCOMPARE(rowKeys(view), (QStringList{"thread-row-1000.000002", "thread-row-950.000001", "thread-row-900.000001"}));
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("threads-unread-count"))->text(), QStringLiteral("1 unread"));

    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("threads-list"))->hasFocus());
    // Up with nothing focused focuses the first row (and stays there).
    f.press(Qt::Key_Up);
    QCOMPARE(state.threadsFocus(), 0);
    f.press(Qt::Key_Down);
    f.press(Qt::Key_Down);
    QCOMPARE(state.threadsFocus(), 2);
    f.press(Qt::Key_Up);
    QCOMPARE(state.threadsFocus(), 1);
    f.press(Qt::Key_Down);
    QTRY_VERIFY(view.elementRects().contains(QStringLiteral("thread-row-focused")));
    QCOMPARE(view.elementRects().value(QStringLiteral("thread-row-focused")).top(),
             view.elementRects().value(QStringLiteral("thread-row-900.000001")).top());

    f.press(Qt::Key_T);
    QTRY_COMPARE(state.openThreadTs(), QStringLiteral("900.000001"));
    QCOMPARE(state.currentId(), QStringLiteral("C2"));
    QCOMPARE(f.screen->view(), WorkspaceScreen::View::home);
}

void ThreadsViewTest::emptyServerList()
{
    ScreenFixture f;
    f.stub().onJson("GET", "/talvo/threads", jsonOf(R"({"threads":[]})"));
    f.open();
    ThreadsView &view = enter(f);
    QTRY_VERIFY(view.isVisible());
    QTRY_VERIFY(f.state().threads().has_value());
    view.refresh();
    QCOMPARE(view.model().rowCount(), 0);
    QVERIFY(view.findChild<QWidget *>(QStringLiteral("threads-empty"))->isVisible());
    QCOMPARE(view.findChild<QLabel *>(QStringLiteral("threads-empty-title"))->text(), QStringLiteral("No threads yet"));
    // The header shows only the title and the close button.
    for (QLabel *label : view.findChildren<QLabel *>()) {
        if (label->objectName().startsWith(u"threads-") && label->objectName().endsWith(u"-count"))
            QVERIFY(!label->isVisible());
    }
    QTest::mouseClick(view.findChild<QWidget *>(QStringLiteral("threads-close")), Qt::LeftButton);
    QCOMPARE(f.screen->view(), WorkspaceScreen::View::home);
}

QTEST_MAIN(ThreadsViewTest)
#include "tst_threads_view.moc"
