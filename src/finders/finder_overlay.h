#pragma once

// The frame shared by the finder dialogs: a dialog laid over the whole workspace screen that dims it with
// a 54 % black scrim and holds a centred, rounded card with a shadow. It is a child of the screen rather
// than a window of its own, so the scrim blends with the screen beneath on every platform, and it is
// opened with open() like any dialog. Keys it does not use stop here: the screen's shortcuts do not fire
// while a finder is open, and Tab stays inside it.

#include <QDialog>
#include <QMargins>
#include <QPointer>

class QVBoxLayout;

namespace murel {


class FinderOverlay : public QDialog {
    Q_OBJECT
public:
    // The card is at most MAXSIZE (a 0 height: as tall as its content asks) and keeps KEEP from the
    // screen's edges.
    FinderOverlay(QWidget *screen, const QString &accessibleName, QSize maxSize, QMargins keep);

    QWidget *card() const { return m_card; }
    QVBoxLayout *cardLayout() const { return m_cardLayout; }
    // Places the card again, after its content changed height.
    void placeCard();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget *m_card;
    QVBoxLayout *m_cardLayout;
    QSize m_maxSize;
    QMargins m_keep;
    // Where focus was before the dialog opened; it goes back there when the dialog closes, so the
    // screen's shortcuts answer again.
    QPointer<QWidget> m_previousFocus;
};

} // namespace murel
