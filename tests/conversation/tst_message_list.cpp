// The painted message list offscreen, signed in to the stub workspace: rows and their parts are found
// by element key through the list's key map, and clicked or hovered as a user would.

#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "conversation/conversation_view.h"
#include "conversation/message_actions.h"
#include "composer/composer_field.h"
#include "rendering/message_clock.h"
#include "widgets/notice.h"
#include "state/message_lookup.h"
#include "workspace_fixture.h"
#include "app_state_test_access.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace murel;

using testing::run;

namespace {

// 60 messages five minutes apart, by bob and cy, and by ada (me) every seventh.
QString tsAt(int i)
{
    // Index 0 gives 1700000000.000001 and index 3 gives 1700001200.000004: the seconds grow by 400
    // a step, and the part after the dot is the index plus one, padded to six digits. Both parts
    // rise with the index, so these stamps sort the same way as text and as numbers, and tests can
    // use tsAt(60) and up for messages newer than the loaded history.
    return QStringLiteral("%1.%2").arg(1700000000 + i * 400).arg(i + 1, 6, 10, QLatin1Char('0'));
}

// Tests pick rows by number and rely on who sent them. Multiples of seven are U1's, the reader's
// own, so row 56 is "mine"; of the rest, odd rows are U2's and even ones U3's, so row 57 is
// another person's and row 2 belongs to U3. Changing this pattern or the count of 60 breaks those
// choices.
QJsonObject longHistory()
{
    QJsonArray messages;
    for (int i = 0; i < 60; ++i) {
        const QString user = i % 7 == 0 ? QStringLiteral("U1") : i % 2 ? QStringLiteral("U2") : QStringLiteral("U3");
        QJsonObject m = message(
            QStringLiteral("C1"), tsAt(i), user,
            QStringLiteral("message %1 with *some* text that is long enough to wrap once it meets a narrow window").arg(i));
        // Row 3 is the one with a reaction, which the reaction chip case clicks by the key "msg-"
        // plus tsAt(3) plus "/reaction-tada".
        if (i == 3)
            m.insert("reactions", QJsonArray{QJsonObject{{"name", "tada"}, {"count", 2}, {"users", QJsonArray{"U2", "U3"}}}});
        // Row 5 carries a labelled link and a mention of an id that the roster does not resolve,
        // so its shown text ends in "@unknown". The copy test compares against that exact text.
        if (i == 5)
            m.insert("text",
                     QStringLiteral(
                         "see <https://example.com/doc|the doc> and ask <@00000000-0000-0000-0000-0000000000b2>"));
        messages.append(m);
    }
    return {{"messages", messages}};
}

// Top-level window holding a message pane as the tests need it. The pane and the notice bar are
// children of the top widget, which deletes them, so the struct keeps plain pointers. The state is
// passed by reference and has to outlive the window: tests keep it in the fixture member and the
// window on the stack.
struct Window {
    QWidget top;
    MessagePane *pane = nullptr;
    NoticeBar *notice = nullptr;

    explicit Window(AppState &state)
    {
        top.resize(700, 500);
        auto *layout = new QVBoxLayout(&top);
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new MessagePane(state, &top);
        layout->addWidget(pane);
        // The notice bar is a child of the window but is not put in the layout, so the pane keeps
        // the whole 700 by 500 area that the row positions depend on.
        notice = new NoticeBar(&top);
        // Rows are measured and painted against a real viewport size, so the constructor waits for
        // the window to be exposed before a test asks for rectangles or sends mouse events.
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
    }
    MessageList *list() const { return pane->list(); }
};

// The rectangle is in the viewport's coordinates, which is why callers pass the point on to the
// viewport and not to the list. A key that has no rectangle gives a null one, whose centre means
// nothing, so tests first wait until the element is there.
QPoint centerOf(MessageList *list, const QString &key)
{
    return list->elementRect(key).center();
}

// Moves the pointer onto KEY's row, as the viewport sees it.
void hover(MessageList *list, const QString &key)
{
    // The move event is built by hand and sent straight to the viewport, so the result does not
    // hang on where the real pointer stands. The final check waits until the list reports the row
    // of this key as hovered, and what follows, such as finding the toolbar, can count on it.
    const QPoint at = centerOf(list, key);
    QMouseEvent move(QEvent::MouseMove, at, list->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QTRY_COMPARE(list->hoveredRow(), list->model()->rowOfKey(key));
}

} // namespace

// Tests that need a workspace put a new fixture in the member at their start, so no stub answer or
// state carries over from the test before. The old fixture goes with that assignment, by which
// time the previous test's window, a local, is already gone. Tests that only call buildRowLayout
// with a bare context leave the member alone.
class TestMessageList : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkspaceFixture> f;

    // Opens C1 on the 60 message history and returns the state with that conversation selected.
    // With NEWEST false the list starts at STARTAT; with true it starts at the end, although the
    // answer still names STARTAT and puts the unread divider there.
    AppState &openC1(bool newest, const QString &startAt = tsAt(20))
    {
        f = std::make_unique<WorkspaceFixture>();
        // The stub tells requests apart by path and query together, so "limit=50" has to match
        // what the client asks for. The answers are registered before bootstrapped(), because the
        // history and the open answer are read while the workspace starts.
        f->stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", longHistory());
        f->stub.onJson(
            "POST", "/talvo/conversations/C1/open",
            {{"open",
              QJsonObject{{"start_at", startAt}, {"start_at_newest", newest}, {"divider_ts", startAt}, {"marked_read", true}}}});
        return f->bootstrapped();
    }

private slots:
    // Rows of different days stand apart under a day divider, labelled against the workspace's "today";
    // the top row's day stays pinned while it scrolls by, and the time's tooltip gives the whole date.
    void daysStandApart()
    {
        f = std::make_unique<WorkspaceFixture>();
        // "Today" is taken from the fixture's clock, so fixing it at noon on November 14, 2023
        // makes the labels below independent of the day the test runs.
        f->clock = QDateTime(QDate(2023, 11, 14), QTime(12, 0));
        // Each of the first rows stands for one labelling case: a date exactly a year back, one
        // 364 days back that still falls in the previous calendar year, one a week back in this
        // year, the last minutes of yesterday, and two times just after midnight today.
        const QList<QDateTime> times{
            QDateTime(QDate(2022, 11, 14), QTime(9, 0)), QDateTime(QDate(2022, 11, 15), QTime(9, 0)),
            QDateTime(QDate(2023, 11, 7), QTime(9, 0)),  QDateTime(QDate(2023, 11, 13), QTime(23, 58)),
            QDateTime(QDate(2023, 11, 14), QTime(0, 1)), QDateTime(QDate(2023, 11, 14), QTime(0, 2))};
        QJsonArray messages;
        QStringList ts;
        for (int i = 0; i < 40; ++i) {
            // From row 6 on the messages follow the last listed time by as many minutes as their
            // index: row 6 is at 00:08 and row 39 at 00:41. They stay within today, and they make
            // the list tall enough to scroll.
            const QDateTime t = i < times.size() ? times[i] : times.last().addSecs(60 * i);
            ts.append(QStringLiteral("%1.%2").arg(t.toSecsSinceEpoch()).arg(i + 1, 6, 10, QLatin1Char('0')));
            messages.append(message(QStringLiteral("C1"), ts.last(), QStringLiteral("U2"), QStringLiteral("line %1").arg(i)));
        }
        f->stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", QJsonObject{{"messages", messages}});
        // Starting at the first message, and not at the newest, puts the list at its very top,
        // which the later check that nothing is pinned there depends on.
        f->stub.onJson("POST", "/talvo/conversations/C1/open",
                       {{"open", QJsonObject{{"start_at", ts.first()}, {"start_at_newest", false}, {"marked_read", true}}}});
        Window w(f->bootstrapped());
        MessageList *list = w.list();
        // Layouts and scroll position are settled only once the list has applied the start
        // position, so the checks wait for it.
        QTRY_VERIFY(list->appliedStartAt() == ts.first());

        // The first loaded message opens its day as well.
        const QStringList labels{
            "Monday, November 14, 2022", "Tuesday, November 15, 2022", "Tuesday, November 7", "Yesterday", "Today", ""};
        // Row 5 shares its day with row 4, so its label is empty and it has no divider part. The
        // two dates of 2022 carry their year, while November 7 of the current year does not.
        for (int i = 0; i < labels.size(); ++i) {
            const RowLayout *row = list->rowLayout(i);
            QVERIFY(row);
            QCOMPARE(row->dayLabel, labels[i]);
            // The model's dayAbove compares a row with the one before it and so is false for row
            // 0. The layout still labels row 0, since the first loaded message opens its day: the
            // two answers differ there on purpose.
            QCOMPARE(list->model()->dayAbove(i), i > 0 && !labels[i].isEmpty());
            QCOMPARE(row->rectOf(QStringLiteral("day-divider")).isNull(), labels[i].isEmpty());
        }
        // One sender three minutes apart across midnight: two groups; a minute later, the same group.
        QVERIFY(!list->model()->grouped(4));
        // Rows 3 and 4 are from one sender at 23:58 and 00:01, yet the day change between them
        // starts a new group. Rows 4 and 5, at 00:01 and 00:02, have no such break.
        QVERIFY(list->model()->grouped(5));
        // Looks through the row's parts for the time and returns its tooltip, or an empty string
        // when there is no such part, which the comparison below then reports.
        const QString tip = [&] {
            for (const RowPart &part : list->rowLayout(1)->parts) {
                if (part.key == u"message-time")
                    return part.tooltip;
            }
            return QString();
        }();
        QCOMPARE(tip, formatFullTime(tsToTime(ts[1]), false));
        QVERIFY(tip.startsWith(QStringLiteral("Tuesday, November 15, 2022 at ")));

        // At the top nothing is pinned; scrolled into today's messages, "Today" stays at the top.
        QVERIFY(list->pinnedDayRect().isNull());
        list->snapToBottom();
        QTRY_VERIFY(list->atBottom());
        // A list that fits its viewport is at its bottom without having moved. A value above zero
        // proves that there was something to scroll, so the pinned label has a reason to show.
        QVERIFY(list->verticalScrollBar()->value() > 0);
        // The label shows while the list moves.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 1);
        // One pixel of scrolling is enough to count as movement and bring the label up. The label
        // is read at once, before the list comes to rest and hides it again.
        QCOMPARE(list->pinnedDayLabel(), QStringLiteral("Today"));
        // The pinned label answers to an element key like the rows and their parts do. Its top has
        // to lie within the first 20 pixels of the viewport.
        const QRect pinned = list->elementRect(QStringLiteral("day-pinned"));
        QVERIFY(!pinned.isNull());
        QVERIFY(pinned.top() >= 0 && pinned.top() < 20);

        // At rest the label goes, so that it never covers the text being read.
        QTRY_VERIFY_WITH_TIMEOUT(list->pinnedDayRect().isNull(), 3000);

        // After midnight the same rows are labelled again: today's messages are yesterday's.
        f->clock = f->clock.addDays(1);
        // The label had gone at rest, so the list is moved by a pixel again to bring it back, and
        // repainted. Row 4 is the first of the November 14 messages, the row that carries their
        // divider.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() - 1);
        list->viewport()->update();
        QTRY_COMPARE(list->pinnedDayLabel(), QStringLiteral("Yesterday"));
        QCOMPARE(list->rowLayout(4)->dayLabel, QStringLiteral("Yesterday"));
    }

