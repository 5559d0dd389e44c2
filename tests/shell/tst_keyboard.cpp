/*
 * Pins down the shortcut table, the chord lookup built from it and the rotation of focus between
 * shell regions, without creating a widget or an application object. Most checks are data-driven:
 * a slot ending in _data fills the rows, and Qt Test runs the slot of the same name once for each.
 * Chord checks send a raw key and its modifiers through chordFor, look the result up in the map
 * from buildShortcutBindings, and compare what the callbacks wrote to a log. Region checks turn
 * enum values into names, so rows and failures read as text.
 */
#include "shell/keyboard.h"

#include <QTest>

using namespace murel;

using A = ShortcutAction;
using R = ShellRegion;

namespace {

// Kept as single Qt::KeyboardModifier values: one of them or'ed with a key gives a
// QKeyCombination, as in Ctrl | Qt::Key_K, and two or'ed together give a modifier set that can
// still take a key.
constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;
constexpr auto Meta = Qt::MetaModifier;
constexpr auto Keypad = Qt::KeypadModifier;

// Every action the workspace screen binds, each recording its name when triggered.
QMap<ShortcutAction, ShortcutCallback> recordingCallbacks(QStringList &log)
{
    QMap<ShortcutAction, ShortcutCallback> callbacks;
    // Leaves out bold, openThreadFromList and focusThreadComposer, which is why bindings() expects
    // nothing for Ctrl+B, Right and End. switchToTab is left out too, because it reaches the
    // bindings as a separate function that takes the tab number.
    for (A action : {A::quickSwitch, A::threads, A::activity, A::nextChannel, A::prevChannel, A::nextUnread,
                     A::prevUnread, A::search, A::markRead, A::markAllRead, A::showShortcuts, A::preferences,
                     A::nextRegion, A::prevRegion, A::toggleSecondaryView}) {
        // The log is captured by reference, so the list must outlive the returned map and any
        // bindings built from it. The action is captured by value because the loop variable ends
        // with each pass.
        callbacks.insert(action, [&log, action] { log << shortcutActionName(action); });
    }
    return callbacks;
}

// Gives "none" for an empty optional, the same word the rotation rows use for focus outside the
// regions.
QString regionName(std::optional<ShellRegion> region)
{
    if (!region)
        return QStringLiteral("none");
    // Indexed by the numeric enum value, so the order must match the declaration of ShellRegion. A
    // region added or moved there needs the same change here, or the cast picks a wrong name or
    // reads past the seven entries.
    static const char *const names[] = {
        "historyAndSearchToolbar", "tablist",     "workspacesTablist", "navigationArea", "primaryView",
        "secondaryView",           "controlStrip"};
    return QString::fromLatin1(names[int(*region)]);
}

} // namespace

