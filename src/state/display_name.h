#pragma once

#include <QString>

namespace murel {

// Rules for the name a person shows to teammates. The server may only guess it at sign-in; whatever
// the person types instead goes through these before it is saved.

// Longest accepted name, counted in Unicode code points (not UTF-16 units, so emoji count once).
inline constexpr qsizetype maxDisplayNameLength = 100;

// Trims the text and collapses every run of white space inside it to one space.
QString normalizeDisplayName(const QString &text);

// True when the normalised text is not empty and has at most maxDisplayNameLength code points.
bool isValidDisplayName(const QString &text);

} // namespace murel
