// The profile panel: what it shows for the roster entry, the status and the loaded profile, while
// loading, and after a failed load.

#include "screen_fixture.h"
#include "state_access.h"
#include "state/detached_task.h"
#include "threads/profile_panel.h"

#include <QLabel>
#include <QPushButton>

using namespace murel;

// Opens profiles on a workspace screen backed by a stub server and reads the panel's child widgets
// by object name. The tests first set up the stubbed answer and any state they need, then call
// openProfile() on the state, wait until the panel is visible and call refresh() before reading
// it. Two tests run the load to its end, while the spinner test leaves it running to see the panel
// in between. The object names are therefore part of what the panel must keep.
class ProfilePanelTest : public QObject {
    Q_OBJECT
private slots:
    void shows_data();
    void shows();
    void spinnerWhileLoading();
    void timeZoneReadsAsLocalTime_data();
    void timeZoneReadsAsLocalTime();
};

void ProfilePanelTest::shows_data()
{
    QTest::addColumn<QString>("userId");
    QTest::addColumn<int>("status"); // of the profile answer
    QTest::addColumn<QByteArray>("profile");
    QTest::addColumn<QString>("statusEmoji");
    QTest::addColumn<QString>("statusText");
    QTest::addColumn<QString>("avatar");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("statusLine");  // empty: no status line
    QTest::addColumn<QString>("email");       // empty: no e-mail row
    QTest::addColumn<QStringList>("details"); // detail rows shown, in order; empty: "No profile details yet."

    // The roster knows U2 as bob, so "Bob B" shows that a display name in the profile wins over
    // the roster's. The status emoji is stored by name and shown as the character, followed by a
    // space and the text.
    QTest::newRow("every detail") << "U2" << 200
                                  << QByteArray(R"({"profile":{"display_name":"Bob B","title":"Engineer","pronouns":"he/him","timezone":"Europe/Paris","phone":"555"}})")
                                  << "palm_tree"
                                  << "On holiday"
                                  << "B"
                                  << "Bob B"
                                  << "\U0001F334 On holiday"
                                  << "bob@acme.test"
                                  << QStringList{"profile-detail-title", "profile-detail-pronouns",
                                                 "profile-detail-timezone", "profile-detail-phone"};
    // The answer gives the phone before the title, but the title is expected first: the panel sets
    // the order of the rows, not the answer. With no display name in the profile, the roster's
    // "bob" is shown.
    QTest::newRow("only some details, in order")
        << "U2" << 200 << QByteArray(R"({"profile":{"phone":"555","title":"Engineer"}})") << ""
        << ""
        << "B"
        << "bob"
        << ""
        << "bob@acme.test" << QStringList{"profile-detail-title", "profile-detail-phone"};
    // An empty display name counts as a missing one; taken literally it would leave the heading
    // blank.
    QTest::newRow("an empty profile name gives the roster name")
        << "U3" << 200 << QByteArray(R"({"profile":{"display_name":""}})") << ""
        << ""
        << "C"
        << "cy"
        << ""
        << "cy@acme.test" << QStringList{};
    // With no status text the line is the bare emoji, without a trailing space.
    QTest::newRow("a status with only an emoji") << "U3" << 200 << QByteArray(R"({"profile":{}})") << "palm_tree"
                                                 << ""
                                                 << "C"
                                                 << "cy"
                                                 << "\U0001F334"
                                                 << "cy@acme.test" << QStringList{};
    // Neither source has anything on U9, so the panel falls back to "?" and "unknown", hides the
    // e-mail row and still has to stop its spinner after the error.
    QTest::newRow("someone not in the roster, failed load") << "U9" << 500 << QByteArray(R"({"error":"boom"})") << ""
                                                            << ""
                                                            << "?"
                                                            << "unknown"
                                                            << ""
                                                            << "" << QStringList{};
}

void ProfilePanelTest::shows()
{
    QFETCH(QString, userId);
    QFETCH(int, status);
    QFETCH(QByteArray, profile);
    QFETCH(QString, statusEmoji);
    QFETCH(QString, statusText);
    QFETCH(QString, avatar);
    QFETCH(QString, name);
    QFETCH(QString, statusLine);
    QFETCH(QString, email);
    QFETCH(QStringList, details);

    ScreenFixture f;
    // The answer has to be registered before openProfile() asks for it further down.
    f.stub().on("GET", QStringLiteral("/talvo/users/%1/profile").arg(userId), StubResponse::raw(status, profile));
    WorkspaceScreen &screen = f.open();
    AppState &state = f.state();
    // Rows with an empty emoji and text still store a status here, so they check that an empty
    // status hides the line, just as having none would.
    AppStateTestAccess::setStatus(state, userId, UserStatus{statusEmoji, statusText, std::nullopt});
    testing::run(state.openProfile(userId));

    auto *panel = qobject_cast<ProfilePanel *>(screen.slotView(WorkspaceScreen::Slot::profilePanel));
    QVERIFY(panel);
    // isVisible() on a child is true only when its ancestors are shown as well. Without this wait
    // the checks for hidden widgets below would pass for the wrong reason.
    QTRY_VERIFY(panel->isVisible());
    panel->refresh();

    QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("profile-avatar"))->accessibleName(), avatar);
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("profile-name"))->text(), name);
    QWidget *statusWidget = panel->findChild<QWidget *>(QStringLiteral("profile-status"));
    QCOMPARE(statusWidget->isVisible(), !statusLine.isEmpty());
    if (!statusLine.isEmpty())
        QCOMPARE(statusWidget->accessibleName(), statusLine);
    QCOMPARE(panel->findChild<QWidget *>(QStringLiteral("profile-email"))->isVisible(), !email.isEmpty());
    if (!email.isEmpty())
        QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("profile-email-address"))->text(), email);
    // Read without a retry, so the load must be over by now, for the failed answer as well as the
    // good ones.
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("profile-loading"))->isVisible());

    QStringList shown;
    // Looking at direct children alone keeps widgets inside a row out of the list, and the name
    // prefix drops children that are not detail rows. Children come in the order they were added,
    // so the comparison covers order as well as content.
    for (QWidget *row :
         panel->findChild<QWidget *>(QStringLiteral("profile-details"))->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (row->objectName().startsWith(u"profile-detail-"))
            shown.append(row->objectName());
    }
    QCOMPARE(shown, details);
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("profile-no-details"))->isVisible(), details.isEmpty());
    // "Message" needs someone to message.
    QCOMPARE(panel->findChild<QPushButton *>(QStringLiteral("profile-message"))->isVisible(), avatar != u"?");

    QTest::mouseClick(panel->findChild<QWidget *>(QStringLiteral("profile-close")), Qt::LeftButton);
    QCOMPARE(state.secondaryView(), SecondaryView::none);
}

