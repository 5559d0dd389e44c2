// The channel browser over the workspace screen and the stub server: loading, filtering as typed,
// joining (which adds the channel to the sidebar and selects it), refusals, and clicks on rows.

#include "finders/channel_browser.h"
#include "screen_fixture.h"

#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QToolButton>

using namespace murel;

using testing::run;

namespace {

// Opens the channel browser from the workspace screen's menu and works it with keys and clicks,
// while a stub server supplies the answers. Each test registers its answers before opening the
// dialog, because opening it starts the load. Rows and buttons are found through elementRects(), a
// map from names such as "browse-join-C5" to rectangles that the tests click in the list's
// viewport. Results are read from the dialog's labels, from the requests the stub received and
// from the shared workspace state. Loading and joining finish through the event loop, so most of
// those checks poll.
const char *browseAnswer = R"({"channels":[
    {"id":"C2","name":"random","is_member":true,"member_count":1,"topic":"off topic"},
    {"id":"C5","name":"Design","member_count":4,"topic":"pixels and type"},
    {"id":"C6","name":"archive","member_count":2}]})";

// Returns null when the menu is missing or the dialog is not visible within two seconds, so
// callers can check it. The list may still be loading on return.
ChannelBrowser *openBrowser(WorkspaceScreen &screen)
{
    // From the add-channels menu, as the user gets there.
    screen.addChannels();
    auto *menu = screen.findChild<QMenu *>(QStringLiteral("add-channels-menu"));
    if (!menu)
        return nullptr;
    menu->findChild<QAction *>(QStringLiteral("menu-browse-channels"))->trigger();
    ChannelBrowser *dialog = nullptr;
    // The lambda assigns dialog on every poll, so the pointer is already set when the wait
    // succeeds.
    if (!QTest::qWaitFor([&] { return (dialog = screen.findChild<ChannelBrowser *>()) && dialog->isVisible(); }, 2000))
        return nullptr;
    return dialog;
}

// Keeps the dialog's order, so comparing the result checks sorting as well as filtering.
QStringList shownIds(ChannelBrowser &dialog)
{
    QStringList ids;
    for (const Conversation &c : dialog.visible())
        ids << c.id;
    return ids;
}

// A missing or hidden label gives an empty string. Comparing with a non-empty text therefore also
// proves that the label is showing.
QString text(ChannelBrowser *dialog, const char *key)
{
    auto *label = dialog->findChild<QLabel *>(QString::fromLatin1(key));
    return label && label->isVisible() ? label->text() : QString();
}

} // namespace

