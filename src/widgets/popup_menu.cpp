/*
 * Builds a pop-up menu as a column of custom-painted widgets. Choosable entries become buttons
 * kept in m_items, while headers and dividers become decorations that the keyboard code never
 * sees. A click, an activation key or a call to choose all end in activate, which closes the menu
 * and then emits the entry's value. Keyboard movement works through widget focus, with m_current
 * as the fallback when no item has it. The menu deletes itself on close, so it must be created
 * with new, and callers must not keep pointers to it or its items.
 */
#include "widgets/popup_menu.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "state/app_controllers.h"
#include "widgets/plain_text.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Shared by sizeHint and paintEvent, which must reserve the same space to the left of the text.
constexpr int tickColumn = 22;
constexpr int sidePadding = 12;

} // namespace

PopupMenuEntry PopupMenuEntry::header(const QString &label)
{
    PopupMenuEntry e;
    e.type = Type::header;
    e.label = label;
    e.height = 28;
    return e;
}

PopupMenuEntry PopupMenuEntry::divider()
{
    PopupMenuEntry e;
    e.type = Type::divider;
    e.height = 9;
    return e;
}

// ---- PopupMenuItem -----------------------------------------------------------------------------------------

PopupMenuItem::PopupMenuItem(const PopupMenuEntry &entry, QWidget *parent) : QAbstractButton(parent), m_entry(entry)
{
    setObjectName(entry.key);
    // The button text needs its '&' doubled, but the accessible name is not read for mnemonics and
    // takes the label as it is.
    setText(buttonText(entry.label));
    setAccessibleName(entry.label);
    if (!entry.caption.isEmpty())
        setAccessibleDescription(entry.caption);
    // Being checkable exposes the tick as button state. The painted tick comes from
    // m_entry.ticked, so a click that toggles the button does not change the drawing.
    if (!entry.tickKey.isEmpty()) {
        setCheckable(true);
        setChecked(entry.ticked);
    }
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(entry.height);
}

QSize PopupMenuItem::sizeHint() const
{
    // Measures the label in bold at 14 pixels, the largest and heaviest font paintEvent uses for
    // it, so the hint suits lighter labels too.
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(QFont::Bold);
    int width = QFontMetrics(f).horizontalAdvance(m_entry.label);
    if (!m_entry.caption.isEmpty()) {
        QFont small = font();
        small.setPixelSize(11);
        width = qMax(width, QFontMetrics(small).horizontalAdvance(m_entry.caption));
    }
    int lead = sidePadding;
    if (!m_entry.tickKey.isEmpty() || m_entry.tickColumn)
        lead += tickColumn;
    if (m_entry.icon)
        lead += 16 + 10;
    // With a tick column and an icon the lead is 12 + 22 + 26 = 60, so text 100 wide asks for 180.
    // Past 360 the hint stops growing and paintEvent elides the text.
    return QSize(qMin(lead + width + sidePadding + 8, 360), m_entry.height);
}

