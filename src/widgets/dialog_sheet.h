#pragma once

#include <QWidget>

class QDialog;

namespace murel {


// Every dialog of the product is one kind of thing: a sheet over a dimmed window. The dialog is a
// frameless window of its own (no title bar, so no minimise, maximise or second close button), centred
// over the window it belongs to, which a scrim covers while it is open. Its own buttons close it, and
// Escape does.
void presentAsSheet(QDialog *dialog);

// Dims a whole window while a dialog above it is open; it follows the window's size and goes with the
// dialog.
class DialogScrim : public QWidget {
    Q_OBJECT
public:
    static constexpr double opacity = 0.54;

    // Covers WINDOW (the top-level widget) until DIALOG is destroyed.
    DialogScrim(QWidget *window, QDialog *dialog);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace murel
