/*
 * Changes how the sidebar is sorted, filtered and ordered, with AppState as the one holder of the
 * settings. The controls read their setting from it and send changes back, and the toggle and the
 * section dialog redraw when scopesChanged reports the matching scope. The popup menu is instead
 * built afresh at each opening, and a chosen entry returns as a string that is matched to a
 * setter. In the dialog a drop or key press becomes a pair of positions for AppState, and the rows
 * are rebuilt once its order differs from the one shown.
 */
#include "sidebar/sidebar_menu.h"

#include "widgets/dialog_sheet.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "widgets/popup_menu.h"
#include "sidebar/sidebar_model.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QDropEvent>

#include <functional>
#include <optional>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Qt::UserRole itself holds the section name in the section list, so the tile key takes the next
// role.
constexpr int tileKeyRole = Qt::UserRole + 1;

// The sorts the menu offers, in its order. An entry's value is "sort:" and the sort's name, and its
// element keys end in that name.
struct SortEntry {
    SidebarSort sort;
    const char *label;
};
constexpr SortEntry sortEntries[] = {
    {SidebarSort::alphabetical, "Alphabetical"}, {SidebarSort::recent, "Recent activity"}, {SidebarSort::unread, "Unread"}};

QString sortValue(SidebarSort sort)
{
    // Both building the menu and reading back a choice go through here, which keeps the two
    // spellings the same.
    return QStringLiteral("sort:") + sidebarSortName(sort);
}

// The sort a chosen menu value stands for; none when it is not a sort entry's.
std::optional<SidebarSort> sortOfValue(const QString &value)
{
    // Whole values are compared rather than the prefix, so "sort:" followed by an unknown name
    // gives none.
    for (const SortEntry &entry : sortEntries) {
        if (value == sortValue(entry.sort))
            return entry.sort;
    }
    return std::nullopt;
}

} // namespace

int sectionDropRow(const QList<QRect> &rows, qreal y)
{
    // With two rows 40 high at y 0 and 44, the middles are 19 and 63: a drop at 10 gives 0, at 30
    // gives 1 and at 70 gives 2. An empty list gives 0.
    for (int i = 0; i < rows.size(); ++i) {
        if (y < rows[i].center().y())
            return i;
    }
    return int(rows.size());
}

namespace {

// The list inside the section order dialog: a drop reports where it landed instead of moving the row
// itself; the row moves when the model has the new order.
class SectionList : public QListWidget {
public:
    // The second number is a gap, not a row: it runs from 0 to the row count and is counted while
    // the moved row is still in place.
    std::function<void(int from, int to)> onMove;

protected:
    void dropEvent(QDropEvent *event) override
    {
        // The dragged row is taken to be the current one; with no current row the drop is accepted
        // but reports nothing.
        const int from = currentRow();
        QList<QRect> rows;
        // Item rectangles and the drop position are both in viewport coordinates, so they compare
        // directly even when the list is scrolled.
        for (int i = 0; i < count(); ++i)
            rows.append(visualItemRect(item(i)));
        const int to = sectionDropRow(rows, event->position().y());
        // Copy, so that the drag source does not take the row out afterwards.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        if (from >= 0 && onMove)
            onMove(from, to);
    }

    void keyPressEvent(QKeyEvent *event) override
    {
        const int row = currentRow();
        // Either modifier is enough. Without one, the arrows keep their usual meaning of changing
        // the current row.
        if (row >= 0 && (event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
            if (event->key() == Qt::Key_Up && row > 0) {
                // Moving up means the gap above the previous row: row 2 goes to gap 1.
                onMove(row, row - 1);
                setCurrentRow(row - 1);
                return;
            }
            if (event->key() == Qt::Key_Down && row < count() - 1) {
                // Gap row + 1 is the one just below the row itself and would move nothing, so one
                // step down needs row + 2. Row 1 goes to gap 3 and ends up as row 2.
                onMove(row, row + 2);
                setCurrentRow(row + 1);
                return;
            }
        }
        // Also reached at the ends of the list, where there is no row to trade places with.
        QListWidget::keyPressEvent(event);
    }
};

} // namespace

// ---- ActiveOnlyToggle --------------------------------------------------------------------------------------

ActiveOnlyToggle::ActiveOnlyToggle(AppState &state, QWidget *parent) : QAbstractButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("sidebar-active-only-toggle"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(28, 28);
    // A checkable button has already flipped itself by the time clicked is sent, so the handler
    // first puts the check mark back to the stored setting.
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The button shows the model, not its own click.
        setChecked(m_state.activeOnly());
        // The setter runs as a detached task; the button takes its new look when the settings
        // scope is reported and refresh() runs.
        detachTask(m_state.setActiveOnly(!m_state.activeOnly()));
    });
    // Also catches changes made elsewhere, such as the same filter chosen in the sidebar menu.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & StateScope::sidebarSettings)
            refresh();
    });
    refresh();
}

