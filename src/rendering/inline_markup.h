#pragma once

class QRegularExpression;

// The inline markup expression that the message renderer and the message box both read, built once.
// Capture groups:
enum InlineMarkupGroup {
    inlineMentionId = 1, // <@user-id>
    inlineBroadcast = 2, // <!here>, <!channel>, <!everyone>
    inlineLinkTarget = 3, // <target|label>
    inlineLinkLabel = 4,
    inlineBareLink = 5, // <http(s)://...>
    inlineBold = 6,
    inlineItalic = 7,
    inlineStrike = 8,
    inlineCode = 9,
    inlineColour = 10, // #rgb or #rrggbb
};
const QRegularExpression &inlineMarkupPattern();
