/*
 * Places items in rows from left to right, starting a new row when the next item would pass the
 * right edge. One routine, arrange, breaks the rows for both questions Qt asks: heightForWidth
 * runs it without touching the items, and setGeometry runs it again and moves them, so the
 * promised height matches the result. The class owns the layout items it is given.
 */
#pragma once

// A layout that places its items left to right and wraps them into rows: chips of filters, saved
// searches and picked people.

#include <QLayout>
#include <QList>

#include <algorithm>

namespace murel {

namespace finders {

// Lays its items out left to right, wrapping into rows.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent, int spacing) : QLayout(parent), m_spacing(spacing) {}
    ~FlowLayout() override
    {
        // takeAt returns null once the list is empty, which ends the loop.
        while (QLayoutItem *item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem *item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem *takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect &rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    // Covers the widest and the tallest item plus margins; the height of several rows comes from
    // heightForWidth.
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem *item : m_items)
            size = size.expandedTo(item->minimumSize());
        const QMargins m = contentsMargins();
        return size + QSize(m.left() + m.right(), m.top() + m.bottom());
    }

private:
    int arrange(const QRect &rect, bool apply) const
    {
        const QMargins m = contentsMargins();
        const QRect area = rect.marginsRemoved(m);
        int x = area.x();
        int y = area.y();
        int lineHeight = 0;
        for (QLayoutItem *item : m_items) {
            const QSize hint = item->sizeHint();
            // QRect::right() is left + width - 1, hence the + 1. With width 100, spacing 6 and
            // items 40, 50 and 30 wide, the second ends at 96 and the third would end at 132, so
            // it wraps. A row's first item stays even when it is too wide.
            if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
                x = area.x();
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + m_spacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y() + m.bottom();
    }

    QList<QLayoutItem *> m_items;
    int m_spacing;
};

} // namespace finders

} // namespace murel
