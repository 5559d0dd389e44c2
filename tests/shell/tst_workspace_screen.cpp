/*
 * Drives a whole WorkspaceScreen against stubbed server answers and checks its layout and
 * commands: size classes, panels, sidebar width, shortcuts, region rotation, search, slots and
 * notices. Each test opens a screen from its own fixture, acts through keys or direct calls, and
 * reads the result back from the screen, the fixture's state or the recorded requests.
 * Asynchronous work is run to its end with testing::run() or polled with the QTRY macros; a check
 * made without waiting also asserts that the change is immediate.
 */
#include "screen_fixture.h"
#include "sidebar/sidebar_view.h"

#include <QListView>

#include <QStackedWidget>

using namespace murel;

using View = WorkspaceScreen::View;
using Slot = WorkspaceScreen::Slot;

// Qt Test columns and signal spies hand values over through the meta-type system, so these types
// are declared to it. The macro specialises a Qt template and so stands outside any namespace.
Q_DECLARE_METATYPE(View)
Q_DECLARE_METATYPE(PrimaryViewSize)
Q_DECLARE_METATYPE(ShellRegion)

namespace {

QWidget *shownPrimary(WorkspaceScreen &screen)
{
    return screen.findChild<QStackedWidget *>(QStringLiteral("primary-stack"))->currentWidget();
}

// isAncestorOf() is false for the widget itself, so the slot's view has to sit inside the current
// page, not be that page.
bool shows(WorkspaceScreen &screen, Slot slot)
{
    return shownPrimary(screen)->isAncestorOf(screen.slotView(slot));
}

// read() answers that no width was saved, which leaves the sidebar at its default of 260; writes
// keeps every stored width in order.
struct RecordingStore : SidebarWidthStore {
    QList<double> writes;
    std::optional<double> read() override { return std::nullopt; }
    void write(double width) override { writes.append(width); }
};

} // namespace

class TestWorkspaceScreen : public QObject {
    Q_OBJECT

private slots:
    // The width left over decides the class. In home 337 pixels are fixed (260 + 9 + 68) and an
    // open thread takes another 400; outside home only the 68 remain. The last row leaves 700 −
    // 737 = −37, which still has to give xs, with the thread panel shown.
    void sizeClassFollowsViewPanelsAndWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<View>("view");
        QTest::addColumn<bool>("threadOpen");
        QTest::addColumn<bool>("searchOpen");
        QTest::addColumn<PrimaryViewSize>("expected");
        QTest::addColumn<bool>("secondaryShown");

