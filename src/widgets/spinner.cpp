/*
 * Turns an arc by stepping an angle on a timer tick and repainting. The timer starts only when the
 * widget is spinning, visible and allowed to move. Hiding stops it but keeps the spinning flag, so
 * showing resumes the turn.
 */
#include "widgets/spinner.h"

#include "appearance/platform_bindings_io.h"

#include <QPainter>

namespace murel {

Spinner::Spinner(int diameter, QWidget *parent) : QWidget(parent), m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 8) % 360;
        update();
    });
}

void Spinner::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void Spinner::setSpinning(bool spinning)
{
    if (spinning == m_spinning)
        return;
    m_spinning = spinning;
    if (spinning && isVisible() && !platformReducesMotion())
        m_timer.start();
    else if (!spinning)
        m_timer.stop();
    update();
}

void Spinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_spinning && !platformReducesMotion())
        m_timer.start();
}

void Spinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

void Spinner::paintEvent(QPaintEvent *)
{
    if (!m_spinning)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color, 2.0, Qt::SolidLine, Qt::RoundCap);
    p.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns it
    // clockwise: angle 8 starts at -128, and 270 degrees span 4320.
    p.drawArc(box, -m_angle * 16, 270 * 16);
}

} // namespace murel
