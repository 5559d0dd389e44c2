#pragma once

// Finding a message by its ts in the lists the model keeps: top-level lists are kept in ts order, a
// thread's replies as they arrived.

#include "api/models.h"

#include <QList>
#include <QString>

#include <algorithm>

namespace murel {

namespace lookup {

// Where TS is, or would go, in LIST (kept in ts order).
inline QList<Message>::const_iterator lowerBoundTs(const QList<Message> &list, const QString &ts)
{
    return std::lower_bound(list.cbegin(), list.cend(), ts,
                            [](const Message &other, const QString &t) { return tsBefore(other.ts, t); });
}

// The row of the message with TS in LIST (kept in ts order), or -1.
inline int rowOfTs(const QList<Message> &list, const QString &ts)
{
    const auto at = lowerBoundTs(list, ts);
    return at != list.cend() && at->ts == ts ? int(at - list.cbegin()) : -1;
}

// Whether LIST (kept in ts order; none holds nothing) holds the message with TS.
inline bool listsTs(const QList<Message> *list, const QString &ts)
{
    return list && rowOfTs(*list, ts) >= 0;
}

// Whether LIST, in any order, holds the message with TS.
inline bool holdsTs(const QList<Message> &list, const QString &ts)
{
    return std::any_of(list.cbegin(), list.cend(), [&](const Message &m) { return m.ts == ts; });
}

} // namespace lookup

} // namespace murel
