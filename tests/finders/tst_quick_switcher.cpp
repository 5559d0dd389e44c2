// The quick switcher over the workspace screen: ranking as the user types, keys, opening channels and
// people (an existing DM or a new one), and the workspace changing while it is open.
//   workspace: ada (me), bob, cy; #general, #random, a DM with bob.

#include "finders/quick_switcher.h"
#include "screen_fixture.h"

#include <QLabel>
#include <QListView>
#include <QScrollBar>

using namespace murel;

using testing::run;

namespace {

// Returns null when the screen has no switcher or when it is not visible within two seconds. The
// lookup does not wait, so quickSwitch() has to create the dialog as a descendant of the screen
// before it returns.
QuickSwitcher *openSwitcher(WorkspaceScreen &screen)
{
    screen.quickSwitch();
    auto *dialog = screen.findChild<QuickSwitcher *>();
    if (dialog && !QTest::qWaitFor([dialog] { return dialog->isVisible(); }, 2000))
        return nullptr;
    return dialog;
}

// Reads the ids from the model in row order, so it sees rows that are scrolled out of view or not
// painted yet.
QStringList shownIds(const QuickSwitcher &dialog)
{
    QStringList ids;
    for (int row = 0; row < dialog.model().rowCount(); ++row)
        ids << dialog.model().idAt(row);
    return ids;
}

} // namespace

class TestQuickSwitcher : public QObject {
    Q_OBJECT

private slots:
    void opensOverTheScreenWithFocusInTheField()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        // A pixel near the bottom right corner shows the screen behind and not the card, so
        // comparing it before and after reveals the scrim.
        const QColor before = screen.grab().toImage().pixelColor(screen.width() - 5, screen.height() - 5);
        QKeyEvent ctrlK(QEvent::KeyPress, Qt::Key_K, Qt::ControlModifier);
        // Sent straight to the screen, so that the first opening does not depend on which widget
        // has the focus.
        QApplication::sendEvent(&screen, &ctrlK);
        auto *dialog = screen.findChild<QuickSwitcher *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Quick switcher"));
        // The dialog covers the whole screen and not just the card, which lets it dim everything
        // behind.
        QCOMPARE(dialog->geometry(), screen.rect());
        QTRY_COMPARE(QApplication::focusWidget(), dialog->field());
        QCOMPARE(dialog->field()->objectName(), QStringLiteral("quick-switcher-field"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("Jump to a channel or a person"));
        QVERIFY(dialog->card()->width() <= 600);
        // The screen behind is dimmed by the scrim.
        const QColor after = screen.grab().toImage().pixelColor(screen.width() - 5, screen.height() - 5);
        QVERIFY2(after.lightness() < before.lightness() * 0.6, qPrintable(before.name() + u' ' + after.name()));

        // A second Ctrl+K while it is open does not stack another dialog, and Escape closes it.
        f.press(Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(screen.findChildren<QuickSwitcher *>().size(), 1);
        f.press(Qt::Key_Escape);
        // Waits until the dialog is really gone from the object tree, not merely hidden; otherwise
        // a later findChild() could return the old one.
        QTRY_VERIFY(!screen.findChild<QuickSwitcher *>());
        QCOMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C1")));
        // Focus goes back where it was, the message box: typing goes there, and the screen's shortcuts answer.
        QVERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("composer-field"));
    }

