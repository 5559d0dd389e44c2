#pragma once

#include <QList>
#include <QStringView>

namespace murel {

// The inline markup that the message renderer and the message box both read. One pass from left to
// right: at each place the first kind below that matches there wins, and the scan goes on after it.
// Every closing character is looked up through a cursor that only moves forward, so the cost is linear
// in the text whatever it holds (a text of 40,000 "<" is read once, not once per "<").
enum InlineMarkupGroup {
    inlineMentionId = 1,  // <@user-id>: 36 hexadecimal digits or "-"
    inlineBroadcast = 2,  // <!here>, <!channel>, <!everyone>
    inlineLinkTarget = 3, // <target|label>
    inlineLinkLabel = 4,
    inlineBareLink = 5, // <http(s)://...>
    inlineBold = 6,     // *text*
    inlineItalic = 7,   // _text_
    inlineStrike = 8,   // ~text~
    inlineCode = 9,     // `text`
    inlineColour = 10,  // #rgb or #rrggbb with a letter among the digits, not followed by another one
    inlineAddress = 11, // https://..., http://... or www.... in running text, to the next space
};

struct InlineToken {
    InlineMarkupGroup kind = inlineBold;
    qsizetype start = 0; // the whole token, markers included
    qsizetype end = 0;
    qsizetype valueStart = 0; // what the kind captures: the id, the word, the target, the text, the digits
    qsizetype valueEnd = 0;
    qsizetype labelStart = 0; // the label of a <target|label> link; empty otherwise
    qsizetype labelEnd = 0;

    qsizetype length() const { return end - start; }
    QStringView whole(QStringView text) const { return text.mid(start, end - start); }
    QStringView value(QStringView text) const { return text.mid(valueStart, valueEnd - valueStart); }
    QStringView label(QStringView text) const { return text.mid(labelStart, labelEnd - labelStart); }
};

// The tokens of TEXT in text order, none overlapping.
QList<InlineToken> inlineMarkupTokens(QStringView text);

} // namespace murel