// Brings the check mark, tooltip and accessible texts in line with the setting.
void ActiveOnlyToggle::refresh()
{
    const bool on = m_state.activeOnly();
    setChecked(on);
    const QString tip = on ? QStringLiteral("Active only: on -- showing conversations active in the past 30 days")
                           : QStringLiteral("Active only -- hide conversations with no recent activity");
    setPlainToolTip(this, tip);
    setAccessibleName(QStringLiteral("Active only"));
    setAccessibleDescription(tip);
    // The painting reads the setting itself, so a repaint is asked for even if the check mark did
    // not change.
    update();
}

QMap<QString, QRect> ActiveOnlyToggle::elementRects() const
{
    // Must stay the rectangle paintEvent() draws the glyph in: 16 wide and centred in 28, which
    // leaves 6 on each side.
    return {{m_state.activeOnly() ? QStringLiteral("active-only-on") : QStringLiteral("active-only-off"), QRect(6, 6, 16, 16)}};
}

void ActiveOnlyToggle::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Read from the state and not from isChecked(), so a click in progress never shows a setting
    // that is not stored.
    const bool on = m_state.activeOnly();
    // The on background takes precedence, so hovering or focusing the button changes its
    // background only while the filter is off.
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.sidebarSelected);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    } else if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.sidebarHover);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }
    paintGlyph(p, on ? Glyph::boltFilled : Glyph::bolt, QRectF(6, 6, 16, 16), on ? t.sidebarTextUnread : t.sidebarText);
}

// ---- ManageSidebarButton -----------------------------------------------------------------------------------

ManageSidebarButton::ManageSidebarButton(AppState &state, QWidget *parent) : QToolButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("manage-sidebar-button"));
    setPlainToolTip(this, QStringLiteral("Manage my sidebar"));
    setAccessibleName(QStringLiteral("Manage my sidebar"));
    setAutoRaise(true);
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setIcon(glyphIcon(Glyph::tuning, 16, theme().sidebarText));
    // The colour is fixed when the icon is made, so a theme change needs a new icon.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this,
            [this] { setIcon(glyphIcon(Glyph::tuning, 16, theme().sidebarText)); });
    connect(this, &QToolButton::clicked, this, [this] { openMenu(); });
}

// The entries are a snapshot of the settings at this moment; an open menu is not updated when they
// change.
PopupMenu *ManageSidebarButton::openMenu()
{
    QList<PopupMenuEntry> entries;
    entries.append(PopupMenuEntry::header(QStringLiteral("Sort")));
    for (const SortEntry &sort : sortEntries) {
        const QString mode = sidebarSortName(sort.sort);
        PopupMenuEntry e;
        e.label = QString::fromLatin1(sort.label);
        e.value = sortValue(sort.sort);
        e.key = QStringLiteral("sidebar-sort-") + mode;
        e.tickKey = QStringLiteral("sort-check-") + mode;
        // Exactly one sort is current, so at most one of these entries is ticked.
        e.ticked = m_state.sidebarSort() == sort.sort;
        entries.append(e);
    }
    entries.append(PopupMenuEntry::divider());
    entries.append(PopupMenuEntry::header(QStringLiteral("Filter")));
    // One name feeds all three strings: "active-only" gives the value "filter:active-only", which
    // choose() compares literally, the key "sidebar-filter-active-only" and the tick key
    // "filter-check-active-only".
    const auto filter = [&](const QString &name, const QString &label, const QString &caption, bool ticked) {
        PopupMenuEntry e;
        e.label = label;
        e.caption = caption;
        e.value = QStringLiteral("filter:") + name;
        e.key = QStringLiteral("sidebar-filter-") + name;
        e.tickKey = QStringLiteral("filter-check-") + name;
        e.ticked = ticked;
        // A caption is a second line of text and needs the taller row.
        e.height = caption.isEmpty() ? 36 : 48;
        entries.append(e);
    };
    filter(QStringLiteral("active-only"), QStringLiteral("Active only"),
           QStringLiteral("Hide conversations with no activity in the past 30 days"), m_state.activeOnly());
    filter(QStringLiteral("unreads-only"), QStringLiteral("Unreads only"),
           QStringLiteral("Show only conversations with unread messages"), m_state.unreadsOnly());
    // The label changes with the setting but the value does not, so choose() needs just one case
    // for both directions.
    filter(QStringLiteral("hide-muted"),
           m_state.hideMuted() ? QStringLiteral("Show muted conversations") : QStringLiteral("Hide muted conversations"),
           QString(), m_state.hideMuted());
    entries.append(PopupMenuEntry::divider());
    PopupMenuEntry sections;
    sections.label = QStringLiteral("Reorder sections\u2026");
    sections.value = QStringLiteral("sections");
    sections.key = QStringLiteral("sidebar-sections-reorder");
    sections.tickColumn = true;
    entries.append(sections);

    // The pointer is guarded and becomes null if the earlier menu has been destroyed; one that
    // still exists is closed before it is replaced.
    if (m_menu)
        m_menu->close();
    m_menu = new PopupMenu(entries, this);
    m_menu->setObjectName(QStringLiteral("manage-sidebar-menu"));
    connect(m_menu, &PopupMenu::chosen, this, &ManageSidebarButton::choose);
    // Anchored to the button's lower left corner with a gap of 4 pixels.
    m_menu->popup(mapToGlobal(QPoint(0, height() + 4)));
    return m_menu;
}

