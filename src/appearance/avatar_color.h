#pragma once

#include <QColor>
#include <QStringView>

namespace murel {

// The fill of a person's initials avatar: one of eight colours, picked by a hash of the user id so that
// a person keeps the same colour everywhere and on every device.
QColor avatarColor(QStringView userId);

} // namespace murel
