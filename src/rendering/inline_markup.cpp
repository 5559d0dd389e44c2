#include "rendering/inline_markup.h"

#include <QRegularExpression>

const QRegularExpression &inlineMarkupPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(<@([0-9a-fA-F-]{36})>|<!(here|channel|everyone)>|<([^>|]+)\|([^>]+)>|<(https?://[^>]+)>|)"
        R"(\*([^*]+)\*|_([^_]+)_|~([^~]+)~|`([^`]+)`|#([0-9a-fA-F]{6}|[0-9a-fA-F]{3})(?![0-9a-fA-F]))"));
    return pattern;
}
