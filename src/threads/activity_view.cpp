/*
 * Draws a filterable activity list as a Qt widget and turns keys and clicks into opening a message
 * or a profile. State signals only mark the view dirty; refresh() then gathers the items, filters
 * them, hands them to the model, clamps the focused row and updates the chips and empty state. The
 * delegate paints each row from the model's item plus live names, theme and clock preference, so
 * some changes need a repaint and no new rows. Measuring, painting and avatar hit testing share
 * the same geometry helpers and constants, which must change together. Focus is a row number kept
 * by the view, not the list's own selection.
 */
#include "threads/activity_view.h"

#include "appearance/workspace_theme.h"
#include "rendering/message_clock.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "threads/panel_parts.h"
#include "widgets/icons.h"
#include "widgets/talvo_avatar.h"
#include "widgets/plain_text.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace murel {

using activity::Activity;
using activity::ActKind;
using activity::Filter;

namespace {

// Row geometry, in logical pixels.
constexpr int padX = 20;
constexpr int padY = 10;
constexpr int iconSide = 18;
constexpr int avatarX = 48;
constexpr int avatarSide = 30;
// Left edge of the text column, 12 pixels after the avatar: 48 + 30 + 12 = 90.
constexpr int textX = avatarX + avatarSide + 12;
constexpr int actionHeight = 22;
constexpr int bodyLineHeight = 20;
constexpr int repliesHeight = 20;
// Width of the accent bar on the focused row; elementRects() leaves the same strip out of the
// "activity-focused" rectangle.
constexpr int focusBar = 3;
// The green of confirm actions, used for reactions whatever the theme.
const QColor reactionGreen = QColor::fromRgba(0xFF007A5A);

QFont fontOf(int pixelSize, QFont::Weight weight)
{
    return murelFont(pixelSize, weight);
}

QFont actorFont()
{
    return fontOf(15, QFont::Bold);
}
QFont actionFont()
{
    return fontOf(15, QFont::Normal);
}
// Used for both measuring and painting the message text. A larger size also needs a larger
// bodyLineHeight, since the lines are placed by that constant and not by the font's own metrics.
QFont bodyFont()
{
    return fontOf(14, QFont::Normal);
}
QFont timeFont()
{
    return fontOf(12, QFont::Normal);
}
QFont repliesFont()
{
    return fontOf(13, QFont::Bold);
}

// Falls back to "?" when the state holds no user for the id, so the avatar still has something to
// show.
QString initialsFor(const AppState &state, const QString &userId)
{
    const std::optional<User> user = state.user(userId);
    return user ? user->initials() : QStringLiteral("?");
}

QString timeText(const AppState &state, const QString &ts)
{
    return formatListTime(tsToTime(ts), state.displayPrefs().clock24h);
}

// The parts of one row, in the same coordinates as the row rectangle they were derived from: the
// painter's in paint(), the viewport's in hit testing.
struct RowGeometry {
    QRect row;
    QRect icon;
    QRect avatar;
    QRect content; // everything right of the avatar
};

// For a row at (0, 0) the avatar starts at (48, 10) and the icon at (20, 16): the extra (30 - 18)
// / 2 = 6 pixels centre the icon on the avatar vertically.
RowGeometry geometryOf(const QRect &row)
{
    RowGeometry g;
    g.row = row;
    g.icon = QRect(row.left() + padX, row.top() + padY + (avatarSide - iconSide) / 2, iconSide, iconSide);
    g.avatar = QRect(row.left() + avatarX, row.top() + padY, avatarSide, avatarSide);
    g.content = QRect(row.left() + textX, row.top() + padY, row.width() - textX - padX, row.height() - 2 * padY);
    return g;
}

// The height must match what paint() draws, so both wrap the same plain text in the same font, at
// most two lines. A mention with two lines takes 22 + 2 * 20 = 62, plus 20 of padding, so 82; a
// thread item adds 20 for its reply count and takes 102.
int rowHeight(const AppState &state, const Activity &item, int width)
{
    // The same width as RowGeometry::content: a row 600 wide leaves 600 - 90 - 20 = 490 for text.
    const int textWidth = width - textX - padX;
    const int bodyLines = int(wrapLines(activity::plain(item.message.text, state), bodyFont(), textWidth, 2).size());
    int height = actionHeight + bodyLines * bodyLineHeight;
    if (item.kind == ActKind::thread)
        height += repliesHeight;
    // The avatar sets the minimum: with no body lines the text is only 22 high, so the row becomes
    // 30 + 20 = 50.
    return qMax(height, avatarSide) + 2 * padY;
}

// Measures and paints the rows. It asks the view for the focused row on each paint, so moving the
// focus needs only a viewport update, not a model change.
class ActivityDelegate : public QStyledItemDelegate {
public:
    ActivityDelegate(const AppState &state, const ActivityView &view, QListView *list)
        : QStyledItemDelegate(list), m_state(state), m_view(view), m_list(list)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const Activity item = index.data(ActivityModel::ActivityRole).value<Activity>();
        // The width comes from the viewport and not from the style option, because the wrapping,
        // and so the height, depends on it. A new viewport width therefore needs a new layout.
        const int width = m_list->viewport()->width();
        return {width, rowHeight(m_state, item, width)};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Activity item = index.data(ActivityModel::ActivityRole).value<Activity>();
        const MurelTheme &t = currentTheme();
        const RowGeometry g = geometryOf(option.rect);
        const bool focused = index.row() == m_view.focusedRow();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

