#pragma once

// Records whose id goes into request paths are kept only when that id can be one path segment: a
// conversation called ".." or "" could not be opened, and must not take the list it came in with it.

#include "api/api.h"

#include <QList>
#include <QLoggingCategory>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcApi)

namespace api_detail {

// RECORDS without those for which one of IDS (the fields of a record that become path segments) is not a
// path segment; each one left out is logged.
template <typename T, typename... Ids>
QList<T> addressable(QList<T> records, const char *what, Ids... ids)
{
    records.removeIf([what, ids...](const T &record) {
        const bool usable = (TalvoApi::isPathSegment(record.*ids) && ...);
        if (!usable)
            qCDebug(lcApi) << "left out of" << what
                           << "an entry whose id cannot be a path segment:" << ((record.*ids).left(40) + ...);
        return !usable;
    });
    return records;
}

} // namespace api_detail

} // namespace murel
