/*
 * Sorts the navigation items into rail and "More" menu and supplies their texts. computeNavLayout
 * first gives a cause to the items whose place doesn't depend on height, then works out the room
 * and lets the remaining ones claim it in item order. The cause is the sole mark of where a slot
 * sits: onBar, inMore and hasMore just test it, so there is no second list to keep in step.
 */
#include "shell/nav_layout.h"

#include <algorithm>

namespace murel {

const QList<NavItem> &navItems()
{
    static const QList<NavItem> items{
        NavItem::home, NavItem::threads, NavItem::activity, NavItem::canvases, NavItem::files, NavItem::automations,
    };
    return items;
}

const QSet<NavItem> &navAlwaysInMore()
{
    static const QSet<NavItem> items{NavItem::canvases, NavItem::files, NavItem::automations};
    return items;
}

QString navLabel(NavItem item)
{
    // Home breaks out to the final return, so the switch needs no default and a value outside the
    // enumeration still gets a text.
    switch (item) {
    case NavItem::home:
        break;
    case NavItem::threads:
        return QStringLiteral("Threads");
    case NavItem::activity:
        return QStringLiteral("Activity");
    case NavItem::canvases:
        return QStringLiteral("Canvases");
    case NavItem::files:
        return QStringLiteral("Files");
    case NavItem::automations:
        return QStringLiteral("Tools");
    }
    return QStringLiteral("Home");
}

QString navMoreCauseName(NavMoreCause cause)
{
    switch (cause) {
    case NavMoreCause::overflow:
        return QStringLiteral("overflow");
    case NavMoreCause::hidden:
        return QStringLiteral("hidden");
    case NavMoreCause::permanent:
        break;
    }
    return QStringLiteral("permanent");
}

QString navMoreCauseText(NavMoreCause cause)
{
    switch (cause) {
    case NavMoreCause::overflow:
        return QStringLiteral("Doesn't fit");
    case NavMoreCause::hidden:
        return QStringLiteral("Hidden from bar");
    case NavMoreCause::permanent:
        break;
    }
    return QStringLiteral("Always in More");
}

QString NavSlot::toString() const
{
    return QStringLiteral("NavSlot(%1, %2)").arg(navItemName(item), cause ? navMoreCauseName(*cause) : QStringLiteral("onBar"));
}

QList<NavSlot> NavLayout::onBar() const
{
    QList<NavSlot> bar;
    for (const NavSlot &slot : navSlots) {
        if (!slot.cause)
            bar.append(slot);
    }
    return bar;
}

QList<NavSlot> NavLayout::inMore() const
{
    QList<NavSlot> more;
    for (const NavSlot &slot : navSlots) {
        if (slot.cause)
            more.append(slot);
    }
    return more;
}

bool NavLayout::hasMore() const
{
    return std::any_of(navSlots.cbegin(), navSlots.cend(), [](const NavSlot &slot) { return slot.cause.has_value(); });
}

NavLayout computeNavLayout(const QSet<NavItem> &hidden, qreal availableHeight)
{
    const NavItem pinned = navPinnedItem;
    NavLayout layout;
    bool anyInMore = false;
    for (NavItem item : navItems()) {
        std::optional<NavMoreCause> cause;
        // Tested before the hidden set, so an item in both sets counts as permanent. The pinned
        // item passes both tests without a cause, even if the hidden set contains it.
        if (navAlwaysInMore().contains(item) && item != pinned)
            cause = NavMoreCause::permanent;
        else if (hidden.contains(item) && item != pinned)
            cause = NavMoreCause::hidden;
        anyInMore = anyInMore || cause.has_value();
        layout.navSlots.append({item, cause});
    }

    // The "More" button needs room too when something is already in "More", or when the candidates
    // alone would not fit the whole height.
    bool overflows = false;
    qreal total = 0;
    for (const NavSlot &slot : std::as_const(layout.navSlots)) {
        if (slot.cause)
            continue;
        total += navSlotHeight;
        if (slot.item != pinned && total > availableHeight)
            overflows = true;
    }
    // With height 200 and nothing hidden, the permanent items make the button necessary, so room
    // is 152: Home ends at 72, Threads at 144, and Activity would need 216 and overflows.
    const qreal room = availableHeight - (anyInMore || overflows ? navMoreButtonHeight : 0);

    total = 0;
    for (NavSlot &slot : layout.navSlots) {
        if (slot.cause)
            continue;
        const qreal next = total + navSlotHeight;
        // The pinned item takes its 72 even beyond the room, which leaves less for the others.
        // Slots are equally tall, so once one overflows the later candidates do too.
        if (slot.item != pinned && room < next)
            slot.cause = NavMoreCause::overflow;
        else
            total = next;
    }
    return layout;
}

} // namespace murel
