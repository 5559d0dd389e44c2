/*
 * Draws the vertical rail at the window's side: a workspace tile, a strip of navigation buttons
 * and an add icon. The rail's refresh() copies label preference, hidden items and current view
 * from the screen and its state into the strip. The strip then computes which items fit its
 * height, places those buttons and offers the others through a "More" menu. A choice from a button
 * or the menu takes the same callback to the screen, and the highlight follows only when the
 * screen's change signal brings refresh() round again. The buttons therefore show the screen's
 * view, not the last click.
 */
#include "shell/workspace_rail.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/accessible_role.h"
#include "widgets/icons.h"
#include "widgets/popup_menu.h"
#include "shell/shell_regions.h"
#include "shell/workspace_screen.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/plain_text.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace murel {

namespace {

const QColor idleColor = QColor::fromRgba(0xFFCBB6CC);
const QColor captionColor = QColor::fromRgba(0xFFD5C3D6);

// No item: the "More" button.
Glyph navGlyph(std::optional<NavItem> item)
{
    if (!item)
        return Glyph::dots;
    // There is no default label, so a compiler can warn about a new item without a glyph. Home
    // leaves the switch and gets the house below, as would a value outside the enum.
    switch (*item) {
    case NavItem::home:
        break;
    case NavItem::threads:
        return Glyph::bubbles;
    case NavItem::activity:
        return Glyph::bell;
    case NavItem::canvases:
        return Glyph::dashboard;
    case NavItem::files:
        return Glyph::document;
    case NavItem::automations:
        return Glyph::bolt;
    }
    return Glyph::house;
}

// Views without an item of their own count as home, so one item is current at all times. This must
// agree with the callback in WorkspaceRail that maps items to views.
NavItem currentItem(WorkspaceScreen::View view)
{
    switch (view) {
    case WorkspaceScreen::View::threads:
        return NavItem::threads;
    case WorkspaceScreen::View::activity:
        return NavItem::activity;
    default:
        return NavItem::home;
    }
}

} // namespace

// ---- MurelNavButton ----------------------------------------------------------------------------------------

MurelNavButton::MurelNavButton(std::optional<NavItem> item, QWidget *parent) : QAbstractButton(parent), m_item(item)
{
    // Checked only marks the current view: to assistive technology it is a button (shown selected).
    exposeButtonAs(this, QAccessible::Button);
    setObjectName(QStringLiteral("nav-") + (item ? navItemName(*item) : QStringLiteral("more")));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    const QString label = item ? navLabel(*item) : QStringLiteral("More");
    setText(label);
    setAccessibleName(label);
    // This comes last because it uses the text set above for the tooltip and fixes the button's
    // size.
    setShowLabels(true);
}

void MurelNavButton::setSelected(bool selected)
{
    setChecked(selected);
}

void MurelNavButton::setShowLabels(bool show)
{
    m_showLabels = show;
    // Without a label the tooltip names the item; the "More" button always has one.
    setPlainToolTip(this, show && m_item ? QString() : text());
    // The size hint depends on m_showLabels, so the fixed size has to be set again after each
    // change.
    setFixedSize(sizeHint());
    update();
}

// An item is 5 + 20 + 3 + 13 + 5 = 46 high with its label and 9 + 20 + 9 = 38 without: padding,
// glyph, gap and text line. "More" stays 48 high in both cases.
QSize MurelNavButton::sizeHint() const
{
    if (!m_item)
        return {44, 48};
    return {44, m_showLabels ? 5 + 20 + 3 + 13 + 5 : 9 + 20 + 9};
}

void MurelNavButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MurelNavButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MurelNavButton::keyPressEvent(QKeyEvent *event)
{
    // Enter chooses the item, as Space does.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        // click() emits the same signal as a mouse click, so listeners need no separate path for
        // the keyboard.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void MurelNavButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // "More" has no item and so is never drawn as selected.
    const bool selected = isChecked() && m_item;
    const bool labelled = m_showLabels;
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Selection and hover differ only in the strength of the white fill, 51 against 26 of 255; the
    // outline is kept for keyboard focus.
    if (selected || m_hovered || hasFocus()) {
        p.setPen(hasFocus() ? QPen(QColor(255, 255, 255, 160), 1.5) : Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, selected ? 51 : 26));
        p.drawRoundedRect(box, 8, 8);
    }
    const QColor color = selected ? QColor(Qt::white) : idleColor;
    // Without labels the glyph is centred: (48 - 20) / 2 = 14 for "More" and (38 - 20) / 2 = 9 for
    // an item. With labels it moves up to leave room for the text.
    const qreal top = !m_item ? (labelled ? 6 : 14) : (labelled ? 5 : 9);
    paintGlyph(p, navGlyph(m_item), QRectF((width() - 20) / 2.0, top, 20, 20), color);
    if (labelled) {
        QFont f(QStringLiteral("Lato"));
        f.setPixelSize(10);
        f.setWeight(selected ? QFont::Bold : QFont::Normal);
        p.setFont(f);
        p.setPen(color);
        p.drawText(QRectF(-4, top + 20 + 2, width() + 8, 14), Qt::AlignHCenter | Qt::AlignTop, text());
    }
}

