#pragma once

// The texts the finders show, worked out apart from the widgets that show them.

#include "api/models.h"
#include "rendering/styled_run.h"

#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace murel {

namespace markup {
struct InlineContext;
}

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
// A hit's message text as a message row shows it: the markup read by the message renderer (bold,
// italic, code, links, mentions by name, emoji), its blocks one per line, code in the code face, list
// items with their bullet or number, quotes muted. A hit without text (a file matched by its name)
// shows the headline's words.
StyledRuns hitRuns(const SearchHit &hit, const markup::InlineContext &context);
// The text those runs read as, for assistive technology.
QString plainText(const StyledRuns &runs);

// The words the server marked in HEADLINE, each once (compared case-insensitively), longest first.
QStringList markedTerms(const QString &headline);
// Where the TERMS occur in TEXT, compared case-insensitively, as (start, length) pairs in text order and
// never overlapping; a longer term wins where two start at the same place.
QList<std::pair<qsizetype, qsizetype>> termRanges(const QString &text, const QStringList &terms);

// The chips for the filters the server recognised: "{key}:{value}" per value (one per element of a
// list), in the map's order, never for "terms" or an absent value.
QStringList filterChips(const QJsonObject &filters);

// ---- search filters, picked instead of typed ----
// The words of a search query as the server reads them: split at white space, a double-quoted phrase
// kept whole.
QStringList queryTokens(const QString &query);
// The filter key of a token ("in" for "in:#design", lower-cased), empty for a plain word.
QString filterKey(const QString &token);
// QUERY with TOKEN as its KEY filter: every filter of that key goes ("date" stands for before:, after:
// and on: together) and TOKEN, when not empty, joins at the end.
QString withFilter(const QString &query, const QString &key, const QString &token);
// QUERY without the INDEX-th filter of KEY, counted in query order.
QString withoutFilter(const QString &query, const QString &key, int index);
// The filter tokens that name a person and a conversation: by a name without spaces where there is one,
// else by id, so that the server reads them back as one word.
QString fromToken(const User &user);
QString inToken(const Conversation &conversation, const std::optional<User> &otherMember);

// One option of a filter picker: what it shows, a second line, and the filter token it stands for.
struct FilterOption {
    QString label;
    QString detail;
    QString token;
    QString id; // the person's or conversation's id; empty for a date

    friend bool operator==(const FilterOption &, const FilterOption &) = default;
};
// The date filters offered for TYPED on TODAY: a typed date (yyyy-mm-dd) gives "On", "Before" and
// "After" it; otherwise today, yesterday, the last 7 and the last 30 days, filtered by TYPED.
QList<FilterOption> dateOptions(const QString &typed, const QDate &today);
// The options whose label or detail contains TYPED (trimmed, compared case-insensitively), the ones
// whose label starts with it first, at most LIMIT.
QList<FilterOption> matchingOptions(const QList<FilterOption> &options, const QString &typed, int limit = 50);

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

} // namespace murel