// Filters are flipped from the setting as it is now, not from the tick shown when the menu opened.
// A value that matches nothing is ignored.
void ManageSidebarButton::choose(const QString &value)
{
    if (const std::optional<SidebarSort> sort = sortOfValue(value))
        detachTask(m_state.setSidebarSort(*sort));
    else if (value == u"filter:active-only")
        detachTask(m_state.setActiveOnly(!m_state.activeOnly()));
    else if (value == u"filter:unreads-only")
        m_state.setUnreadsOnly(!m_state.unreadsOnly());
    else if (value == u"filter:hide-muted")
        m_state.setHideMuted(!m_state.hideMuted());
    else if (value == u"sections")
        showSectionOrderDialog(window(), m_state);
}

// ---- SectionOrderDialog ------------------------------------------------------------------------------------

SectionOrderDialog::SectionOrderDialog(AppState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    presentAsSheet(this);
    setObjectName(QStringLiteral("sidebar-sections-dialog"));
    setWindowTitle(QStringLiteral("Reorder sections"));
    // The dialog destroys itself on closing, so the pointer from showSectionOrderDialog() must not
    // be kept past that.
    setAttribute(Qt::WA_DeleteOnClose);
    auto *list = new SectionList;
    // Set before the list can receive input; the key handler calls it without testing for an empty
    // function.
    list->onMove = [this](int from, int to) { reorder(from, to); };
    m_list = list;
    m_list->setObjectName(QStringLiteral("sidebar-sections-list"));
    m_list->setAccessibleName(QStringLiteral("Sections"));
    // Accepts drags from this list alone. The move itself is not done by Qt, because SectionList
    // handles the drop.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_list->setIconSize(QSize(18, 18));
    m_list->setSpacing(2);
    setPlainToolTip(m_list, QStringLiteral("Drag a section, or move it with Alt+Up and Alt+Down"));

    auto *title = plainLabel(QStringLiteral("Reorder sections"));
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Black);
    title->setFont(f);
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setObjectName(QStringLiteral("sidebar-sections-done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->addWidget(title);
    column->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);
    resize(380, 340);
    m_list->setMinimumSize(340, 200);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme().surface);
    setPalette(pal);

    // The section order is part of the display preferences, and this is the way a finished reorder
    // gets back into the list.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & StateScope::displayPrefs)
            refresh();
    });
    refresh();
}

void SectionOrderDialog::refresh()
{
    const QStringList order = m_state.displayPrefs().sectionOrder;
    QStringList shown;
    for (int i = 0; i < m_list->count(); ++i)
        shown.append(m_list->item(i)->data(Qt::UserRole).toString());
    // Other display preferences share this scope. Leaving early when the order is the same keeps
    // the current row and scroll position.
    if (shown == order)
        return;
    // Kept by name, since row numbers mean something else after the rebuild.
    const int current = m_list->currentRow();
    const QString currentName = current >= 0 ? shown.value(current) : QString();
    m_list->clear();
    for (const QString &name : order) {
        auto *item = new QListWidgetItem(glyphIcon(Glyph::dragHandle, 18, theme().textSecondary), sidebarSectionTitle(name));
        item->setData(Qt::UserRole, name);
        item->setData(tileKeyRole, QStringLiteral("section-tile-") + name);
        item->setSizeHint(QSize(0, 40));
        m_list->addItem(item);
    }
    // If that section is no longer in the order, indexOf gives -1, which leaves the list without a
    // current row.
    if (!currentName.isEmpty())
        m_list->setCurrentRow(int(order.indexOf(currentName)));
}

void SectionOrderDialog::reorder(int from, int to)
{
    // The list is not touched here; its rows change through refresh() after the state has the new
    // order.
    detachTask(m_state.reorderSection(from, to));
}

QStringList SectionOrderDialog::tileKeys() const
{
    QStringList keys;
    for (int i = 0; i < m_list->count(); ++i)
        keys.append(m_list->item(i)->data(tileKeyRole).toString());
    return keys;
}

SectionOrderDialog *showSectionOrderDialog(QWidget *view, AppState &state)
{
    auto *dialog = new SectionOrderDialog(state, view);
    // open() shows the dialog modal to its window and returns at once, so the caller gets it while
    // it is still on screen.
    dialog->open();
    return dialog;
}

} // namespace murel