// ---- NavTabStrip -------------------------------------------------------------------------------------------

NavTabStrip::NavTabStrip(std::function<void(NavItem)> select, QWidget *parent)
    : QWidget(parent), m_select(std::move(select))
{
    setObjectName(QStringLiteral("nav-tab-strip"));
    // A button is created once for each item and afterwards only shown, hidden or moved, so
    // relayout() can run as often as needed.
    for (NavItem item : navItems()) {
        auto *button = new MurelNavButton(item, this);
        connect(button, &QAbstractButton::clicked, this, [this, item] {
            relayout(); // the button shows the current view, not its own click
            if (m_select)
                m_select(item);
        });
        m_buttons.insert(item, button);
    }
    m_more = new MurelNavButton(std::nullopt, this);
    // A checkable button would toggle on each click, but "More" only opens a menu and has no state
    // to show.
    m_more->setCheckable(false);
    connect(m_more, &QAbstractButton::clicked, this, [this] { openMoreMenu(); });
    setMinimumHeight(0);
    // The strip must be able to shrink below its content, since a lack of height is what sends
    // items to the "More" menu. It has no Qt layout; relayout() places the buttons itself.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
}

void NavTabStrip::setHidden(const QSet<NavItem> &hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    relayout();
}

// Runs the layout even when ITEM is unchanged, which also puts back the checked state of every
// button.
void NavTabStrip::setCurrent(NavItem item)
{
    m_current = item;
    relayout();
}

void NavTabStrip::setShowLabels(bool show)
{
    if (show == m_showLabels)
        return;
    m_showLabels = show;
    for (MurelNavButton *b : std::as_const(m_buttons))
        b->setShowLabels(show);
    m_more->setShowLabels(show);
    relayout();
}

// The height is stored because the other setters lay out again without a resize.
void NavTabStrip::setAvailableHeight(qreal height)
{
    m_height = height;
    relayout();
}

void NavTabStrip::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setAvailableHeight(height());
}

// Needs the hidden set, the current item and the height, and may be called after any of them
// changes. Slots keep the order of the computed layout; y advances only for visible buttons, so no
// gap is left for an item that went to "More".
void NavTabStrip::relayout()
{
    m_layout = computeNavLayout(m_hidden, m_height);
    const int left = (width() - 44) / 2;
    int y = 0;
    for (const NavSlot &slot : m_layout.navSlots) {
        MurelNavButton *button = m_buttons.value(slot.item);
        if (!button)
            continue;
        button->setChecked(slot.item == m_current);
        // A cause says why the item is in "More"; a slot without one is shown in the strip.
        if (slot.cause) {
            button->hide();
            continue;
        }
        // The button is centred in its slot, so the spacing stays the same whether labels are on
        // or off.
        button->move(left, y + (int(navSlotHeight) - button->height()) / 2);
        button->show();
        y += int(navSlotHeight);
    }
    m_more->setVisible(m_layout.hasMore());
    // "home" keeps its slot even when the strip is shorter than it; "More" then rises into the strip's
    // last 48 units, over the bottom of home's slot, so that the rest of the items stay reachable.
    m_more->move(left, std::max(0, std::min(y, int(m_height) - m_more->height())));
    // "More" may overlap another button, and must lie on top to be seen and clicked.
    m_more->raise();
}

// The entries come from the last computed layout, each with the reason it is not in the strip. The
// code dereferences that cause, so inMore() must list only slots that have one.
PopupMenu *NavTabStrip::openMoreMenu()
{
    QList<PopupMenuEntry> entries;
    for (const NavSlot &slot : m_layout.inMore()) {
        PopupMenuEntry e;
        e.label = navLabel(slot.item);
        e.caption = navMoreCauseText(*slot.cause);
        // The name is the entry's identity: the handler below turns it back into an item, and a
        // name it cannot resolve is ignored.
        e.value = navItemName(slot.item);
        e.key = QStringLiteral("more-%1-%2").arg(navItemName(slot.item), navMoreCauseName(*slot.cause));
        e.icon = navGlyph(slot.item);
        e.height = 60;
        e.bold = slot.item == m_current;
        entries.append(e);
    }
    // An earlier menu is closed before its pointer is replaced, so two are not left open together.
    if (m_menu)
        m_menu->close();
    m_menu = new PopupMenu(entries, this);
    m_menu->setObjectName(QStringLiteral("nav-more-menu"));
    connect(m_menu, &PopupMenu::chosen, this, [this](const QString &value) {
        const std::optional<NavItem> item = navItemFromName(value);
        if (item && m_select)
            m_select(*item);
    });
    // The menu opens 8 pixels to the right of the button, level with its top edge.
    m_menu->popup(m_more->mapToGlobal(QPoint(m_more->width() + 8, 0)));
    return m_menu;
}

