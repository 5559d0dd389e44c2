/*
 * Builds two strips: a bar that takes in the screen's search field between the product word and
 * two icon buttons, and a banner that shows the state's current announcement. The bar holds no
 * data of its own; it passes the button clicks on as signals and repaints when the workspace theme
 * changes. The banner copies the announcement into its labels in refresh(), which runs once at
 * construction and again whenever the state reports the announcement scope. Painting then relies
 * on the warning flag that refresh() left behind.
 */
#include "shell/top_bar.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "shell/workspace_screen.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QToolButton>

namespace murel {

namespace {

const QColor buttonIconColor = QColor::fromRgba(0xFFEBE0EC);

// The button shows only an icon, so the tooltip text doubles as its accessible name. KEY becomes
// the object name, by which the button can be found; PARENT owns it.
QToolButton *barButton(Glyph glyph, const QString &tooltip, const QString &key, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(key);
    setPlainToolTip(b, tooltip);
    b->setAccessibleName(tooltip);
    b->setIcon(glyphIcon(glyph, 18, buttonIconColor));
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(30, 30);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    // Tab reaches the button but a click does not focus it, so clicking leaves the keyboard focus
    // where it was.
    b->setFocusPolicy(Qt::TabFocus);
    b->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 6px; background: transparent; }"
                                    " QToolButton:hover, QToolButton:focus { background: rgba(255,255,255,33); }"));
    return b;
}

} // namespace

// ---- TopBar ------------------------------------------------------------------------------------------------

TopBar::TopBar(WorkspaceScreen &screen, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("top-bar"));
    setFixedHeight(44);

    auto *word = plainLabel(QStringLiteral("MUREL"), this);
    word->setObjectName(QStringLiteral("product-word"));
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(15);
    f.setWeight(QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    word->setFont(f);
    word->setStyleSheet(QStringLiteral("color: white;"));

    // The field comes from the screen and is restyled here; setParent() makes it a child of the
    // bar, which then destroys it with its other children.
    QLineEdit *field = screen.searchField();
    field->setParent(this);
    field->setFixedHeight(28);
    field->setMaximumWidth(520);
    field->setMinimumWidth(120);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont ff(QStringLiteral("Lato"));
    ff.setPixelSize(14);
    field->setFont(ff);
    // The field may arrive with its icon already added; adding another would show two.
    if (field->actions().isEmpty())
        field->addAction(glyphIcon(Glyph::search, 14, QColor::fromRgba(0xFFD5C3D6)), QLineEdit::LeadingPosition);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: rgba(255,255,255,51); border: none; border-radius: 6px;"
                       " color: white; padding: 0 8px 0 2px; selection-background-color: rgba(255,255,255,90); }"));
    // The hint is lighter than the text but still readable on the brand colour.
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(0xFFD5C3D6));
    pal.setColor(QPalette::Text, Qt::white);
    field->setPalette(pal);
    // setParent() hides a widget, so the field has to be shown again explicitly.
    field->show();

    QToolButton *help = barButton(Glyph::question, QStringLiteral("Keyboard shortcuts"),
                                  QStringLiteral("topbar-help-button"), this);
    QToolButton *prefs = barButton(Glyph::tuning, QStringLiteral("Preferences"),
                                   QStringLiteral("topbar-preferences-button"), this);
    connect(help, &QToolButton::clicked, this, &TopBar::helpRequested);
    connect(prefs, &QToolButton::clicked, this, &TopBar::preferencesRequested);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    row->addWidget(word);
    row->addStretch(1);
    // The stretches share the free width 8:1:1. Of 600 pixels the field gets 480 and each side 60;
    // of 1000 it would get 800, but its maximum of 520 holds and the sides take the rest.
    row->addWidget(field, 8);
    row->addStretch(1);
    row->addWidget(help);
    row->addWidget(prefs);

    // paintEvent() reads the brand colour afresh each time, so a repaint is enough to follow the
    // theme. qOverload picks the update() without arguments.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, qOverload<>(&QWidget::update));
}

void TopBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), appWorkspaceTheme().theme().brand);
}

// ---- AnnouncementBanner ------------------------------------------------------------------------------------

AnnouncementBanner::AnnouncementBanner(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("announcement-banner"));
    m_icon = plainLabel(this);
    m_icon->setFixedSize(18, 18);
    m_text = plainLabel(this);
    m_text->setObjectName(QStringLiteral("announcement-text"));
    m_text->setWordWrap(true);
    // Markup in an announcement is shown literally rather than interpreted.
    m_text->setTextFormat(Qt::PlainText);
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(14);
    f.setWeight(QFont::Bold);
    m_text->setFont(f);
    m_dismiss = new QToolButton(this);
    m_dismiss->setObjectName(QStringLiteral("announcement-dismiss"));
    setPlainToolTip(m_dismiss, QStringLiteral("Dismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_dismiss->setAutoRaise(true);
    m_dismiss->setFixedSize(24, 24);
    m_dismiss->setCursor(Qt::PointingHandCursor);
    m_dismiss->setFocusPolicy(Qt::TabFocus);
    // The click changes nothing in the banner directly; it only starts the state's dismissal.
    connect(m_dismiss, &QToolButton::clicked, this, [this] { detachTask(m_state.dismissAnnouncement()); });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addWidget(m_text, 1);
    row->addWidget(m_dismiss, 0, Qt::AlignVCenter);

    // SCOPES is a set of flags, so changes that do not touch the announcement are skipped.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & StateScope::announcement)
            refresh();
    });
    // The signal reports later changes only; an announcement already in the state is picked up
    // here.
    refresh();
}

// Without an announcement this returns early and keeps the last text and colours. It does not
// change the banner's visibility.
void AnnouncementBanner::refresh()
{
    const std::optional<Announcement> &a = m_state.announcement();
    if (!a)
        return;
    // Only the exact level "warning" gets the dark ink, warning glyph and yellow background; any
    // other level is shown in white on blue with the megaphone.
    m_warning = a->level == u"warning";
    const QColor ink = m_warning ? QColor::fromRgba(0xFF1D1C1D) : QColor(Qt::white);
    m_text->setText(a->text);
    m_text->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));
    m_icon->setPixmap(glyphIcon(m_warning ? Glyph::warning : Glyph::megaphone, 18, ink).pixmap(18, 18));
    m_dismiss->setIcon(glyphIcon(Glyph::close, 14, ink));
    update();
}

void AnnouncementBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_warning ? QColor::fromRgba(0xFFECB22E) : QColor::fromRgba(0xFF1164A3));
}

} // namespace murel
