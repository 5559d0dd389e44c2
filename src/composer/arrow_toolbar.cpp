/*
 * Keeps one button at a time with StrongFocus and the others with ClickFocus, which Tab skips. The
 * toolbar watches its buttons through an event filter: arrow keys move the focus, and a button
 * focused by a click becomes the Tab stop when its FocusIn arrives. m_active and the focus
 * policies have to change together, which activate sees to.
 */
#include "composer/arrow_toolbar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>

namespace murel {

ArrowToolbar::ArrowToolbar(const QString &label, QWidget *parent)
    : QWidget(parent), m_label(label), m_row(new QHBoxLayout(this))
{
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(2);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(label);
}

void ArrowToolbar::setButtons(const QList<QAbstractButton *> &buttons)
{
    // The old buttons are destroyed before the new list is used, so the new list must not contain
    // one of them.
    for (QAbstractButton *old : std::as_const(m_buttons))
        delete old;
    m_buttons = buttons;
    m_active = 0;
    for (int i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton *b = m_buttons[i];
        b->setParent(this);
        m_row->addWidget(b);
        b->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        b->installEventFilter(this);
        b->show();
    }
}

void ArrowToolbar::activate(int index)
{
    if (index < 0 || index >= count())
        return;
    m_active = index;
    for (int i = 0; i < m_buttons.size(); ++i) {
        const Qt::FocusPolicy want = i == index ? Qt::StrongFocus : Qt::ClickFocus;
        if (m_buttons[i]->focusPolicy() != want)
            m_buttons[i]->setFocusPolicy(want);
    }
}

bool ArrowToolbar::focusButton(int index)
{
    if (index < 0 || index >= count())
        return false;
    activate(index);
    m_buttons[index]->setFocus(Qt::OtherFocusReason);
    return true;
}

void ArrowToolbar::step(int delta)
{
    if (m_buttons.isEmpty())
        return;
    const int n = count();
    // The second modulo keeps steps to the left in range: with 4 buttons and button 0 active,
    // step(-1) gives (-1 % 4 + 4) % 4 = 3.
    focusButton(((m_active + delta) % n + n) % n);
}

bool ArrowToolbar::eventFilter(QObject *watched, QEvent *event)
{
    const int index = m_buttons.indexOf(qobject_cast<QAbstractButton *>(watched));
    if (index < 0)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        if (index != m_active)
            activate(index);
    } else if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Right:
            step(+1);
            // Taking the key here stops QAbstractButton's own arrow handling from moving the focus
            // as well.
            return true;
        case Qt::Key_Left:
            step(-1);
            return true;
        case Qt::Key_Home:
            focusButton(0);
            return true;
        case Qt::Key_End:
            focusButton(count() - 1);
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace murel