    // A list nobody touches (an open thread beside a quiet channel) labels its days again when the clock
    // passes midnight: this morning's "Today" is "Yesterday" without a scroll, a click or a new message.
    void untouchedListFollowsMidnight()
    {
        f = std::make_unique<WorkspaceFixture>();
        // The clock starts one second before midnight, so the day can be made to change within the
        // test by a small step.
        f->clock = QDateTime(QDate(2023, 11, 14), QTime(23, 59, 59));
        const QList<QDateTime> times{QDateTime(QDate(2023, 11, 13), QTime(9, 0)), QDateTime(QDate(2023, 11, 14), QTime(9, 0))};
        QJsonArray messages;
        for (int i = 0; i < times.size(); ++i)
            messages.append(message(QStringLiteral("C1"),
                                    QStringLiteral("%1.00000%2").arg(times[i].toSecsSinceEpoch()).arg(i + 1),
                                    QStringLiteral("U2"), QStringLiteral("line %1").arg(i)));
        // The two messages are from November 13 and 14, one day apart, so the coming midnight has
        // to change both labels: "Today" to "Yesterday", and "Yesterday" to a written date.
        f->stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", QJsonObject{{"messages", messages}});
        f->stub.onJson("POST", "/talvo/conversations/C1/open",
                       {{"open", QJsonObject{{"start_at_newest", true}, {"marked_read", true}}}});
        Window w(f->bootstrapped());
        MessageList *list = w.list();
        // Waits for both rows and for the second one's layout, because rowLayout gives nothing
        // usable before the row has been laid out.
        QTRY_VERIFY(list->model()->rowCount() == 2 && list->rowLayout(1));
        QCOMPARE(list->rowLayout(1)->dayLabel, QStringLiteral("Today"));
        // Two seconds take the clock to 00:00:01 on November 15. Nothing here scrolls, repaints or
        // sends an event, so the list has to notice the new day by itself; the four second timeout
        // leaves room for that.
        f->clock = f->clock.addSecs(2);
        QTRY_COMPARE_WITH_TIMEOUT(list->rowLayout(1)->dayLabel, QStringLiteral("Yesterday"), 4000);
        QCOMPARE(list->rowLayout(0)->dayLabel, QStringLiteral("Monday, November 13"));
    }

    // A row's layout holds while what it read of the model reads the same: a change of someone it does
    // not name, of another person's status or of a preference rows do not draw leaves it; a change of what
    // it shows lays it out again, and the list shows the change.
    void rowLayoutsHoldWhileWhatTheyReadHolds_data()
    {
        // CHANGE is a small command the test reads: a plain word, or "rename" or "status" followed
        // by a user id. STALE lists the rows whose layout must stop holding. Row 0 reads its
        // sender U1 and the reactor U3, row 1 its sender U2 and the replier U3, and row 2 its
        // sender U3 and the mentioned person.
        QTest::addColumn<QString>("change");
        QTest::addColumn<QList<int>>("stale");
        QTest::newRow("a newcomer nobody names") << "newcomer" << QList<int>();
        QTest::newRow("a mentioned person becomes known") << "mentioned" << QList<int>({2});
        QTest::newRow("the first sender renamed") << "rename U1" << QList<int>({0});
        QTest::newRow("the root's sender renamed") << "rename U2" << QList<int>({1});
        // U3 appears in all three rows in different parts, as a reactor in row 0, a replier in row
        // 1 and the sender of row 2, so a single rename makes each of them stale.
        QTest::newRow("a reactor, replier and sender") << "rename U3" << QList<int>({0, 1, 2});
        // A status is drawn beside the sender's name, so U2's status concerns row 1 alone.
        QTest::newRow("a sender's status") << "status U2" << QList<int>({1});
        QTest::newRow("a stranger's status") << "status U4" << QList<int>();
        QTest::newRow("the clock") << "clock" << QList<int>({0, 1, 2});
        // The navigation labels are a display preference like the clock format, but rows do not
        // read them. This case fails if a layout is tied to the preferences as a whole.
        QTest::newRow("the rail's labels") << "labels" << QList<int>();
        QTest::newRow("full names") << "full names" << QList<int>({0, 1, 2});
    }
    void rowLayoutsHoldWhileWhatTheyReadHolds()
    {
        QFETCH(QString, change);
        QFETCH(QList<int>, stale);
        f = std::make_unique<WorkspaceFixture>();
        const QString mentioned = QStringLiteral("00000000-0000-0000-0000-0000000000d4"); // not in the roster yet
        QJsonObject reacted = message("C1", "1000.000001", "U1", "morning");
        reacted.insert("reactions", QJsonArray{QJsonObject{{"name", "tada"}, {"count", 1}, {"users", QJsonArray{"U3"}}}});
        const QJsonObject root{{"channel", "C1"}, {"ts", "1000.000002"}, {"user", "U2"},
                               {"text", "root"},  {"reply_count", 1},    {"reply_users", QJsonArray{"U3"}}};
        f->stub.onJson(
            "GET", "/talvo/conversations/C1/history?limit=50",
            {{"messages", QJsonArray{reacted, root, message("C1", "1000.000003", "U3", "hello <@" + mentioned + ">")}}});
        AppState &s = f->bootstrapped();
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->model()->rowCount() == 3 && list->rowLayout(2));
        // Keeps the layouts made before the change. The pointers belong to the list, and they are
        // read again below before anything is announced, since an announced change may replace the
        // layouts they point to.
        QList<const RowLayout *> layouts;
        for (int i = 0; i < 3; ++i) {
            layouts.append(list->rowLayout(i));
            // Before the change every layout has to hold, or a row found stale later would prove
            // nothing.
            QVERIFY(rowReadsHold(*layouts[i], list->model()->message(i), s));
        }

        // The model changes under the layouts, unannounced.
        QList<User> users = s.users().values();
        // The changes work on a copy of the roster that is put back through the test access. That
        // sets the state without the signals that would make the list lay its rows out again.
        if (change == u"newcomer")
            users.append(User{"U4", "dee@acme.test", "dee", {}, {}, {}});
        if (change == u"mentioned")
            users.append(User{mentioned, "eve@acme.test", "eve", {}, {}, {}});
        for (User &u : users) {
            if (change == QStringLiteral("rename ") + u.id)
                u.displayName += QStringLiteral("-renamed");
        }
        AppStateTestAccess::setUsers(s, users);
        // Both "status " and "rename " are seven characters long, so mid(7) leaves the user id:
        // "status U2" gives "U2".
        if (change.startsWith(u"status "))
            AppStateTestAccess::setStatus(s, change.mid(7), UserStatus{"coffee", "out", std::nullopt});
        DisplayPrefs prefs = s.displayPrefs();
        // Comparing with != flips the preference when the case asks for it and leaves it as it was
        // otherwise: false != true gives true, and false != false gives false. The line below does
        // the same for the labels.
        prefs.clock24h = prefs.clock24h != (change == u"clock");
        prefs.navLabels = prefs.navLabels != (change == u"labels");
        AppStateTestAccess::setDisplayPrefs(s, prefs);
        AppStateTestAccess::setShowFullNames(s, change == u"full names");
        // The two sides must be opposites: a row in STALE no longer holds, and a row outside it
        // still does. The row number is the failure message, because the loop would not show it.
        for (int i = 0; i < 3; ++i)
            QVERIFY2(rowReadsHold(*layouts[i], list->model()->message(i), s) != stale.contains(i),
                     qPrintable(QString::number(i)));