// Has no fields: each test builds its own log, bindings and region lists, so no slot depends on an
// earlier one.
class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    // The help lists the rows in this order with exactly these texts and key caps.
    void table_data()
    {
        // The position is a column of its own, so table() fetches the entry by index and two
        // swapped entries fail even if each is otherwise right.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("action");
        QTest::addColumn<ShortcutCategory>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("caps");
        using C = ShortcutCategory;
        const struct {
            const char *action;
            C category;
            const char *description;
            const char *caps;
        } rows[] = {
            {"quickSwitch", C::navigation, "Open the quick switcher", "Ctrl K"},
            {"threads", C::navigation, "Go to Threads", "Ctrl Shift T"},
            {"prevChannel", C::navigation, "Previous item in the sidebar", "Alt Up"},
            {"nextChannel", C::navigation, "Next item in the sidebar", "Alt Down"},
            {"activity", C::unreads, "Open all unreads / Activity", "Ctrl Shift A"},
            {"prevUnread", C::unreads, "Previous unread channel", "Alt Shift Up"},
            {"nextUnread", C::unreads, "Next unread channel", "Alt Shift Down"},
            {"markRead", C::unreads, "Mark current channel as read", "Esc"},
            {"markAllRead", C::unreads, "Mark everything as read", "Shift Esc"},
            {"openThreadFromList", C::threads, "Open the focused thread (or press T)", "Right"},
            {"focusThreadComposer", C::threads, "Jump to the thread reply box", "End"},
            {"search", C::general, "Search the workspace", "Ctrl F"},
            {"showShortcuts", C::general, "Show keyboard shortcuts", "Ctrl /"},
            {"preferences", C::general, "Open preferences", "Ctrl ,"},
            {"switchToTab", C::navigation, "Switch to a specific tab in the nav bar", "Ctrl Shift 1-9"},
            {"bold", C::formatting, "Bold", "Ctrl B"},
            {"italic", C::formatting, "Italic", "Ctrl I"},
            {"strikethrough", C::formatting, "Strikethrough", "Ctrl Shift X"},
            {"code", C::formatting, "Code", "Ctrl Shift C"},
            {"codeBlock", C::formatting, "Code block", "Ctrl Alt Shift C"},
            {"blockquote", C::formatting, "Blockquote", "Ctrl Shift 9"},
            {"link", C::formatting, "Hyperlink", "Ctrl Shift U"},
            {"bulletedList", C::formatting, "Bulleted list", "Ctrl Shift 8"},
            {"numberedList", C::formatting, "Numbered list", "Ctrl Shift 7"},
            {"nextRegion", C::navigation, "Move focus to the next region of the shell", "F6"},
            {"prevRegion", C::navigation, "Move focus to the previous region of the shell", "Shift F6"},
            {"toggleSecondaryView", C::navigation, "Hide or show the right pane (thread / profile)", "Ctrl ."},
        };
        int index = 0;
        for (const auto &r : rows) {
            QTest::newRow(r.action) << index++ << QString::fromLatin1(r.action) << r.category
                                    << QString::fromLatin1(r.description) << QString::fromLatin1(r.caps);
        }
        // After the loop index equals the number of rows, 27, so a table entry added without a row
        // here is noticed.
        QCOMPARE(shortcutTable().size(), index);
    }
    void table()
    {
        QFETCH(int, row);
        QFETCH(QString, action);
        QFETCH(ShortcutCategory, category);
        QFETCH(QString, description);
        QFETCH(QString, caps);
        const MurelShortcut &entry = shortcutTable().at(row);
        QCOMPARE(shortcutActionName(entry.action), action);
        QCOMPARE(entry.category, category);
        QCOMPARE(entry.description, description);
        // The caps are joined with spaces for the comparison. The tab family shows its digits as
        // the single range 1-9 instead of listing nine chords.
        QCOMPARE(entry.keyCaps().join(u' '), caps);
    }

    void activators()
    {
        // The positions below are the ones table_data fixes: 0 is quickSwitch, 8 is markAllRead,
        // 14 is switchToTab and 19 is codeBlock. An entry inserted above one of them shifts what
        // these checks look at.
        const auto &table = shortcutTable();
        // Ctrl K answers to Meta as well.
        QCOMPARE(table[0].activators(), (QList<QKeyCombination>{Ctrl | Qt::Key_K, Meta | Qt::Key_K}));
        // Meta takes the place of Ctrl while Alt and Shift stay. Lists are compared, so the Ctrl
        // form has to come first.
        QCOMPARE(table[19].activators(),
                 (QList<QKeyCombination>{Ctrl | Alt | Shift | Qt::Key_C, Meta | Alt | Shift | Qt::Key_C}));
        // A chord without Ctrl gets no Meta twin, so Shift Esc gives one combination.
        QCOMPARE(table[8].activators(), (QList<QKeyCombination>{Shift | Qt::Key_Escape}));
        // The nav-tab family: nine chords, no Meta variants.
        const QList<QKeyCombination> navTab = table[14].activators();
        QCOMPARE(navTab.size(), 9);
        QCOMPARE(navTab.first(), Ctrl | Shift | Qt::Key_1);
        QCOMPARE(navTab.last(), Ctrl | Shift | Qt::Key_9);
    }

    void sectionsFollowCategoryOrder()
    {
        const QList<ShortcutSection> sections = shortcutSections();
        QStringList titles;
        for (const ShortcutSection &s : sections)
            titles << shortcutCategoryTitle(s.category);
        QCOMPARE(titles, (QStringList{"Navigation", "Unreads", "Threads", "General", "Formatting"}));
        // The navigation entries lie in three separate stretches of the table, 0 to 3, 14, and 24
        // to 26. The section has to gather them and keep their table order.
        QStringList navigation;
        for (const MurelShortcut &s : sections.first().shortcuts)
            navigation << shortcutActionName(s.action);
        QCOMPARE(navigation, (QStringList{"quickSwitch", "threads", "prevChannel", "nextChannel", "switchToTab",
                                          "nextRegion", "prevRegion", "toggleSecondaryView"}));
    }

    // A key press, read the way the workspace screen reads it, and what it triggers ("" for nothing).
    void bindings_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QString>("triggered");
        // Spelling out the parameter type lets a row pass {} or one modifier and still store a
        // Qt::KeyboardModifiers, since the type streamed into a row has to match its column.
        auto row = [](const char *name, int key, Qt::KeyboardModifiers mods, const char *triggered) {
            QTest::newRow(name) << key << mods << QString::fromLatin1(triggered);
        };
        row("Esc", Qt::Key_Escape, {}, "markRead");
        row("Shift+Esc", Qt::Key_Escape, Shift, "markAllRead");
        row("Ctrl+Esc", Qt::Key_Escape, Ctrl, "");
        row("Alt+Down", Qt::Key_Down, Alt, "nextChannel");
        row("Alt+Up", Qt::Key_Up, Alt, "prevChannel");
        row("Alt+Shift+Down", Qt::Key_Down, Alt | Shift, "nextUnread");
        row("Alt+Shift+Up", Qt::Key_Up, Alt | Shift, "prevUnread");
        // Arrows on the keypad carry KeypadModifier as well, and it must not stop them from
        // matching. For digits it does count: the keypad 2 row at the end triggers nothing.
        row("Alt+Down on keypad arrows", Qt::Key_Down, Alt | Keypad, "nextChannel");
        row("Ctrl+K", Qt::Key_K, Ctrl, "quickSwitch");
        row("Meta+K", Qt::Key_K, Meta, "quickSwitch");
        row("Ctrl+Shift+K", Qt::Key_K, Ctrl | Shift, "");
        // Ctrl and Meta each open the switcher alone; held together they form a different chord,
        // which is bound to nothing.
        row("Ctrl+Meta+K", Qt::Key_K, Ctrl | Meta, "");
        row("K alone", Qt::Key_K, {}, "");
        row("Ctrl+Shift+T", Qt::Key_T, Ctrl | Shift, "threads");
        row("Ctrl+Shift+A", Qt::Key_A, Ctrl | Shift, "activity");
        row("Ctrl+F", Qt::Key_F, Ctrl, "search");
        row("Ctrl+/", Qt::Key_Slash, Ctrl, "showShortcuts");
        row("Ctrl+,", Qt::Key_Comma, Ctrl, "preferences");
        row("Ctrl+.", Qt::Key_Period, Ctrl, "toggleSecondaryView");
        row("F6", Qt::Key_F6, {}, "nextRegion");
        row("Shift+F6", Qt::Key_F6, Shift, "prevRegion");
        row("Ctrl+B is the composer's", Qt::Key_B, Ctrl, "");
        row("Right is the threads view's", Qt::Key_Right, {}, "");
        row("End is the thread panel's", Qt::Key_End, {}, "");
        row("Ctrl+Shift+2", Qt::Key_2, Ctrl | Shift, "tab 2");
        // With Shift held, the key may arrive as the symbol printed above the digit, on a US
        // layout @ for 2 and ( for 9. Both spellings have to reach the same tab number.
        row("Ctrl+Shift+2 reported as @", Qt::Key_At, Ctrl | Shift, "tab 2");
        row("Ctrl+Shift+9 reported as (", Qt::Key_ParenLeft, Ctrl | Shift, "tab 9");
        // The tab family has no Meta form and runs from 1 to 9, so neither this chord nor the one
        // with 0 finds a tab.
        row("Meta+Shift+2", Qt::Key_2, Meta | Shift, "");
        row("Ctrl+Shift+0", Qt::Key_0, Ctrl | Shift, "");
        row("Ctrl+Shift+keypad 2", Qt::Key_2, Ctrl | Shift | Keypad, "");
    }
    void bindings()
    {
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QString, triggered);
        QStringList log;
        // Both the recorded callbacks and the tab function write to the same log, so one string
        // shows which of them ran and, for a tab, with which number.
        const ShortcutBindings bindings = buildShortcutBindings(recordingCallbacks(log),
                                                                [&log](int n) { log << QStringLiteral("tab %1").arg(n); });
        // An unbound chord gives an empty callback, so it is tested before the call and the log
        // stays empty for those rows.
        const ShortcutCallback callback = bindings.value(chordFor(key, modifiers));
        if (callback)
            callback();
        // The whole log is joined, so a second entry would show up as extra text and fail the row.
        QCOMPARE(log.join(u','), triggered);
    }

    void onlyActionsWithCallbacksAreBound()
    {
        // With no callbacks and an empty tab function, not even the nine tab chords get bound.
        QVERIFY(buildShortcutBindings({}, {}).isEmpty());
        int calls = 0;
        const ShortcutBindings bindings = buildShortcutBindings({{A::quickSwitch, [&calls] { ++calls; }}}, {});
        // One action brings both of its chords and nothing else. Sets are compared because the
        // order of the keys does not matter here.
        QCOMPARE(QSet<QKeyCombination>(bindings.keyBegin(), bindings.keyEnd()),
                 (QSet<QKeyCombination>{Ctrl | Qt::Key_K, Meta | Qt::Key_K}));
        // The nav-tab entry has no plain callback; only the digit family calls switchToTab.
        QVERIFY(!buildShortcutBindings({{A::switchToTab, [] {}}}, {}).contains(Ctrl | Shift | Qt::Key_1));
    }

    void regionsPresent_data()
    {
        QTest::addColumn<bool>("home");
        QTest::addColumn<bool>("secondaryOpen");
        QTest::addColumn<QStringList>("regions");
        // These three are present in every row. The home flag adds navigationArea, and the open
        // panel adds secondaryView after primaryView.
        const QStringList always{"historyAndSearchToolbar", "tablist", "workspacesTablist"};
        QTest::newRow("home") << true << false << always + QStringList{"navigationArea", "primaryView"};
        QTest::newRow("home with panel") << true << true
                                         << always + QStringList{"navigationArea", "primaryView", "secondaryView"};
        QTest::newRow("threads") << false << false << always + QStringList{"primaryView"};
    }
    void regionsPresent()
    {
        QFETCH(bool, home);
        QFETCH(bool, secondaryOpen);
        QFETCH(QStringList, regions);
        QStringList names;
        // Lists are compared, so the order of the regions counts as well as which ones are there.
        for (ShellRegion r : ::presentRegions(home, secondaryOpen))
            names << regionName(r);
        QCOMPARE(names, regions);
    }

    void orderedRegionsKeepsShellOrder()
    {
        // The input is out of order; the result follows the order of the shell and adds none of
        // the regions that were not passed in.
        QCOMPARE(orderedRegions({R::secondaryView, R::historyAndSearchToolbar, R::controlStrip, R::tablist}),
                 (QList<ShellRegion>{R::historyAndSearchToolbar, R::tablist, R::secondaryView, R::controlStrip}));
    }

    void rotation_data()
    {
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("home");
        QTest::addColumn<QString>("expected");
        QTest::newRow("threads: top bar -> tablist") << false << "historyAndSearchToolbar" << false << "tablist";
        QTest::newRow("threads: tablist -> workspaces") << false << "tablist" << false << "workspacesTablist";
        // Away from home the regions are the top bar, tablist, workspacesTablist and primaryView,
        // so the step after workspacesTablist is primaryView and not navigationArea.
        QTest::newRow("threads: skips the absent sidebar") << false << "workspacesTablist" << false << "primaryView";
        QTest::newRow("threads: wraps forward") << false << "primaryView" << false << "historyAndSearchToolbar";
        QTest::newRow("home: wraps backwards") << true << "historyAndSearchToolbar" << true << "primaryView";
        QTest::newRow("home: back to the sidebar") << true << "primaryView" << true << "navigationArea";
        // Without a current region, forward starts at the first one present and backwards at the
        // last.
        QTest::newRow("outside, forward") << false << "none" << true << "historyAndSearchToolbar";
        QTest::newRow("outside, backwards") << true << "none" << true << "primaryView";
        // A current region that is not in the list is handled like none: forward goes to the first
        // one.
        QTest::newRow("current not present") << false << "secondaryView" << true << "historyAndSearchToolbar";
    }
    void rotation()
    {
        QFETCH(bool, backwards);
        QFETCH(QString, current);
        QFETCH(bool, home);
        QFETCH(QString, expected);
        std::optional<ShellRegion> from;
        // Finds the enum value by trying each one against its name. "none" matches no region, so
        // from stays empty. The bound relies on controlStrip being the last enumerator.
        for (int i = 0; i <= int(R::controlStrip); ++i) {
            if (regionName(ShellRegion(i)) == current)
                from = ShellRegion(i);
        }
        // The secondary view is closed for every row, so primaryView is the last region and the
        // one that backwards wraps to.
        QCOMPARE(regionName(rotateRegion(backwards, from, ::presentRegions(home, false))), expected);
    }

    void rotationWithFewRegions()
    {
        // With no regions there is nowhere to go, whether or not one is current. With a single
        // region both directions wrap round to it instead of giving nullopt.
        QCOMPARE(rotateRegion(false, R::tablist, {}), std::nullopt);
        QCOMPARE(rotateRegion(false, std::nullopt, {}), std::nullopt);
        QCOMPARE(rotateRegion(false, R::tablist, {R::tablist}), R::tablist);
        QCOMPARE(rotateRegion(true, R::tablist, {R::tablist}), R::tablist);
    }
};

// No application object is needed, as nothing here creates a widget or waits for events.
QTEST_APPLESS_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
