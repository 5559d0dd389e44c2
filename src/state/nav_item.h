#pragma once

// The places the navigation rail leads to. They never reach the server; their names live on only in
// element keys ("nav-threads", "prefs-nav-threads", "more-files-permanent") and in the rail's menu values.

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

enum class NavItem { home, threads, activity, canvases, files, automations };

// "home", "threads", "activity", "canvases", "files", "automations".
QString navItemName(NavItem item);
// The item a name stands for; none for any other text.
std::optional<NavItem> navItemFromName(QStringView name);

inline size_t qHash(NavItem item, size_t seed = 0) noexcept
{
    return ::qHash(int(item), seed);
}

} // namespace murel
