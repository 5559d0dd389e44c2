// The threads view on the workspace screen: the local collection until the server's list arrives, the
// header counts, keyboard focus over the server list and opening a thread.

#include "screen_fixture.h"
#include "threads/threads_view.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>

using namespace murel;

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
    void latestRepliesAndInlineReply();
    void failedReplyComesBack();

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

// Each thread shows its newest replies; End puts the keyboard in the focused thread's reply box, and
// Enter there replies in that thread without leaving the view.
void ThreadsViewTest::latestRepliesAndInlineReply()
{
    ScreenFixture f;
    f.stub().onJson("GET", "/talvo/threads", jsonOf(serverThreads));
    f.stub().onJson("GET", "/talvo/conversations/C2/replies?thread_ts=900.000001", jsonOf(R"({"messages":[
        {"channel":"C2","ts":"900.000001","user":"U3","text":"plan"},
        {"channel":"C2","ts":"900.000002","user":"U2","text":"first","thread_ts":"900.000001"},
        {"channel":"C2","ts":"900.000003","user":"U1","text":"second","thread_ts":"900.000001"},
        {"channel":"C2","ts":"900.000004","user":"U3","text":"third","thread_ts":"900.000001"}]})"));
    f.stub().onJson("POST", "/talvo/conversations/C2/messages", jsonOf(R"({"message":
        {"channel":"C2","ts":"900.000005","user":"U1","text":"on it","thread_ts":"900.000001"}})"));
    f.open();
    ThreadsView &view = enter(f);
    AppState &state = f.state();
    QTRY_VERIFY(state.threads().has_value());
    view.refresh();

    // The two newest replies show under the root, above its reply box.
    QTRY_VERIFY(view.elementRects().contains(QStringLiteral("thread-latest-reply-900.000004")));
    QHash<QString, QRect> rects = view.elementRects();
    QVERIFY(rects.contains(QStringLiteral("thread-latest-reply-900.000003")));
    QVERIFY(!rects.contains(QStringLiteral("thread-latest-reply-900.000002")));
    QVERIFY(rects.value(QStringLiteral("thread-latest-reply-900.000004")).bottom()
            < rects.value(QStringLiteral("thread-reply-900.000001")).top());
    QVERIFY(rects.value(QStringLiteral("thread-row-900.000001")).contains(rects.value(QStringLiteral("thread-reply-900.000001"))));

    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("threads-list"))->hasFocus());
    f.press(Qt::Key_Down);
    f.press(Qt::Key_Down);
    f.press(Qt::Key_Down);
    QCOMPARE(state.threadsFocus(), 2);
    f.press(Qt::Key_End);
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("thread-reply-field"));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(field->geometry().translated(field->parentWidget()->mapTo(&view, QPoint(0, 0))),
             view.elementRects().value(QStringLiteral("thread-reply-900.000001")));

    QTest::keyClicks(field, QStringLiteral("on it @bob"));
    f.stub().clearRequests();
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(f.stub().requestsTo(QStringLiteral("/talvo/conversations/C2/messages")).size(), 1);
    const QJsonObject body = f.stub().requestsTo(QStringLiteral("/talvo/conversations/C2/messages")).first().json();
    QCOMPARE(body.value("thread_ts").toString(), QStringLiteral("900.000001"));
    QCOMPARE(body.value("text").toString(), QStringLiteral("on it <@U2>"));
    QVERIFY(field->text().isEmpty());
    // The reply shows at once; the view stays where it is.
    QTRY_VERIFY(view.elementRects().contains(QStringLiteral("thread-latest-reply-900.000005")));
    QVERIFY(!view.elementRects().contains(QStringLiteral("thread-latest-reply-900.000003")));
    QCOMPARE(f.screen->view(), WorkspaceScreen::View::threads);

    // Escape gives the keyboard back to the list.
    QTest::keyClick(field, Qt::Key_Escape);
    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("threads-list"))->hasFocus());
}

void ThreadsViewTest::failedReplyComesBack()
{
    ScreenFixture f;
    f.stub().onJson("GET", "/talvo/threads", jsonOf(serverThreads));
    f.stub().onJson("POST", "/talvo/conversations/C1/messages", {{"error", "not_in_channel"}}, 403);
    f.open();
    ThreadsView &view = enter(f);
    QTRY_VERIFY(f.state().threads().has_value());
    view.refresh();
    // A click on a row's reply box writes a reply instead of opening the thread.
    const QRect box = view.elementRects().value(QStringLiteral("thread-reply-1000.000002"));
    QVERIFY(!box.isNull());
    auto *viewport = qobject_cast<QAbstractScrollArea *>(view.findChild<QWidget *>(QStringLiteral("threads-list")))->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, viewport->mapFrom(&view, box.center()));
    auto *field = view.findChild<QLineEdit *>(QStringLiteral("thread-reply-field"));
    QTRY_VERIFY(field->hasFocus());
    QCOMPARE(f.screen->view(), WorkspaceScreen::View::threads);
    QTest::keyClicks(field, QStringLiteral("hello"));
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_COMPARE(field->text(), QStringLiteral("hello"));
    QCOMPARE(f.notice(),
             QStringLiteral("Couldn't send your reply (not_in_channel, http 403). Your text is back in the box."));
}

QTEST_MAIN(ThreadsViewTest)
#include "tst_threads_view.moc"
