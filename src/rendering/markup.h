#pragma once

#include "rendering/styled_run.h"

#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <variant>

namespace murel {

// The message markup as the server stores it, turned into blocks and styled runs. Two stages: a
// line-based block parser (fences, quotes, lists, paragraphs) and an inline tokenizer (bold, italic,
// strike, inline code, links, mentions, colour codes) driven by the shared inline scanner. Code
// blocks get a small keyword highlighter. Every stage reads its text once from left to right: the cost
// is linear in the text whatever it holds. The message view lays out the blocks and paints the runs.
namespace markup {

// A paragraph: its lines joined with a line feed, unchanged.
struct Para {
    QString text;
    friend bool operator==(const Para &, const Para &) = default;
};

// Quoted lines without their ">" (and one space after it), joined with a line feed.
struct Quote {
    QString text;
    friend bool operator==(const Quote &, const Quote &) = default;
};

// A fenced block: its lines joined with a line feed, entities decoded, and the text after the opening
// fence, trimmed (may be empty).
struct Code {
    QString text;
    QString lang;
    friend bool operator==(const Code &, const Code &) = default;
};

struct Item {
    // The digits of an ordered item as written ("3" for "3)"); none for a bullet.
    std::optional<QString> number;
    QString text;
    friend bool operator==(const Item &, const Item &) = default;
};

struct ListBlock {
    QList<Item> items;
    friend bool operator==(const ListBlock &, const ListBlock &) = default;
};

using Block = std::variant<Para, Quote, Code, ListBlock>;

// The blocks of a message text, in text order.
QList<Block> parse(const QString &text);

// A message longer than either cap shows its start and "Show more" until the reader asks for the rest.
inline constexpr qsizetype displayCapCharacters = 4000;
inline constexpr qsizetype displayCapLines = 60;

// How much of TEXT a collapsed message shows: all of it within both caps, else its start up to the
// first cap reached (never half of a surrogate pair).
qsizetype collapsedLength(QStringView text);

// Decodes the three entities the markup uses for its own characters: "&lt;", then "&gt;", then "&amp;",
// each over the whole text. One level only: "&amp;lt;" becomes "&lt;".
QString unescape(QString text);

// True for the white space that line trimming removes.
bool isMarkupSpace(QChar c);

// What the tokenizer needs from the workspace.
struct InlineContext {
    // The display name of a roster member, or none for an id that is not in the roster.
    std::function<std::optional<QString>(const QString &userId)> displayName;
    // The colorSwatches display preference.
    bool colorSwatches = true;
};

// The styled runs of one paragraph, quote or list item. Text between tokens is decoded and shown in
// `base`; mentions, links and inline code keep their own fixed size and colour whatever `base` is.
StyledRuns inlineSpans(const QString &text, const InlineContext &context, const RunStyle &base = RunStyle::messageBody());

// The colour of a code written as three or six hexadecimal digits (no "#"), opaque; none when the
// digits do not parse.
std::optional<QColor> swatchColor(QStringView hex);

// The styles of inline tokens.
RunStyle mentionStyle();
RunStyle linkStyle();
RunStyle inlineCodeStyle();

// A highlighter language.
struct Lang {
    QSet<QString> keywords;
    // Starts a comment that runs to the end of its line.
    QString lineComment;
    // Whether "/*" … "*/" comments exist.
    bool blockComments = true;

    static Lang make(QSet<QString> keywords, QString lineComment, bool blockComments);
};

// The language for a code block's tag, case-insensitive; the default set for any other tag or none.
const Lang &langFor(QStringView tag);

// The runs of a code block: text between tokens in `base`, comments, strings, numbers and keywords
// in their fixed highlight colours on top of it.
StyledRuns highlight(const QString &code, const Lang &lang, const RunStyle &base = RunStyle::codeBase());

} // namespace markup

} // namespace murel
