#pragma once

#include <QString>

// Opens URL in the user's default browser without waiting for it; false when that could not be started.
bool openExternalUrl(const QString &url);
