/*
 * Builds themed header bars, labels and close buttons, and wraps text into lines. The header bar
 * reads currentTheme() on each paint, but labels and close buttons keep the colours they were last
 * given. Their owner therefore has to call applyStyle() or restyleCloseButton() again after a
 * theme change.
 */
#include "threads/panel_parts.h"

#include "state/app_controllers.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QToolButton>

namespace murel {

const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

HeaderBar::HeaderBar(QWidget *parent) : QWidget(parent), m_row(new QHBoxLayout(this))
{
    setFixedHeight(49);
    // The bottom margin of 1 keeps the row's widgets off the border, which is painted on the last
    // of the 49 pixel rows.
    m_row->setContentsMargins(20, 0, 12, 1);
    m_row->setSpacing(8);
}

void HeaderBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const MurelTheme &t = currentTheme();
    p.fillRect(rect(), t.contentBackground);
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
}

void applyStyle(QLabel *label, const MurelTextStyle &style)
{
    label->setFont(style.font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    palette.setColor(QPalette::Text, style.color);
    label->setPalette(palette);
}

QLabel *styledLabel(const QString &text, const MurelTextStyle &style, const QString &key, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    if (!key.isEmpty())
        label->setObjectName(key);
    applyStyle(label, style);
    return label;
}

QToolButton *closeButton(const QString &key, const QString &tooltip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(key);
    setPlainToolTip(button, tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setFixedSize(32, 32);
    button->setIconSize(QSize(18, 18));
    restyleCloseButton(button);
    return button;
}

void restyleCloseButton(QToolButton *button)
{
    const MurelTheme &t = currentTheme();
    button->setIcon(glyphIcon(Glyph::close, 18, t.textSecondary));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                                         " QToolButton:hover { background: %1; }")
                              .arg(t.subtle.name(QColor::HexArgb)));
}

QFont murelFont(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines)
{
    QStringList lines;
    const QString flat = text.simplified();
    // The maxLines check also bounds the loop below: with 0 the test against maxLines - 1 would
    // never match, and the text would wrap to its end.
    if (flat.isEmpty() || width <= 0 || maxLines <= 0)
        return lines;
    const QFontMetrics metrics(font);
    QTextLayout layout(flat, font);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // The last allowed line takes the whole rest of the text, not just what fits, so that
        // elidedText can see there is more and add the ellipsis. With maxLines 3, two lines wrap
        // normally and the third starts where the second ended.
        if (lines.size() == maxLines - 1) {
            lines.append(metrics.elidedText(flat.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        // A wrapped line can include the space it broke at, which is trimmed off.
        lines.append(flat.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines;
}

} // namespace murel
