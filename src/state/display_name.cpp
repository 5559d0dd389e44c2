#include "state/display_name.h"

#include <QStringView>

namespace murel {

namespace {

qsizetype codePointCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one code point; a lone surrogate still counts as one.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

} // namespace

QString normalizeDisplayName(const QString &text)
{
    // simplified() trims and turns each inner run of white space into a single space.
    return text.simplified();
}

bool isValidDisplayName(const QString &text)
{
    const QString name = normalizeDisplayName(text);
    return !name.isEmpty() && codePointCount(name) <= maxDisplayNameLength;
}

} // namespace murel
