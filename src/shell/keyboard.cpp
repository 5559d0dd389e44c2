/*
 * Holds the table of keyboard shortcuts and derives from it what is shown to people and what the
 * keys do, then works out how focus moves between the regions of the shell. shortcutSections()
 * groups the rows for display, while buildShortcutBindings() expands them through activators()
 * into chords and joins them to the caller's callbacks. The row for switching tabs stands for nine
 * chords and is handled apart in both activators() and the bindings. Region rotation is
 * independent of the table: rotateRegion() puts the regions present in enumeration order and steps
 * through them in a circle.
 */
#include "shell/keyboard.h"

#include <iterator>

namespace murel {

namespace {

using A = ShortcutAction;
using C = ShortcutCategory;

// Modifier flags of a table row, so that each row reads like its chord.
// Ctrl stands for the primary modifier (Ctrl or Meta).
enum RowModifiers { Plain = 0, Ctrl = 1, Shift = 2, Alt = 4 };

// Splits the modifier flags into the three booleans of the row: Ctrl | Shift is 3, which sets
// primary and shift but not alt. The values are matched to the fields by position, so their order
// must follow the declaration of MurelShortcut.
MurelShortcut entry(A action, C category, const char *description, int mods, Qt::Key key, const char *keyLabel)
{
    return MurelShortcut{action,
                         category,
                         QString::fromUtf8(description),
                         key,
                         QString::fromUtf8(keyLabel),
                         (mods & Ctrl) != 0,
                         (mods & Shift) != 0,
                         (mods & Alt) != 0,
                         false};
}

// The key given here only fills the row; with navTabFamily set, activators() ignores it and lists
// the nine digits itself. The label "1-9" is what keyCaps() shows after Ctrl and Shift.
MurelShortcut navTabShortcut()
{
    MurelShortcut s = entry(A::switchToTab, C::navigation, "Switch to a specific tab in the nav bar", Ctrl | Shift,
                            Qt::Key_1, "1-9");
    s.navTabFamily = true;
    return s;
}

// Relies on Qt numbering the digit keys in sequence, so 7 gives Qt::Key_7; valid for 0 to 9 only.
constexpr Qt::Key digitKey(int digit)
{
    return Qt::Key(Qt::Key_0 + digit);
}

} // namespace

// The enumeration value is the index into the names, so a new action needs its name at the same
// position.
QString shortcutActionName(ShortcutAction action)
{
    // In enumeration order.
    static const char *const names[] = {
        "quickSwitch",
        "threads",
        "activity",
        "nextChannel",
        "prevChannel",
        "nextUnread",
        "prevUnread",
        "search",
        "markRead",
        "markAllRead",
        "openThreadFromList",
        "focusThreadComposer",
        "showShortcuts",
        "preferences",
        "bold",
        "italic",
        "strikethrough",
        "code",
        "codeBlock",
        "blockquote",
        "link",
        "bulletedList",
        "numberedList",
        "switchToTab",
        "nextRegion",
        "prevRegion",
        "toggleSecondaryView",
    };
    // Catches a missing or surplus name, but not two names swapped, and only while
    // toggleSecondaryView stays the last action.
    static_assert(std::size(names) == int(ShortcutAction::toggleSecondaryView) + 1);
    return QString::fromLatin1(names[int(action)]);
}

QString shortcutCategoryTitle(ShortcutCategory category)
{
    switch (category) {
    case C::navigation:
        return QStringLiteral("Navigation");
    case C::unreads:
        return QStringLiteral("Unreads");
    case C::threads:
        return QStringLiteral("Threads");
    case C::general:
        return QStringLiteral("General");
    case C::formatting:
        return QStringLiteral("Formatting");
    }
    // Reached only for a value outside the cases above. Without a default label, compilers that
    // check switches over enumerations can point out a new category that has no title.
    return {};
}

// Gives every chord that triggers the row. A primary row answers to both Ctrl and Meta, so the
// quick switcher yields Ctrl+K and Meta+K; a row without it yields one chord, such as plain
// Escape. The tab family yields Ctrl+Shift+1 to Ctrl+Shift+9.
QList<QKeyCombination> MurelShortcut::activators() const
{
    if (navTabFamily) {
        QList<QKeyCombination> chords;
        for (int digit = 1; digit <= 9; ++digit)
            chords.append(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, digitKey(digit)));
        return chords;
    }
    Qt::KeyboardModifiers flags;
    flags.setFlag(Qt::ShiftModifier, shift);
    flags.setFlag(Qt::AltModifier, alt);
    if (!primary)
        return {QKeyCombination(flags, key)};
    return {QKeyCombination(flags | Qt::ControlModifier, key), QKeyCombination(flags | Qt::MetaModifier, key)};
}