        // The painter is shared between rows, so the fonts, pens and hints set here are undone by
        // the restore() at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::TextAntialiasing);
        if (focused || hovered)
            p->fillRect(option.rect, t.rowHover);
        // Drawn after the hover fill, which would otherwise cover the bar.
        if (focused)
            p->fillRect(QRect(option.rect.left(), option.rect.top(), focusBar, option.rect.height()), t.accent);

        // The leading icon by kind.
        switch (item.kind) {
        case ActKind::mention:
            // The sign is text rather than a glyph, so its box grows by 2 pixels on each side,
            // from 18 to 22, to give the 17 pixel font room.
            p->setFont(fontOf(17, QFont::Bold));
            p->setPen(t.accent);
            p->drawText(g.icon.adjusted(-2, -2, 2, 2), Qt::AlignCenter, QStringLiteral("@"));
            break;
        case ActKind::reaction:
            paintGlyph(*p, Glyph::addReaction, g.icon, reactionGreen);
            break;
        case ActKind::thread:
            paintGlyph(*p, Glyph::discussion, g.icon, t.textSecondary);
            break;
        }

        paintAvatar(*p, g.avatar, item.actor, initialsFor(m_state, item.actor));

        // The action line: the actor in bold, what they did, and the time at the right.
        const QString time = timeText(m_state, item.ts);
        const QFontMetrics timeMetrics(timeFont());
        const int timeWidth = timeMetrics.horizontalAdvance(time);
        const QRect line(g.content.left(), g.content.top(), g.content.width(), actionHeight);
        // The time is measured first and keeps its full width; the actor and action share the
        // rest. With 490 of content and a time 50 wide, 490 - 50 - 12 = 428 remain.
        const int actionRoom = qMax(0, line.width() - timeWidth - 12);

        const QFontMetrics actorMetrics(actorFont());
        // The name takes its share before the action does. A name that fills the whole room leaves
        // zero width for the action text.
        const QString actor = actorMetrics.elidedText(m_state.displayName(item.actor), Qt::ElideRight, actionRoom);
        const int actorWidth = actorMetrics.horizontalAdvance(actor);
        p->setFont(actorFont());
        p->setPen(t.textPrimary);
        p->drawText(QRect(line.left(), line.top(), actorWidth + 1, line.height()), Qt::AlignLeft | Qt::AlignVCenter, actor);

