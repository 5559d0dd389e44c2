#pragma once

#include "composer/formatting.h"
#include "rendering/styled_run.h"

namespace murel {

// How the message box paints its text while the user types: every marked run shows its markers dimmed
// next to the styled content, so the markup stays visible and editable.

// The dimmed grey of markers, whatever the theme.
inline constexpr QRgb composerMarkerArgb = 0xFF9B9B9B;

// The style of a marked run's content: inline code in its fixed code style, otherwise `base` made
// bold, italic or struck through as the marker says. A plain span keeps `base`.
RunStyle styleFor(const ComposerSpan &span, const RunStyle &base);

// The runs that paint `spans` in order: a plain span is one run in `base`; a marked span is the marker,
// the content in styleFor, and the marker again, both markers in the dimmed grey at the base's family
// and size. Offsets are positions in the text the spans were parsed from. Empty runs are left out.
StyledRuns styledSpan(const QList<ComposerSpan> &spans, const RunStyle &base);

} // namespace murel
