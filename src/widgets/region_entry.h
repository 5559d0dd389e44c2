#pragma once

namespace murel {

// The widget that takes the keys for its keyboard region when F6 arrives there (the sidebar's list, the
// message box) carries this property set to true; the region's handle passes its focus on to it.
inline constexpr const char *regionEntryProperty = "regionEntry";

} // namespace murel