// The modifiers come in a fixed order whatever the order in the table row: the code block shortcut
// reads Ctrl, Alt, Shift, C. The Meta variant of a primary chord is not shown.
QStringList MurelShortcut::keyCaps() const
{
    QStringList caps;
    if (primary)
        caps << QStringLiteral("Ctrl");
    if (alt)
        caps << QStringLiteral("Alt");
    if (shift)
        caps << QStringLiteral("Shift");
    caps << keyLabel;
    return caps;
}

// Within a category, rows are displayed in the order they have here, wherever they stand in the
// table; the region rows at the end therefore close the Navigation section. The list is built
// once, so the reference stays valid between calls.
const QList<MurelShortcut> &shortcutTable()
{
    static const QList<MurelShortcut> table{
        entry(A::quickSwitch, C::navigation, "Open the quick switcher", Ctrl, Qt::Key_K, "K"),
        entry(A::threads, C::navigation, "Go to Threads", Ctrl | Shift, Qt::Key_T, "T"),
        entry(A::prevChannel, C::navigation, "Previous item in the sidebar", Alt, Qt::Key_Up, "Up"),
        entry(A::nextChannel, C::navigation, "Next item in the sidebar", Alt, Qt::Key_Down, "Down"),
        entry(A::activity, C::unreads, "Open all unreads / Activity", Ctrl | Shift, Qt::Key_A, "A"),
        entry(A::prevUnread, C::unreads, "Previous unread channel", Alt | Shift, Qt::Key_Up, "Up"),
        entry(A::nextUnread, C::unreads, "Next unread channel", Alt | Shift, Qt::Key_Down, "Down"),
        entry(A::markRead, C::unreads, "Mark current channel as read", Plain, Qt::Key_Escape, "Esc"),
        entry(A::markAllRead, C::unreads, "Mark everything as read", Shift, Qt::Key_Escape, "Esc"),
        entry(A::openThreadFromList, C::threads, "Open the focused thread (or press T)", Plain, Qt::Key_Right, "Right"),
        entry(A::focusThreadComposer, C::threads, "Jump to the thread reply box", Plain, Qt::Key_End, "End"),
        entry(A::search, C::general, "Search the workspace", Ctrl, Qt::Key_F, "F"),
        entry(A::showShortcuts, C::general, "Show keyboard shortcuts", Ctrl, Qt::Key_Slash, "/"),
        entry(A::preferences, C::general, "Open preferences", Ctrl, Qt::Key_Comma, ","),
        navTabShortcut(),
        entry(A::bold, C::formatting, "Bold", Ctrl, Qt::Key_B, "B"),
        entry(A::italic, C::formatting, "Italic", Ctrl, Qt::Key_I, "I"),
        entry(A::strikethrough, C::formatting, "Strikethrough", Ctrl | Shift, Qt::Key_X, "X"),
        entry(A::code, C::formatting, "Code", Ctrl | Shift, Qt::Key_C, "C"),
        entry(A::codeBlock, C::formatting, "Code block", Ctrl | Alt | Shift, Qt::Key_C, "C"),
        entry(A::blockquote, C::formatting, "Blockquote", Ctrl | Shift, Qt::Key_9, "9"),
        entry(A::link, C::formatting, "Hyperlink", Ctrl | Shift, Qt::Key_U, "U"),
        entry(A::bulletedList, C::formatting, "Bulleted list", Ctrl | Shift, Qt::Key_8, "8"),
        entry(A::numberedList, C::formatting, "Numbered list", Ctrl | Shift, Qt::Key_7, "7"),
        entry(A::nextRegion, C::navigation, "Move focus to the next region of the shell", Plain, Qt::Key_F6, "F6"),
        entry(A::prevRegion, C::navigation, "Move focus to the previous region of the shell", Shift, Qt::Key_F6, "F6"),
        entry(A::toggleSecondaryView, C::navigation, "Hide or show the right pane (thread / profile)", Ctrl, Qt::Key_Period, "."),
    };
    return table;
}