void ProfilePanelTest::spinnerWhileLoading()
{
    ScreenFixture f;
    StubResponse slow = StubResponse::json(jsonOf(R"({"profile":{"title":"Engineer"}})"));
    // The delay leaves time to look at the panel before the answer arrives.
    slow.delayMs = 400;
    f.stub().on("GET", QStringLiteral("/talvo/users/U2/profile"), slow);
    WorkspaceScreen &screen = f.open();
    AppState &state = f.state();
    // Detached rather than run to its end: the checks for the spinner must happen while the
    // request is still open.
    detachTask(state.openProfile(QStringLiteral("U2")));

    auto *panel = qobject_cast<ProfilePanel *>(screen.slotView(WorkspaceScreen::Slot::profilePanel));
    QTRY_VERIFY(panel->isVisible());
    panel->refresh();
    // The roster data shows at once, with the spinner.
    QCOMPARE(panel->findChild<QLabel *>(QStringLiteral("profile-name"))->text(), QStringLiteral("bob"));
    QVERIFY(panel->findChild<QWidget *>(QStringLiteral("profile-loading"))->isVisible());
    // No details are known yet, but the "no details" text would be a false statement until the
    // load has ended.
    QVERIFY(!panel->findChild<QLabel *>(QStringLiteral("profile-no-details"))->isVisible());

    // Waits for the data in the state first and then for the row built from it, so a failure tells
    // which of the two did not happen.
    QTRY_VERIFY(state.profile().has_value());
    QTRY_VERIFY(panel->findChild<QWidget *>(QStringLiteral("profile-detail-title")));
    QVERIFY(!panel->findChild<QWidget *>(QStringLiteral("profile-loading"))->isVisible());
}

void ProfilePanelTest::timeZoneReadsAsLocalTime_data()
{
    QTest::addColumn<QString>("zone");
    QTest::addColumn<bool>("clock24h");
    QTest::addColumn<QString>("shown");
    // 2023-11-14 22:13:20 UTC: in Paris 23:13, in Tokyo the next morning.
    QTest::newRow("Paris, 12-hour") << "Europe/Paris" << false << "11:13 PM local time";
    // Tokyo is nine hours ahead, so 22:13 becomes 07:13; the 24-hour form keeps the leading zero.
    QTest::newRow("Tokyo, 24-hour") << "Asia/Tokyo" << true << "07:13 local time";
    // A zone that cannot be turned into a time gets no "local time" suffix either.
    QTest::newRow("an unknown zone shows as it is") << "Mars/Olympus" << false << "Mars/Olympus";
}

// The profile says what the person's clock shows now, not the name of their zone (which is the tooltip).
void ProfilePanelTest::timeZoneReadsAsLocalTime()
{
    QFETCH(QString, zone);
    QFETCH(bool, clock24h);
    QFETCH(QString, shown);
    ScreenFixture f;
    // Fixes the workspace's clock at the moment the data rows are worked out for; with the real
    // time the expected strings could not be constants.
    f.workspace.clock = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    f.stub().onJson("GET", QStringLiteral("/talvo/users/U2/profile"),
                    QJsonObject{{"profile", QJsonObject{{"timezone", zone}}}});
    WorkspaceScreen &screen = f.open();
    AppState &state = f.state();
    // Changes a copy and stores the whole set back, so the other preferences keep their values.
    DisplayPrefs prefs = state.displayPrefs();
    prefs.clock24h = clock24h;
    AppStateTestAccess::setDisplayPrefs(state, prefs);
    testing::run(state.openProfile(QStringLiteral("U2")));
    auto *panel = qobject_cast<ProfilePanel *>(screen.slotView(WorkspaceScreen::Slot::profilePanel));
    QTRY_VERIFY(panel->isVisible());
    panel->refresh();
    QWidget *row = panel->findChild<QWidget *>(QStringLiteral("profile-detail-timezone"));
    QVERIFY(row);
    QStringList texts;
    for (QLabel *label : row->findChildren<QLabel *>()) {
        if (!label->text().isEmpty())
            texts.append(label->text());
    }
    // Comparing the full list also proves that no second label in the row repeats the zone's name.
    QCOMPARE(texts, QStringList{shown});
    // For the unknown zone the text already is the zone, so the tooltip is left unchecked there.
    if (shown != zone)
        QCOMPARE(row->toolTip(), zone);
}

QTEST_MAIN(ProfilePanelTest)
#include "tst_profile_panel.moc"