        const QFontMetrics actionMetrics(actionFont());
        const QString action = actionMetrics.elidedText(activity::actionText(item, m_state), Qt::ElideRight,
                                                        qMax(0, actionRoom - actorWidth));
        p->setFont(actionFont());
        p->drawText(QRect(line.left() + actorWidth, line.top(), actionRoom - actorWidth, line.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, action);

        p->setFont(timeFont());
        p->setPen(t.textSecondary);
        // QRect::right() is left + width - 1, so starting at right - timeWidth with a width of
        // timeWidth + 1 ends exactly on the last pixel of the line.
        p->drawText(QRect(line.right() - timeWidth, line.top(), timeWidth + 1, line.height()),
                    Qt::AlignRight | Qt::AlignVCenter, time);

        // The message, muted, two lines at most.
        int y = line.bottom() + 1;
        p->setFont(bodyFont());
        // Each line moves y down, so the reply count below lands directly under the last line
        // drawn, whether there was one or two.
        for (const QString &text : wrapLines(activity::plain(item.message.text, m_state), bodyFont(), g.content.width(), 2)) {
            p->drawText(QRect(g.content.left(), y, g.content.width(), bodyLineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
            y += bodyLineHeight;
        }

        if (item.kind == ActKind::thread) {
            p->setFont(repliesFont());
            p->setPen(t.accent);
            p->drawText(QRect(g.content.left(), y, g.content.width(), repliesHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        activity::repliesText(item.replies));
        }
        p->restore();
    }

private:
    const AppState &m_state;
    const ActivityView &m_view;
    QListView *m_list;
};

} // namespace

// ---- model -----------------------------------------------------------------------------------------------

ActivityModel::ActivityModel(const AppState &state, QObject *parent) : QAbstractListModel(parent), m_state(state)
{
}

// A flat list: a valid parent is a row, and rows have no children.
int ActivityModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ActivityModel::data(const QModelIndex &index, int role) const
{
    // The view can ask with an index that is invalid or past the end; both get an empty value.
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Activity &item = m_items[index.row()];
    switch (role) {
    case ActivityRole:
        // Hands out the whole item as a copy inside the variant; this relies on the metatype
        // declared next to Activity.
        return QVariant::fromValue(item);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // What a screen reader says for the row: the action line and the message.
        return m_state.displayName(item.actor) + activity::actionText(item, m_state) + QStringLiteral(". ")
               + activity::plain(item.message.text, m_state);
    case Qt::ToolTipRole:
        return plainToolTip(formatAbsoluteTime(tsToTime(item.ts), m_state.displayPrefs().clock24h));
    default:
        return {};
    }
}

// Compares before resetting, because a reset makes the list discard its layout, while the frequent
// refreshes often bring the same rows.
void ActivityModel::setItems(const QList<Activity> &items)
{
    if (items == m_items) {
        // The last index of the range is inclusive, hence size - 1; an empty list has no such row
        // and nothing to repaint.
        if (!m_items.isEmpty())
            emit dataChanged(index(0), index(int(m_items.size()) - 1));
        return;
    }
    beginResetModel();
    m_items = items;
    endResetModel();
}

// ---- view ------------------------------------------------------------------------------------------------

ActivityView::ActivityView(AppState &state, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_state(state), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("activity-view"));
    setAutoFillBackground(true);
    // The primary view shrinks with the window; the chips and header clip rather than widen it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderBar(this);
    m_header = header;
    m_title = styledLabel(QStringLiteral("Activity"), currentTheme().channelTitle(), QStringLiteral("activity-title"), header);
    m_markAllRead = new QPushButton(QStringLiteral("Mark all read"), header);
    m_markAllRead->setObjectName(QStringLiteral("mark-all-read"));
    m_markAllRead->setCursor(Qt::PointingHandCursor);
    m_markAllRead->setIconSize(QSize(18, 18));
    connect(m_markAllRead, &QPushButton::clicked, this, [this] {
        // Its result and failures are not shown here; the sidebar shows the counts going away.
        detachTask([](AppState &s) -> QCoro::Task<> { co_await s.markAllRead(); }(m_state));
    });
    m_close = closeButton(QStringLiteral("activity-close"), QStringLiteral("Close"), header);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->row()->addWidget(m_title);
    header->row()->addStretch(1);
    header->row()->addWidget(m_markAllRead);
    header->row()->addWidget(m_close);
    column->addWidget(header);

    auto *chips = new QWidget(this);
    chips->setObjectName(QStringLiteral("activity-filters"));
    auto *chipRow = new QHBoxLayout(chips);
    chipRow->setContentsMargins(20, 12, 20, 8);
    chipRow->setSpacing(8);
    for (Filter f : activity::filters) {
        auto *chip = new QPushButton(activity::filterLabel(f), chips);
        chip->setObjectName(QStringLiteral("activity-filter-") + activity::filterName(f));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Clicking a chip leaves the keyboard with the list, so the arrow keys go on working.
        chip->setFocusPolicy(Qt::NoFocus);
        connect(chip, &QPushButton::clicked, this, [this, f] { setFilter(f); });
        // The enum value is the array index, so Filter must count up from 0 and m_chips needs a
        // slot for each filter.
        m_chips[size_t(f)] = chip;
        chipRow->addWidget(chip);
    }
    chipRow->addStretch(1);
    column->addWidget(chips);

    // The list and the empty state share one cell; the empty state shows over the empty list, which
    // keeps the keyboard focus.
    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    m_model = new ActivityModel(state, this);
    m_list = new ReflowingListView(body);
    m_list->setObjectName(QStringLiteral("activity-list"));
    m_list->setAccessibleName(QStringLiteral("activity-list"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ActivityDelegate(state, *this, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    // The list shows no selection of its own; the highlighted row is m_focus, painted by the
    // delegate.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the list is resized, since their heights follow the width.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setFocusPolicy(Qt::StrongFocus);
    // Two filters are needed: key events arrive at the list itself, mouse events at its viewport.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    grid->addWidget(m_list, 0, 0);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("activity-empty"));
    // The empty state lies on top of the list, so mouse events have to pass through it.
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    // With the stretch of 3 at the bottom this sets the texts a little above the middle: of 500
    // spare pixels, 200 go above and 300 below.
    emptyColumn->addStretch(2);
    m_emptyIcon = plainLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyTitle = plainLabel(QStringLiteral("Nothing here yet"), m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("activity-empty-title"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = plainLabel(m_empty);
    m_emptyText->setObjectName(QStringLiteral("activity-empty-text"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(3);
    grid->addWidget(m_empty, 0, 0);
    column->addWidget(body, 1);

    // Giving focus to the view gives it to the list, where eventFilter() handles the keys.
    setFocusProxy(m_list);

    // Emitted on the mouse release, which eventFilter() sees first. A click on an avatar is
    // consumed there and does not reach this handler.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < items().size())
            open(items()[index.row()]);
    });

    // What the list draws: messages and their reactions, the open thread's replies, conversation names,
    // people's names and the clock preference.
    connect(&state, &AppState::changed, this, &ActivityView::markDirty);
    connect(&state, &AppState::messagesInserted, this, &ActivityView::markDirty);
    connect(&state, &AppState::messageChanged, this, &ActivityView::markDirty);
    connect(&state, &AppState::messagesRemoved, this, &ActivityView::markDirty);
    connect(&state, &AppState::messagesReset, this, &ActivityView::markDirty);
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &ActivityView::applyTheme);

    // Both calls touch the widgets, chips and model made above, so they come last.
    applyTheme();
    refresh();
}

// Runs at construction and on every theme change. The delegate reads the current theme while
// painting, so the rows need only the viewport update at the end, not a new layout.
void ActivityView::applyTheme()
{
    const MurelTheme &t = currentTheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, t.contentBackground);
    palette.setColor(QPalette::Base, t.contentBackground);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    setPalette(palette);
    m_list->setPalette(palette);

    applyStyle(m_title, t.channelTitle());
    m_markAllRead->setIcon(glyphIcon(Glyph::doubleCheck, 18, t.textSecondary));
    m_markAllRead->setFont(fontOf(14, QFont::Bold));
    m_markAllRead->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 6px; padding: 6px 10px; color: %1;"
                       " background: transparent; }"
                       " QPushButton:hover { background: %2; }")
            .arg(t.textSecondary.name(), t.subtle.name(QColor::HexArgb)));
    restyleCloseButton(m_close);

    const bool light = t.brightness == MurelBrightness::light;
    // Dark themes use the accent at alpha 48 of 255, about 19 percent. The style sheet gets it
    // through HexArgb, as the plain name() drops the alpha.
    const QColor selectedBackground = light ? QColor::fromRgba(0xFFE8F5FA)
                                            : QColor(t.accent.red(), t.accent.green(), t.accent.blue(), 48);
    const QString chipStyle =
        QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 14px; padding: 4px 14px; color: %2;"
                       " background: transparent; font-size: 13px; font-weight: 700; min-height: 18px; }"
                       " QPushButton:hover { background: %3; }"
                       " QPushButton:checked { border-color: %4; color: %4; background: %5; }")
            .arg(t.border.name(), t.textPrimary.name(), t.rowHover.name(), t.accent.name(),
                 selectedBackground.name(QColor::HexArgb));
    for (QPushButton *chip : m_chips) {
        chip->setFont(fontOf(13, QFont::Bold));
        chip->setStyleSheet(chipStyle);
    }

    m_emptyIcon->setPixmap(glyphIcon(Glyph::bell, 40, t.textSecondary).pixmap(40, 40));
    applyStyle(m_emptyTitle, MurelTextStyle{t.textPrimary, 17, QFont::Black, std::nullopt});
    applyStyle(m_emptyText, MurelTextStyle{t.textSecondary, 14, QFont::Normal, std::nullopt});
    m_header->update();
    m_list->viewport()->update();
}

// Sets all chips from m_filter. Clicking the chip that is already checked makes Qt uncheck it; the
// refresh that follows checks it again here. setChecked() does not emit clicked, so this does not
// loop back into setFilter().
void ActivityView::updateChips()
{
    for (Filter f : activity::filters)
        m_chips[size_t(f)]->setChecked(f == m_filter);
    m_emptyText->setText(activity::emptyText(m_filter));
}

// Joins bursts of changes: five signals in one turn of the event loop queue one timer and cause
// one refresh. While hidden, only the flag is set, and showEvent() acts on it later.
void ActivityView::markDirty()
{
    m_dirty = true;
    if (!isVisible() || m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a later change can queue again. The dirty flag is
        // tested once more because a direct refresh(), as from setFilter(), may already have done
        // the work, or the view may have been hidden.
        m_refreshQueued = false;
        if (m_dirty && isVisible())
            refresh();
    });
}

void ActivityView::refresh()
{
    m_dirty = false;
    m_model->setItems(activity::filtered(activity::collect(m_state), m_filter));
    const int count = int(items().size());
    // Focus stays on the same row number if it still exists: row 4 in a list that shrinks to 3
    // items becomes row 2, and an empty list gives 0.
    m_focus = count == 0 ? 0 : qBound(0, m_focus, count - 1);
    m_empty->setVisible(count == 0);
    updateChips();
    if (count > 0)
        m_list->scrollTo(m_model->index(m_focus));
    m_list->viewport()->update();
}

// Choosing a filter, even the current one, moves the focus back to the first row. The focus is
// reset before refresh(), which scrolls to the focused row.
void ActivityView::setFilter(Filter filter)
{
    m_filter = filter;
    m_focus = 0;
    refresh();
    m_list->scrollToTop();
}

int ActivityView::focusedRow() const
{
    return items().isEmpty() ? -1 : qBound(0, m_focus, int(items().size()) - 1);
}

// Stops at both ends instead of wrapping: -1 on row 0 stays at 0, +1 on the last row stays there.
void ActivityView::moveFocus(int delta)
{
    const int count = int(items().size());
    if (count == 0)
        return;
    m_focus = qBound(0, m_focus + delta, count - 1);
    m_list->scrollTo(m_model->index(m_focus));
    m_list->viewport()->update();
}

void ActivityView::openFocused()
{
    const int row = focusedRow();
    if (row >= 0)
        open(items()[row]);
}

// openActivity() takes the item and the callback by value, so the running task has its own copies
// even if the list is recomputed meanwhile.
void ActivityView::open(const Activity &item)
{
    detachTask(activity::openActivity(m_state, item, m_onClose));
}

// Closes this view before asking for the profile. The callback may be unset, and calling an empty
// std::function throws.
void ActivityView::openActorProfile(const Activity &item)
{
    if (m_onClose)
        m_onClose();
    detachTask(m_state.openProfile(item.actor));
}

// Covers only rows at least partly inside the viewport; the others have no entry. Row rectangles
// come in viewport coordinates and are shifted by the viewport's offset within this view.
QHash<QString, QRect> ActivityView::elementRects() const
{
    QHash<QString, QRect> rects;
    const QPoint offset = m_list->viewport()->mapTo(this, QPoint(0, 0));
    const QRect visible = m_list->viewport()->rect();
    for (int row = 0; row < items().size(); ++row) {
        const QRect rect = m_list->visualRect(m_model->index(row));
        if (!rect.intersects(visible))
            continue;
        const RowGeometry g = geometryOf(rect);
        const QString key = items()[row].key();
        rects.insert(key, rect.translated(offset));
        rects.insert(QStringLiteral("activity-avatar-") + key, g.avatar.translated(offset));
        if (row == focusedRow())
            rects.insert(QStringLiteral("activity-focused"), rect.adjusted(focusBar, 0, 0, 0).translated(offset));
    }
    return rects;
}

bool ActivityView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Keypad Enter, and the arrow keys on macOS, carry the keypad modifier; without removing
        // it they would not count as unmodified.
        const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Down:
                moveFocus(+1);
                return true;
            case Qt::Key_Up:
                moveFocus(-1);
                return true;
            case Qt::Key_Right:
            case Qt::Key_Return:
            case Qt::Key_Enter:
                openFocused();
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
            case Qt::Key_End:
                return false; // the list scrolls
            default:
                break;
            }
        }
        // Every other key goes on to the screen (its shortcuts), not to the list's own handling.
        event->ignore();
        return true;
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A click on the actor's avatar opens their profile instead of the message.
        auto *mouse = static_cast<QMouseEvent *>(event);
        // The mouse position and visualRect() are both in viewport coordinates, so they compare
        // directly. In a row starting at x = 0 the avatar covers x from 48 to 77.
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        if (mouse->button() == Qt::LeftButton && index.isValid() && index.row() < items().size()
            && geometryOf(m_list->visualRect(index)).avatar.contains(mouse->position().toPoint())) {
            openActorProfile(items()[index.row()]);
            // Consuming the release keeps the list from emitting clicked, which would open the
            // message as well.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ActivityView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimized window is restored; it
    // keeps the filter and the focus.
    if (!event->spontaneous()) {
        // Each visit starts afresh: every kind, the newest item focused.
        m_filter = Filter::all;
        m_focus = 0;
        m_dirty = true;
    }
    // Also catches changes that markDirty() only noted while the view was hidden.
    if (m_dirty)
        refresh();
    // The view takes the keyboard as soon as it is shown, so its keys work at once (and again after the
    // first frame, when the window may only now be active).
    m_list->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] {
        if (isVisible())
            m_list->setFocus(Qt::OtherFocusReason);
    });
}

// A font change can alter how the text wraps, so the list is laid out again and asks for new row
// heights.
void ActivityView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_list->doItemsLayout();
}

} // namespace murel
