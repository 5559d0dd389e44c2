// The frame of the workspace screen: the rail and its "More" menu, the top bar and the banner.

#include "screen_fixture.h"
#include "widgets/popup_menu.h"
#include "shell/top_bar.h"
#include "shell/workspace_rail.h"

#include <QAccessible>
#include <QLabel>
#include <QSignalSpy>
#include <QToolButton>

using namespace murel;

using Slot = WorkspaceScreen::Slot;

namespace {

// Searches the whole widget tree by object name, so nesting depth doesn't matter; a missing strip
// gives null.
NavTabStrip *stripOf(WorkspaceScreen &screen)
{
    return screen.findChild<NavTabStrip *>(QStringLiteral("nav-tab-strip"));
}

// The names of the items on the bar, in order.
QStringList onBar(NavTabStrip *strip)
{
    QStringList items;
    for (NavItem item : navItems()) {
        // isVisibleTo(strip) asks whether the button would show if the strip did. Plain
        // isVisible() would also depend on the window, so an item would drop out of the list
        // whenever the screen itself wasn't shown.
        if (strip->button(item)->isVisibleTo(strip))
            items.append(navItemName(item));
    }
    return items;
}

// An object name here reads "more-", the item, then the reason it is in the menu: overflow, hidden
// or permanent. Comparing these keys therefore checks the order and the reason together.
QStringList menuKeys(PopupMenu *menu)
{
    QStringList keys;
    for (PopupMenuItem *item : menu->items())
        keys.append(item->objectName());
    return keys;
}

} // namespace

// Each test builds its own ScreenFixture, so its stubs and state belong to it alone. Slots ending
// in _data only supply rows: Qt Test runs the slot of the same name once per row.
class TestWorkspaceRail : public QObject {
    Q_OBJECT

private slots:
    void railPlacesItemsForItsHeight_data()
    {
        // The height is a qreal so the rows can stand on either side of the bound: 264 keeps
        // activity on the bar, 263.9 moves it to the menu.
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QStringList>("bar");
        QTest::addColumn<QStringList>("more");
        // These three close the menu in every row; overflowed items are expected ahead of them, in
        // bar order.
        const QStringList always{"more-canvases-permanent", "more-files-permanent", "more-automations-permanent"};
        QTest::newRow("264 fits all three") << 264.0 << QStringList{"home", "threads", "activity"} << always;
        QTest::newRow("263.9 pushes activity out")
            << 263.9 << QStringList{"home", "threads"} << QStringList{"more-activity-overflow"} + always;
        QTest::newRow("below 48 keeps home")
            << 40.0 << QStringList{"home"} << QStringList{"more-threads-overflow", "more-activity-overflow"} + always;
    }
    void railPlacesItemsForItsHeight()
    {
        QFETCH(qreal, height);
        QFETCH(QStringList, bar);
        QFETCH(QStringList, more);
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        NavTabStrip *strip = stripOf(screen);
        QVERIFY(strip);
        // Hands the height to the strip directly. Resizing the widget couldn't give 263.9, as
        // widget sizes are whole pixels.
        strip->setAvailableHeight(height);
        QCOMPARE(onBar(strip), bar);
        QVERIFY(strip->moreButton()->isVisibleTo(strip));
        PopupMenu *menu = strip->openMoreMenu();
        QCOMPARE(menuKeys(menu), more);
        // One description per row is enough: at 264 the first entry is more-canvases-permanent,
        // and in the other two rows an overflowed item leads, so both texts are covered.
        QCOMPARE(menu->item(more.first())->accessibleDescription(),
                 more.first().endsWith(u"overflow") ? QStringLiteral("Doesn't fit") : QStringLiteral("Always in More"));
        menu->close();
    }

