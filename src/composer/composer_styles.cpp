/*
 * Turns the parsed spans of the message box into styled runs for painting. styledSpan walks the
 * spans in order and asks styleFor how the content of a marked span looks, putting the dimmed
 * marker on either side.
 */
#include "composer/composer_styles.h"

#include "rendering/markup.h"

namespace murel {

RunStyle styleFor(const ComposerSpan &span, const RunStyle &base)
{
    if (span.code())
        return markup::inlineCodeStyle();
    RunStyle style = base;
    if (span.bold())
        style.weight = 700;
    else if (span.italic())
        style.italic = true;
    else if (span.strike())
        style.lineThrough = true;
    return style;
}

StyledRuns styledSpan(const QList<ComposerSpan> &spans, const RunStyle &base)
{
    RunStyle marker = base;
    marker.color = RunColor::argb(composerMarkerArgb);

    StyledRuns runs;
    // Advances by what is added, markers included: "a *b*" gives runs at 0, 2, 3 and 4.
    qsizetype offset = 0;
    auto add = [&](const QString &text, const RunStyle &style) {
        if (text.isEmpty())
            return;
        runs.append(StyledRun{RunKind::text, text, style, offset, {}, {}});
        offset += text.size();
    };
    for (const ComposerSpan &span : spans) {
        if (span.isPlain()) {
            add(span.text, base);
            continue;
        }
        add(QString(span.marker), marker);
        add(span.text, styleFor(span, base));
        add(QString(span.marker), marker);
    }
    return runs;
}

} // namespace murel
