/*
 * Lays a dialog over the screen as a child widget, painting the scrim and the shadow itself and
 * leaving the card's surface to a child. placeCard() sizes and centres the card; it runs on show
 * and when the event filter sees the screen resize, and content that changes height has to ask for
 * it. The shadow is painted from the card's geometry, so placing ends with a repaint. Showing
 * remembers the outside focus and hiding gives it back.
 */
#include "finders/finder_overlay.h"

#include "state/app_controllers.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace murel {

namespace {

constexpr qreal cardRadius = 12;
// 54 % of full black.
constexpr int scrimAlpha = 138;

class Card : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("finder-card")); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MurelTheme &theme = appWorkspaceTheme().theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(theme.border, 1));
        p.setBrush(theme.popover);
        // The half pixel inset centres the 1 pixel pen on the outermost pixels; on the bare rect
        // half of the outline would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), cardRadius, cardRadius);
    }
};

} // namespace

FinderOverlay::FinderOverlay(QWidget *screen, const QString &accessibleName, QSize maxSize, QMargins keep)
    : QDialog(screen), m_card(new Card(this)), m_cardLayout(new QVBoxLayout(m_card)), m_maxSize(maxSize), m_keep(keep)
{
    // A child widget over the screen, not a window.
    setWindowFlags(Qt::Widget);
    setAccessibleName(accessibleName);
    setAttribute(Qt::WA_NoSystemBackground);
    m_cardLayout->setContentsMargins(0, 0, 0, 0);
    m_cardLayout->setSpacing(0);
    screen->installEventFilter(this);
    setGeometry(screen->rect());
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] { update(); });
}

void FinderOverlay::placeCard()
{
    const QRect area = rect().marginsRemoved(m_keep);
    // On an 800 pixel wide screen with margins of 20 and a maximum width of 640, the area is 760
    // wide and the card's left edge is 20 + 60 = 80. The bound at 0 covers a screen smaller than
    // its margins.
    const int width = std::max(0, std::min(m_maxSize.width(), area.width()));
    // Drops the layout's cached sizes, so that the height asked for next is that of the present
    // content.
    m_card->layout()->invalidate();
    int height = m_card->layout()->heightForWidth(width);
    if (height < 0)
        height = m_card->layout()->sizeHint().height();
    if (m_maxSize.height() > 0)
        height = m_maxSize.height();
    height = std::max(0, std::min(height, area.height()));
    const int left = area.left() + (area.width() - width) / 2;
    const int top = area.top() + (area.height() - height) / 2;
    m_card->setGeometry(left, top, width, height);
    update();
}

bool FinderOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placeCard();
    }
    return QDialog::eventFilter(watched, event);
}

void FinderOverlay::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, scrimAlpha));
    // The card's shadow: each layer as a few widening rounded outlines that fade out.
    const MurelTheme &theme = appWorkspaceTheme().theme();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QRectF card = m_card->geometry();
    for (const MurelShadowLayer &layer : theme.shadowPopover()) {
        const int steps = 4;
        for (int i = steps; i >= 1; --i) {
            // With a blur radius of 24 the spreads are 12, 9, 6 and 3. Each outline has a quarter
            // of the layer's alpha, and they overlap most, and so look darkest, next to the card.
            const qreal spread = layer.blurRadius * i / (2.0 * steps);
            QColor c = layer.color;
            c.setAlphaF(c.alphaF() / steps);
            p.setBrush(c);
            p.drawRoundedRect(card.adjusted(-spread, -spread + layer.offsetY, spread, spread + layer.offsetY),
                              cardRadius + spread, cardRadius + spread);
        }
    }
}

void FinderOverlay::mousePressEvent(QMouseEvent *event)
{
    // A click on the scrim dismisses the dialog.
    if (!m_card->geometry().contains(event->position().toPoint())) {
        event->accept();
        reject();
        return;
    }
    QDialog::mousePressEvent(event);
}

void FinderOverlay::keyPressEvent(QKeyEvent *event)
{
    // QDialog goes first so that Escape still rejects the dialog; the keys it ignores would
    // otherwise travel on to the parent.
    QDialog::keyPressEvent(event);
    // Nothing typed inside a finder reaches the screen's shortcuts behind it.
    event->accept();
}

void FinderOverlay::showEvent(QShowEvent *event)
{
    if (QWidget *focused = QApplication::focusWidget(); focused && !isAncestorOf(focused))
        m_previousFocus = focused;
    QDialog::showEvent(event);
    // QDialog centres a dialog over its parent when first shown; this one covers the parent instead.
    if (parentWidget())
        setGeometry(parentWidget()->rect());
    placeCard();
    raise();
}

void FinderOverlay::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    // The QPointer is null if that widget was deleted meanwhile, and a hidden one cannot take the
    // focus; the screen gets it then.
    if (m_previousFocus && m_previousFocus->isVisible())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    else if (parentWidget())
        parentWidget()->setFocus(Qt::OtherFocusReason);
}

// Walks the focus chain by hand, because a widget that is not a window hands this call to its
// parent, and Tab would then leave the card.
bool FinderOverlay::focusNextPrevChild(bool next)
{
    QWidget *start = focusWidget();
    QWidget *w = start ? start : this;
    // With no focused widget START is null and is never met again, so the guard is what ends a
    // fruitless walk.
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (w == start || !w)
            break;
        if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

} // namespace murel
