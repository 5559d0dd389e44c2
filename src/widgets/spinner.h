#pragma once

// A small busy indicator: a turning arc, still when the platform asks for less motion.

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace murel {

class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int diameter = 16, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    // A spinner left on screen can stop and draw nothing, instead of being hidden and shown: changing
    // what is visible under the pointer makes the window system answer where the pointer is, a round
    // trip that would hold up whatever the spinner announces.
    void setSpinning(bool spinning);
    bool spinning() const { return m_spinning; }
    QSize sizeHint() const override { return {m_diameter, m_diameter}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_angle = 0;
    bool m_spinning = true;
    QColor m_color = Qt::white;
    QTimer m_timer;
};

} // namespace murel
