/*
 * Turns a dialog into a frameless, window-modal sheet. A filter object attached to the dialog
 * reacts to its Show events: it covers the parent's top-level window with a scrim, made on the
 * first show and reused afterwards, and centres the dialog over it.
 */
#include "widgets/dialog_sheet.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace murel {

namespace {

// Puts the sheet over the middle of its window and the scrim under it each time the dialog shows.
class SheetKeeper : public QObject {
public:
    explicit SheetKeeper(QDialog *dialog) : QObject(dialog), m_dialog(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_dialog && event->type() == QEvent::Show)
            shown();
        return false;
    }

private:
    void shown()
    {
        QWidget *owner = m_dialog->parentWidget();
        QWidget *host = owner ? owner->window() : nullptr;
        // A dialog without a parent gets neither scrim nor centring.
        if (!host)
            return;
        if (!m_scrim)
            m_scrim = new DialogScrim(host, m_dialog);
        m_scrim->setGeometry(host->rect());
        m_scrim->show();
        m_scrim->raise();
        QRect sheet(QPoint(0, 0), m_dialog->size());
        // Both are top-level, so these are screen coordinates: a 400x300 dialog over a 1000x800
        // window at (100, 50) lands at (400, 300).
        sheet.moveCenter(host->geometry().center());
        m_dialog->move(sheet.topLeft());
    }

    QDialog *m_dialog;
    // The scrim is the window's child and may be deleted with it; the guarded pointer then reads
    // null.
    QPointer<DialogScrim> m_scrim;
};

} // namespace

void presentAsSheet(QDialog *dialog)
{
    // setWindowFlags hides a widget that is already showing, so this belongs before show().
    dialog->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    dialog->setWindowModality(Qt::WindowModal);
    new SheetKeeper(dialog);
}

DialogScrim::DialogScrim(QWidget *window, QDialog *dialog) : QWidget(window)
{
    setObjectName(QStringLiteral("dialog-scrim"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(window->rect());
    window->installEventFilter(this);
    connect(dialog, &QObject::destroyed, this, &QObject::deleteLater);
    connect(dialog, &QDialog::finished, this, &QWidget::hide);
    raise();
    show();
}

void DialogScrim::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor black(Qt::black);
    black.setAlphaF(float(opacity));
    p.fillRect(rect(), black);
}

bool DialogScrim::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace murel
