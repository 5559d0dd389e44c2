#include "widgets/focus_return.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace murel {

namespace {

class FocusReturn : public QObject {
public:
    explicit FocusReturn(QObject *owner) : QObject(owner) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide)
            return false;
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (!dialog || !dialog->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            // Still the widget the person was in: the dialog takes the focus after it is shown.
            QWidget *focused = QApplication::focusWidget();
            if (focused && !dialog->isAncestorOf(focused))
                m_previous.insert(dialog, focused);
            return false;
        }
        const QPointer<QWidget> previous = m_previous.take(dialog);
        QPointer<QWidget> parentWindow = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        // After the window system has had its say about which window is active.
        QTimer::singleShot(0, this, [previous, parentWindow] {
            QWidget *target = previous ? previous->window() : parentWindow.data();
            if (!target || !target->isVisible() || QApplication::activeModalWidget())
                return;
            if (!target->isActiveWindow())
                target->activateWindow();
            QWidget *focused = target->focusWidget();
            if (previous && previous->isVisible() && previous->isEnabled() && (!focused || !focused->isVisible()))
                previous->setFocus(Qt::OtherFocusReason);
        });
        return false;
    }

private:
    // The widget that had the focus when each open dialog was shown.
    QHash<QObject *, QPointer<QWidget>> m_previous;
};

} // namespace

void installFocusReturn(QObject *owner)
{
    qApp->installEventFilter(new FocusReturn(owner));
}

} // namespace murel
