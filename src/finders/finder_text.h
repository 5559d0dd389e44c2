#pragma once

// The texts the finders show, worked out apart from the widgets that show them.

#include "api/models.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace finders {

// One piece of a search hit's headline: text shown plainly, or a matched word shown marked.
struct HeadlinePiece {
    QString text;
    bool marked = false;

    friend bool operator==(const HeadlinePiece &, const HeadlinePiece &) = default;
};

// Splits the server's headline at its "<mark>…</mark>" pairs (shortest match, across line breaks) and
// unescapes every piece once: "&lt;", then "&gt;", then "&amp;". Empty pieces are left out.
QList<HeadlinePiece> headlinePieces(const QString &headline);
QString unescapeHeadline(QString text);

// The chips for the filters the server recognised: "{key}:{value}" per value (one per element of a
// list), in the map's order, never for "terms" or an absent value.
QStringList filterChips(const QJsonObject &filters);

// "1 result" / "{n} results".
QString resultCountText(qsizetype n);
// A tab's label: the word, then two spaces and the count when it is at least 1.
QString tabLabel(const QString &word, qsizetype count);

// ---- channel browser ----
// The browsable channels sorted by name, compared lower-cased.
QList<Conversation> sortedChannels(QList<Conversation> channels);
// The channels the filter lets through: the filter trimmed, lower-cased and without one leading "#";
// empty shows every channel, otherwise those whose name or topic contains it, in list order.
QList<Conversation> visibleChannels(const QList<Conversation> &channels, const QString &filterText);
// "1 channel" / "{n} channels".
QString channelCountText(qsizetype n);
// "1 member" / "{n} members", then " · " and the topic when there is one.
QString channelMetaText(const Conversation &channel);
// What a failed join says, from the server's error code (empty for a failure that is not a refusal).
QString joinFailureText(const QString &code);

} // namespace finders