    // However short the window, "More" stays inside the strip, where a click reaches it.
    void moreStaysReachable_data()
    {
        QTest::addColumn<int>("height");
        QTest::newRow("tall") << 400;
        QTest::newRow("home and More just fit") << 120;
        QTest::newRow("shorter than home and More") << 100;
        QTest::newRow("barely taller than More") << 60;
    }
    void moreStaysReachable()
    {
        QFETCH(int, height);
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1400, 900);
        NavTabStrip *strip = stripOf(screen);
        // Unlike setAvailableHeight() above, this goes through the widget's own geometry, so the
        // test sees where the button is really laid out.
        strip->resize(strip->width(), height);
        QWidget *more = strip->moreButton();
        QVERIFY(more->isVisibleTo(strip));
        // geometry() is in the parent's coordinates and rect() in the strip's own, so the
        // comparison holds only while the button is a direct child of the strip.
        QVERIFY2(strip->rect().contains(more->geometry()),
                 qPrintable(QStringLiteral("More at %1..%2 of %3").arg(more->y()).arg(more->geometry().bottom()).arg(height)));
        // childAt() would return an item lying over the button instead of the button. A widget
        // inside the button counts as a hit too; a null hit fails, since isAncestorOf(nullptr) is
        // false.
        QWidget *hit = strip->childAt(more->geometry().center());
        QVERIFY(hit == more || more->isAncestorOf(hit));
    }

    // The rail's items are buttons to assistive technology, the current one selected; never check boxes.
    void railItemsAreButtons()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1400, 900);
        NavTabStrip *strip = stripOf(screen);
        for (QAbstractButton *button : {static_cast<QAbstractButton *>(strip->button(NavItem::home)),
                                        static_cast<QAbstractButton *>(strip->button(NavItem::threads)),
                                        static_cast<QAbstractButton *>(strip->moreButton())}) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::Button);
            QVERIFY(!a->state().checkable);
            // The screen opens on home, so home must report selected and the other two must not.
            QCOMPARE(a->state().selected, button == strip->button(NavItem::home));
            QCOMPARE(a->text(QAccessible::Name), button->accessibleName());
            QVERIFY(a->actionInterface()
                    && a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
        QAccessibleInterface *threads = QAccessible::queryAccessibleInterface(strip->button(NavItem::threads));
        // Pressing through the accessibility interface must change the view before doAction()
        // returns, because the next line compares without waiting.
        threads->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(screen.view(), WorkspaceScreen::View::threads);
    }

    void hiddenItemsStayInMore()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1400, 900);
        f.state().toggleNavItem(NavItem::threads);
        f.state().toggleNavItem(NavItem::activity);
        NavTabStrip *strip = stripOf(screen);
        // The strip may follow the state a little later, so this waits. Opening the menu before
        // the bar has settled could list the old entries.
        QTRY_COMPARE(onBar(strip), QStringList{"home"});
        PopupMenu *menu = strip->openMoreMenu();
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(menuKeys(menu), (QStringList{"more-threads-hidden", "more-activity-hidden", "more-canvases-permanent",
                                              "more-files-permanent", "more-automations-permanent"}));
        QCOMPARE(menu->item("more-threads-hidden")->accessibleDescription(), QStringLiteral("Hidden from bar"));
        // Choosing from the menu goes where the bar would.
        menu->choose("more-activity-hidden");
        QCOMPARE(screen.view(), WorkspaceScreen::View::activity);
        // The screen is on activity at this point, so ending on home shows that the choice changed
        // the view.
        strip->openMoreMenu()->choose("more-files-permanent");
        QCOMPARE(screen.view(), WorkspaceScreen::View::home);
    }

    void barButtonsGoToTheirViewAndShowTheSelection()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1400, 900);
        NavTabStrip *strip = stripOf(screen);
        QVERIFY(strip->button(NavItem::home)->selected());
        QTest::mouseClick(strip->button(NavItem::threads), Qt::LeftButton);
        QCOMPARE(screen.view(), WorkspaceScreen::View::threads);
        QVERIFY(strip->button(NavItem::threads)->selected());
        QVERIFY(!strip->button(NavItem::home)->selected());
        // With labels on the buttons carry no tooltip; the "More" button always has one.
        QVERIFY(strip->button(NavItem::threads)->toolTip().isEmpty());
        QCOMPARE(strip->moreButton()->toolTip(), QStringLiteral("More"));
        QCOMPARE(strip->moreButton()->objectName(), QStringLiteral("nav-more"));
    }

    void withoutLabelsEveryButtonHasATooltip()
    {
        ScreenFixture f;
        // Registered before open(), so the preference is already there when the screen first asks
        // for it.
        f.workspace.stub.onJson("GET", "/talvo/settings/prefs", jsonOf(R"({"prefs":{"nav_labels":false}})"));
        WorkspaceScreen &screen = f.open(1400, 900);
        NavTabStrip *strip = stripOf(screen);
        // onBar() yields names made by navItemName(), so navItemFromName() should know each of
        // them; value() would throw on one it didn't.
        for (const QString &name : onBar(strip)) {
            const NavItem item = navItemFromName(name).value();
            QCOMPARE(strip->button(item)->toolTip(), navLabel(item));
            QCOMPARE(strip->button(item)->accessibleName(), navLabel(item));
        }
    }

    void topBarHoldsTheSearchFieldAndItsButtons()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1400, 900);
        auto *bar = qobject_cast<TopBar *>(screen.slotView(Slot::topBar));
        QVERIFY(bar);
        QVERIFY(bar->isAncestorOf(screen.searchField()));
        QCOMPARE(screen.searchField()->placeholderText(), QStringLiteral("Search Acme Inc"));
        QCOMPARE(bar->height(), 44);
        QSignalSpy help(bar, &TopBar::helpRequested);
        QSignalSpy prefs(bar, &TopBar::preferencesRequested);
        auto *helpButton = bar->findChild<QToolButton *>("topbar-help-button");
        auto *prefsButton = bar->findChild<QToolButton *>("topbar-preferences-button");
        QCOMPARE(helpButton->toolTip(), QStringLiteral("Keyboard shortcuts"));
        QCOMPARE(prefsButton->toolTip(), QStringLiteral("Preferences"));
        QTest::mouseClick(helpButton, Qt::LeftButton);
        QTest::mouseClick(prefsButton, Qt::LeftButton);
        QCOMPARE(help.size(), 1);
        QCOMPARE(prefs.size(), 1);
        f.stub().onJson("GET", "/talvo/search?q=hello", jsonOf(R"({"messages":[]})"));
        screen.searchField()->setText("hello");
        QTest::keyClick(screen.searchField(), Qt::Key_Return);
        // Checked straight after the key press: the panel opens when the search starts, not when
        // its answer comes.
        QVERIFY(screen.searchOpen());
        QCOMPARE(screen.query(), QStringLiteral("hello"));
    }

    void bannerShowsTheAnnouncementAndDismisses_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("warning");
        QTest::newRow("warning") << "warning" << true;
        QTest::newRow("info") << "info" << false;
    }
    void bannerShowsTheAnnouncementAndDismisses()
    {
        QFETCH(QString, level);
        QFETCH(bool, warning);
        ScreenFixture f;
        f.workspace.stub.onJson(
            "GET", "/talvo/announcement",
            {{"announcement", QJsonObject{{"id", "N1"}, {"text", "Maintenance tonight"}, {"level", level}}}});
        WorkspaceScreen &screen = f.open(1400, 900);
        auto *banner = qobject_cast<AnnouncementBanner *>(screen.slotView(Slot::announcement));
        QVERIFY(banner);
        QVERIFY(banner->isVisible());
        QCOMPARE(banner->isWarning(), warning);
        QCOMPARE(banner->findChild<QLabel *>("announcement-text")->text(), QStringLiteral("Maintenance tonight"));
        auto *dismiss = banner->findChild<QToolButton *>("announcement-dismiss");
        QCOMPARE(dismiss->toolTip(), QStringLiteral("Dismiss"));
        QTest::mouseClick(dismiss, Qt::LeftButton);
        // Both checks wait, so neither the hiding nor the request has to be complete when the
        // click returns. One click must send exactly one request.
        QTRY_VERIFY(!banner->isVisible());
        QTRY_COMPARE(f.requests("POST", "/talvo/announcement/dismiss").size(), 1);
    }
};

// The Q_OBJECT class lives in a .cpp file, so its generated .moc has to be included here, or the
// meta-object code would be missing at link time.
QTEST_MAIN(TestWorkspaceRail)
#include "tst_workspace_rail.moc"
