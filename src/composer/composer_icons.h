#pragma once

// The message box's small line icons, drawn at the size asked in the colour asked so that they follow
// the theme and stay sharp at any scale.

#include <QColor>
#include <QIcon>

enum class ComposerIcon { bold, italic, strike, code, formatting, sparkle, at, smile, paperclip, send, pencil };

QIcon composerIcon(ComposerIcon icon, const QColor &color, int size = 18);
