// The activity view on the workspace screen: filters, keyboard stepping, opening items, and opening a
// person's profile from a mention.

#include "screen_fixture.h"
#include "threads/activity_view.h"
#include "threads/profile_panel.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

using namespace murel;

namespace {

// C1's history: my message with bob's heart, bob's thread root that mentions me (cy replied), cy's hello.
void seedGeneral(StubServer &stub)
{
    // The path carries its query, so this answers a request for the first 50 messages. U1 is the
    // signed-in user. The three messages hold three activities: the heart on 1000.000001, and both
    // a mention and a thread on 1000.000002. The hello from U3 adds none.
    stub.onJson("GET", "/talvo/conversations/C1/history?limit=50", jsonOf(R"({"messages":[
        {"channel":"C1","ts":"1000.000001","user":"U1","text":"morning","reactions":[{"name":"heart","count":1,"users":["U2"]}]},
        {"channel":"C1","ts":"1000.000002","user":"U2","text":"root <@U1>","reply_count":1,"reply_users":["U3"]},
        {"channel":"C1","ts":"1000.000003","user":"U3","text":"hello"}]})"));
}

QJsonObject messageEvent(const QJsonObject &m)
{
    return {{"type", "message"}, {"message", m}};
}

// Tests compare the whole list, so a wrong order fails as surely as a missing or extra item.
QStringList keysOf(const QList<activity::Activity> &items)
{
    QStringList keys;
    for (const auto &item : items)
        keys.append(item.key());
    return keys;
}

} // namespace

// Each test builds its own ScreenFixture, stubs the server's answers, opens the screen and reaches
// the view through enter(). Checks on items() cover the model side, and checks on elementRects()
// cover what was painted, since the rows are not widgets of their own.
class ActivityViewTest : public QObject {
    Q_OBJECT
private slots:
    void filters_data();
    void filters();
    void keyboard();
    void profileFromAMention();

private:
    // Switches the screen to the activity view and returns the view in its slot. The view belongs
    // to the screen, so the reference is good only while the fixture lives. It may not be visible
    // yet, which is why callers wait on isVisible(). A missing view ends the run with qFatal,
    // because QVERIFY contains a plain return and cannot be used in a function that returns a
    // reference.
    ActivityView &enter(ScreenFixture &f)
    {
        WorkspaceScreen &screen = *f.screen;
        screen.go(WorkspaceScreen::View::activity);
        auto *view = qobject_cast<ActivityView *>(screen.slotView(WorkspaceScreen::Slot::activityView));
        if (!view)
            qFatal("the activity slot holds no activity view");
        return *view;
    }
};

void ActivityViewTest::filters_data()
{
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("emptyText");

    // A key is built from kind, conversation, message timestamp and a last part. That part is the
    // emoji name for a reaction and empty for mentions and threads, hence their trailing dash.
    const QString mention = QStringLiteral("activity-mention-C1-1000.000002-");
    const QString thread = QStringLiteral("activity-thread-C1-1000.000002-");
    const QString reaction = QStringLiteral("activity-reaction-C1-1000.000001-heart");
    // Newest first: the mention and the thread share 1000.000002 and the mention leads, then the
    // reaction on 1000.000001.
    QTest::newRow("all") << true << "all" << QStringList{mention, thread, reaction} << "";
    QTest::newRow("mentions") << true << "mentions" << QStringList{mention} << "";
    QTest::newRow("reactions") << true << "reactions" << QStringList{reaction} << "";
    QTest::newRow("threads") << true << "threads" << QStringList{thread} << "";
    // Unseeded rows run on the fixture's own history, which has to give no activity. Each filter
    // then explains its emptiness in its own words.
    QTest::newRow("nothing at all") << false << "all" << QStringList{}
                                    << "Mentions, reactions, and thread replies show up here.";
    QTest::newRow("no mentions") << false << "mentions" << QStringList{} << "When someone @-mentions you, it shows up here.";
    QTest::newRow("no reactions") << false << "reactions" << QStringList{} << "Reactions to your messages show up here.";
    QTest::newRow("no threads") << false << "threads" << QStringList{} << "Replies to threads you follow show up here.";
}