        // Announced, the rows that read differently show the change.
        if (change.startsWith(u"rename ")) {
            // The event adds "!" to the name that was already changed above, so it brings a name
            // the state does not hold yet and the announcement has something to announce.
            const QString id = change.mid(7);
            s.onEvent(QJsonObject{{"type", "user_changed"},
                                  {"user", QJsonObject{{"id", id}, {"display_name", s.displayName(id) + "!"}}}});
            const QString shown = s.displayName(id);
            // Picks the row that the renamed user sent: U1 sent row 0, U2 row 1 and U3 row 2. The
            // layout is fetched anew here, since the earlier pointer may be out of date. A row's
            // accessible name begins with its sender, which makes the new name easy to check.
            const RowLayout *sender = list->rowLayout(id == u"U1" ? 0 : id == u"U2" ? 1 : 2);
            QVERIFY2(sender->accessibleName().startsWith(shown), qPrintable(sender->accessibleName()));
        }
    }

    // Checks the start position by pixels: the unread divider touches the top of the viewport, and
    // the anchor message stands under it at exactly the divider's height.
    void opensAtTheAnchorWithItsDivider()
    {
        AppState &s = openC1(false);
        QCOMPARE(s.currentId(), QStringLiteral("C1"));
        Window w(s);
        MessageList *list = w.list();
        QVERIFY(list);
        QTRY_VERIFY(list->appliedStartAt() == tsAt(20));
        QCOMPARE(list->elementRect(QStringLiteral("unread-divider")).top(), 0);
        QCOMPARE(list->elementRect(QStringLiteral("msg-") + tsAt(20)).top(), int(rowmetrics::dividerHeight));
        QVERIFY(!list->atBottom());
        // Opened in the middle of the history, the list offers the way down, but with no arrivals
        // the pill names no count.
        QVERIFY(list->pill()->isVisible());
        QCOMPARE(list->pill()->accessibleName(), QStringLiteral("Jump to latest"));
    }

    // The open answer still names row 20 as its start and divider, and the flag for the newest
    // overrides it: the last row is wholly in view, and row 20 is so far up that it has no
    // rectangle.
    void opensAtTheNewestWhenAsked()
    {
        AppState &s = openC1(true);
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-") + tsAt(59)));
        QVERIFY(list->atBottom());
        QVERIFY(list->elementRect(QStringLiteral("msg-") + tsAt(59)).bottom() <= list->viewport()->height());
        QVERIFY(list->elementRect(QStringLiteral("msg-") + tsAt(20)).isNull());
        QVERIFY(!list->pill()->isVisible());
    }

    // The count goes up for other people's messages that arrive while the reader is away from the
    // bottom, and reaching the bottom clears it.
    void arrivalsWhileScrolledUpCountOnThePill()
    {
        AppState &s = openC1(false);
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->appliedStartAt() == tsAt(20));
        // These stamps come after row 59, so the messages go in at the end, below what the reader
        // sees. They are U2's; a message of the reader's own would bring the list down instead.
        for (int i = 60; i < 63; ++i)
            s.onEvent({{"type", "message"}, {"message", message("C1", tsAt(i), "U2", "late")}});
        QTRY_COMPARE(list->newCount(), 3);
        QCOMPARE(list->pill()->accessibleName(), QStringLiteral("3 new messages"));
        QVERIFY(list->pill()->isVisible());
        // Back to the bottom by hand: the pill goes and the count resets.
        list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
        QTRY_VERIFY(list->atBottom());
        QCOMPARE(list->newCount(), 0);
        QVERIFY(!list->pill()->isVisible());
        // Scrolling up again shows the pill without a count, which proves that the three earlier
        // arrivals were cleared and not just hidden.
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(list->pill()->isVisible());
        QCOMPARE(list->pill()->accessibleName(), QStringLiteral("Jump to latest"));
    }

    // The reader's own message, sent while scrolled up, brings the list to the newest row.
    void ownMessageBringsTheListDown()
    {
        AppState &s = openC1(false);
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->appliedStartAt() == tsAt(20));
        QVERIFY(!list->atBottom());
        // The sender is U1, the reader. That is what sets this arrival apart from the counted
        // ones: the list follows it down, and it adds nothing to the count.
        s.onEvent({{"type", "message"}, {"message", message("C1", tsAt(60), "U1", "mine")}});
        QTRY_VERIFY(list->atBottom());
        QVERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-") + tsAt(60)));
        QCOMPARE(list->newCount(), 0);
        QVERIFY(!list->pill()->isVisible());
    }

    // A send shows at once and brings the list down; its copy takes the row's place later without
    // moving a reader who has scrolled up since, and is no news to them.
    void theCopyOfAPendingSendStaysPut()
    {
        AppState &s = openC1(true);
        // The answer to the send and the live event further down carry the same stamp, tsAt(60),
        // by which the two are known to be one message.
        f->stub.onJson("POST", "/talvo/conversations/C1/messages", {{"message", message("C1", tsAt(60), "U1", "mine")}});
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->atBottom());
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!list->atBottom());
        // The list is first scrolled to the top so that the move to the bottom is the send's
        // doing. run() returns once the send has been answered.
        run(s.send(QStringLiteral("mine")));
        // The key is taken from the model and not written out, so the check does not depend on
        // whether the row is still pending or is already the sent message.
        const QString key = list->model()->rowKey(list->model()->rowCount() - 1);
        QTRY_VERIFY(list->atBottom() && list->visibleRowKeys().contains(key));
        list->verticalScrollBar()->setValue(0);
        QTRY_VERIFY(!list->atBottom());
        // With the reader back at the top, the live copy arrives. It has to keep the last row's
        // place without scrolling the list, raising the count or changing the pill's words.
        s.onEvent({{"type", "message"}, {"message", message("C1", tsAt(60), "U1", "mine")}});
        QCOMPARE(list->model()->rowKey(list->model()->rowCount() - 1), QStringLiteral("msg-") + tsAt(60));
        QCoreApplication::processEvents(); // where the list would move, on the next turn
        QCoreApplication::processEvents();
        QVERIFY(!list->atBottom());
        QCOMPARE(list->verticalScrollBar()->value(), 0);
        QCOMPARE(list->newCount(), 0);
        QCOMPARE(list->pill()->accessibleName(), QStringLiteral("Jump to latest"));
    }

    // The counterpart of the scrolled-up case: a reader at the bottom is kept there, so another
    // person's message comes into view whole and is not counted as news.
    void arrivalsAtTheBottomStayPinned()
    {
        AppState &s = openC1(true);
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->atBottom() && list->visibleRowKeys().contains(QStringLiteral("msg-") + tsAt(59)));
        s.onEvent({{"type", "message"}, {"message", message("C1", tsAt(60), "U2", "fresh")}});
        QTRY_VERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-") + tsAt(60)));
        QVERIFY(list->atBottom());
        QCOMPARE(list->newCount(), 0);
        QVERIFY(!list->pill()->isVisible());
        QVERIFY(list->elementRect(QStringLiteral("msg-") + tsAt(60)).bottom() <= list->viewport()->height());
    }

    // The user's sends not listed yet are rows after the messages, in the order sent: a message arriving
    // at the end goes in before them, and a send gives way to its copy without the two ever standing
    // together. The row reads as the user's message, dimmed, "Sending…" in place of its time, and offers
    // no toolbar; a failed send's row goes.
    void pendingRowsFollowTheMessages()
    {
        f = std::make_unique<WorkspaceFixture>();
        AppState &s = f->bootstrapped();
        const QString path = QStringLiteral("/talvo/conversations/C1/messages");
        // The stub hands out queued answers in order, one for each POST to this path: the first
        // two sends succeed and the third fails with status 500.
        f->stub.queue("POST", path, StubResponse::json({{"message", message("C1", "1000.000010", "U1", "first")}}));
        f->stub.queue("POST", path, StubResponse::json({{"message", message("C1", "1000.000011", "U1", "second")}}));
        f->stub.queue("POST", path, StubResponse::json({{"error", "internal_error"}}, 500));
        Window w(s);
        MessageList *list = w.list();
        MessageListModel *model = list->model();
        // Checks the model's signals against its row counts on every change for the rest of the
        // test, so an insert or a removal that is badly announced fails here too.
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStringList changes;
        // Writes each change as a short string, "+3-3" for rows 3 to 3 inserted and "-6-6" for row
        // 6 removed, so the exact order of changes can be compared as a list.
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int a, int b) { changes << QStringLiteral("+%1-%2").arg(a).arg(b); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int a, int b) { changes << QStringLiteral("-%1-%2").arg(a).arg(b); });
        QTRY_VERIFY(list->atBottom());

        // The sends start at once and run up to their request, so the rows are there as soon as
        // the calls return. The tasks are kept and awaited later, which leaves both sends pending
        // for the checks in between.
        QCoro::Task<> first = s.send(QStringLiteral("first"));
        QCoro::Task<> second = s.send(QStringLiteral("second"));
        // The fixture's conversation has three messages, rows 0 to 2, so the pending rows take 3
        // and 4. They count as rows of the model but not in messageCount.
        QCOMPARE(changes, (QStringList{"+3-3", "+4-4"}));
        QCOMPARE(model->messageCount(), 3);
        QCOMPARE(s.currentMessages().size(), 3); // the state's list stays the server's
        // A pending row has no server stamp, so its key is built from the send's client id. The
        // state lists the pending sends in the order they were made, as the rows do.
        const QList<PendingSend> pending = s.pendingSendsIn(QStringLiteral("C1"));
        const QString firstKey = QStringLiteral("pending-") + pending[0].clientId;
        QCOMPARE(model->rowKey(3), firstKey);
        QCOMPARE(model->rowKey(4), QStringLiteral("pending-") + pending[1].clientId);
        QVERIFY(model->isPending(3) && !model->isPending(2));
        QCOMPARE(model->message(3).text, QStringLiteral("first"));
        QCOMPARE(model->message(3).user, QStringLiteral("U1"));
        // The second pending row continues the first one's group, so it has no sender line. That
        // gives the checks below one row of each form.
        QVERIFY(model->grouped(4));
        QVERIFY(list->visibleRowKeys().endsWith(model->rowKey(4)));
        // Her message with "Sending…" where the time goes, after the text on a grouped row; dimmed text.
        const RowLayout *head = list->rowLayout(3);
        QCOMPARE(head->accessibleName(), QStringLiteral("ada, Sending\u2026: first"));
        QVERIFY(!head->rectOf(QStringLiteral("author-avatar")).isNull());
        QVERIFY(!list->elementRect(firstKey + QStringLiteral("/message-sending")).isNull());
        QVERIFY(list->elementRect(firstKey + QStringLiteral("/message-time")).isNull());
        const RowLayout *grouped = list->rowLayout(4);
        QVERIFY(!grouped->rectOf(QStringLiteral("message-sending")).isNull());
        QVERIFY(grouped->rectOf(QStringLiteral("gutter-time")).isNull());
        // In both rows the message's own text can be selected and is dimmed, while the name and
        // the "Sending…" label can neither be selected nor are dimmed. Comparing the two flags
        // checks both halves at once.
        for (const RowLayout *row : {head, grouped}) {
            for (const RowText &t : row->texts)
                QCOMPARE(t.dimmed, t.selectable);
        }
        // The row does take the hover, as the helper confirms, yet no toolbar appears for it.
        hover(list, firstKey);
        QVERIFY(!list->hoverToolbar());
        // Asks the accessibility interface for the child at the row's centre in screen
        // coordinates, so a screen reader pointing at a pending row hears the same name that the
        // layout gives.
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
        const QRect rect = list->elementRect(firstKey);
        const QPoint global = list->viewport()->mapToGlobal(rect.center());
        QCOMPARE(iface->childAt(global.x(), global.y())->text(QAccessible::Name), head->accessibleName());

        // Someone else's message at the end goes in before the pending rows.
        changes.clear();
        // The new message goes in at row 3, the end of the real messages, and pushes the pending
        // rows from 3 and 4 to 4 and 5.
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000005", "U2", "meanwhile")}});
        QCOMPARE(changes, (QStringList{"+3-3"}));
        QCOMPARE(model->rowOfKey(firstKey), 4);

        // Answered, each row becomes its message in place: no row goes or comes, and the live copies that
        // follow change nothing.
        changes.clear();
        // The change list does not record moves, so a spy watches for them. The answers' stamps,
        // ending in 10 and 11, sort after the 5 of the message that came in between, so both rows
        // can turn into messages where they stand.
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        // A task cannot be copied, so it is moved into run(), which waits for its end.
        run(std::move(first));
        run(std::move(second));
        QCOMPARE(changes, QStringList());
        QCOMPARE(moved.size(), 0);
        QCOMPARE(model->rowKey(4), QStringLiteral("msg-1000.000010"));
        QCOMPARE(model->rowKey(5), QStringLiteral("msg-1000.000011"));
        QCOMPARE(model->rowOfKey(firstKey), -1);
        QVERIFY(!model->isPending(4) && !model->isPending(5));
        // The live copies have the stamps of messages already listed, so they add nothing. Six
        // rows remain: the three at the start, the one that came in between and the two sends.
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000010", "U1", "first")}});
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000011", "U1", "second")}});
        QCOMPARE(changes, QStringList());
        QCOMPARE(model->rowCount(), 6);
        QVERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-1000.000010")));

        // A failed send's row goes.
        changes.clear();
        // The third send uses the queued 500 answer. Its row is inserted at 6 and taken out again,
        // and the error still reaches the caller as an ApiError.
        QVERIFY_THROWS_EXCEPTION(ApiError, run(s.send(QStringLiteral("third"))));
        QCOMPARE(changes, (QStringList{"+6-6", "-6-6"}));
        QCOMPARE(model->rowCount(), 6);
        QCOMPARE(model->message(5).text, QStringLiteral("second"));
    }

    // A send whose copy sorts before a message that came in meanwhile moves to its place: the row (and the
    // list's layout of it) goes up one, nothing is removed or inserted, and nothing counts as news.
    void listedSendMovesToItsPlace()
    {
        f = std::make_unique<WorkspaceFixture>();
        AppState &s = f->bootstrapped();
        // The answer's stamp ends in 10, below the 20 of the message that arrives while the send
        // is on its way. That order is what forces the move.
        f->stub.onJson("POST", "/talvo/conversations/C1/messages", {{"message", message("C1", "1000.000010", "U1", "mine")}});
        Window w(s);
        MessageList *list = w.list();
        MessageListModel *model = list->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QTRY_VERIFY(list->atBottom());
        // The send is not awaited yet. The pending row stands at 3 until the later message goes in
        // before it and pushes it to 4.
        QCoro::Task<> sending = s.send(QStringLiteral("mine"));
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000020", "U2", "later")}});
        QCOMPARE(model->rowKey(3), QStringLiteral("msg-1000.000020"));
        QVERIFY(model->isPending(4));

        QStringList changes;
        connect(model, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int a, int b) { changes << QStringLiteral("+%1-%2").arg(a).arg(b); });
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int a, int b) { changes << QStringLiteral("-%1-%2").arg(a).arg(b); });
        connect(model, &QAbstractItemModel::rowsMoved, this,
                [&](const QModelIndex &, int a, int b, const QModelIndex &, int to) {
                    // Qt gives a move's destination as the row it goes in front of, counted before
                    // the move. "4-4>3" therefore means that row 4 goes to stand before row 3.
                    changes << QStringLiteral("%1-%2>%3").arg(a).arg(b).arg(to);
                });
        run(std::move(sending)); // the answer is the message
        s.onEvent({{"type", "message"}, {"message", message("C1", "1000.000010", "U1", "mine")}}); // its copy: nothing
        QCOMPARE(changes, (QStringList{"4-4>3"}));
        QCOMPARE(model->rowCount(), 5);
        QCOMPARE(model->rowKey(3), QStringLiteral("msg-1000.000010"));
        QCOMPARE(model->rowKey(4), QStringLiteral("msg-1000.000020"));
        QVERIFY(!model->isPending(4));
        // Skips the three messages the conversation started with. The state's own list has to have
        // the same order as the model's rows.
        QCOMPARE(f->ids(s.currentMessages()).mid(3), (QStringList{"1000.000010", "1000.000020"}));
        // The view may follow the model a little later, so the last two visible keys are waited
        // for. The rectangles are then compared as well, because the layouts have to move along
        // with the rows.
        QTRY_COMPARE(list->visibleRowKeys().mid(list->visibleRowKeys().size() - 2),
                     (QStringList{"msg-1000.000010", "msg-1000.000020"}));
        QVERIFY(list->elementRect(QStringLiteral("msg-1000.000010")).bottom()
                <= list->elementRect(QStringLiteral("msg-1000.000020")).top());
        QCOMPARE(list->newCount(), 0);
    }

    // A reply not listed yet shows in its thread's list, whenever the thread is open, and not in the
    // conversation's.
    void pendingRepliesShowInTheirThread()
    {
        f = std::make_unique<WorkspaceFixture>();
        AppState &s = f->bootstrapped();
        const QString root = QStringLiteral("1000.000002");
        QJsonObject stored = message("C1", "1000.000050", "U1", "a reply of mine");
        stored.insert("thread_ts", root);
        // The answer takes a while: the reply stays on its way while the thread closes and opens again.
        StubResponse slow = StubResponse::json({{"message", stored}});
        slow.delayMs = 1500;
        f->stub.on("POST", "/talvo/conversations/C1/messages", slow);
        // Two models over one state, with no list around them: one follows the conversation, and
        // the other follows whichever thread the state has open, without being told its id.
        MessageListModel conversation(s, MessageListModel::Source::conversation);
        conversation.setConversation(QStringLiteral("C1"));
        MessageListModel thread(s, MessageListModel::Source::thread);
        run(s.openThread(root));
        QCOMPARE(thread.rowCount(), 2);
        // Giving the root's stamp makes this a reply. It adds a third row to the thread's two,
        // while the conversation's row count stays equal to its message count, which means it has
        // no pending row.
        QCoro::Task<> sending = s.send(QStringLiteral("a reply of mine"), root);
        QCOMPARE(thread.rowCount(), 3);
        QVERIFY(thread.isPending(2));
        QCOMPARE(thread.message(2).text, QStringLiteral("a reply of mine"));
        QCOMPARE(conversation.rowCount(), conversation.messageCount());
        // Closing empties the thread model, but the pending send lives in the state, so opening
        // the same thread again brings its row back. This has to happen within the answer's 1.5
        // second delay, or the row would no longer be pending.
        s.closeThread();
        QCOMPARE(thread.rowCount(), 0);
        run(s.openThread(root));
        QCOMPARE(thread.rowCount(), 3);
        QVERIFY(thread.isPending(2));
        run(std::move(sending));
        // Answered: the row is the reply now, in its thread and nowhere else.
        QVERIFY(s.pendingSendsIn(QStringLiteral("C1"), root).isEmpty());
        QCOMPARE(thread.rowCount(), 3);
        QCOMPARE(thread.rowKey(2), QStringLiteral("msg-1000.000050"));
        QCOMPARE(conversation.rowCount(), conversation.messageCount());
        QVERIFY(!lookup::holdsTs(s.currentMessages(), QStringLiteral("1000.000050")));
    }

    void hoverToolbar_data()
    {
        // The row numbers follow the history's sender pattern: 56 is a multiple of seven and so
        // the reader's own, and 57 is U2's. PRESENT and ABSENT name toolbar buttons by their
        // object names.
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("inThread");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("mine") << 56 << false << QStringList{"quick-react-thumbsup", "quick-react-white_check_mark",
                                                            "quick-react-joy",      "act-react",
                                                            "act-thread",           "act-edit",
                                                            "act-delete",           "act-more"}
                              << QStringList{};
        QTest::newRow("others") << 57 << false << QStringList{"act-react", "act-thread", "act-more"}
                                << QStringList{"act-edit", "act-delete"};
        QTest::newRow("mine in a thread")
            << 56 << true << QStringList{"act-react", "act-edit", "act-delete", "act-more"} << QStringList{"act-thread"};
    }

    // Builds the list and its model directly, without a pane, because the thread flag is an
    // argument of the list itself. The model is the conversation's in every case, so just the flag
    // changes what the toolbar offers.
    void hoverToolbar()
    {
        QFETCH(int, row);
        QFETCH(bool, inThread);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        AppState &s = openC1(true);
        QWidget top;
        top.resize(700, 500);
        MessageListModel model(s, MessageListModel::Source::conversation);
        model.setConversation(QStringLiteral("C1"));
        auto *list = new MessageList(s, &model, inThread, &top);
        list->resize(700, 500);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        // Waits until the row has a rectangle, because hovering aims at its centre.
        QTRY_VERIFY(list->atBottom() && !list->elementRect(QStringLiteral("msg-") + tsAt(row)).isNull());
        hover(list, QStringLiteral("msg-") + tsAt(row));
        QTRY_VERIFY(list->hoverToolbar());
        for (const QString &key : present)
            QVERIFY2(list->hoverToolbar()->findChild<QToolButton *>(key), qPrintable(key));
        for (const QString &key : absent)
            QVERIFY2(!list->hoverToolbar()->findChild<QToolButton *>(key), qPrintable(key));
        // The more menu: no "Mark unread" in a thread; no edit history for an unedited message.
        auto *actions = static_cast<HoverActions *>(list->hoverToolbar());
        QMenu *menu = actions->buildMoreMenu();
        QStringList keys;
        for (QAction *a : menu->actions())
            keys.append(a->objectName());
        QCOMPARE(keys.contains(QStringLiteral("more-unread")), !inThread);
        QVERIFY(!keys.contains(QStringLiteral("more-edit-history")));
        QVERIFY(keys.contains(QStringLiteral("more-pin")));
    }

    // "Delete" asks first, from the toolbar and from the keyboard; only "Delete" in the dialog deletes.
    void deleteAsksFirst_data()
    {
        // ANSWER is either the object name of the dialog's button to click, or "escape" or "enter"
        // for a key press.
        QTest::addColumn<bool>("byKeyboard");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("toolbar, cancel") << false << "delete-message-cancel" << false;
        QTest::newRow("toolbar, escape") << false << "escape" << false;
        QTest::newRow("toolbar, delete") << false << "delete-message-confirm" << true;
        QTest::newRow("keyboard, cancel") << true << "delete-message-cancel" << false;
        QTest::newRow("keyboard, enter") << true << "enter" << true;
    }

    // Checks the request as well as the dialog: none may be sent while the question is open, and
    // one or none after it, depending on the answer.
    void deleteAsksFirst()
    {
        QFETCH(bool, byKeyboard);
        QFETCH(QString, answer);
        QFETCH(bool, deleted);
        AppState &s = openC1(true);
        const QString ts = tsAt(56); // mine
        const QString deletePath = "/talvo/conversations/C1/messages/" + ts + "/delete";
        f->stub.onJson("POST", deletePath, {{"ok", true}});
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->atBottom() && !list->elementRect(QStringLiteral("msg-") + ts).isNull());
        if (byKeyboard) {
            list->setFocus();
            // The keyboard moves the same current row that hovering sets, so hoveredRow tells
            // where it stands. The limit of ten presses ends the loop if row 56 is never reached,
            // and the comparison after it then fails.
            for (int i = 0; i < 10 && list->hoveredRow() != 56; ++i)
                QTest::keyClick(list, Qt::Key_Up);
            QCOMPARE(list->hoveredRow(), 56);
            QTest::keyClick(list, Qt::Key_Delete);
        } else {
            hover(list, QStringLiteral("msg-") + ts);
            QTRY_VERIFY(list->hoverToolbar());
            QTest::mouseClick(list->hoverToolbar()->findChild<QToolButton *>(QStringLiteral("act-delete")), Qt::LeftButton);
        }
        QDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = w.top.findChild<QDialog *>(QStringLiteral("delete-message-dialog"))) && dialog->isVisible());
        // The dialog may be deleted when it closes, so a guarded pointer is taken while it is
        // known to exist. Below, a deleted dialog and a hidden one both count as closed.
        QPointer<QDialog> alive(dialog);
        // A request sent too early could still be on its way, so the test gives it a moment to
        // show up before it checks that there is none.
        QTest::qWait(50);
        QVERIFY(f->stub.requestsTo(deletePath).isEmpty()); // nothing happens while it asks
        if (answer == u"escape")
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (answer == u"enter")
            QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key_Return);
        else
            QTest::mouseClick(dialog->findChild<QPushButton *>(answer), Qt::LeftButton);
        QTRY_VERIFY(!alive || !alive->isVisible());
        if (deleted)
            QTRY_COMPARE(f->stub.requestsTo(deletePath).size(), 1);
        // The second pause catches a request that comes late, after a cancel, or a second one
        // after a confirm, and so makes the final count exact.
        QTest::qWait(50);
        QCOMPARE(f->stub.requestsTo(deletePath).size(), deleted ? 1 : 0);
    }

    // The gutter time: shown at all times where a row starts a group, only under the pointer where it
    // continues one, in either density; a normal row that starts a group has a sender line instead.
    void gutterTime_data()
    {
        // A compact row that starts a group has a gutter time that stays visible. A normal one
        // that starts a group has no gutter time, so its last column is not looked at.
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<bool>("hasGutter");
        QTest::addColumn<bool>("hoverOnly");
        QTest::newRow("normal, continues a group") << false << true << true << true;
        QTest::newRow("normal, starts a group") << false << false << false << false;
        QTest::newRow("compact, continues a group") << true << true << true << true;
        QTest::newRow("compact, starts a group") << true << false << true << false;
    }

    // An ordered list's numbers stand on the baseline of their item's first line.
    void listNumbersSitOnTheBaseline_data()
    {
        // The cases vary what could push a number and its text apart: a body of several lines, and
        // first runs in a bold or a code font.
        QTest::addColumn<QString>("text");
        QTest::newRow("plain items") << "1. first item\n2. second item";
        QTest::newRow("a long item that wraps") << "1. " + QString(QStringLiteral("word ")).repeated(40) + "\n2. short";
        QTest::newRow("an item that starts bold") << "1. *bold* start\n2. `code` start";
    }
    // Builds the row alone, 600 pixels wide and with an empty context, since the positions inside
    // a list do not depend on a workspace.
    void listNumbersSitOnTheBaseline()
    {
        QFETCH(QString, text);
        Message m;
        m.channel = QStringLiteral("C1");
        m.ts = tsAt(3);
        m.user = QStringLiteral("U2");
        m.text = text;
        const auto row = buildRowLayout(m, RowContext(), 600);
        // The baseline is the text block's top, plus the first line's offset in it, plus that
        // line's ascent. Comparing tops instead would go wrong where the number and the body have
        // fonts of different heights.
        const auto baseline = [](const RowText &t) {
            return t.pos.y() + t.layout->lineAt(0).y() + t.layout->lineAt(0).ascent();
        };
        for (int item = 0; item < 2; ++item) {
            const QRectF itemRect = row->rectOf(QStringLiteral("list-item-0-%1").arg(item));
            QVERIFY(!itemRect.isNull());
            const RowText *number = nullptr;
            const RowText *body = nullptr;
            for (const RowText &t : row->texts) {
                if (!itemRect.intersects(t.bounds()))
                    continue;
                (t.layout->text() == QStringLiteral("%1.").arg(item + 1) ? number : body) = &t;
            }
            QVERIFY(number && body);
            // Positions are fractions of a pixel, so the baselines count as equal when they are
            // less than half a pixel apart.
            QVERIFY2(std::abs(baseline(*number) - baseline(*body)) < 0.5,
                     qPrintable(QStringLiteral("%1 / %2").arg(baseline(*number)).arg(baseline(*body))));
        }
    }

    // A file being saved shows how far it has come, with a bar along the card's foot; once saved, the
    // card offers its folder. The card's buttons save the file and copy the message's link.
    void fileCardShowsItsSave_data()
    {
        // The columns give the state of a save: whether one was asked for, the bytes received of
        // 2048, and the path once it is done. With 512 bytes in, the line reads 512 / 2048 = 25%.
        // With a path it goes back to the type and size, and the folder button appears.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<qint64>("received");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("showFolder");
        QTest::newRow("not asked") << false << qint64(0) << ""
                                   << "application/pdf - 2 KB" << false;
        QTest::newRow("a quarter in") << true << qint64(512) << ""
                                      << "Downloading\u2026 25%" << false;
        QTest::newRow("saved") << true << qint64(2048) << "/tmp/d/report.pdf"
                               << "application/pdf - 2 KB" << true;
    }
    // The save's state reaches the row through a callback in the context, so the card can be
    // checked at any stage without a download.
    void fileCardShowsItsSave()
    {
        QFETCH(bool, asked);
        QFETCH(qint64, received);
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(bool, showFolder);
        f = std::make_unique<WorkspaceFixture>();
        AppState &state = f->bootstrapped();
        const TalvoFile file = TalvoFile::fromJson(QJsonObject{
            {"id", "F1"}, {"name", "report.pdf"}, {"mimetype", "application/pdf"}, {"size", 2048}, {"message_ts", tsAt(3)}});
        // The file is tied to the message by its message stamp, tsAt(3), which is also the stamp
        // of the message laid out below. If the two differed, the row would have no card.
        AppStateTestAccess::setFiles(state, QStringLiteral("C1"), {file});
        Message m;
        m.channel = QStringLiteral("C1");
        m.ts = tsAt(3);
        m.user = QStringLiteral("U2");
        m.text = QStringLiteral("the report");
        RowContext ctx;
        ctx.state = &state;
        // No value means that nobody asked to save this file. An empty path in a value means the
        // save is still running.
        ctx.fileSave = [&](const QString &id) -> std::optional<FileSaveState> {
            if (!asked || id != u"F1")
                return std::nullopt;
            return FileSaveState{received, 2048, path};
        };
        const auto row = buildRowLayout(m, ctx, 600);
        QStringList texts;
        for (const RowText &t : row->texts)
            texts.append(t.layout->text());
        QVERIFY2(texts.contains(line), qPrintable(texts.join(u'|')));
        QCOMPARE(texts.contains(QStringLiteral("Show in folder")), showFolder);
        QCOMPARE(row->rectOf(QStringLiteral("file-show-F1")).isNull(), !showFolder);
        const QRectF card = row->rectOf(QStringLiteral("file-F1"));
        // The progress bar has no key of its own, so it is found by its looks: a shape in the
        // accent colour, at most three pixels high, that lies inside the card.
        const bool bar = std::any_of(row->shapes.cbegin(), row->shapes.cend(), [&](const RowShape &s) {
            return s.fill.token == u"accent" && s.rect.height() <= 3 && card.contains(s.rect);
        });
        QCOMPARE(bar, asked && path.isEmpty());
        // Collects the tooltips in the order of the row's parts, so the comparison also fixes that
        // the download button comes before the link button. Both are there at every stage of the
        // save.
        QStringList tips;
        for (const RowPart &p : row->parts) {
            if (p.key == u"file-dl-F1" || p.key == u"file-link-F1")
                tips.append(p.key + u'=' + p.tooltip);
        }
        QCOMPARE(tips, (QStringList{"file-dl-F1=Download report.pdf", "file-link-F1=Copy link"}));
    }

    // Lays out one message by U2 under the density and grouping of the case, and looks for the
    // time in the gutter.
    void gutterTime()
    {
        QFETCH(bool, compact);
        QFETCH(bool, grouped);
        QFETCH(bool, hasGutter);
        QFETCH(bool, hoverOnly);
        Message m;
        m.channel = QStringLiteral("C1");
        m.ts = tsAt(3);
        m.user = QStringLiteral("U2");
        m.text = QStringLiteral("hello");
        RowContext ctx;
        ctx.compact = compact;
        ctx.grouped = grouped;
        const auto row = buildRowLayout(m, ctx, 600);
        const QRectF gutter = row->rectOf(QStringLiteral("gutter-time"));
        QCOMPARE(!gutter.isNull(), hasGutter);
        // Without a gutter part there is no text to look for, and a null rectangle would find
        // none.
        if (!hasGutter)
            return;
        // Exactly one text may touch the gutter. Its flag tells whether it is painted at all times
        // or just while the row is hovered.
        int found = 0;
        for (const RowText &t : row->texts) {
            if (gutter.intersects(t.bounds())) {
                ++found;
                QCOMPARE(t.hoverOnly, hoverOnly);
            }
        }
        QCOMPARE(found, 1);
    }

    // A reaction's tooltip names the reader "You", first, and the others by name.
    void ownReactionSaysYou_data()
    {
        // The context has no state to look names up in, so other people show as their ids. In the
        // second case the reader is listed last, yet "You" has to come first.
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QString>("tip");
        QTest::newRow("only you") << QStringList{"U1"} << "You reacted with :eyes:";
        QTest::newRow("you and another") << QStringList{"U2", "U1"} << "You, U2 reacted with :eyes:";
        QTest::newRow("others") << QStringList{"U2", "U3"} << "U2, U3 reacted with :eyes:";
    }
    // The reader's id is given in the context, and that is what the row compares the reaction's
    // users with to find "You".
    void ownReactionSaysYou()
    {
        QFETCH(QStringList, users);
        QFETCH(QString, tip);
        Message m;
        m.channel = QStringLiteral("C1");
        m.ts = tsAt(3);
        m.user = QStringLiteral("U2");
        m.text = QStringLiteral("hello");
        Reaction r;
        r.name = QStringLiteral("eyes");
        r.users = users;
        r.count = int(users.size());
        r.reacted = users.contains(QStringLiteral("U1"));
        m.reactions = {r};
        RowContext ctx;
        ctx.me = QStringLiteral("U1");
        const auto row = buildRowLayout(m, ctx, 600);
        QString shown;
        for (const RowPart &part : row->parts) {
            if (part.key == u"reaction-eyes")
                shown = part.tooltip;
        }
        // Only the end of the tooltip is compared, so that text standing before the sentence does
        // not matter. If the part were missing, the empty string would fail the check.
        QVERIFY2(shown.endsWith(tip), qPrintable(shown));
    }

    // Goes through the edit box twice on the reader's own row 56, first cancelling and then
    // saving, so it also shows that a cancelled edit leaves the row ready to be edited again.
    void editInPlaceSavesAndEscapeCancels()
    {
        AppState &s = openC1(true);
        const QString ts = tsAt(56); // mine
        f->stub.onJson("POST", "/talvo/conversations/C1/messages/" + ts + "/edit",
                       {{"message", message("C1", ts, "U1", "changed")}});
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->atBottom() && !list->elementRect(QStringLiteral("msg-") + ts).isNull());

        // Escape cancels: nothing is sent.
        hover(list, QStringLiteral("msg-") + ts);
        QTRY_VERIFY(list->hoverToolbar());
        QTest::mouseClick(list->hoverToolbar()->findChild<QToolButton *>(QStringLiteral("act-edit")), Qt::LeftButton);
        QTRY_VERIFY(list->editBox());
        auto *field = list->editBox()->findChild<ComposerField *>(QStringLiteral("edit-field"));
        QVERIFY(field);
        QTRY_VERIFY(field->hasFocus());
        // The field starts with the message's source text from the state, markup included, and not
        // with the text as it is shown in the row.
        QCOMPARE(field->toPlainText(), s.currentMessages().at(56).text);
        // The text is changed before Escape, so a box that saved its contents on closing would
        // send a request and be caught below.
        QTest::keyClicks(field, QStringLiteral(" more"));
        QTest::keyClick(field, Qt::Key_Escape);
        QTRY_VERIFY(!list->editBox());
        QVERIFY(!list->editingTs());
        QVERIFY(f->stub.requestsTo("/talvo/conversations/C1/messages/" + ts + "/edit").isEmpty());

        // Enter saves the field's text through the edit operation and closes the box.
        hover(list, QStringLiteral("msg-") + ts);
        QTRY_VERIFY(list->hoverToolbar());
        QTest::mouseClick(list->hoverToolbar()->findChild<QToolButton *>(QStringLiteral("act-edit")), Qt::LeftButton);
        QTRY_VERIFY(list->editBox());
        // The first box has been closed, so the field is looked up again in the new one; the old
        // pointer must not be used.
        field = list->editBox()->findChild<ComposerField *>(QStringLiteral("edit-field"));
        field->setPlainText(QStringLiteral("changed"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_VERIFY2(f->stub.requestsTo("/talvo/conversations/C1/messages/" + ts + "/edit").size() == 1,
                     qPrintable(f->stub.requestLines().join(u'\n')));
        // Reads the request's body as JSON and compares its text with what was typed, because the
        // stub would give the same answer to any body.
        QCOMPARE(QJsonDocument::fromJson(f->stub.requestsTo("/talvo/conversations/C1/messages/" + ts + "/edit").first().body)
                     .object()
                     .value("text")
                     .toString(),
                 QStringLiteral("changed"));
        QTRY_VERIFY(!list->editBox());
    }

    // Follows a refused action from the menu to the notice bar, where the message must hold both
    // the server's error code and the HTTP status.
    void pinFailureNamesCodeAndStatus()
    {
        AppState &s = openC1(true);
        const QString ts = tsAt(57);
        f->stub.onJson("POST", "/talvo/conversations/C1/messages/" + ts + "/pin", {{"error", "not_allowed"}}, 403);
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->atBottom() && !list->elementRect(QStringLiteral("msg-") + ts).isNull());
        hover(list, QStringLiteral("msg-") + ts);
        QTRY_VERIFY(list->hoverToolbar());
        QTest::mouseClick(list->hoverToolbar()->findChild<QToolButton *>(QStringLiteral("act-more")), Qt::LeftButton);
        QMenu *menu = nullptr;
        // The menu opens as a child of the list some time after the click, so it is waited for by
        // its object name.
        QTRY_VERIFY((menu = list->findChild<QMenu *>(QStringLiteral("more-actions"))));
        QAction *pin = nullptr;
        for (QAction *a : menu->actions()) {
            if (a->objectName() == u"more-pin")
                pin = a;
        }
        QVERIFY(pin);
        // Triggers the action directly, which runs the same handler as a click on the entry
        // without having to aim at it in the open menu.
        pin->trigger();
        QTRY_COMPARE(w.notice->text(), QStringLiteral("Couldn't do that (not_allowed, http 403)"));
    }

    // A key names a part inside a row as the row's key, a slash and the part. Row 3 is the one
    // with a reaction. Row 5 is U2's and follows one of U3's, so it starts a group and has an
    // author name to click.
    void paintedPartsAct_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::newRow("reaction chip") << "msg-" + tsAt(3) + "/reaction-tada"
                                       << "/talvo/conversations/C1/messages/" + tsAt(3) + "/reactions";
        QTest::newRow("author name") << "msg-" + tsAt(5) + "/author-name"
                                     << "/talvo/users/U2/profile";
    }

    // Opens at row 2, so rows 3 and 5 stand near the top and in view. These parts are painted and
    // are not widgets, so the click goes to the viewport at the part's centre, and the request it
    // causes is the proof that it worked.
    void paintedPartsAct()
    {
        QFETCH(QString, key);
        QFETCH(QString, path);
        AppState &s = openC1(false, tsAt(2));
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(!list->elementRect(key).isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->elementRect(key).center());
        QTRY_VERIFY2(!f->stub.requestsTo(path).isEmpty(), qPrintable(f->stub.requestLines().join(u'\n')));
    }

    void rowsAreAccessibleAndCopyable()
    {
        AppState &s = openC1(false, tsAt(2));
        Window w(s);
        MessageList *list = w.list();
        QTRY_VERIFY(list->appliedStartAt() == tsAt(2));
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(list);
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::List);
        QVERIFY(iface->childCount() > 1);
        // The list opened at row 2, so its first accessible child is that message and not row 0 of
        // the model: the children begin with the rows in view.
        QAccessibleInterface *first = iface->child(0);
        QCOMPARE(first->role(), QAccessible::ListItem);
        const QString time = formatMessageTime(tsToTime(tsAt(2)), false);
        // Row 2 is even and no multiple of seven, so its sender is U3, shown as "cy". The name
        // reads the text as displayed, with the asterisks around "some" gone.
        QCOMPARE(
            first->text(QAccessible::Name),
            QStringLiteral("cy, %1: message 2 with some text that is long enough to wrap once it meets a narrow window").arg(time));

        // The link and mention render as their labels; a selection copies the text as shown.
        const int row = list->model()->rowOf(tsAt(5));
        // The selection is made by row number, and the copy then goes through the list's own key
        // handling, which needs the focus.
        list->selectAllOfRow(row);
        QCOMPARE(list->selectedText(), QStringLiteral("see the doc and ask @unknown"));
        list->setFocus();
        QTest::keySequence(list, QKeySequence::Copy);
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("see the doc and ask @unknown"));
    }

    // A message over the display cap shows its start and "Show more"; a click shows the rest.
    void longMessageShowsMoreOnAsk()
    {
        // 20000 characters on one line, then a bold word on the next. The word at the very end is
        // seen only if the whole message is shown, and its lost asterisks prove that the rest was
        // formatted too.
        const QString text = QString(20000, u'<') + QStringLiteral("\n*end*");
        QJsonObject history = longHistory();
        QJsonArray messages = history.value("messages").toArray();
        // QJson values are copied when read, so the changed message has to be put back into the
        // array, and the array back into the history.
        QJsonObject last = messages.last().toObject();
        last.insert("text", text);
        messages.replace(messages.size() - 1, last);
        history.insert("messages", messages);
        f = std::make_unique<WorkspaceFixture>();
        f->stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", history);
        f->stub.onJson(
            "POST", "/talvo/conversations/C1/open",
            {{"open",
              QJsonObject{{"start_at", tsAt(59)}, {"start_at_newest", true}, {"divider_ts", tsAt(59)}, {"marked_read", true}}}});
        AppState &s = f->bootstrapped();
        Window w(s);
        MessageList *list = w.list();
        const QString more = "msg-" + tsAt(59) + "/show-more";
        QTRY_VERIFY(!list->elementRect(more).isNull());
        const int row = list->model()->rowOf(tsAt(59));
        list->selectAllOfRow(row);
        QVERIFY(list->selectedText().startsWith(QStringLiteral("<<<<")));
        // In its short form the selection holds at most 4000 characters, so what is cut off is not
        // selected or copied either.
        QVERIFY(list->selectedText().size() <= 4000);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->elementRect(more).center());
        // The "Show more" part goes once the rest is laid out. Its absence is waited for, and then
        // the full text is compared.
        QTRY_VERIFY(list->elementRect(more).isNull());
        list->selectAllOfRow(row);
        QCOMPARE(list->selectedText(), QString(20000, u'<') + QStringLiteral("\nend"));
    }

    // A link preview's picture comes through the one picture loader: over http or https only, and only a
    // picture by its content. "{file}" is a real PNG on disk, "{base}" the stub server.
    void linkPreviewPictures_data()
    {
        // The placeholders are filled in when the test runs, because the file's path, its bytes
        // and the server's address are not known in the table.
        QTest::addColumn<QString>("imageUrl");
        QTest::addColumn<bool>("shown");
        QTest::newRow("http") << "{base}/pic.png" << true;
        QTest::newRow("file") << "file://{file}" << false;
        QTest::newRow("data") << "data:image/png;base64,{base64}" << false;
        QTest::newRow("BMP over http, named PNG") << "{base}/bitmap.png" << false;
    }
    // The same picture is offered in every allowed and refused form. The file and the data address
    // hold a real PNG, so if one of them stays unseen it is because of its scheme and not because
    // the picture is broken.
    void linkPreviewPictures()
    {
        QFETCH(QString, imageUrl);
        QFETCH(bool, shown);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("real.png"));
        QImage png(40, 30, QImage::Format_RGB32);
        png.fill(Qt::darkGreen);
        QVERIFY(png.save(file));
        QFile bytes(file);
        QVERIFY(bytes.open(QIODevice::ReadOnly));
        const QByteArray pngBytes = bytes.readAll();

        f = std::make_unique<WorkspaceFixture>();
        // The placeholders include their closing brace, so replacing "{base}" cannot touch
        // "{base64}".
        imageUrl.replace(QStringLiteral("{file}"), file)
            .replace(QStringLiteral("{base64}"), QString::fromLatin1(pngBytes.toBase64()))
            .replace(QStringLiteral("{base}"), f->stub.baseUrl());
        f->stub.on("GET", QStringLiteral("/pic.png"), StubResponse::raw(200, pngBytes, "image/png"));
        QByteArray bmp;
        QBuffer bmpBuffer(&bmp);
        QVERIFY(bmpBuffer.open(QIODevice::WriteOnly) && png.save(&bmpBuffer, "BMP"));
        // The body is a BMP while both the path and the content type say PNG, so the case turns on
        // the bytes alone.
        f->stub.on("GET", QStringLiteral("/bitmap.png"), StubResponse::raw(200, bmp, "image/png"));
        f->stub.onJson("GET", "/talvo/conversations/C1/canvas",
                       {{"canvas", QJsonObject{{"id", "CV1"}, {"conversation_id", "C1"}, {"title", "Plan"}, {"body", "b"}}}});
        // The canvas has one link preview, UF1, whose picture address is the one under test. The
        // page shows it in a frame named after its id.
        f->stub.onJson(
            "GET", "/talvo/canvas/CV1/unfurls",
            {{"unfurls",
              QJsonArray{QJsonObject{{"id", "UF1"}, {"url", "https://x.test/a"}, {"title", "A"}, {"image_url", imageUrl}}}}});
        AppState &s = f->bootstrapped();
        run(s.select(QStringLiteral("C1")));
        QVERIFY(s.canvasFor(QStringLiteral("C1")));
        QWidget top;
        top.resize(600, 400);
        QWidget *page = makeTabPage(s, QStringLiteral("C1"), ConvTab::canvas, &top);
        QVERIFY(page);
        top.show();
        // Returns the first label on the page that has a pixmap, or null. The preview's is the one
        // expected here, and it is looked up anew on each call, because it comes in later.
        auto picture = [page]() -> const QLabel * {
            for (const QLabel *label : page->findChildren<QLabel *>()) {
                if (!label->pixmap().isNull())
                    return label;
            }
            return nullptr;
        };
        // Waits for the preview's frame in both cases, so that a missing picture is not taken for
        // a refusal when the preview itself has not come yet.
        QTRY_VERIFY(page->findChild<QFrame *>(QStringLiteral("canvas-unfurl-UF1")));
        if (shown) {
            QTRY_VERIFY(picture() && picture()->isVisible());
        } else {
            // That nothing appears can be checked only after some time has passed; half a second
            // gives a wrongly accepted picture time to load.
            QTest::qWait(500);
            QVERIFY(!picture());
        }
    }

    // A link whose words read as an address on another host asks before the browser opens it.
    void aLinkNamingAnotherHostAsks()
    {
        f = std::make_unique<WorkspaceFixture>();
        f->stub.onJson(
            "GET", "/talvo/conversations/C1/history?limit=50",
            QJsonObject{{"messages", QJsonArray{message(
                                         QStringLiteral("C1"), tsAt(1), QStringLiteral("U2"),
                                         QStringLiteral("log in at <https://evil.example/login|bank.example> now"))}}});
        AppState &s = f->bootstrapped();
        Window w(s);
        MessageList *list = w.list();
        const int row = list->model()->rowOf(tsAt(1));
        QTRY_VERIFY(row >= 0 && list->rowLayout(row));
        // The link is a run inside the painted text and has no rectangle of its own here, so the
        // point to click is worked out from the text's layout.
        QPoint at;
        for (const RowText &t : list->rowLayout(row)->texts) {
            for (const RowText::Target &target : t.targets) {
                if (target.kind != RunKind::link)
                    continue;
                const QTextLine line = t.layout->lineForTextPosition(target.start);
                // Aims two characters into the link and at half the line's height, in the row's
                // coordinates. Adding rowTop then gives the viewport's coordinates. The very start
                // of the link would lie on the edge of the run, where a rounded point could miss
                // it.
                const QPointF inRow = t.pos + QPointF(line.cursorToX(target.start + 2), line.y() + line.height() / 2);
                at = QPoint(int(inRow.x()), int(inRow.y()) + list->rowTop(row));
            }
        }
        QVERIFY(!at.isNull());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QDialog *confirm = nullptr;
        QTRY_VERIFY(confirm = w.top.findChild<QDialog *>(QStringLiteral("open-link-confirm")));
        // The sentence names the host of the real address first and the one the words suggest
        // second, so a swapped pair fails.
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("open-link-confirm-text"))->text(),
                 QStringLiteral("This link goes to evil.example, not bank.example."));
        // Answers the dialog with cancel, so the test ends without a browser being opened.
        confirm->findChild<QPushButton *>(QStringLiteral("open-link-cancel"))->click();
    }

    // Code wider than its box scrolls sideways under Shift and the wheel; the list itself stays put.
    void wideCodeScrollsSideways()
    {
        // The code arrives as a new message at the bottom, where the list already stands, so its
        // box comes into view without scrolling.
        AppState &s = openC1(true);
        Window w(s);
        MessageList *list = w.list();
        const QString ts = tsAt(60);
        QString code = QStringLiteral("```\n");
        // Forty words on a single line are much wider than the 700 pixel window, and the box has
        // to have something to scroll to.
        for (int i = 0; i < 40; ++i)
            code += QStringLiteral("column%1 ").arg(i);
        s.onEvent({{"type", "message"}, {"message", message("C1", ts, "U2", code + QStringLiteral("\n```"))}});
        const QString key = QStringLiteral("msg-") + ts + QStringLiteral("/code-block");
        QTRY_VERIFY(!list->elementRect(key).isNull());
        // Hovers the row before the first picture is taken, so that what the hover paints is in
        // both pictures and the difference between them comes from the scrolling.
        hover(list, QStringLiteral("msg-") + ts);
        const QRect box = list->elementRect(key);
        const int listValue = list->verticalScrollBar()->value();
        const QImage before = list->viewport()->grab(box).toImage();

        // An angle of 120 is one notch of a wheel, so this is two notches down with Shift held.
        // The vertical angle is left as it is: turning it sideways is the list's job.
        QWheelEvent wheel(box.center(), list->viewport()->mapToGlobal(box.center()), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        const QImage after = list->viewport()->grab(box).toImage();
        QVERIFY(before != after);
        QCOMPARE(list->verticalScrollBar()->value(), listValue);

        // Back past the start it stops at the first column.
        QWheelEvent back(box.center(), list->viewport()->mapToGlobal(box.center()), QPoint(), QPoint(0, 2400),
                         Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &back);
        QCOMPARE(list->viewport()->grab(box).toImage(), before);
    }

    // A conversation whose newest page is over the client's answer cap at every size still opens the
    // workspace; its pane says it could not load, and why, and "Try again" loads it once it can.
    void aConversationTooLargeToLoadSaysSo()
    {
        f = std::make_unique<WorkspaceFixture>();
        // The body is valid JSON, padded to more than the client's cap, so the answer is refused
        // for its size and not for its form.
        const QByteArray huge = QByteArray("{\"messages\":[],\"pad\":\"")
                                + QByteArray(int(TalvoApi::answerByteCap) + 1024, 'x') + "\"}";
        // The client asks again with half the size, rounded down, each time an answer is too
        // large: 50, 25, 12, 6, 3, 1. Each step needs its own oversized answer, or the retry would
        // succeed along the way.
        for (const int limit : {50, 25, 12, 6, 3, 1})
            f->stub.on("GET", QStringLiteral("/talvo/conversations/C1/history?limit=%1").arg(limit),
                       StubResponse::raw(200, huge));
        AppState &s = f->bootstrapped();
        // The failed load does not keep the conversation from being selected, so the pane knows
        // what it is about to retry.
        QCOMPARE(s.currentId(), std::optional<QString>(QStringLiteral("C1")));
        Window w(s);
        QWidget *empty = w.pane->findChild<QWidget *>(QStringLiteral("message-list-empty"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->findChild<QLabel *>(QStringLiteral("message-list-empty-title"))->text(),
                 QStringLiteral("Couldn't load this conversation"));
        QCOMPARE(empty->findChild<QLabel *>(QStringLiteral("message-list-empty-hint"))->text(),
                 QStringLiteral("Its newest messages are too large to load."));
        QPushButton *retry = empty->findChild<QPushButton *>(QStringLiteral("load-retry"));
        QVERIFY(retry && retry->isVisible());

        // Replaces the first of the oversized answers with a small one. The retry starts again
        // from 50, so the other sizes are not asked for.
        f->stub.onJson("GET", "/talvo/conversations/C1/history?limit=50",
                       jsonOf(R"({"messages":[{"channel":"C1","ts":"1000.000001","user":"U1","text":"morning"}]})"));
        QTest::mouseClick(retry, Qt::LeftButton);
        // The pane swaps the notice for the list: one shows while the other is hidden, and the
        // loaded message is the first row.
        QTRY_VERIFY(w.list() && w.list()->isVisible());
        QVERIFY(!empty->isVisible());
        QCOMPARE(w.list()->model()->rowKey(0), QStringLiteral("msg-1000.000001"));
    }

    // D1 has no messages, so the pane shows its empty notice in place of the list. The typing line
    // works there all the same.
    void emptyAndTypingLine()
    {
        f = std::make_unique<WorkspaceFixture>();
        AppState &s = f->bootstrapped();
        run(s.select(QStringLiteral("D1")));
        Window w(s);
        QTRY_VERIFY(w.pane->findChild<QWidget *>(QStringLiteral("message-list-empty"))->isVisible());
        QVERIFY(!w.list()->isVisible());
        // The typing line takes no room while nobody types, and grows to 24 pixels when the event
        // names someone. The event gives an id, and the line shows that user's name.
        QCOMPARE(w.pane->typingLine()->height(), 0);
        s.onEvent({{"type", "user_typing"}, {"channel", "D1"}, {"user", "U2"}});
        QTRY_COMPARE(w.pane->typingLine()->text(), QStringLiteral("bob is typing..."));
        QCOMPARE(w.pane->typingLine()->height(), 24);
    }
};

// Builds a main that creates the application object and runs the slots. The test class is declared
// in a source file and not in a header, so the generated meta-object code has to be included below
// it.
QTEST_MAIN(TestMessageList)
#include "tst_message_list.moc"
