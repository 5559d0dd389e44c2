#pragma once

namespace murel {

// Width classes of the workspace screen's primary view. Views inside it pick a denser or roomier
// layout by class instead of by pixel width, so they all switch at the same points.

enum class PrimaryViewSize { xs, small, medium, large };

} // namespace murel
