#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace murel {

// Styled text as the message renderer and the message box hand it to the views: a list of runs, each
// with its full style. The views paint the runs; nothing here knows about widgets or the current theme.

// A run's colour: a token of the current theme, looked up when the run is painted so that a change of
// colour mode repaints without re-parsing, or a colour fixed regardless of theme. Default: no colour
// (for a background, transparent).
struct RunColor {
    QString token; // "textPrimary", "accent", "border", …; empty for a fixed colour
    QColor fixed;

    static RunColor themed(const QString &token) { return {token, {}}; }
    static RunColor argb(QRgb argb) { return {{}, QColor::fromRgba(argb)}; }

    bool isNone() const { return token.isEmpty() && !fixed.isValid(); }
    bool isThemed() const { return !token.isEmpty(); }

    friend bool operator==(const RunColor &, const RunColor &) = default;
};

struct RunStyle {
    RunColor color;
    RunColor background;
    QString family = QStringLiteral("Lato");
    qreal size = 15;
    // Line height as a multiple of the size; 0 leaves it to the font.
    qreal lineHeight = 0;
    int weight = 400; // 400 regular, 700 bold, 900 heaviest
    bool italic = false;
    bool lineThrough = false;
    bool underline = false;

    // Message text: textPrimary, 15, line height 1.46, "Lato".
    static RunStyle messageBody();
    // Text of a fenced code block before highlighting: textPrimary, 13, line height 1.45, "monospace".
    static RunStyle codeBase();

    friend bool operator==(const RunStyle &, const RunStyle &) = default;
};

enum class RunKind {
    text,
    mention, // a user or group mention; target holds the user id or "here", "channel", "everyone"
    link,    // target holds the address as written
    swatch,  // a small square filled with `swatch`, outlined in style.color, just before a colour code; no text
};

struct StyledRun {
    RunKind kind = RunKind::text;
    QString text;
    RunStyle style;
    // Where the run's source starts in the text it was made from (UTF-16 offset). A swatch has the
    // offset of the colour code it belongs to; it names the swatch's element key.
    qsizetype offset = 0;
    QString target;
    QColor swatch;

    friend bool operator==(const StyledRun &, const StyledRun &) = default;
};

using StyledRuns = QList<StyledRun>;

inline RunStyle RunStyle::messageBody()
{
    RunStyle style;
    style.color = RunColor::themed(QStringLiteral("textPrimary"));
    style.lineHeight = 1.46;
    return style;
}

inline RunStyle RunStyle::codeBase()
{
    RunStyle style;
    style.color = RunColor::themed(QStringLiteral("textPrimary"));
    style.family = QStringLiteral("monospace");
    style.size = 13;
    style.lineHeight = 1.45;
    return style;
}

} // namespace murel
