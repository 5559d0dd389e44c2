#pragma once

#include <QList>
#include <QStringList>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

// Emoji drawn for status shortcodes and for reactions. The two tables are deliberately separate: the
// status table is larger and more forgiving, the reaction table is the small set people react with.
// What neither table defines comes from the standard emoji set (rendering/emoji_set.h).

// Drawn for a status shortcode that is not in the table.
inline constexpr char16_t unknownShortcodeGlyph[] = u"\U0001F4AC";

// The glyph for a status shortcode. Surrounding white space and every ":" are ignored, so ":+1:" and
// "+1" are the same; lookup is case-sensitive. The status table wins, then the standard set. Nothing
// left gives "", an unknown code the speech balloon.
QString emojiGlyph(QStringView shortcode);

// An emoji as a record stores it, ready to draw: a glyph stays as it is, a shortcode ("fire_engine",
// ":tada:") becomes its glyph, and an empty or unknown one gives FALLBACK.
QString emojiForDisplay(const QString &emoji, const QString &fallback);

struct ReactionGlyph {
    QString name;
    QString glyph;
};

// The reaction table in its own order (the emoji picker lists it this way).
const QList<ReactionGlyph> &reactionGlyphs();

// The glyph for a reaction name exactly as stored (no trimming), or none when the table lacks it.
std::optional<QString> reactionGlyph(QStringView name);

// What reaction chips and activity lines draw: the reaction table's glyph, else the standard set's
// (skin tones included: "+1::skin-tone-3"), or ":{name}:" for a name neither knows.
QString reactionGlyphOrName(QStringView name);

// The glyph of a shortcode without colons: the reaction table's, else the standard set's; none for a
// name neither knows.
std::optional<QString> shortcodeGlyph(QStringView name);

// The shortcodes a ":" completion offers for QUERY (lower case, without the colon), at most LIMIT and
// one per emoji: names that start with the query before names that hold it, the reaction table's
// before the rest of the standard set, an alias where it is the name that matches ("thumbsup" for
// "thu").
QStringList shortcodeCompletions(QStringView query, int limit);

} // namespace murel
