#pragma once

#include <QMap>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

namespace murel {

// The strip between the sidebar and the primary view that changes the sidebar's width: dragged with the
// mouse, or with Left and Right while it has focus. Each move is passed on as a change of width; the
// width is saved when a drag ends or after each key step.
class SidebarResizeHandle : public QWidget {
    Q_OBJECT
public:
    static constexpr int handleWidth = 9;
    static constexpr double keyboardStep = 16;

    SidebarResizeHandle(std::function<void(double)> nudge, std::function<void()> commit, QWidget *parent = nullptr);

    bool dragging() const { return m_dragging; }
    void setDividerColor(const QColor &color);
    // One keyboard step: the width changes by DELTA and is saved. The accessibility increase and
    // decrease actions call it with +16 and −16.
    void step(double delta);
    // The painted divider line by its key, "sidebar-resize-bar".
    QMap<QString, QRect> elementRects() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void endDrag(bool save);
    // The line widens to 3 while hovered, dragged or focused; the change animates.
    void refreshLine();

    std::function<void(double)> m_nudge;
    std::function<void()> m_commit;
    QColor m_dividerColor;
    bool m_dragging = false;
    bool m_hovered = false;
    double m_lastX = 0;
    qreal m_lineWidth = 1;
    QVariantAnimation m_lineAnimation;
};

} // namespace murel
