// The sidebar over a signed-in workspace: sections in the user's order, rows and their badges, live
// re-sorting, collapsing, presence, keyboard selection, the management menu, the section dialog and
// the status sheet.

#include "rendering/emoji_shortcodes.h"
#include "widgets/popup_menu.h"
#include "sidebar/sidebar_menu.h"
#include "sidebar/sidebar_resize_handle.h"
#include "sidebar/sidebar_view.h"
#include "sidebar/status_sheet.h"
#include "workspace_fixture.h"

#include <QAccessible>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QComboBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace murel;

namespace {

// Pairs one stubbed workspace with one Sidebar and counts the calls to its two section-button
// callbacks. Stub replies go in first and open() comes next, since model() and state() dereference
// pointers that open() fills. The sidebar is declared after the workspace, so it is destroyed
// first, while the AppState it was built on still exists.
struct SidebarFixture {
    WorkspaceFixture workspace;
    std::unique_ptr<Sidebar> sidebar;
    int addChannels = 0;
    int newMessage = 0;

    Sidebar &open()
    {
        // A state left by an earlier open() is used again, so a test can drop the sidebar and open
        // a second one over the same signed-in workspace.
        AppState &state = workspace.state ? *workspace.state : workspace.bootstrapped();
        // Both callbacks capture this, so the fixture has to stay at one address for as long as
        // the sidebar lives.
        sidebar = std::make_unique<Sidebar>(
            state, [this] { ++addChannels; }, [this] { ++newMessage; });
        sidebar->resize(260, 700);
        sidebar->show();
        // One pass of the event loop delivers the show and resize events before a test asks for
        // rows or geometry.
        QCoreApplication::processEvents();
        return *sidebar;
    }

    // Valid only while a sidebar is open: not before open(), nor between sidebar.reset() and the
    // next open().
    SidebarModel &model() { return *sidebar->model(); }
    AppState &state() { return *workspace.state; }

    // Keys of the section headers and conversation rows, in list order.
    QStringList shownKeys()
    {
        // Refreshing first ties the answer to the state as it is now, whenever the model would
        // have updated by itself.
        model().refresh();
        QStringList keys;
        for (const SidebarItem &item : model().items()) {
            // Other kinds, such as the spacing rows, are left out, so a position in this list is
            // not a model row.
            if (item.kind == SidebarItem::Kind::header || item.kind == SidebarItem::Kind::conversation
                || item.kind == SidebarItem::Kind::app)
                keys.append(item.key);
        }
        return keys;
    }

    // An unknown key yields a default item and no failure, so a check for a false or empty value
    // also passes on a row that is absent. Each call refreshes the model; fetch the row again
    // after a change and do not hold on to an earlier reference.
    const SidebarItem &row(const QString &key)
    {
        model().refresh();
        const int r = model().rowOf(key);
        // Static because the function returns a reference: a plain local would be gone by the time
        // the caller reads it.
        static const SidebarItem none;
        return r >= 0 ? model().item(r) : none;
    }
};

} // namespace

