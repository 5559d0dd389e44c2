#pragma once

#include "state/nav_item.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace murel {

// Which navigation items sit on the rail and which go into its "More" menu, from the items the user
// hid and the height the rail has. Pure, so the rail and the preferences can both ask.

// The navigation items in their fixed order.
const QList<NavItem> &navItems();
// Items that are always in "More".
const QSet<NavItem> &navAlwaysInMore();
// The item that is always on the bar and cannot be hidden or pushed out.
inline constexpr NavItem navPinnedItem = NavItem::home;

inline constexpr qreal navSlotHeight = 72;
inline constexpr qreal navMoreButtonHeight = 48;
inline constexpr qreal navRailWidth = 68;

// "Home", "Threads", "Activity", "Canvases", "Files", "Tools".
QString navLabel(NavItem item);

// Why an item is in "More".
enum class NavMoreCause { overflow, hidden, permanent };

// "overflow", "hidden", "permanent": element keys use it.
QString navMoreCauseName(NavMoreCause cause);
// What the menu shows: "Doesn't fit", "Hidden from bar", "Always in More".
QString navMoreCauseText(NavMoreCause cause);

struct NavSlot {
    NavItem item = NavItem::home;
    // None: on the bar.
    std::optional<NavMoreCause> cause;

    // "NavSlot(home, onBar)", "NavSlot(files, permanent)".
    QString toString() const;

    friend bool operator==(const NavSlot &, const NavSlot &) = default;
};

struct NavLayout {
    // One slot per item, all of them, in item order. (Named navSlots because `slots` is taken by Qt.)
    QList<NavSlot> navSlots;

    QList<NavSlot> onBar() const;
    QList<NavSlot> inMore() const;
    bool hasMore() const;

    friend bool operator==(const NavLayout &, const NavLayout &) = default;
};

// Places the items for a rail of `availableHeight`: every slot is navSlotHeight tall and the "More"
// button takes navMoreButtonHeight whenever anything is in "More". An item fits when its slot ends
// exactly at the room's end. Home always stays on the bar, even when there is no room for it.
NavLayout computeNavLayout(const QSet<NavItem> &hidden, qreal availableHeight);

} // namespace murel
