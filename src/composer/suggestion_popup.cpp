/*
 * Draws a scrollable list of suggestions and turns pointer positions back into row indexes.
 * Painting, hit testing and the reported rectangles share one layout, derived from the widget's
 * height and the first row shown, so they must change together. New rows reset the highlight and
 * the scroll position; placing the popup then sizes it to those rows, so the rows have to be set
 * first. Pointer actions are reported through signals, while a highlight set from outside emits
 * nothing.
 */
#include "composer/suggestion_popup.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "state/app_controllers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

namespace murel {

namespace {
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}
} // namespace

SuggestionPopup::SuggestionPopup(const QString &key, const QString &heading, QWidget *parent)
    : QFrame(parent), m_heading(heading)
{
    setObjectName(key);
    // Clicks must not take the keyboard from the text field.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, move events arrive only while a button is held, and hovering would not
    // move the highlight.
    setMouseTracking(true);
    setAccessibleName(heading);
    hide();
}

void SuggestionPopup::setRows(const QList<SuggestionRow> &rows)
{
    m_rows = rows;
    m_scroll = 0;
    // With no rows the current index is -1, so code that uses it must check before indexing.
    m_current = rows.isEmpty() ? -1 : 0;
    update();
}

void SuggestionPopup::setCurrent(int index)
{
    // An index out of range is ignored, not clamped, so stepping past either end keeps the
    // highlight where it is.
    if (index < 0 || index >= m_rows.size() || index == m_current)
        return;
    m_current = index;
    ensureVisible(index);
    update();
}

int SuggestionPopup::visibleRows() const
{
    // Only whole rows count: at the full height of 260 this is (260 - 28 - 8) / 32 = 7. The
    // minimum of 1 keeps the scroll arithmetic usable before the popup has been sized.
    return qMax(1, (height() - headingHeight - 8) / rowHeight);
}

// Scrolls by the least amount that brings the row into view. With 7 rows visible from 0, index 9
// sets the first row to 9 - 7 + 1 = 3, so it becomes the last one shown.
void SuggestionPopup::ensureVisible(int index)
{
    const int n = visibleRows();
    if (index < m_scroll)
        m_scroll = index;
    else if (index >= m_scroll + n)
        m_scroll = index - n + 1;
}

QRect SuggestionPopup::rowRect(int index) const
{
    return QRect(4, headingHeight + (index - m_scroll) * rowHeight, width() - 8, rowHeight);
}

int SuggestionPopup::rowAt(const QPoint &pos) const
{
    // Needed because integer division rounds toward zero: y = 10 would give (10 - 28) / 32 = 0 and
    // hit the first row through the heading.
    if (pos.y() < headingHeight)
        return -1;
    const int i = m_scroll + (pos.y() - headingHeight) / rowHeight;
    // The last condition rejects the bottom margin, where the division can yield a row that is not
    // drawn.
    return i >= 0 && i < m_rows.size() && i < m_scroll + visibleRows() ? i : -1;
}

// Rows scrolled out of view have no entry, so a lookup by key can fail for a row that exists.
QHash<QString, QRect> SuggestionPopup::elementRects() const
{
    QHash<QString, QRect> out;
    for (int i = m_scroll; i < m_rows.size() && i < m_scroll + visibleRows(); ++i)
        out.insert(m_rows[i].key, rowRect(i));
    return out;
}

void SuggestionPopup::placeAbove(const QPoint &bottomLeft, int width)
{
    // Three rows need 28 + 96 + 8 = 132 pixels; eight would need 292 and are cut to 260, leaving
    // the rest to scrolling.
    const int h = qMin(maxHeight, headingHeight + int(m_rows.size()) * rowHeight + 8);
    setGeometry(bottomLeft.x(), bottomLeft.y() - h, width, h);
    // Must follow setGeometry, since the number of visible rows comes from the new height.
    ensureVisible(qMax(0, m_current));
    raise();
}

