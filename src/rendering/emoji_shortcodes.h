#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Emoji drawn for status shortcodes and for reactions. The two tables are deliberately separate: the
// status table is larger and more forgiving, the reaction table is the small set people react with.

// Drawn for a status shortcode that is not in the table.
inline constexpr char16_t unknownShortcodeGlyph[] = u"\U0001F4AC";

// The glyph for a status shortcode. Surrounding white space and every ":" are ignored, so ":+1:" and
// "+1" are the same; lookup is case-sensitive. Nothing left gives "", an unknown code the speech
// balloon.
QString emojiGlyph(QStringView shortcode);

// An emoji as a record stores it, ready to draw: a glyph stays as it is, a shortcode ("fire_engine",
// ":tada:") becomes its glyph, and an empty or unknown one gives FALLBACK.
QString emojiForDisplay(const QString &emoji, const QString &fallback);

struct ReactionGlyph
{
    QString name;
    QString glyph;
};

// The reaction table in its own order (the emoji picker lists it this way).
const QList<ReactionGlyph> &reactionGlyphs();

// The glyph for a reaction name exactly as stored (no trimming), or none when the table lacks it.
std::optional<QString> reactionGlyph(QStringView name);

// What reaction chips and activity lines draw: the glyph, or ":{name}:" for a name without one.
QString reactionGlyphOrName(QStringView name);