// ---- WorkspaceRail -----------------------------------------------------------------------------------------

WorkspaceRail::WorkspaceRail(WorkspaceScreen &screen, QWidget *parent) : QWidget(parent), m_screen(screen)
{
    setObjectName(QStringLiteral("workspace-rail"));
    setFixedWidth(int(navRailWidth));

    auto *tile = new QWidget;
    tile->setObjectName(QStringLiteral("workspace-tile-box"));
    auto *tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(0, 0, 0, 0);
    tileColumn->setSpacing(4);
    const QString name = screen.state().identity().name;
    auto *letter = plainLabel(name.left(1).toUpper());
    letter->setObjectName(QStringLiteral("workspace-tile"));
    letter->setAccessibleName(name);
    setPlainToolTip(letter, name);
    letter->setFixedSize(40, 40);
    letter->setAlignment(Qt::AlignCenter);
    QFont lf(QStringLiteral("Lato"));
    lf.setPixelSize(19);
    lf.setWeight(QFont::Black);
    letter->setFont(lf);
    auto *caption = plainLabel(QStringLiteral("Acme"));
    caption->setObjectName(QStringLiteral("workspace-caption"));
    QFont cf(QStringLiteral("Lato"));
    cf.setPixelSize(11);
    caption->setFont(cf);
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(captionColor.name()));
    caption->setAlignment(Qt::AlignCenter);
    tileColumn->addWidget(letter, 0, Qt::AlignHCenter);
    tileColumn->addWidget(caption, 0, Qt::AlignHCenter);

    // Only threads and activity have views of their own here; every other item leads to the home
    // view.
    m_strip = new NavTabStrip([this](NavItem item) {
        m_screen.go(item == NavItem::threads    ? WorkspaceScreen::View::threads
                    : item == NavItem::activity ? WorkspaceScreen::View::activity
                                                : WorkspaceScreen::View::home);
    });

    // The region frames come from the screen; the rail fills them and places them in its own
    // column.
    ShellRegionFrame *tileRegion = screen.regionHandle(ShellRegion::workspacesTablist);
    ShellRegionFrame *tabsRegion = screen.regionHandle(ShellRegion::tablist);
    tileRegion->setContent(tile);
    tabsRegion->setContent(m_strip);
    // The frame needs the same policy as the strip inside it, otherwise its size hint would keep
    // the strip from shrinking.
    tabsRegion->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);

    auto *addWorkspace = plainLabel();
    addWorkspace->setObjectName(QStringLiteral("add-workspace-icon"));
    addWorkspace->setPixmap(glyphIcon(Glyph::plusCircle, 22, captionColor).pixmap(22, 22));
    addWorkspace->setAlignment(Qt::AlignCenter);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);
    column->addWidget(tileRegion);
    column->addSpacing(18);
    // The stretch gives the tabs all the height left by the tile, the gap and the icon; the strip
    // learns of it through its resize event.
    column->addWidget(tabsRegion, 1);
    column->addWidget(addWorkspace);

    connect(&screen, &WorkspaceScreen::screenChanged, this, &WorkspaceRail::refresh);
    connect(&screen.state(), &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // Other state changes do not affect the rail, so they cause no new layout.
        if (scopes & (StateScope::navItems | StateScope::displayPrefs))
            refresh();
    });
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &WorkspaceRail::refresh);
    refresh();
}

// Labels are set first because they change the button heights that the later layouts centre on.
// setHidden() and setShowLabels() return early when nothing changed, while setCurrent() lays out
// every time.
void WorkspaceRail::refresh()
{
    const AppState &state = m_screen.state();
    // The letter is looked up by object name and used without a null test. The name must match the
    // constructor's, and the tile must already be inside the rail, which is why the constructor
    // calls refresh() last.
    auto *letter = findChild<QLabel *>(QStringLiteral("workspace-tile"));
    letter->setStyleSheet(
        QStringLiteral("background: white; border-radius: 8px; color: %1;").arg(appWorkspaceTheme().theme().brand.name()));
    m_strip->setShowLabels(state.displayPrefs().navLabels);
    m_strip->setHidden(state.hiddenNavItems());
    m_strip->setCurrent(currentItem(m_screen.view()));
    update();
}

void WorkspaceRail::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), appWorkspaceTheme().theme().brand);
}

} // namespace murel