void SuggestionPopup::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on whole pixels, which keeps it sharp and
    // inside the widget.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(t.border);
    p.setBrush(t.popover);
    p.drawRoundedRect(card, 8, 8);

    QFont headingFont(QStringLiteral("Lato"));
    headingFont.setPixelSize(12);
    headingFont.setBold(true);
    p.setFont(headingFont);
    p.setPen(t.textSecondary);
    p.drawText(QRect(12, 0, width() - 24, headingHeight), Qt::AlignVCenter | Qt::AlignLeft, m_heading);

    QFont labelFont(QStringLiteral("Lato"));
    labelFont.setPixelSize(14);
    labelFont.setBold(true);
    QFont detailFont(QStringLiteral("Lato"));
    detailFont.setPixelSize(13);
    const int last = qMin(int(m_rows.size()), m_scroll + visibleRows());
    for (int i = m_scroll; i < last; ++i) {
        const SuggestionRow &row = m_rows[i];
        const QRect r = rowRect(i);
        const bool current = i == m_current;
        if (current) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawRoundedRect(r, 6, 6);
        }
        const QRect lead(r.left() + 8, r.center().y() - 12, 24, 24);
        switch (row.lead) {
        case SuggestionRow::Lead::avatar: {
            p.setPen(Qt::NoPen);
            p.setBrush(row.leadColor);
            p.drawRoundedRect(lead, 5, 5);
            QFont f(QStringLiteral("Lato"));
            f.setPixelSize(10);
            f.setBold(true);
            p.setFont(f);
            p.setPen(Qt::white);
            p.drawText(lead, Qt::AlignCenter, row.leadText);
            break;
        }
        case SuggestionRow::Lead::badge: {
            p.setPen(current ? QColor(Qt::white) : t.border);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(lead).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
            QFont f(QStringLiteral("Lato"));
            f.setPixelSize(13);
            f.setBold(true);
            p.setFont(f);
            p.setPen(current ? QColor(Qt::white) : t.textPrimary);
            p.drawText(lead, Qt::AlignCenter, row.leadText);
            break;
        }
        case SuggestionRow::Lead::glyph: {
            QFont f;
            f.setFamilies(murelFontFamilies());
            f.setPixelSize(18);
            p.setFont(f);
            p.setPen(t.textPrimary);
            p.drawText(lead, Qt::AlignCenter, row.leadText);
            break;
        }
        }
        int x = lead.right() + 10;
        const int right = r.right() - 8;
        p.setFont(labelFont);
        p.setPen(current ? QColor(Qt::white) : t.textPrimary);
        const QFontMetrics lm(labelFont);
        const QString label = lm.elidedText(row.label, Qt::ElideRight, qMax(0, right - x));
        p.drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
        // The label takes its width first and the detail gets what is left. A label that fills the
        // row pushes x past the right edge, and the detail is then skipped.
        x += lm.horizontalAdvance(label) + 8;
        if (x < right && !row.detail.isEmpty()) {
            p.setFont(detailFont);
            p.setPen(current ? QColor(Qt::white) : t.textSecondary);
            const QString detail = QFontMetrics(detailFont).elidedText(row.detail, Qt::ElideRight, right - x);
            p.drawText(QRect(x, r.top(), right - x, r.height()), Qt::AlignVCenter | Qt::AlignLeft, detail);
        }
    }
}

void SuggestionPopup::mousePressEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position().toPoint());
    if (i >= 0) {
        // The highlight moves before the signal, so a receiver that reads current() sees the
        // clicked row.
        setCurrent(i);
        emit activated(i);
    }
    event->accept();
}

void SuggestionPopup::mouseMoveEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position().toPoint());
    if (i >= 0 && i != m_current) {
        setCurrent(i);
        emit highlighted(i);
    }
}

void SuggestionPopup::wheelEvent(QWheelEvent *event)
{
    const int maxScroll = qMax(0, int(m_rows.size()) - visibleRows());
    // One row per wheel event, whatever the size of the turn. Ten rows with 7 visible stop at 3.
    // The highlight stays on its row and may scroll out of view.
    m_scroll = qBound(0, m_scroll + (event->angleDelta().y() < 0 ? 1 : -1), maxScroll);
    update();
    event->accept();
}

} // namespace murel