void PopupMenuItem::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    // Focus and hover share one highlight, so the keyboard's entry and the one under the mouse can
    // both be lit.
    if (m_hovered || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.rowHover);
        p.drawRoundedRect(r.adjusted(4, 1, -4, -1), 4, 4);
    }
    qreal x = sidePadding;
    if (!m_entry.tickKey.isEmpty() || m_entry.tickColumn) {
        if (m_entry.ticked)
            paintGlyph(p, Glyph::check, QRectF(x, (r.height() - 16) / 2, 16, 16), t.accent);
        // The column is skipped even without a tick, which keeps labels aligned between ticked and
        // unticked entries.
        x += tickColumn;
    }
    if (m_entry.icon) {
        paintGlyph(p, *m_entry.icon, QRectF(x, (r.height() - 16) / 2, 16, 16), t.textPrimary);
        x += 16 + 10;
    }
    QFont f = font();
    f.setPixelSize(m_entry.caption.isEmpty() && !m_entry.icon ? 14 : 13);
    f.setWeight(m_entry.ticked || m_entry.bold ? QFont::Bold : QFont::Normal);
    QFont small = font();
    small.setPixelSize(11);
    const qreal textWidth = r.width() - x - sidePadding;
    if (m_entry.caption.isEmpty()) {
        p.setFont(f);
        p.setPen(t.textPrimary);
        const QString text = QFontMetrics(f).elidedText(m_entry.label, Qt::ElideRight, int(textWidth));
        p.drawText(QRectF(x, 0, textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft, text);
        return;
    }
    const QFontMetrics fm(f), sm(small);
    // Label and caption are centred as one block, with a gap of 2 pixels between the lines.
    const qreal block = fm.height() + 2 + sm.height();
    const qreal top = (r.height() - block) / 2;
    p.setFont(f);
    p.setPen(t.textPrimary);
    p.drawText(QRectF(x, top, textWidth, fm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(m_entry.label, Qt::ElideRight, int(textWidth)));
    p.setFont(small);
    p.setPen(m_entry.icon ? QColor::fromRgba(0xFF8D8D8E) : t.textSecondary);
    p.drawText(QRectF(x, top + fm.height() + 2, textWidth, sm.height()), Qt::AlignVCenter | Qt::AlignLeft,
               sm.elidedText(m_entry.caption, Qt::ElideRight, int(textWidth)));
}

void PopupMenuItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopupMenuItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- PopupMenu ---------------------------------------------------------------------------------------------

namespace {

// A header word or a divider line; neither can be chosen.
class PopupMenuDecoration : public QWidget {
public:
    // It stays out of m_items and keeps QWidget's default of taking no focus, so arrow keys pass
    // over it.
    PopupMenuDecoration(const PopupMenuEntry &entry, QWidget *parent) : QWidget(parent), m_entry(entry)
    {
        setFixedHeight(entry.height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MurelTheme &t = theme();
        QPainter p(this);
        if (m_entry.type == PopupMenuEntry::Type::divider) {
            p.setPen(QPen(t.border, 1));
            // At the divider height of 9 the line lies at 4.5, the middle of a pixel row, so a
            // one-pixel pen stays sharp.
            p.drawLine(QPointF(0, height() / 2.0), QPointF(width(), height() / 2.0));
            return;
        }
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Black);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
        p.setFont(f);
        p.setPen(t.textSecondary);
        p.drawText(rect().adjusted(sidePadding, 4, -sidePadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   m_entry.label.toUpper());
    }

private:
    PopupMenuEntry m_entry;
};

} // namespace

PopupMenu::PopupMenu(const QList<PopupMenuEntry> &entries, QWidget *parent) : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // The window is a plain rectangle; translucency lets what is behind it show outside the
    // rounded corners.
    setAttribute(Qt::WA_TranslucentBackground);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 6, 1, 6);
    column->setSpacing(0);
    for (const PopupMenuEntry &entry : entries) {
        if (entry.type == PopupMenuEntry::Type::item) {
            auto *item = new PopupMenuItem(entry, this);
            connect(item, &QAbstractButton::clicked, this, [this, item] { activate(item); });
            m_items.append(item);
            column->addWidget(item);
        } else {
            column->addWidget(new PopupMenuDecoration(entry, this));
        }
    }
    setMinimumWidth(220);
}

void PopupMenu::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surface);
    // The half-pixel inset keeps the one-pixel outline inside the widget instead of having its
    // outer half cut off.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void PopupMenu::popup(const QPoint &globalPos)
{
    // The size has to be settled first, because the clamping below uses width and height.
    adjustSize();
    QPoint pos = globalPos;
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // On a screen spanning 0 to 1919, a menu 220 wide asked for at 1850 moves to 1699. The
        // qMax keeps the upper bound from falling below the lower one when the menu is larger than
        // the screen; its left or top edge then stays in view.
        pos.setX(qBound(area.left(), pos.x(), qMax(area.left(), area.right() - width())));
        pos.setY(qBound(area.top(), pos.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(pos);
    show();
    // Focus is given after show, once the items are visible. An empty menu records -1, so no key
    // can activate anything.
    setCurrent(m_items.isEmpty() ? -1 : 0);
}

void PopupMenu::setCurrent(int index)
{
    m_current = index;
    if (index >= 0 && index < int(m_items.size()))
        m_items[index]->setFocus(Qt::PopupFocusReason);
}

PopupMenuItem *PopupMenu::item(const QString &key) const
{
    // With duplicate keys the first entry wins; choose does nothing for an unknown key.
    for (PopupMenuItem *i : m_items) {
        if (i->objectName() == key)
            return i;
    }
    return nullptr;
}

void PopupMenu::choose(const QString &key)
{
    if (PopupMenuItem *i = item(key))
        activate(i);
}

void PopupMenu::activate(PopupMenuItem *item)
{
    // The value is copied before close, which schedules the menu and its items for deletion. That
    // deletion waits for the event loop, so the signal can still be emitted here.
    const QString value = item->entry().value;
    close();
    emit chosen(value);
}

void PopupMenu::keyPressEvent(QKeyEvent *event)
{
    // Focus can move without setCurrent, for example by a mouse press on an item, so the focused
    // item takes precedence over m_current. With no item focused the lookup gives -1.
    const int focused = int(m_items.indexOf(qobject_cast<PopupMenuItem *>(focusWidget())));
    const int current = focused >= 0 ? focused : m_current;
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return;
    case Qt::Key_Down:
    case Qt::Key_Up:
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        if (m_items.isEmpty())
            return;
        const bool back = event->key() == Qt::Key_Up || event->key() == Qt::Key_Backtab;
        const int n = int(m_items.size());
        // Going back adds n - 1 rather than subtracting 1, so the remainder never turns negative:
        // with three entries, Up from 0 gives 2 and Down from 2 gives 0. With no current entry,
        // Down starts at the first and Up at the last.
        const int next = current < 0 ? (back ? n - 1 : 0) : (current + (back ? n - 1 : 1)) % n;
        setCurrent(next);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (current >= 0)
            activate(m_items[current]);
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

} // namespace murel