        // 1700 − (260 + 9 + 68 + 400) = 963; without the panel 1363.
        QTest::newRow("home, thread open") << 1700 << View::home << true << false << PrimaryViewSize::medium << true;
        QTest::newRow("home, nothing open") << 1700 << View::home << false << false << PrimaryViewSize::large << false;
        // The search panel takes the place of the conversation and the secondary panel with it.
        QTest::newRow("search hides the thread") << 1700 << View::home << true << true << PrimaryViewSize::large << false;
        // No sidebar and no secondary panel outside home: 1200 − 68 = 1132.
        QTest::newRow("threads view") << 1200 << View::threads << true << false << PrimaryViewSize::large << false;
        QTest::newRow("activity view") << 1200 << View::activity << true << false << PrimaryViewSize::large << false;
        // Exactly 768 left: 768 + 68 + 269.
        QTest::newRow("medium bound inclusive") << 1105 << View::home << false << false << PrimaryViewSize::medium << false;
        QTest::newRow("just below medium") << 1104 << View::home << false << false << PrimaryViewSize::small << false;
        // Narrower than the fixed parts.
        QTest::newRow("too narrow") << 700 << View::home << true << false << PrimaryViewSize::xs << true;
    }

    void sizeClassFollowsViewPanelsAndWidth()
    {
        QFETCH(int, width);
        QFETCH(View, view);
        QFETCH(bool, threadOpen);
        QFETCH(bool, searchOpen);
        QFETCH(PrimaryViewSize, expected);
        QFETCH(bool, secondaryShown);

        ScreenFixture f;
        WorkspaceScreen &screen = f.open(width);
        // The thread is opened before the view is changed, so the rows for threads and activity
        // show that an open thread's panel stays hidden outside home.
        if (threadOpen)
            testing::run(f.state().openThread(QStringLiteral("1000.000002")));
        if (searchOpen)
            testing::run(screen.runSearch(QStringLiteral("hello")));
        screen.go(view);
        if (view == View::home && searchOpen) {
            // go() closes the panel; open it again in the home view.
            testing::run(screen.runSearch(QStringLiteral("hello")));
        }

        QCOMPARE(screen.primaryViewSize(), expected);
        // Every view inside the primary region reads the same class.
        QCOMPARE(PrimaryViewSizeScope::of(screen.slotView(Slot::conversation)), expected);
        QCOMPARE(PrimaryViewSizeScope::of(screen.slotView(Slot::threadsView)), expected);
        QCOMPARE(screen.secondaryViewOpen(), secondaryShown);
        QCOMPARE(screen.regionHandle(ShellRegion::secondaryView)->isVisible(), secondaryShown);
        QCOMPARE(screen.regionHandle(ShellRegion::navigationArea)->isVisible(), view == View::home);
    }

    void sizeScopeTellsOnlyOnAChangeOfClass()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open(1700);
        auto *scope = PrimaryViewSizeScope::find(screen.slotView(Slot::conversation));
        QVERIFY(scope);
        // The spy is made after open(), so settling into the first size isn't counted. 1650 − 337
        // = 1313 stays large and must be silent.
        QSignalSpy spy(scope, &PrimaryViewSizeScope::sizeClassChanged);
        screen.resize(1650, 900); // still large
        QCOMPARE(spy.count(), 0);
        screen.resize(1000, 900); // 1000 − 337 = 663: small
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<PrimaryViewSize>(), PrimaryViewSize::small);

        // Outside any scope the answer is large.
        QWidget loose;
        QCOMPARE(PrimaryViewSizeScope::of(&loose), PrimaryViewSize::large);
        // The screen is at small by now, but the sidebar lies outside the primary region, so it
        // gets the same answer as a widget without a scope.
        QCOMPARE(PrimaryViewSizeScope::of(screen.slotView(Slot::sidebar)), PrimaryViewSize::large);
    }

    void sidebarFollowsTheWidthControllerAndItsHandle()
    {
        ScreenFixture f;
        auto store = std::make_shared<RecordingStore>();
        // Installed before open() so the screen starts from a store with no saved width. The test
        // keeps its own shared pointer to read the writes afterwards.
        appSidebarWidth().setStore(store);
        WorkspaceScreen &screen = f.open(1700);
        ShellRegionFrame *sidebar = screen.regionHandle(ShellRegion::navigationArea);
        QCOMPARE(sidebar->maximumWidth(), 260);

        auto *handle = screen.findChild<QWidget *>(QStringLiteral("sidebar-resize-handle"));
        QVERIFY(handle);
        QCOMPARE(handle->width(), 9);
        QCOMPARE(handle->accessibleName(), QStringLiteral("Resize sidebar"));
        handle->setFocus();
        // Each arrow key moves the width by 16 and stores it at once: 260 to 276, to 292, back to
        // 276. The focus set above matters, as the keys act on the handle.
        f.press(Qt::Key_Right);
        f.press(Qt::Key_Right);
        f.press(Qt::Key_Left);
        QCOMPARE(sidebar->maximumWidth(), 276);
        QCOMPARE(store->writes, (QList<double>{276, 292, 276}));

        // The shown width is bounded by the window, 0.4 × (700 − 68), and grows back with it.
        screen.resize(700, 900);
        // 0.4 × 632 = 252.8, rounded to 253. Only the shown width is cut; the chosen 276 is kept,
        // which is why it returns once the window is wide again.
        QCOMPARE(sidebar->maximumWidth(), qRound(0.4 * 632));
        screen.resize(1700, 900);
        QCOMPARE(sidebar->maximumWidth(), 276);
    }

    // The digit counts the items visible on the bar. With threads hidden the bar is home,
    // activity, so 2 means activity and 3 has no item. The "nothing" rows start in threads and
    // must stay there, so a fallback to home would be caught.
    void navTabChordsGoToTheVisibleItem_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<View>("start");
        QTest::addColumn<int>("digit");
        QTest::addColumn<View>("expected");

        const QStringList none;
        const QStringList threadsHidden{QStringLiteral("threads")};
        QTest::newRow("1 is home") << none << View::activity << 1 << View::home;
        QTest::newRow("2 is threads") << none << View::home << 2 << View::threads;
        QTest::newRow("3 is activity") << none << View::home << 3 << View::activity;
        QTest::newRow("4 is nothing") << none << View::threads << 4 << View::threads;
        QTest::newRow("threads hidden: 2 is activity") << threadsHidden << View::home << 2 << View::activity;
        QTest::newRow("threads hidden: 3 is nothing") << threadsHidden << View::threads << 3 << View::threads;
    }

    void navTabChordsGoToTheVisibleItem()
    {
        QFETCH(QStringList, hidden);
        QFETCH(View, start);
        QFETCH(int, digit);
        QFETCH(View, expected);

        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        // Hiding an item only takes it off the bar; go() must still reach its view, as the last
        // row starts in the hidden threads view.
        for (const QString &item : hidden)
            f.state().toggleNavItem(navItemFromName(item).value());
        screen.go(start);
        f.press(Qt::Key(Qt::Key_0 + digit), Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(screen.view(), expected);
    }

    void shortcutsReachTheScreenOperations()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();

        f.press(Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(screen.view(), View::threads);
        QTRY_COMPARE(f.requests("GET", QStringLiteral("/talvo/threads")).size(), 1);
        QVERIFY(shows(screen, Slot::threadsView));

        f.press(Qt::Key_A, Qt::MetaModifier | Qt::ShiftModifier); // Meta stands in for Ctrl
        QCOMPARE(screen.view(), View::activity);

        // Stepping through the sidebar returns home first.
        const QString before = *f.state().currentId();
        f.press(Qt::Key_Down, Qt::AltModifier);
        QCOMPARE(screen.view(), View::home);
        // The id is optional and may be empty while the selection changes, so it is tested before
        // being dereferenced.
        QTRY_VERIFY(f.state().currentId() && *f.state().currentId() != before);

        // Ctrl+F puts focus in the search field; typing there and Enter runs the search.
        f.press(Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), screen.searchField());
        QTest::keyClicks(screen.searchField(), QStringLiteral("hello"));
        f.press(Qt::Key_Return);
        QVERIFY(screen.searchOpen());
        QCOMPARE(screen.query(), QStringLiteral("hello"));
    }

    // Alt+Down and Alt+Up walk the conversations as the sidebar shows them (its sections, its sort),
    // wrapping at the ends and passing over a collapsed section, not the server's order.
    void altArrowsWalkTheSidebarAsShown()
    {
        ScreenFixture f;
        // The server's order, D1, C2, C1, differs from the one shown. Sorted by name, C1 (general)
        // comes before C2 (random), and the direct message D1 follows in its own section. Walking
        // the server's list down from C1 would wrap to D1 instead of reaching C2.
        f.stub().onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"},
            {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
            {"id":"C1","name":"general","is_member":true,"latest_ts":"1000.000003"}]})"));
        f.stub().onJson("GET", "/talvo/sidebar-sort", {{"mode", "alphabetical"}});
        WorkspaceScreen &screen = f.open();
        // Waits up to five seconds for the selection to differ from the one before, since it may
        // change later. If it never does, the old id is returned and the comparison reports it.
        const auto step = [&](Qt::Key key) {
            const QString before = f.state().currentId().value_or(QString());
            f.press(key, Qt::AltModifier);
            QTest::qWaitFor([&] { return f.state().currentId().value_or(QString()) != before; }, 5000);
            return f.state().currentId().value_or(QString());
        };
        testing::run(f.state().select(QStringLiteral("C1")));
        QCOMPARE(step(Qt::Key_Down), QStringLiteral("C2"));
        QCOMPARE(step(Qt::Key_Down), QStringLiteral("D1"));
        QCOMPARE(step(Qt::Key_Down), QStringLiteral("C1"));
        QCOMPARE(step(Qt::Key_Up), QStringLiteral("D1"));

        auto *sidebar = screen.findChild<Sidebar *>();
        QVERIFY(sidebar);
        sidebar->model()->setCollapsed(QStringLiteral("dms"), true);
        testing::run(f.state().select(QStringLiteral("C2")));
        QCOMPARE(step(Qt::Key_Down), QStringLiteral("C1"));
    }

    void markChordsNeedExactlyTheirModifiers_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("readAll");
        QTest::addColumn<int>("readCurrent");

        QTest::newRow("Esc marks the current conversation") << int(Qt::NoModifier) << 0 << 1;
        QTest::newRow("Shift+Esc marks everything") << int(Qt::ShiftModifier) << 1 << 0;
        QTest::newRow("Ctrl+Esc does nothing") << int(Qt::ControlModifier) << 0 << 0;
    }

    void markChordsNeedExactlyTheirModifiers()
    {
        QFETCH(int, modifiers);
        QFETCH(int, readAll);
        QFETCH(int, readCurrent);

        ScreenFixture f;
        f.stub().onJson("POST", QStringLiteral("/talvo/read-all"), {{"cleared", 2}});
        f.open();
        f.press(Qt::Key_Escape, Qt::KeyboardModifiers(modifiers));
        // Each row expects at least one count of zero, and an absence can't be polled for. The
        // fixed wait gives a stray request time to be recorded before the counting.
        QTest::qWait(100);
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/read-all")).size(), readAll);
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/conversations/C1/read")).size(), readCurrent);
    }

    // Each list names the region expected after each press of F6. Forwards the full order is
    // toolbar, tablist, workspaces, navigation area, primary, secondary, and regions that aren't
    // present are skipped. The second row passes all six and then returns to its first, so it
    // covers the wrap as well.
    void regionsRotateInOrder_data()
    {
        QTest::addColumn<View>("view");
        QTest::addColumn<bool>("threadOpen");
        QTest::addColumn<bool>("startInSearchField");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QList<ShellRegion>>("expected");

        using R = ShellRegion;
        // From the top bar in the threads view: no navigation area outside home, then wrap.
        QTest::newRow("threads view forwards")
            << View::threads << false << true << false
            << QList<R>{R::tablist, R::workspacesTablist, R::primaryView, R::historyAndSearchToolbar};
        // Focus outside every region: backwards goes to the last present region first.
        QTest::newRow("home with a thread, backwards from outside")
            << View::home << true << false << true
            << QList<R>{R::secondaryView,     R::primaryView, R::navigationArea,
                        R::workspacesTablist, R::tablist,     R::historyAndSearchToolbar,
                        R::secondaryView};
    }

    void regionsRotateInOrder()
    {
        QFETCH(View, view);
        QFETCH(bool, threadOpen);
        QFETCH(bool, startInSearchField);
        QFETCH(bool, backwards);
        QFETCH(QList<ShellRegion>, expected);

        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        if (threadOpen)
            testing::run(f.state().openThread(QStringLiteral("1000.000002")));
        screen.go(view);
        // The search field lies in the toolbar region, while the screen itself is in none, so only
        // the first start gives currentRegion() a value.
        if (startInSearchField)
            screen.focusSearchField();
        else
            screen.setFocus();
        QCOMPARE(screen.currentRegion().has_value(), startInSearchField);

        for (ShellRegion region : expected) {
            f.press(Qt::Key_F6, backwards ? Qt::ShiftModifier : Qt::NoModifier);
            QCOMPARE(screen.currentRegion(), std::optional<ShellRegion>(region));
            QVERIFY(screen.regionHandle(region)->hasFocus());
        }
    }

    void searchStateAcrossRunGoAndClose()
    {
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/search"),
                    StubResponse::json(jsonOf(R"({"messages":[{"channel":"C1","channel_name":"general","ts":"1000.000003",)"
                                              R"("user":"U3","text":"hello","headline":"<mark>hello</mark>"}]})")));
        WorkspaceScreen &screen = f.open();
        testing::run(f.state().openThread(QStringLiteral("1000.000002")));
        QVERIFY(screen.secondaryViewOpen());

        // Blank queries do nothing.
        testing::run(screen.runSearch(QStringLiteral("   ")));
        QVERIFY(!screen.searchOpen());
        QCOMPARE(f.requests("GET", QStringLiteral("/talvo/search")).size(), 0);

        screen.searchField()->setText(QStringLiteral("  hello "));
        // The task is held unfinished so the state between start and answer can be seen: the panel
        // is open, the trimmed query is set, searching() is true and the thread panel has given
        // way. Running it to its end here would skip that state.
        auto task = screen.runSearch(screen.searchField()->text());
        QVERIFY(screen.searchOpen());
        QVERIFY(screen.searching());
        QCOMPARE(screen.query(), QStringLiteral("hello"));
        QVERIFY(shows(screen, Slot::searchPanel));
        QVERIFY(!screen.secondaryViewOpen());
        testing::run(std::move(task));
        QVERIFY(!screen.searching());
        QVERIFY(screen.results());
        QCOMPARE(screen.results()->messages.size(), 1);
        QCOMPARE(f.requests("GET", QStringLiteral("/talvo/search")).at(0).target,
                 QStringLiteral("/talvo/search?limit=40&q=hello"));
        auto *hits = screen.slotView(Slot::searchPanel)->findChild<QListView *>(QStringLiteral("search-results"));
        QTRY_COMPARE(hits->model()->rowCount(), 1);
        QCOMPARE(hits->model()->index(0, 0).data().toString(), QStringLiteral("general: hello"));

        // Going anywhere closes the panel but keeps the text and the results.
        screen.go(View::home);
        QVERIFY(!screen.searchOpen());
        QVERIFY(shows(screen, Slot::conversation));
        // The search only covered the thread, which stayed open in the state, so its panel returns
        // without being opened again.
        QVERIFY(screen.secondaryViewOpen());
        QCOMPARE(screen.searchField()->text(), QStringLiteral("  hello "));
        QVERIFY(screen.results());

        // Closing drops both.
        testing::run(screen.runSearch(QStringLiteral("hello")));
        screen.closeSearch();
        QVERIFY(!screen.searchOpen());
        QVERIFY(!screen.results());
        QVERIFY(screen.searchField()->text().isEmpty());
    }

    void failedSearchShowsNoHitsAndNoMessage()
    {
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/search"), StubResponse::raw(500, "{\"error\":\"boom\"}"));
        WorkspaceScreen &screen = f.open();
        testing::run(screen.runSearch(QStringLiteral("hello")));
        QVERIFY(screen.searchOpen());
        QVERIFY(!screen.searching());
        // A failed search leaves a result with no messages, not an absent one. After closeSearch()
        // there is no result at all, so "no hits" and "no search" can be told apart.
        QVERIFY(screen.results());
        QVERIFY(screen.results()->messages.isEmpty());
        QVERIFY(f.notice().isEmpty());
    }

    void anOvertakenSearchAnswerIsDropped()
    {
        ScreenFixture f;
        StubResponse slow = StubResponse::json(jsonOf(R"({"messages":[{"channel":"C1","ts":"1.000001","text":"old"}]})"));
        // The delay makes the older answer come last. The stubbed targets include the query so
        // that each search gets its own answer.
        slow.delayMs = 300;
        f.stub().on("GET", QStringLiteral("/talvo/search?limit=40&q=old"), slow);
        f.stub().on("GET", QStringLiteral("/talvo/search?limit=40&q=new"),
                    StubResponse::json(jsonOf(R"({"messages":[{"channel":"C1","ts":"1.000002","text":"new"}]})")));
        WorkspaceScreen &screen = f.open();
        auto first = screen.runSearch(QStringLiteral("old"));
        testing::run(screen.runSearch(QStringLiteral("new")));
        // The first task is run to its end although it was overtaken: only then has its late
        // answer been handled, and the checks below would otherwise pass before it came.
        testing::run(std::move(first));
        QCOMPARE(screen.query(), QStringLiteral("new"));
        QVERIFY(!screen.searching());
        QCOMPARE(screen.results()->messages.size(), 1);
        QCOMPARE(screen.results()->messages.at(0).text, QStringLiteral("new"));
    }

    void slotsTakeNewViewsAndKeepScreenParts()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        QLineEdit *field = screen.searchField();
        ShellRegionFrame *tabs = screen.regionHandle(ShellRegion::tablist);

        // Replacing the top bar and the rail keeps the search field and the rail's region handles alive.
        QPointer<QWidget> oldRail = screen.slotView(Slot::rail);
        screen.setSlotView(Slot::topBar, new QWidget);
        screen.setSlotView(Slot::rail, new QWidget);
        // setSlotView() deletes the old view at once, as the QPointer is already null without a
        // turn of the event loop. Parts that must outlive a view, such as the search field, have
        // to be out of it by then.
        QVERIFY(!oldRail);
        QCOMPARE(screen.searchField(), field);
        QCOMPARE(field->objectName(), QStringLiteral("search-field"));
        QCOMPARE(screen.regionHandle(ShellRegion::tablist), tabs);
        // With a plain widget in the rail's slot nothing places the tabs handle, so it is alive
        // but not shown until a new rail takes it in.
        QVERIFY(!tabs->isVisible());

        auto *rail = new QWidget;
        auto *column = new QVBoxLayout(rail);
        column->addWidget(tabs);
        screen.setSlotView(Slot::rail, rail);
        QTRY_VERIFY(tabs->isVisible());
    }

    void noticesAreTransient()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        auto *bar = screen.findChild<NoticeBar *>(QStringLiteral("notice"));
        // A view anywhere in the window reaches the bar.
        showNotice(screen.slotView(Slot::sidebar), QStringLiteral("Saved"), std::chrono::milliseconds(50));
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->text(), QStringLiteral("Saved"));
        // The bar's bottom edge must fall in the lowest 100 pixels of the screen. The numbers
        // compare only while the bar's parent shares the screen's origin.
        QVERIFY(bar->geometry().bottom() <= screen.height() && bar->geometry().bottom() > screen.height() - 100);
        QTRY_VERIFY(!bar->isVisible());
        // The text is cleared along with the hiding, so an old notice isn't left behind in text().
        QVERIFY(bar->text().isEmpty());
    }
};

QTEST_MAIN(TestWorkspaceScreen)
#include "tst_workspace_screen.moc"