void ActivityViewTest::filters()
{
    QFETCH(bool, seeded);
    QFETCH(QString, filter);
    QFETCH(QStringList, keys);
    QFETCH(QString, emptyText);

    ScreenFixture f;
    // The history has to be stubbed before open(), so that the screen loads the seeded messages.
    if (seeded)
        seedGeneral(f.stub());
    f.open();
    ActivityView &view = enter(f);
    QTRY_VERIFY(view.isVisible());

    auto *chip = view.findChild<QPushButton *>(QStringLiteral("activity-filter-") + filter);
    QVERIFY(chip);
    QTest::mouseClick(chip, Qt::LeftButton);
    QVERIFY(chip->isChecked());
    // The chips act as one choice: with "mentions" clicked, "all", "reactions" and "threads" must
    // all be unchecked.
    for (const QString &other : {"all", "mentions", "reactions", "threads"}) {
        if (other != filter)
            QVERIFY(!view.findChild<QPushButton *>(QStringLiteral("activity-filter-") + other)->isChecked());
    }

    // Read straight after the click without waiting, so a filter has to take effect at once.
    QCOMPARE(keysOf(view.items()), keys);
    QWidget *empty = view.findChild<QWidget *>(QStringLiteral("activity-empty"));
    QCOMPARE(empty->isVisible(), keys.isEmpty());
    if (keys.isEmpty()) {
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("activity-empty-text"))->text(), emptyText);
        // With no rows there is nothing to focus, and -1 stands for that.
        QCOMPARE(view.focusedRow(), -1);
    } else {
        // Choosing a filter focuses its newest item, and the painted rows carry their keys.
        QCOMPARE(view.focusedRow(), 0);
        const QHash<QString, QRect> rects = view.elementRects();
        // Checked before the rectangle is used, because value() returns a default QRect for a key
        // that is absent.
        QVERIFY(rects.contains(keys.first()));
        // Only the top edges are compared: the focus mark has to sit on the first row, but need
        // not have the same size.
        QCOMPARE(rects.value(QStringLiteral("activity-focused")).top(), rects.value(keys.first()).top());
    }
}

void ActivityViewTest::keyboard()
{
    ScreenFixture f;
    seedGeneral(f.stub());
    WorkspaceScreen &screen = f.open();
    AppState &state = f.state();
    // A mention in #random, and a mention in a reply of bob's thread that was also sent to #general.
    f.workspace.push(messageEvent(message("C2", "1000.000005", "U2", "<@U1> in random")));
    // Pushed after the #random mention but with an older timestamp (1000.000004 against
    // 1000.000005), so the list below holds only if it is sorted by timestamp and not by arrival.
    QJsonObject reply = message("C1", "1000.000004", "U3", "<@U1> in the thread");
    // Bob's root message, which makes this a reply in his thread.
    reply.insert("thread_ts", "1000.000002");
    reply.insert("is_thread_broadcast", true);
    f.workspace.push(messageEvent(reply));

    ActivityView &view = enter(f);
    QTRY_VERIFY(view.isVisible());

    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("activity-list"))->hasFocus());
    // The thread moves up to its newest reply at 1000.000004 and ties with the mention in that
    // reply, which again comes first. Its key still holds the root's 1000.000002, so an item keeps
    // its identity when replies arrive.
    QCOMPARE(keysOf(view.items()), (QStringList{"activity-mention-C2-1000.000005-", "activity-mention-C1-1000.000004-",
                                                "activity-thread-C1-1000.000002-", "activity-mention-C1-1000.000002-",
                                                "activity-reaction-C1-1000.000001-heart"}));
    // The thread item is dated by its newest reply.
    QCOMPARE(view.items().at(2).ts, QStringLiteral("1000.000004"));

    // Stepping stops at both ends and does not wrap. Up on row 0 stays there, eight times Down
    // over five rows ends on row 4, and three times Up from there gives row 1, the mention in the
    // thread reply.
    f.press(Qt::Key_Up);
    QCOMPARE(view.focusedRow(), 0);
    for (int i = 0; i < 8; ++i)
        f.press(Qt::Key_Down);
    QCOMPARE(view.focusedRow(), 4);
    for (int i = 0; i < 3; ++i)
        f.press(Qt::Key_Up);
    QCOMPARE(view.focusedRow(), 1);

    // A mention inside a thread opens the thread, at that reply.
    QSignalSpy reveal(&state, &AppState::revealRequested);
    f.press(Qt::Key_Return);
    QTRY_COMPARE(reveal.size(), 1);
    // The reveal names the reply, while the open thread is named by its root, 1000.000002.
    QCOMPARE(reveal.last(), (QVariantList{"C1", "1000.000004"}));
    QCOMPARE(screen.view(), WorkspaceScreen::View::home);
    QCOMPARE(state.currentId(), QStringLiteral("C1"));
    QCOMPARE(state.openThreadTs(), QStringLiteral("1000.000002"));

    // Coming back starts at the newest item; a top-level mention only selects its conversation.
    enter(f);
    // The reference from the first enter() is used again, so the screen has to keep the same view
    // in its slot between visits.
    QTRY_VERIFY(view.findChild<QWidget *>(QStringLiteral("activity-list"))->hasFocus());
    QCOMPARE(view.focusedRow(), 0);
    // Right opens the focused item just as Return does. Row 0 is the mention in C2.
    f.press(Qt::Key_Right);
    QTRY_COMPARE(reveal.size(), 2);
    QCOMPARE(reveal.last(), (QVariantList{"C2", "1000.000005"}));
    QCOMPARE(state.currentId(), QStringLiteral("C2"));
    // The thread opened from C1 above must not stay open once C2 is selected.
    QVERIFY(!state.openThreadTs());
    QCOMPARE(screen.view(), WorkspaceScreen::View::home);
}

