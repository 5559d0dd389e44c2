#include "sidebar/sidebar_resize_handle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

SidebarResizeHandle::SidebarResizeHandle(std::function<void(double)> nudge, std::function<void()> commit, QWidget *parent)
    : QWidget(parent), m_nudge(std::move(nudge)), m_commit(std::move(commit)), m_dividerColor(0xFF4D2B52)
{
    setObjectName(QStringLiteral("sidebar-resize-handle"));
    setAccessibleName(QStringLiteral("Resize sidebar"));
    setToolTip(QStringLiteral("Resize sidebar"));
    setFixedWidth(handleWidth);
    setCursor(Qt::SplitHCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(false);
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
    const bool active = m_hovered || m_dragging || hasFocus();
    const int lineWidth = active ? 3 : 1;
    QPainter painter(this);
    painter.fillRect(QRect((width() - lineWidth) / 2, 0, lineWidth, height()), active ? QColor(0xFF1D9BD1) : m_dividerColor);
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
    m_lastX = event->globalPosition().x();
    update();
}

void SidebarResizeHandle::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragging)
        return;
    const double x = event->globalPosition().x();
    const double delta = x - m_lastX;
    m_lastX = x;
    if (delta != 0)
        m_nudge(delta);
}

void SidebarResizeHandle::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragging && event->button() == Qt::LeftButton)
        endDrag(true);
}

void SidebarResizeHandle::endDrag(bool save)
{
    m_dragging = false;
    update();
    if (save)
        m_commit();
}

void SidebarResizeHandle::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void SidebarResizeHandle::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void SidebarResizeHandle::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    update();
}

void SidebarResizeHandle::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}
