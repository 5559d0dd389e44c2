#include "shell/shell_regions.h"

#include "widgets/region_entry.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace murel {

namespace {

// Drawn above the region's content (which paints over its parent), and never in the way of the mouse.
class RegionFocusRing : public QWidget {
public:
    explicit RegionFocusRing(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("region-focus-ring"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Without a background of its own, the ring leaves the content visible inside the outline.
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(QColor(0xFF1D9BD1));
        pen.setWidthF(3);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // Inset by half the 3 pixel pen, because the stroke is centred on its path. In a frame 200
        // wide the path runs from 1.5 to 198.5, so the stroke covers 0 to 3 and 197 to 200 and is
        // not clipped.
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 4, 4);
    }
};

} // namespace

// The names end up in object names such as "region-tablist" and in accessible names, so renaming
// one changes both. A value outside the enumeration gives an empty string.
QString shellRegionName(ShellRegion region)
{
    switch (region) {
    case ShellRegion::historyAndSearchToolbar:
        return QStringLiteral("historyAndSearchToolbar");
    case ShellRegion::tablist:
        return QStringLiteral("tablist");
    case ShellRegion::workspacesTablist:
        return QStringLiteral("workspacesTablist");
    case ShellRegion::navigationArea:
        return QStringLiteral("navigationArea");
    case ShellRegion::primaryView:
        return QStringLiteral("primaryView");
    case ShellRegion::secondaryView:
        return QStringLiteral("secondaryView");
    case ShellRegion::controlStrip:
        return QStringLiteral("controlStrip");
    }
    return {};
}

ShellRegionFrame::ShellRegionFrame(ShellRegion region, QWidget *parent) : QWidget(parent), m_region(region)
{
    setObjectName(QStringLiteral("region-") + shellRegionName(region));
    setAccessibleName(shellRegionName(region));
    // Not in the Tab chain: regions are reached with F6, their contents with Tab.
    setFocusPolicy(Qt::ClickFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Left out of the layout on purpose, so that it overlaps the content instead of taking space
    // beside it.
    m_ring = new RegionFocusRing(this);
}

// The frame owns its content: the previous widget is deleted here, so pointers to it must not be
// used afterwards. Null leaves the region empty.
void ShellRegionFrame::setContent(QWidget *content)
{
    // Setting the same widget again must stop here, or it would be deleted and then added.
    if (content == m_content)
        return;
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
    // A newly added child is stacked above its siblings, so the ring has to be raised over it
    // again.
    m_ring->raise();
}

// True for the frame itself and anything nested in it within the same window; a null widget,
// meaning no focus, gives false.
bool ShellRegionFrame::holds(const QWidget *focused) const
{
    return focused && (focused == this || isAncestorOf(focused));
}

// No layout sizes the ring, so it is fitted to the frame by hand.
void ShellRegionFrame::placeRing()
{
    m_ring->setGeometry(rect());
    m_ring->raise();
}

void ShellRegionFrame::showFocusRing(bool shown)
{
    if (shown)
        placeRing();
    m_ring->setVisible(shown);
}

QWidget *ShellRegionFrame::entry() const
{
    if (!m_content)
        return nullptr;
    for (QWidget *w : m_content->findChildren<QWidget *>()) {
        if (w->property(regionEntryProperty).toBool() && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus))
            return w;
    }
    return nullptr;
}

void ShellRegionFrame::focusByKeyboard()
{
    // The entry of the last visit may be hidden now (another view in the region): look again.
    setFocusProxy(nullptr);
    setFocus(Qt::ShortcutFocusReason);
}

void ShellRegionFrame::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // Keys that arrive with the focus (F6 then Up, Enter, typing) go where they mean something. The
    // handle keeps counting as focused: its focus proxy is the entry.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::ShortcutFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason) {
        if (QWidget *to = entry()) {
            setFocusProxy(to);
            to->setFocus(reason);
        }
    }
}

void ShellRegionFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeRing();
}

RegionFocusRings::RegionFocusRings(QList<ShellRegionFrame *> frames, QObject *parent) : QObject(parent)
{
    for (ShellRegionFrame *frame : frames)
        m_frames.append(frame);
    qApp->installEventFilter(this);
}

bool RegionFocusRings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn && watched->isWidgetType()) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        const bool keyboard = reason == Qt::ShortcutFocusReason || reason == Qt::TabFocusReason
                              || reason == Qt::BacktabFocusReason;
        auto *focused = static_cast<QWidget *>(watched);
        for (const QPointer<ShellRegionFrame> &frame : std::as_const(m_frames)) {
            if (!frame)
                continue;
            // The program moving the focus on inside the region the keyboard went to keeps its ring.
            const bool inside = frame->holds(focused);
            const bool kept = reason == Qt::OtherFocusReason && inside && frame->focusRing()->isVisible();
            frame->showFocusRing((keyboard && inside) || kept);
        }
    } else if (event->type() == QEvent::MouseButtonPress) {
        for (const QPointer<ShellRegionFrame> &frame : std::as_const(m_frames)) {
            if (frame)
                frame->showFocusRing(false);
        }
    }
    return false;
}

} // namespace murel