// Qt Test runs each private slot as a test. A slot named with _data fills the table for the slot
// of the same name, which runs once per row and reads the columns by name with QFETCH, so column
// names and types must agree in both. Tests of the sidebar build their own fixture, which leaves
// the sections store as the state shared between them.
class TestSidebarView : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. The store is reached through a global, so without
    // a new one a section left collapsed by one test would hide rows in the next.
    void init() { appSidebarSectionsStore() = std::make_shared<MemorySidebarSectionsStore>(); }

    // Only the order of the sections varies. C2 is starred in every case, so it follows the
    // starred header wherever that goes and C1 stays alone under channels; each section has one
    // row, so no header drops out.
    void sectionsFollowTheUserOrder_data()
    {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("default") << QStringList{"starred", "channels", "dms", "apps"}
                                 << QStringList{"starred-section", "conv-C2", "channels-section", "conv-C1",
                                                "dms-section",     "conv-D1", "apps-section",     "app-A1"};
        QTest::newRow("dms first") << QStringList{"dms", "starred", "channels", "apps"}
                                   << QStringList{"dms-section",      "conv-D1", "starred-section", "conv-C2",
                                                  "channels-section", "conv-C1", "apps-section",    "app-A1"};
        QTest::newRow("apps first") << QStringList{"apps", "channels", "dms", "starred"}
                                    << QStringList{"apps-section", "app-A1",  "channels-section", "conv-C1",
                                                   "dms-section",  "conv-D1", "starred-section",  "conv-C2"};
    }
    void sectionsFollowTheUserOrder()
    {
        QFETCH(QStringList, order);
        QFETCH(QStringList, keys);
        SidebarFixture f;
        // The replies have to be in place before open(), which signs the workspace in and loads
        // from them.
        f.workspace.stub.onJson("GET", "/talvo/settings/prefs",
                                {{"prefs", QJsonObject{{"section_order", QJsonArray::fromStringList(order)}}}});
        f.workspace.stub.onJson("GET", "/talvo/stars", jsonOf(R"({"conversation_ids":["C2"]})"));
        f.workspace.stub.onJson("GET", "/talvo/apps", jsonOf(R"({"apps":[{"id":"A1","name":"Deploy bot"}]})"));
        f.open();
        // A starred channel is listed only among the starred.
        QCOMPARE(f.shownKeys(), keys);
        // An app without an icon shows the robot face's glyph (the speech balloon when the table lacks it).
        QCOMPARE(f.row("app-A1").glyph, emojiGlyph(u"robot_face"));
    }

    // Screen readers get the headers, conversations and apps, each with a name, and never the spacing
    // rows between sections; pressing a conversation opens it.
    void listExposesOnlyNamedRows()
    {
        SidebarFixture f;
        f.workspace.stub.onJson("GET", "/talvo/stars", jsonOf(R"({"conversation_ids":["C2"]})"));
        f.open();
        auto *list = f.sidebar->findChild<SidebarList *>(QStringLiteral("sidebar-list"));
        QVERIFY(list);
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(list);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::List);
        QStringList names;
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface *row = a->child(i);
            QVERIFY(row);
            QCOMPARE(row->role(), QAccessible::ListItem);
            // Child number and child must map back to each other. The spacing rows are skipped in
            // both directions, so a mix-up between accessible index and model row would show here.
            QCOMPARE(a->indexOfChild(row), i);
            QVERIFY2(!row->text(QAccessible::Name).isEmpty(), qPrintable(QStringLiteral("child %1 has no name").arg(i)));
            names.append(row->text(QAccessible::Name));
        }
        const QStringList keys = f.shownKeys();
        QCOMPARE(names.size(), keys.size());
        QVERIFY(f.model().rowCount() > keys.size()); // there are spacing rows, and they are left out
        // The child index is the position among the shown keys, not model().rowOf(). Here the
        // starred header is child 0 and C2 is child 1.
        const int c2 = int(keys.indexOf(QStringLiteral("conv-C2")));
        QCOMPARE(names[c2], f.row("conv-C2").accessibleText());
        // The press goes through the accessibility interface with no mouse or key event, as a
        // screen reader would send it. The switch may finish later, so the checks after it retry.
        a->child(c2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C2")));
        QTRY_VERIFY(a->child(c2)->state().selected);
    }

    // The default workspace has no stars and no apps, so those two headers vanish together with
    // their rows, while channels and DMs stay.
    void emptyStarredAndAppsSectionsDisappear()
    {
        SidebarFixture f;
        f.open();
        QCOMPARE(f.shownKeys(), (QStringList{"channels-section", "conv-C1", "conv-C2", "dms-section", "conv-D1"}));
        SidebarList *list = f.sidebar->list();
        // The section actions are real buttons over their headers.
        QTRY_VERIFY(list->actionButton("new-channel-button")->isVisible());
        QCOMPARE(list->actionButton("new-channel-button")->toolTip(), QStringLiteral("Add channels"));
        QTest::mouseClick(list->actionButton("new-channel-button"), Qt::LeftButton);
        QTest::mouseClick(list->actionButton("new-dm-button"), Qt::LeftButton);
        // One click on each button and a count of one in each counter show that the buttons are
        // not swapped and that neither fires twice.
        QCOMPARE(f.addChannels, 1);
        QCOMPARE(f.newMessage, 1);
    }

    // badgePart names the one badge element the row may have, and an empty string means neither.
    // Muting and mentions act separately: with badge_count 2 and is_muted the row is bold and
    // shows "2", yet is still dimmed, while a muted row with 3 unread and no mention gets no badge
    // at all.
    void rowsShowUnreadStateAndTheirGlyph_data()
    {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<QString>("badgePart");
        QTest::addColumn<QString>("badgeText");
        QTest::addColumn<bool>("dimmed");
        QTest::addColumn<QString>("glyphPart");
        QTest::newRow("unread, no mention: dot")
            << "{\"id\":\"X\",\"name\":\"x\",\"unread_count_display\":3}" << true << "unread-badge-dot"
            << "" << false << "";
        QTest::newRow("muted unread: plain and dimmed")
            << "{\"id\":\"X\",\"name\":\"x\",\"unread_count_display\":3,\"is_muted\":true}" << false << ""
            << "" << true << "";
        QTest::newRow("mention wins over mute")
            << "{\"id\":\"X\",\"name\":\"x\",\"badge_count\":2,\"is_muted\":true}" << true << "unread-badge"
            << "2" << true << "";
        QTest::newRow("100 mentions") << "{\"id\":\"X\",\"name\":\"x\",\"badge_count\":100}" << true << "unread-badge"
                                      << "99+" << false << "";
        // Eleven members less the signed-in U1 leave ten others, one more than a single digit
        // holds, so the count is drawn as "9+".
        QTest::newRow("group DM of ten others") << "{\"id\":\"X\",\"kind\":\"mpim\",\"member_ids\":[\"U1\",\"a\",\"b\","
                                                   "\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\",\"j\"]}"
                                                << false << ""
                                                << "" << false << "groupdm-count-X";
        QTest::newRow("DM with bob") << "{\"id\":\"X\",\"kind\":\"im\",\"member_ids\":[\"U1\",\"U2\"]}" << false << ""
                                     << "" << false << "dm-avatar-U2";
    }
    void rowsShowUnreadStateAndTheirGlyph()
    {
        QFETCH(QString, conversation);
        QFETCH(bool, bold);
        QFETCH(QString, badgePart);
        QFETCH(QString, badgeText);
        QFETCH(bool, dimmed);
        QFETCH(QString, glyphPart);
        SidebarFixture f;
        f.workspace.stub.onJson("GET", "/talvo/conversations",
                                QJsonDocument::fromJson(("{\"conversations\":[" + conversation + "]}").toUtf8()).object());
        // X replaces the whole conversation list, so if opening the workspace selects it, the
        // request for its history finds an empty page.
        f.workspace.stub.onJson("GET", "/talvo/conversations/X/history?limit=50", jsonOf(R"({"messages":[]})"));
        f.open();
        const SidebarItem &item = f.row("conv-X");
        QCOMPARE(item.bold, bold);
        QCOMPARE(item.badgeText(), badgeText);
        const QMap<QString, QRect> parts = f.sidebar->list()->elementRects("conv-X");
        // An empty map would satisfy the cases that expect no badge and no dimming, so the row
        // must be known to have been laid out.
        QVERIFY(!parts.isEmpty());
        // Both badge keys are tested against the expected one, which also proves that the count
        // and the dot never appear together.
        for (const QString &key : {QStringLiteral("unread-badge"), QStringLiteral("unread-badge-dot")})
            QCOMPARE(parts.contains(key), key == badgePart);
        QCOMPARE(parts.contains("conv-opacity-X"), dimmed);
        if (!glyphPart.isEmpty())
            QVERIFY(parts.contains(glyphPart));
        if (item.isGroupDM)
            QCOMPARE(item.groupCountText(), QStringLiteral("9+"));
    }

    void liveMessageMakesTheRowBoldAndMovesItUp()
    {
        SidebarFixture f;
        f.open();
        QCOMPARE(f.shownKeys().mid(0, 3), (QStringList{"channels-section", "conv-C1", "conv-C2"}));
        QVERIFY(!f.row("conv-C2").bold);
        // The spies start after the first listing, so what they record comes from the message and
        // the refreshes that follow it.
        QSignalSpy resets(&f.model(), &QAbstractItemModel::modelReset);
        QSignalSpy moves(&f.model(), &QAbstractItemModel::rowsMoved);

        // The server's list after the message: #random is newest and mentions the user once.
        f.workspace.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C1","name":"general","is_member":true,"last_read":"1000.000001","latest_ts":"1000.000003","unread_count_display":2},
            {"id":"C2","name":"random","is_member":true,"latest_ts":"2000.000001","unread_count_display":1,"badge_count":1},
            {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"}]})"));
        // Pushed only after the new list is stubbed: a client that fetches the conversations in
        // answer to the event must find the new counts.
        f.workspace.push({{"type", "message"}, {"message", message("C2", "2000.000001", "U2", "<@U1> look")}});
        QTRY_COMPARE(f.row("conv-C2").badgeText(), QStringLiteral("1"));
        QVERIFY(f.row("conv-C2").bold);
        // C2's latest_ts of 2000.000001 is now later than C1's 1000.000003, so under the recent
        // sort it passes C1 within the channels section.
        QCOMPARE(f.shownKeys().mid(0, 3), (QStringList{"channels-section", "conv-C2", "conv-C1"}));
        QTRY_VERIFY(f.sidebar->list()->elementRects("conv-C2").contains("unread-badge"));
        // One row moved; nothing was rebuilt.
        QCOMPARE(resets.size(), 0);
        // A lower bound is enough for the moves. The strict part is the absence of a reset, since
        // a model reset makes a Qt view drop its current row and selection.
        QVERIFY(moves.size() >= 1);
        QVERIFY(f.row("conv-C2").accessibleText().contains(QStringLiteral("1 mention")));
    }

    void presenceChangeRepaintsOnlyItsRow()
    {
        SidebarFixture f;
        f.open();
        QVERIFY(f.sidebar->list()->elementRects("conv-D1").contains("presence-U2-away"));
        QSignalSpy changed(&f.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy resets(&f.model(), &QAbstractItemModel::modelReset);
        f.workspace.push({{"type", "presence_change"}, {"user", "U2"}, {"presence", "active"}});
        // Asks the list directly and not through row(), which would refresh the model itself; the
        // change has to come from the pushed event.
        QTRY_VERIFY(f.sidebar->list()->elementRects("conv-D1").contains("presence-U2-active"));
        QCOMPARE(resets.size(), 0);
        // One signal whose first and last index are both D1's row: a wider range or a second
        // signal would mean that other rows are repainted too.
        QCOMPARE(changed.size(), 1);
        const int row = f.model().rowOf("conv-D1");
        QCOMPARE(changed.first().at(0).toModelIndex().row(), row);
        QCOMPARE(changed.first().at(1).toModelIndex().row(), row);
    }

    void collapsingASectionHidesItsRowsAndIsRemembered()
    {
        SidebarFixture f;
        f.open();
        SidebarList *list = f.sidebar->list();
        list->activateRow(f.model().rowOf("channels-section"));
        QCOMPARE(f.shownKeys(), (QStringList{"channels-section", "dms-section", "conv-D1"}));
        // What is stored is the section's id, "channels", not the key of its header row,
        // "channels-section".
        QCOMPARE(appSidebarSectionsStore()->readCollapsed(), QStringList{"channels"});
        QVERIFY(f.row("channels-section").accessibleText().endsWith(QStringLiteral("collapsed")));

        // A new sidebar (the next run) starts collapsed; Right expands again and saves that.
        f.sidebar.reset();
        // The workspace state is still there, so only the sidebar is new. The sections store is
        // held outside both and carries the collapsed section over.
        f.open();
        QCOMPARE(f.shownKeys(), (QStringList{"channels-section", "dms-section", "conv-D1"}));
        // The earlier list was destroyed with its sidebar, so the pointer has to be fetched again.
        list = f.sidebar->list();
        list->setFocus();
        // Right acts on the current row, so the header is made current first.
        list->setCurrentIndex(f.model().index(f.model().rowOf("channels-section")));
        QTest::keyClick(list, Qt::Key_Right);
        QCOMPARE(f.shownKeys(), (QStringList{"channels-section", "conv-C1", "conv-C2", "dms-section", "conv-D1"}));
        QCOMPARE(appSidebarSectionsStore()->readCollapsed(), QStringList{});
    }

    void keyboardAndClickSelectConversations()
    {
        SidebarFixture f;
        f.open();
        QCOMPARE(f.state().currentId(), std::optional<QString>("C1"));
        SidebarList *list = f.sidebar->list();
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        // Focus starts on the selected conversation; Down, Down reaches the DMs header, then D1.
        QCOMPARE(list->currentIndex().row(), f.model().rowOf("conv-C1"));
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(list->currentIndex().row(), f.model().rowOf("conv-C2"));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>("C2"));
        QTRY_VERIFY(f.row("conv-C2").selected);
        QVERIFY(!f.row("conv-C1").selected);
        // The list's selection (what assistive technology reads) follows the selected conversation.
        QTRY_COMPARE(list->selectionModel()->selectedIndexes().value(0).row(), f.model().rowOf("conv-C2"));

        // The rectangles are in viewport coordinates, and a conversation's own key gives its whole
        // row, so the centre can be clicked on the viewport as it is.
        const QRect d1 = list->elementRects("conv-D1").value("conv-D1");
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, d1.center());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>("D1"));
        // General was read on opening: its name carries no unread count.
        QCOMPARE(f.model().data(f.model().index(f.model().rowOf("conv-C1")), Qt::AccessibleTextRole).toString(),
                 QStringLiteral("#general"));
    }

    // Each openMenu() is read for the state at that moment, so the pointer is replaced after every
    // choice and an earlier menu is not used again.
    void manageMenuTicksAndToggles()
    {
        SidebarFixture f;
        f.open();
        auto *button = f.sidebar->findChild<ManageSidebarButton *>("manage-sidebar-button");
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Manage my sidebar"));
        PopupMenu *menu = button->openMenu();
        QVERIFY(menu->item("sidebar-sort-recent")->isChecked());
        QVERIFY(!menu->item("sidebar-sort-alphabetical")->isChecked());
        QCOMPARE(menu->item("sidebar-filter-hide-muted")->text(), QStringLiteral("Hide muted conversations"));
        QCOMPARE(menu->item("sidebar-filter-active-only")->accessibleDescription(),
                 QStringLiteral("Hide conversations with no activity in the past 30 days"));
        menu->choose("sidebar-filter-hide-muted");
        QVERIFY(f.state().hideMuted());
        menu = button->openMenu();
        QCOMPARE(menu->item("sidebar-filter-hide-muted")->text(), QStringLiteral("Show muted conversations"));
        QVERIFY(menu->item("sidebar-filter-hide-muted")->isChecked());
        // Keyboard: Down moves through the entries, Enter chooses.
        QPointer<PopupMenu> open(menu);
        // Two steps down from where the menu opens reach the entry for the unread sort. Adding or
        // moving entries above it changes the number of key presses needed here.
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
        // The QPointer turns null only when the menu is deleted, so this asks for more than a
        // hidden menu.
        QTRY_VERIFY(!open);
        QTRY_COMPARE(f.state().sidebarSort(), SidebarSort::unread);

        auto *toggle = f.sidebar->findChild<ActiveOnlyToggle *>("sidebar-active-only-toggle");
        QVERIFY(toggle->elementRects().contains("active-only-off"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Active only -- hide conversations with no recent activity"));
    }

    void sectionDialogReordersThroughTheModel()
    {
        SidebarFixture f;
        // The reply repeats the order that the move should produce, so the dialog shows the same
        // tiles before and after the save is answered.
        f.workspace.stub.onJson("POST", "/talvo/settings/prefs",
                                jsonOf(R"({"prefs":{"section_order":["starred","dms","apps","channels"]}})"));
        f.open();
        SectionOrderDialog *dialog = showSectionOrderDialog(f.sidebar.get(), f.state());
        QCOMPARE(dialog->tileKeys(),
                 (QStringList{"section-tile-starred", "section-tile-channels", "section-tile-dms", "section-tile-apps"}));
        // Dragging "channels" to the end reports the drop position 4 and lands at index 3.
        dialog->reorder(1, 4);
        QTRY_COMPARE(dialog->tileKeys(),
                     (QStringList{"section-tile-starred", "section-tile-dms", "section-tile-apps", "section-tile-channels"}));
        const auto posts = [&f] {
            QList<StubRequest> saves;
            // The preferences are also read from this path, so only the POST requests count as
            // saves.
            for (const StubRequest &r : f.workspace.stub.requestsTo("/talvo/settings/prefs")) {
                if (r.method == "POST")
                    saves.append(r);
            }
            return saves;
        };
        QTRY_COMPARE(posts().size(), 1);
        const QList<StubRequest> saves = posts();
        // The whole order is sent, not just the section that moved.
        QCOMPARE(saves.last().json().value("section_order").toArray(),
                 QJsonArray::fromStringList({"starred", "dms", "apps", "channels"}));
        // Starred comes first in the saved order but has no rows, so its header is hidden and DMs
        // lead the list.
        QTRY_COMPARE(f.shownKeys().first(), QStringLiteral("dms-section"));
        dialog->close();
    }

    // A dragged section lands where it is dropped: on a row's upper or lower half, in the spacing between
    // two rows (where no row is hit), or below the last one. The rows are the dialog's own.
    void sectionDropLandsWhereDropped_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("where"); // "gap:N" below row N, "upper:N", "lower:N", "end"
        QTest::addColumn<QStringList>("order");
        QTest::newRow("apps into the gap below starred") << 3 << "gap:0" << QStringList{"starred", "apps", "channels", "dms"};
        QTest::newRow("starred into the gap below dms") << 0 << "gap:2" << QStringList{"channels", "dms", "starred", "apps"};
        QTest::newRow("apps onto channels' upper half") << 3 << "upper:1" << QStringList{"starred", "apps", "channels", "dms"};
        QTest::newRow("starred onto channels' lower half")
            << 0 << "lower:1" << QStringList{"channels", "starred", "dms", "apps"};
        QTest::newRow("channels below the last row") << 1 << "end" << QStringList{"starred", "dms", "apps", "channels"};
    }

    void sectionDropLandsWhereDropped()
    {
        QFETCH(int, from);
        QFETCH(QString, where);
        QFETCH(QStringList, order);
        SidebarFixture f;
        f.open();
        SectionOrderDialog *dialog = showSectionOrderDialog(f.sidebar.get(), f.state());
        auto *list = dialog->findChild<QListWidget *>(QStringLiteral("sidebar-sections-list"));
        QVERIFY(list);
        QTRY_VERIFY(list->isVisible());
        QList<QRect> rows;
        for (int i = 0; i < list->count(); ++i)
            rows.append(list->visualItemRect(list->item(i)));
        // For "end" there is no second part, so this gives 0, which that branch does not use.
        const int row = where.section(u':', 1).toInt();
        QPoint at;
        if (where.startsWith(u"gap")) {
            // bottom() is the last pixel inside a row, so the gap starts one below it. With a
            // bottom of 39 and the next top at 44 the point is 42, inside the gap of 40 to 43.
            at = QPoint(rows[row].center().x(), (rows[row].bottom() + rows[row + 1].top() + 1) / 2);
            QVERIFY2(!list->indexAt(at).isValid(), "the point lies between two rows");
        } else if (where == u"end") {
            at = QPoint(rows.last().center().x(), rows.last().bottom() + 6);
        } else {
            // Three pixels in from the edge keeps the point on the row itself and well within the
            // intended half.
            at = QPoint(rows[row].center().x(), where.startsWith(u"upper") ? rows[row].top() + 3 : rows[row].bottom() - 3);
        }
        // The drop is computed from the real row rectangles and handed to reorder() directly, so
        // no drag has to be simulated.
        dialog->reorder(from, sectionDropRow(rows, at.y()));
        // The order asked of the server is the one the drop meant.
        const auto saved = [&f] {
            // Reads the request and not the dialog's tiles, so the result does not depend on the
            // reply. The array stays empty until a POST has arrived, and the check below waits on
            // that.
            for (const StubRequest &r : f.workspace.stub.requestsTo("/talvo/settings/prefs")) {
                if (r.method == "POST")
                    return r.json().value("section_order").toArray();
            }
            return QJsonArray();
        };
        QTRY_VERIFY(!saved().isEmpty());
        QCOMPARE(saved(), QJsonArray::fromStringList(order));
        dialog->close();
    }

    // An empty expiry means that the request must have no expires_at key at all, not an empty one.
    void statusSheetWritesTheExpiryInUtc_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("expiry");
        // The clock reads 2023-11-14 23:13:20 at UTC+1, which is 22:13:20 UTC.
        QTest::newRow("don't clear") << 0 << QString();
        QTest::newRow("1 hour") << 1 << QStringLiteral("2023-11-14T23:13:20Z");
        QTest::newRow("4 hours") << 2 << QStringLiteral("2023-11-15T02:13:20Z");
        QTest::newRow("today is 24 hours") << 3 << QStringLiteral("2023-11-15T22:13:20Z");
    }
    void statusSheetWritesTheExpiryInUtc()
    {
        QFETCH(int, choice);
        QFETCH(QString, expiry);
        SidebarFixture f;
        // The one-hour offset separates local time from UTC: for "1 hour", local time passed off
        // as UTC would read 00:13:20 on the 15th and not 23:13:20 on the 14th.
        f.workspace.clock = QDateTime::fromSecsSinceEpoch(1700000000, Qt::OffsetFromUTC, 3600);
        f.workspace.stub.onJson("PUT", "/talvo/status", jsonOf(R"({"status":{"emoji":"coffee","text":"brb"}})"));
        f.open();
        StatusSheet *sheet = showStatusSheet(f.sidebar.get(), f.state());
        QPointer<StatusSheet> alive(sheet);
        // No status yet: the speech balloon is preselected and there is nothing to clear.
        QCOMPARE(sheet->chosenEmoji(), QStringLiteral("speech_balloon"));
        // isVisibleTo() asks whether the button would show whenever the sheet does, so the answer
        // does not hinge on the sheet being on screen yet.
        QVERIFY(!sheet->findChild<QPushButton *>("status-clear")->isVisibleTo(sheet));
        QTest::mouseClick(sheet->findChild<QToolButton *>("status-emoji-coffee"), Qt::LeftButton);
        // The spaces around the text must be gone in the request, which is compared with plain
        // "brb".
        sheet->textField()->setText(QStringLiteral("  brb  "));
        sheet->clearAfter()->setCurrentIndex(choice);
        QTest::mouseClick(sheet->findChild<QPushButton *>("status-save"), Qt::LeftButton);
        // A successful save deletes the sheet, so from here on the sheet pointer must not be used.
        QTRY_VERIFY(!alive);
        const QJsonObject body = f.workspace.stub.requestsTo("/talvo/status").last().json();
        QCOMPARE(body.value("emoji").toString(), QStringLiteral("coffee"));
        QCOMPARE(body.value("text").toString(), QStringLiteral("brb"));
        QCOMPARE(body.contains("expires_at"), !expiry.isEmpty());
        if (!expiry.isEmpty())
            QCOMPARE(body.value("expires_at").toString(), expiry);
        QCOMPARE(f.state().myStatus().text, QStringLiteral("brb"));
        auto *avatar = f.sidebar->findChild<MyStatusButton *>("my-status-button");
        QTRY_COMPARE(avatar->toolTip(), QStringLiteral("ada -- brb"));
    }

    // Enter in the text field saves once: the field's Enter and the default button are one action.
    void statusSheetEnterSavesOnce()
    {
        SidebarFixture f;
        f.workspace.stub.onJson("PUT", "/talvo/status", jsonOf(R"({"status":{"emoji":"speech_balloon","text":"lunch"}})"));
        f.open();
        StatusSheet *sheet = showStatusSheet(f.sidebar.get(), f.state());
        QPointer<StatusSheet> alive(sheet);
        QTRY_VERIFY(sheet->isVisible());
        sheet->textField()->setFocus();
        QTest::keyClicks(sheet->textField(), QStringLiteral("lunch"));
        QTest::keyClick(sheet->textField(), Qt::Key_Return);
        QTRY_VERIFY(!alive);
        // A second save could still be on its way when the sheet goes, so a little more time is
        // given before counting.
        QTest::qWait(50);
        int saves = 0;
        for (const StubRequest &r : f.workspace.stub.requestsTo("/talvo/status"))
            saves += r.method == "PUT";
        QCOMPARE(saves, 1);
    }

    void resizeHandleActsForAssistiveTechnology()
    {
        QList<double> nudges;
        int commits = 0;
        QWidget host;
        // The parent owns the handle. The callbacks refer to the two locals above, which are
        // declared before the host and so outlive it and the handle.
        auto *handle = new SidebarResizeHandle([&](double d) { nudges.append(d); }, [&] { ++commits; }, &host);
        handle->resize(9, 400);
        host.show();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(handle);
        QVERIFY(accessible && accessible->actionInterface());
        QCOMPARE(accessible->role(), QAccessible::Separator);
        QVERIFY(accessible->actionInterface()->actionNames().contains(QAccessibleActionInterface::increaseAction()));
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Resize sidebar"));
        accessible->actionInterface()->doAction(QAccessibleActionInterface::increaseAction());
        accessible->actionInterface()->doAction(QAccessibleActionInterface::decreaseAction());
        // An action has no drag to end it, so each one moves by 16 and commits at once: two
        // actions, two nudges of opposite sign, two commits.
        QCOMPARE(nudges, (QList<double>{16, -16}));
        QCOMPARE(commits, 2);
        QCOMPARE(handle->elementRects().value("sidebar-resize-bar").width(), 1);
        handle->setFocus();
        // The bar grows from 1 to 3 pixels on focus, within a handle 9 pixels wide. Focus may
        // arrive only once the window is active, hence the retry.
        QTRY_COMPARE(handle->elementRects().value("sidebar-resize-bar").width(), 3);
    }

    void failedStatusSaveKeepsTheSheetOpen()
    {
        SidebarFixture f;
        f.workspace.stub.onJson("PUT", "/talvo/status", {{"error", "nope"}}, 500);
        f.open();
        StatusSheet *sheet = showStatusSheet(f.sidebar.get(), f.state());
        QPointer<StatusSheet> alive(sheet);
        QTest::mouseClick(sheet->findChild<QPushButton *>("status-save"), Qt::LeftButton);
        QTRY_VERIFY(!f.workspace.stub.requestsTo("/talvo/status").isEmpty());
        // Seeing the request proves only that it was sent. The pause lets the error reply be
        // handled, since a sheet that closes on failure would do so then.
        QTest::qWait(50);
        // The QPointer is tested first because calling isVisible() on a deleted sheet would be
        // undefined behaviour.
        QVERIFY(alive && alive->isVisible());
        sheet->close();
    }
};

// Provides main() with the application object and runs the slots. The moc output is included below
// it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSidebarView)
#include "tst_sidebar_view.moc"