void ActivityViewTest::profileFromAMention()
{
    ScreenFixture f;
    seedGeneral(f.stub());
    // There are no pronouns in this profile, so the panel must leave that row out while it shows
    // title and phone.
    f.stub().onJson("GET", "/talvo/users/U2/profile",
                    jsonOf(R"({"profile":{"user_id":"U2","display_name":"Bob Builder","title":"Engineer","phone":"555-0100"}})"));
    f.stub().onJson("POST", "/talvo/dm", jsonOf(R"({"conversation":{"id":"D1","kind":"im","member_ids":["U1","U2"]}})"));
    WorkspaceScreen &screen = f.open();
    AppState &state = f.state();
    ActivityView &view = enter(f);
    QTRY_VERIFY(view.isVisible());
    // Leaves bob's mention as the only item, without going through a chip.
    view.setFilter(activity::Filter::mentions);
    const QString key = QStringLiteral("activity-mention-C1-1000.000002-");
    const QRect avatar = view.elementRects().value(QStringLiteral("activity-avatar-") + key);
    // An unknown key would give an empty rectangle, and the click below would land somewhere else.
    QVERIFY(!avatar.isEmpty());

    QWidget *list = view.findChild<QWidget *>(QStringLiteral("activity-list"));
    QWidget *viewport = qobject_cast<QAbstractScrollArea *>(list)->viewport();
    // The avatar's rectangle is in the view's coordinates, but a scroll area takes mouse input on
    // its viewport, so the point is mapped there first.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(&view, avatar.center()));

    QTRY_COMPARE(state.secondaryView(), SecondaryView::profile);
    QCOMPARE(state.profileUserId(), QStringLiteral("U2"));
    QCOMPARE(screen.view(), WorkspaceScreen::View::home);
    // The message itself is not opened.
    QVERIFY(!state.openThreadTs());

    auto *panel = qobject_cast<ProfilePanel *>(screen.slotView(WorkspaceScreen::Slot::profilePanel));
    QVERIFY(panel);
    QTRY_VERIFY(panel->isVisible());
    // "Bob Builder" stands only in the stubbed profile answer, so this also waits for that answer
    // to arrive.
    QTRY_COMPARE(panel->findChild<QLabel *>(QStringLiteral("profile-name"))->text(), QStringLiteral("Bob Builder"));
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("profile-detail-title")));
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("profile-detail-phone")));
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("profile-detail-pronouns")));

    // "Message" opens the DM with them.
    auto *messageButton = panel->findChild<QPushButton *>(QStringLiteral("profile-message"));
    QVERIFY(messageButton && messageButton->isVisible());
    QTest::mouseClick(messageButton, Qt::LeftButton);
    QTRY_COMPARE(state.currentId(), QStringLiteral("D1"));
    const QList<StubRequest> dm = f.requests("POST", "/talvo/dm");
    // One click makes one request, and it names only the other person, not U1.
    QCOMPARE(dm.size(), 1);
    QCOMPARE(dm.first().json().value("users").toArray(), QJsonArray{"U2"});
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(ActivityViewTest)
#include "tst_activity_view.moc"
