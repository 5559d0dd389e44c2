/*
 * Turns three inputs into changes of the sidebar's width: mouse drags, plain Left and Right keys,
 * and the increase and decrease actions of assistive technology. Changes go out as signed deltas
 * through m_nudge, and m_commit then saves the result, so no width is kept here. A drag runs from
 * press through moves to endDrag, with m_dragging and m_lastX as its state; keys and accessibility
 * actions go through step instead. The divider line has its own small state, its width, which
 * refreshLine moves between 1 and 3 whenever hover, drag or focus changes.
 */
#include "sidebar/sidebar_resize_handle.h"

#include "appearance/platform_bindings_io.h"
#include "widgets/plain_text.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace murel {

namespace {

constexpr int lineAnimationMs = 80;

// Assistive technology reads the handle as a separator it can widen or narrow the sidebar with.
class ResizeHandleAccessible : public QAccessibleWidget {
public:
    explicit ResizeHandleAccessible(SidebarResizeHandle *handle) : QAccessibleWidget(handle, QAccessible::Separator) {}

    // The two actions are added to the ones the base class offers, and doAction hands any other
    // name back to it, so the inherited actions keep working.
    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }

    void doAction(const QString &name) override
    {
        auto *handle = static_cast<SidebarResizeHandle *>(widget());
        if (name == increaseAction())
            handle->step(SidebarResizeHandle::keyboardStep);
        else if (name == decreaseAction())
            handle->step(-SidebarResizeHandle::keyboardStep);
        else
            QAccessibleWidget::doAction(name);
    }
};

// Qt may offer a class name and object that belong to some other widget. Returning null leaves
// those to other factories, and the name and widget checks are what make the cast below valid.
QAccessibleInterface *resizeHandleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(SidebarResizeHandle::staticMetaObject.className()) && object && object->isWidgetType())
        return new ResizeHandleAccessible(static_cast<SidebarResizeHandle *>(object));
    return nullptr;
}

} // namespace

// Both callbacks are later called without a check for emptiness, so the caller must pass two
// callable functions.
SidebarResizeHandle::SidebarResizeHandle(std::function<void(double)> nudge, std::function<void()> commit, QWidget *parent)
    : QWidget(parent), m_nudge(std::move(nudge)), m_commit(std::move(commit)), m_dividerColor(0xFF4D2B52)
{
    // Before anything that may ask for the handle's accessible interface (setting its name does).
    static const bool factoryInstalled = [] {
        // The factory is registered for the whole process. The static initialiser runs this once,
        // however many handles are created.
        QAccessible::installFactory(resizeHandleFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    setObjectName(QStringLiteral("sidebar-resize-handle"));
    setAccessibleName(QStringLiteral("Resize sidebar"));
    setPlainToolTip(this, QStringLiteral("Resize sidebar"));
    setFixedWidth(handleWidth);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
    // The motion preference is read once, at construction. A duration of 0 is the signal on which
    // refreshLine jumps straight to the new width.
    m_lineAnimation.setDuration(platformReducesMotion() ? 0 : lineAnimationMs);
    connect(&m_lineAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_lineWidth = value.toReal();
        update();
    });
}

void SidebarResizeHandle::refreshLine()
{
    const qreal target = (m_hovered || m_dragging || hasFocus()) ? 3 : 1;
    // Compares against where the line is heading, not where it is. If hovering has brought it to
    // 1.8 on the way to 3, a press also wants 3 and returns without restarting; leaving wants 1
    // and turns the line round.
    const qreal end = m_lineAnimation.state() == QAbstractAnimation::Running ? m_lineAnimation.endValue().toReal() : m_lineWidth;
    if (end == target)
        return;
    m_lineAnimation.stop();
    if (m_lineAnimation.duration() == 0) {
        m_lineWidth = target;
        update();
        return;
    }
    // Starting from the current width lets a reversal at 1.8 run from 1.8 to 1 without a jump.
    m_lineAnimation.setStartValue(m_lineWidth);
    m_lineAnimation.setEndValue(target);
    m_lineAnimation.start();
}

QMap<QString, QRect> SidebarResizeHandle::elementRects() const
{
    // Whole pixels for callers, although painting uses the fractional width. In the 9-pixel strip
    // a line of 1 sits at x 4 and a line of 3 at x 3.
    const int lineWidth = qMax(1, qRound(m_lineWidth));
    return {{QStringLiteral("sidebar-resize-bar"), QRect((width() - lineWidth) / 2, 0, lineWidth, height())}};
}

void SidebarResizeHandle::setDividerColor(const QColor &color)
{
    if (color == m_dividerColor)
        return;
    m_dividerColor = color;
    update();
}

void SidebarResizeHandle::paintEvent(QPaintEvent *)
{
    // The colour switches at once with the state, while the width follows through the animation.
    const bool active = m_hovered || m_dragging || hasFocus();
    QPainter painter(this);
    painter.fillRect(QRectF((width() - m_lineWidth) / 2, 0, m_lineWidth, height()), active ? QColor(0xFF1D9BD1) : m_dividerColor);
}

void SidebarResizeHandle::keyPressEvent(QKeyEvent *event)
{
    if (m_dragging && event->key() == Qt::Key_Escape) {
        // A cancelled drag keeps what is on screen but saves nothing.
        endDrag(false);
        event->accept();
        return;
    }
    // Only plain arrows belong to the handle; every other key goes on to the screen's shortcuts.
    if (event->modifiers() == Qt::NoModifier && (event->key() == Qt::Key_Left || event->key() == Qt::Key_Right)) {
        step(event->key() == Qt::Key_Left ? -keyboardStep : keyboardStep);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SidebarResizeHandle::step(double delta)
{
    // The change goes first so that the commit saves the width it produced.
    m_nudge(delta);
    m_commit();
}

void SidebarResizeHandle::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_dragging = true;
    // Global coordinates, because the handle itself moves as the sidebar is resized and a local x
    // would shift with it.
    m_lastX = event->globalPosition().x();
    refreshLine();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const double x = event->globalPosition().x();
    // The delta is measured from the previous event, not from the press: a press at 300 followed
    // by moves to 310 and 307 sends +10 and then −3.
    const double delta = x - m_lastX;
    m_lastX = x;
    if (delta != 0)
        m_nudge(delta);
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    // After Escape has ended the drag, m_dragging is already false, so the release that follows
    // saves nothing.
    if (m_dragging && event->button() == Qt::LeftButton)
        endDrag(true);
}

void SidebarResizeHandle::endDrag(bool save)
{
    // Cleared before refreshLine, which reads it. The line still stays at 3 if the pointer or the
    // focus remains on the handle.
    m_dragging = false;
    refreshLine();
    if (save)
        m_commit();
}

void SidebarResizeHandle::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    refreshLine();
}

void SidebarResizeHandle::leaveEvent(QEvent *)
{
    m_hovered = false;
    refreshLine();
}

void SidebarResizeHandle::focusInEvent(QFocusEvent *event)
{
    // Focus has no flag of its own here: refreshLine and paintEvent ask hasFocus(), so a focus
    // change just needs the line reconsidered.
    QWidget::focusInEvent(event);
    refreshLine();
}

void SidebarResizeHandle::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    refreshLine();
}

} // namespace murel