class TestChannelBrowser : public QObject {
    Q_OBJECT

private slots:
    void filtersAsTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("ids");
        // The order is archive, Design, random. A case-sensitive sort would put Design first,
        // since capitals come before small letters.
        QTest::newRow("everything, by name ignoring case") << "" << QStringList{"C6", "C5", "C2"};
        // The # is ignored and "des" finds "Design", so case does not matter either.
        QTest::newRow("part of a name after #") << "#des" << QStringList{"C5"};
        QTest::newRow("only a topic") << "pixels" << QStringList{"C5"};
        QTest::newRow("nothing") << "zebra" << QStringList{};
    }
    void filtersAsTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, ids);
        ScreenFixture f;
        f.stub().onJson("GET", "/talvo/conversations/browse", jsonOf(browseAnswer));
        ChannelBrowser *dialog = openBrowser(f.open());
        QVERIFY(dialog);
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Browse channels"));
        QTRY_VERIFY(!dialog->loading());
        QTRY_COMPARE(QApplication::focusWidget(), dialog->field());
        QCOMPARE(text(dialog, "browse-title"), QStringLiteral("Browse channels"));
        QCOMPARE(text(dialog, "browse-count"), QStringLiteral("3 channels"));
        // An empty row types nothing, which leaves the whole list in view.
        QTest::keyClicks(dialog->field(), typed);
        // Checked without waiting: the filter has to follow the keys at once and not go back to
        // the server.
        QCOMPARE(shownIds(*dialog), ids);
        QCOMPARE(dialog->list()->model()->rowCount(), ids.size());
        if (ids.isEmpty()) {
            QCOMPARE(text(dialog, "browse-empty"), QStringLiteral("No channels match that search."));
            return;
        }
        // The rectangles may come later than the filtered ids, so this one is waited for.
        QTRY_VERIFY(dialog->elementRects().contains(QStringLiteral("browse-row-") + ids.first()));
        const QMap<QString, QRect> rects = dialog->elementRects();
        QCOMPARE(rects.value(QStringLiteral("browse-row-") + ids.first()).height(), ChannelBrowser::rowHeight);
        // C2 is marked as a member in the answer and shows a joined mark in place of the button.
        // C5 has no is_member field, which counts as not joined.
        if (ids.contains(QStringLiteral("C2"))) {
            QVERIFY(rects.contains(QStringLiteral("browse-joined-C2")));
            QVERIFY(!rects.contains(QStringLiteral("browse-join-C2")));
        }
        if (ids.contains(QStringLiteral("C5")))
            QVERIFY(rects.contains(QStringLiteral("browse-join-C5")));
    }

    void joiningAddsTheChannelToTheSidebar()
    {
        ScreenFixture f;
        f.stub().onJson("GET", "/talvo/conversations/browse", jsonOf(browseAnswer));
        f.stub().onJson("POST", "/talvo/conversations/C5/join",
                        jsonOf(R"({"conversation":{"id":"C5","name":"Design","is_member":true}})"));
        // Joining selects the channel, and that asks for its history.
        f.stub().onJson("GET", "/talvo/conversations/C5/history?limit=50", jsonOf(R"({"messages":[]})"));
        WorkspaceScreen &screen = f.open();
        ChannelBrowser *dialog = openBrowser(screen);
        QTRY_VERIFY(dialog->elementRects().contains(QStringLiteral("browse-join-C5")));
        // Joined now, the conversation list holds it.
        f.stub().onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true},{"id":"C2","name":"random","is_member":true},
            {"id":"C5","name":"Design","is_member":true},{"id":"D1","kind":"im","member_ids":["U1","U2"]}]})"));

        // A click on the row of a channel the user is not in does nothing.
        const QRect row = dialog->elementRects().value(QStringLiteral("browse-row-C5"));
        // The point lies near the left end of the row, away from the join button.
        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, row.topLeft() + QPoint(60, 10));
        // Something that must not happen cannot be polled for, so this gives a wrongly sent
        // request time to reach the stub before the count.
        QTest::qWait(50);
        QVERIFY(dialog->joining().isEmpty());
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/conversations/C5/join")).size(), 0);

        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {},
                          dialog->elementRects().value(QStringLiteral("browse-join-C5")).center());
        // Checked straight after the click, before the answer is handled: the id is marked as
        // joining while the request is under way.
        QVERIFY(dialog->joining().contains(QStringLiteral("C5")));
        // A successful join closes the dialog by itself. The search must find nothing, so hiding
        // the dialog would not be enough.
        QTRY_VERIFY(!screen.findChild<ChannelBrowser *>());
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/conversations/C5/join")).size(), 1);
        // Not polled, so the channel has to be selected by the time the dialog is gone.
        QCOMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C5")));
        QStringList sidebar;
        for (const Conversation &c : f.state().sidebarConversations())
            sidebar << c.id;
        QVERIFY2(sidebar.contains(QStringLiteral("C5")), qPrintable(sidebar.join(u' ')));
    }

    void refusedJoinsStayOpen_data()
    {
        QTest::addColumn<StubResponse>("answer");
        QTest::addColumn<QString>("error");
        QTest::newRow("archived") << StubResponse::raw(409, "{\"error\":\"is_archived\"}") << "That channel is archived.";
        QTest::newRow("gone") << StubResponse::raw(404, "{\"error\":\"channel_not_found\"}") << "That channel no longer exists.";
        QTest::newRow("other") << StubResponse::raw(500, "{\"error\":\"boom\"}") << "Could not join that channel.";
        // The connection drops without any HTTP answer, and the user sees the same text as for an
        // unknown error.
        QTest::newRow("unreachable") << StubResponse::dropped() << "Could not join that channel.";
    }
    void refusedJoinsStayOpen()
    {
        QFETCH(StubResponse, answer);
        QFETCH(QString, error);
        ScreenFixture f;
        f.stub().onJson("GET", "/talvo/conversations/browse", jsonOf(browseAnswer));
        f.stub().on("POST", QStringLiteral("/talvo/conversations/C6/join"), answer);
        WorkspaceScreen &screen = f.open();
        ChannelBrowser *dialog = openBrowser(screen);
        QTRY_VERIFY(!dialog->loading());
        // Calls join directly and runs it to its end, so the checks below need no polling.
        run(dialog->join(QStringLiteral("C6")));
        QVERIFY(dialog->isVisible());
        QCOMPARE(text(dialog, "browse-error"), error);
        // The id has to leave the set after a failure too, or the row would go on counting as
        // being joined.
        QVERIFY(dialog->joining().isEmpty());
        // C1 was selected before the dialog opened, and a refused join must not move the user.
        QCOMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C1")));
    }

    void aJoinedRowOpensItsChannel()
    {
        ScreenFixture f;
        f.stub().onJson("GET", "/talvo/conversations/browse", jsonOf(browseAnswer));
        WorkspaceScreen &screen = f.open();
        ChannelBrowser *dialog = openBrowser(screen);
        QTRY_VERIFY(dialog->elementRects().contains(QStringLiteral("browse-row-C2")));
        QCOMPARE(dialog->elementRects().contains(QStringLiteral("browse-meta-C2")), true);
        // The same offset within a row as the click on C5 that did nothing; here the user is a
        // member, so the click opens the channel and closes the dialog.
        QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {},
                          dialog->elementRects().value(QStringLiteral("browse-row-C2")).topLeft() + QPoint(60, 10));
        QTRY_VERIFY(!screen.findChild<ChannelBrowser *>());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C2")));
    }

    void aFailedListSaysSo()
    {
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/conversations/browse"), StubResponse::raw(500, "{\"error\":\"boom\"}"));
        WorkspaceScreen &screen = f.open();
        ChannelBrowser *dialog = openBrowser(screen);
        // Loading has to end on a failed answer as well as on a good one.
        QTRY_VERIFY(!dialog->loading());
        QCOMPARE(text(dialog, "browse-error"), QStringLiteral("Could not load the channel list."));
        QCOMPARE(text(dialog, "browse-count"), QStringLiteral("0 channels"));
        // Nothing has been typed, so the empty list gets this text and not the one about a search
        // without matches.
        QCOMPARE(text(dialog, "browse-empty"), QStringLiteral("There are no public channels yet."));

        // Closed by its close button; the screen's shortcuts did not run while it was open.
        auto *close = dialog->findChild<QToolButton *>(QStringLiteral("browse-close"));
        QCOMPARE(close->toolTip(), QStringLiteral("Close"));
        close->click();
        QTRY_VERIFY(!screen.findChild<ChannelBrowser *>());
    }
};

QTEST_MAIN(TestChannelBrowser)
#include "tst_channel_browser.moc"