    void typingNarrowsAndRanks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("ids");
        // The user's own U1 is missing, and so is the DM D1: a person is listed once, under the
        // user id.
        QTest::newRow("nothing: channels, then people") << "" << QStringList{"C1", "C2", "U2", "U3"};
        QTest::newRow("# alone: channels") << "#" << QStringList{"C1", "C2"};
        QTest::newRow("@ alone: people") << "@" << QStringList{"U2", "U3"};
        // random begins with r and general only contains it, so C2 overtakes C1 although the plain
        // list has them the other way round.
        QTest::newRow("prefix before substring") << "r" << QStringList{"C2", "C1"};
        QTest::newRow("narrowed") << "ran" << QStringList{"C2"};
        // Only a leading @ restricts the list to people. Here it is part of the text and matches
        // the e-mail address.
        QTest::newRow("e-mail") << "cy@" << QStringList{"U3"};
        QTest::newRow("nobody") << "qqq" << QStringList{};
    }
    void typingNarrowsAndRanks()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, ids);
        ScreenFixture f;
        QuickSwitcher *dialog = openSwitcher(f.open());
        QVERIFY(dialog);
        // An empty string sends no keys, so the first row of the table checks the list as it is on
        // opening.
        QTest::keyClicks(dialog->field(), typed);
        QCOMPARE(shownIds(*dialog), ids);
        // This holds for the row without matches too, so selected() being 0 does not prove that
        // there is an entry to open.
        QCOMPARE(dialog->selected(), 0);
        auto *empty = dialog->findChild<QLabel *>(QStringLiteral("quick-switcher-empty"));
        // The message and the list take turns: exactly one of them is visible.
        QCOMPARE(empty->isVisible(), ids.isEmpty());
        QCOMPARE(dialog->results()->isVisible(), !ids.isEmpty());
        if (!ids.isEmpty()) {
            // Every row is painted under its key; the top one highlighted.
            QTRY_VERIFY(dialog->elementRects().contains(QStringLiteral("qs-row-") + ids.first()));
            QCOMPARE(dialog->elementRects().value(QStringLiteral("qs-row-") + ids.first()).height(), QuickSwitcher::rowHeight);
        }
    }

    void enterOpensTheTopHit_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("selected");
        // Counts the requests that create a DM. Bob's D1 exists and is selected directly, whereas
        // cy needs one POST before there is anything to select.
        QTest::addColumn<int>("dmRequests");
        QTest::newRow("a channel") << "ran"
                                   << "C2" << 0;
        QTest::newRow("a person with a DM") << "bob"
                                            << "D1" << 0;
        QTest::newRow("a person without a DM") << "cy"
                                               << "D2" << 1;
    }
    void enterOpensTheTopHit()
    {
        QFETCH(QString, typed);
        QFETCH(QString, selected);
        QFETCH(int, dmRequests);
        ScreenFixture f;
        f.stub().onJson("POST", "/talvo/dm", jsonOf(R"({"conversation":{"id":"D2","kind":"im","member_ids":["U1","U3"]}})"));
        f.stub().onJson("GET", "/talvo/conversations/D2/history?limit=50", jsonOf(R"({"messages":[]})"));
        // Opened before the list with D2 is stubbed. If D2 were known from the start, choosing cy
        // would find an existing DM and the expected request would not be sent.
        WorkspaceScreen &screen = f.open();
        // Once the DM exists the conversation list holds it.
        f.stub().onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true},{"id":"C2","name":"random","is_member":true},
            {"id":"D1","kind":"im","member_ids":["U1","U2"]},{"id":"D2","kind":"im","member_ids":["U1","U3"]}]})"));
        QuickSwitcher *dialog = openSwitcher(screen);
        QTest::keyClicks(dialog->field(), typed);
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        // The dialog goes at once; the conversation follows.
        QTRY_VERIFY(!screen.findChild<QuickSwitcher *>());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>(selected));
        const QList<StubRequest> dm = f.requests("POST", QStringLiteral("/talvo/dm"));
        QCOMPARE(dm.size(), dmRequests);
        // Guards first(), which must not be called on an empty list. The request names the other
        // person, U3, ahead of anyone else.
        if (dmRequests)
            QCOMPARE(dm.first().json().value(QStringLiteral("users")).toArray().first().toString(),
                     QStringLiteral("U3"));
        QVERIFY(f.notice().isEmpty());
    }

    // The second openEntry() comes while the first is still under way and must be ignored. The
    // request is made to fail, so that the notice marks its end; counting only after the notice
    // has appeared means that the first attempt is over.
    void openingTwiceOpensOnce()
    {
        ScreenFixture f;
        f.stub().on("POST", QStringLiteral("/talvo/dm"), StubResponse::raw(500, "{\"error\":\"boom\"}"));
        WorkspaceScreen &screen = f.open();
        QuickSwitcher *dialog = openSwitcher(screen);
        QTest::keyClicks(dialog->field(), QStringLiteral("cy"));
        dialog->openEntry(0);
        QVERIFY(dialog->opening());
        dialog->openEntry(0);
        QTRY_COMPARE(f.notice(), QStringLiteral("Could not open that conversation."));
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/dm")).size(), 1);
    }

    void arrowsWrapAndScrollIntoView()
    {
        ScreenFixture f;
        // Twelve channels more than fit: rows 0 … 13 with the two of the fixture.
        QJsonArray list;
        // The numbers are padded to two digits, X00 to X11, so sorting by name gives the numeric
        // order and row 2 is X02.
        for (int i = 0; i < 12; ++i)
            list.append(QJsonObject{{"id", QStringLiteral("X%1").arg(i, 2, 10, QLatin1Char('0'))},
                                    {"name", QStringLiteral("team-%1").arg(i, 2, 10, QLatin1Char('0'))}});
        // The screen opens with the fixture's own conversations; the longer list replaces them
        // through the explicit refresh below.
        WorkspaceScreen &screen = f.open();
        f.stub().onJson("GET", "/talvo/conversations", QJsonObject{{"conversations", list}});
        run(f.state().refreshConversations());
        QuickSwitcher *dialog = openSwitcher(screen);
        QTest::keyClicks(dialog->field(), QStringLiteral("#team"));
        QCOMPARE(dialog->model().rowCount(), 12);
        QScrollBar *bar = dialog->results()->verticalScrollBar();

        // Up on row 0 wraps to the last row, 11. Scrolled fully down, the bar stands at the height
        // of the twelve rows less the height of the viewport.
        QTest::keyClick(dialog->field(), Qt::Key_Up);
        QCOMPARE(dialog->selected(), 11);
        QTRY_COMPARE(bar->value(), 12 * QuickSwitcher::rowHeight - dialog->results()->viewport()->height());
        QTest::keyClick(dialog->field(), Qt::Key_Down);
        QCOMPARE(dialog->selected(), 0);
        QTRY_COMPARE(bar->value(), 0);

        // Hovering a row highlights it without scrolling; a new query starts at the top again.
        const QRect third = dialog->elementRects().value(QStringLiteral("qs-row-X02"));
        // elementRects() gives positions in the coordinates of the list's viewport, so the mouse
        // events go to the viewport and not to the dialog.
        QTest::mouseMove(dialog->results()->viewport(), third.center());
        QTRY_COMPARE(dialog->selected(), 2);
        QCOMPARE(bar->value(), 0);
        // The query becomes #team0. team-01 still matches, with the hyphen skipped, so X01 is
        // there for the click below.
        QTest::keyClick(dialog->field(), Qt::Key_0);
        QCOMPARE(dialog->selected(), 0);

        // A click opens.
        QTest::mouseClick(dialog->results()->viewport(), Qt::LeftButton, {},
                          dialog->elementRects().value(QStringLiteral("qs-row-X01")).center());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("X01")));
    }

    void presenceChangesKeepTheHighlight()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        QuickSwitcher *dialog = openSwitcher(screen);
        QTest::keyClicks(dialog->field(), QStringLiteral("@"));
        // Moves to U3 in row 1, so that a highlight falling back to the top would be noticed.
        QTest::keyClick(dialog->field(), Qt::Key_Down);
        QCOMPARE(dialog->selected(), 1);
        // The key contains both the user and the presence, so a change of presence shows up as a
        // different key.
        QTRY_VERIFY(dialog->elementRects().contains(QStringLiteral("qs-presence-U3-away")));
        QVERIFY(dialog->elementRects().contains(QStringLiteral("qs-presence-U2-away")));

        f.workspace.push(QJsonObject{{"type", "presence_change"}, {"user", "U3"}, {"presence", "active"}});
        // There is no waiting here: the new presence has to be in the rects by the time push()
        // returns.
        QVERIFY(dialog->elementRects().contains(QStringLiteral("qs-presence-U3-active")));
        QCOMPARE(dialog->selected(), 1);
        QCOMPARE(shownIds(*dialog), (QStringList{"U2", "U3"}));

        // A roster that shrinks under the highlight pulls it back to the last row.
        f.stub().onJson("GET", "/talvo/users",
                        jsonOf(R"({"users":[{"id":"U1","display_name":"ada"},{"id":"U2","display_name":"bob"}]})"));
        // U9 is in neither roster. The event serves to have the users fetched again, and the new
        // answer lacks U3, which leaves one row and moves the highlight from 1 to 0.
        f.workspace.push(QJsonObject{{"type", "user_changed"}, {"user", QJsonObject{{"id", "U9"}}}});
        QTRY_COMPARE(shownIds(*dialog), QStringList{"U2"});
        QCOMPARE(dialog->selected(), 0);
    }
};

// Creates a QApplication, which the widgets, focus and key events in these tests need.
QTEST_MAIN(TestQuickSwitcher)
#include "tst_quick_switcher.moc"