QList<ShortcutSection> shortcutSections()
{
    QList<ShortcutSection> sections;
    // This list sets the order of the sections, and a category left out of it would not be
    // displayed at all.
    for (auto category : {C::navigation, C::unreads, C::threads, C::general, C::formatting}) {
        ShortcutSection section{category, {}};
        for (const MurelShortcut &s : shortcutTable()) {
            if (s.category == category)
                section.shortcuts.append(s);
        }
        if (!section.shortcuts.isEmpty())
            sections.append(section);
    }
    return sections;
}

ShortcutBindings buildShortcutBindings(const QMap<ShortcutAction, ShortcutCallback> &callbacks,
                                       const std::function<void(int)> &switchToTab)
{
    ShortcutBindings bindings;
    for (const MurelShortcut &s : shortcutTable()) {
        const ShortcutCallback callback = callbacks.value(s.action);
        // An action without a callback claims no chord. The tab row is skipped because one
        // callback without an argument could not tell which digit was pressed.
        if (!callback || s.navTabFamily)
            continue;
        for (const QKeyCombination &chord : s.activators())
            bindings.insert(chord, callback);
    }
    if (switchToTab) {
        for (int digit = 1; digit <= 9; ++digit) {
            // The function and the digit are captured by value because the bindings outlive this
            // call. Tabs count from 1, so Ctrl+Shift+3 calls switchToTab(3).
            bindings.insert(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, digitKey(digit)),
                            [switchToTab, digit] { switchToTab(digit); });
        }
    }
    return bindings;
}

// Lists the regions on screen: navigationArea only in the home view, secondaryView only while it
// is open. The order given here does not affect rotation, which sorts the regions again.
QList<ShellRegion> presentRegions(bool homeView, bool secondaryViewOpen)
{
    QList<ShellRegion> regions{ShellRegion::historyAndSearchToolbar, ShellRegion::tablist, ShellRegion::workspacesTablist};
    if (homeView)
        regions.append(ShellRegion::navigationArea);
    regions.append(ShellRegion::primaryView);
    if (secondaryViewOpen)
        regions.append(ShellRegion::secondaryView);
    return regions;
}

QList<ShellRegion> orderedRegions(const QList<ShellRegion> &present)
{
    QList<ShellRegion> ordered;
    // Walks the enumeration itself, so the result follows its order and holds a region once even
    // if it was passed twice. The bound assumes that controlStrip is the last value; a region
    // added after it would be dropped.
    for (int i = 0; i <= int(ShellRegion::controlStrip); ++i) {
        if (present.contains(ShellRegion(i)))
            ordered.append(ShellRegion(i));
    }
    return ordered;
}

std::optional<ShellRegion> rotateRegion(bool backwards, std::optional<ShellRegion> current, const QList<ShellRegion> &present)
{
    const QList<ShellRegion> ordered = orderedRegions(present);
    if (ordered.isEmpty())
        return std::nullopt;
    // Stays at -1 both when nothing has focus and when the focused region is no longer present,
    // such as a closed secondary view. Rotation then starts from the first region, or from the
    // last when going backwards.
    const qsizetype index = current ? ordered.indexOf(*current) : -1;
    if (index < 0)
        return backwards ? ordered.last() : ordered.first();
    const qsizetype length = ordered.size();
    // Adding the length keeps the left side from going negative, where % would give a negative
    // index. With three regions, backwards from 0 is (0 + 3 - 1) % 3 = 2 and forwards from 2 is (2
    // + 3 + 1) % 3 = 0; a single region leads back to itself.
    return ordered[(index + length + (backwards ? -1 : 1)) % length];
}

} // namespace murel
