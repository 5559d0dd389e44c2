#pragma once

#include "widgets/key_chord.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace murel {

// The workspace's keyboard vocabulary: one table of shortcuts that drives both the key handling of the
// workspace screen and the shortcuts help, the chords the screen binds, and the order in which F6 and
// Shift+F6 move focus between the regions of the shell.

// Keyboard regions of the shell, in rotation order.
enum class ShellRegion {
    historyAndSearchToolbar,
    tablist,
    workspacesTablist,
    navigationArea,
    primaryView,
    secondaryView,
    controlStrip,
};

enum class ShortcutAction {
    quickSwitch,
    threads,
    activity,
    nextChannel,
    prevChannel,
    nextUnread,
    prevUnread,
    search,
    markRead,
    markAllRead,
    openThreadFromList,
    focusThreadComposer,
    showShortcuts,
    preferences,
    bold,
    italic,
    strikethrough,
    code,
    codeBlock,
    blockquote,
    link,
    bulletedList,
    numberedList,
    switchToTab,
    nextRegion,
    prevRegion,
    toggleSecondaryView,
};

// Sections of the shortcuts help, in display order.
enum class ShortcutCategory { navigation, unreads, threads, general, formatting };

// The enumeration name ("quickSwitch"); help rows are keyed "shortcut-row-{name}".
QString shortcutActionName(ShortcutAction action);

// "Navigation", "Unreads", "Threads", "General", "Formatting".
QString shortcutCategoryTitle(ShortcutCategory category);

struct MurelShortcut {
    ShortcutAction action;
    ShortcutCategory category;
    QString description;
    Qt::Key key;
    QString keyLabel;
    // The platform's command modifier: Ctrl, and Meta as well.
    bool primary = false;
    bool shift = false;
    bool alt = false;
    // Stands for the whole Ctrl+Shift+1…9 family: one row in the help, nine chords, no Meta variants.
    bool navTabFamily = false;

    // The chords that trigger the entry. Each matches only with exactly its modifiers held.
    QList<QKeyCombination> activators() const;
    // What the help draws on key caps: "Ctrl", "Alt", "Shift" as set, then the key label. Meta is
    // never shown.
    QStringList keyCaps() const;
};

// Every shortcut, in the order of the rows of the help.
const QList<MurelShortcut> &shortcutTable();

struct ShortcutSection {
    ShortcutCategory category;
    QList<MurelShortcut> shortcuts;
};

// The table grouped for the help: categories in their order, entries in table order, empty
// categories left out.
QList<ShortcutSection> shortcutSections();

using ShortcutCallback = std::function<void()>;
using ShortcutBindings = QHash<QKeyCombination, ShortcutCallback>;

// The chords the workspace screen binds: every activator of each entry whose action has a callback,
// then Ctrl+Shift+1…9 calling `switchToTab` with the digit (when given). Formatting and thread entries
// have no callback here; the composer, the thread panel and the threads view handle those keys.
ShortcutBindings buildShortcutBindings(const QMap<ShortcutAction, ShortcutCallback> &callbacks,
                                       const std::function<void(int)> &switchToTab);

// The regions the screen currently has: the top bar and both rail tab lists always, the navigation
// area in the home view only, the primary view always, the secondary view only while it is open.
// The control strip is never present.
QList<ShellRegion> presentRegions(bool homeView, bool secondaryViewOpen);

// `present` in rotation order.
QList<ShellRegion> orderedRegions(const QList<ShellRegion> &present);

// The region F6 (or Shift+F6 when `backwards`) moves to from `current`, wrapping at both ends. With
// focus outside every present region it goes to the first (last) one; with no region, nowhere.
std::optional<ShellRegion> rotateRegion(bool backwards, std::optional<ShellRegion> current, const QList<ShellRegion> &present);

} // namespace murel
