/*
 * Shows the sidebar: a header with the workspace name and buttons above a scrolling list drawn
 * from SidebarModel's rows. SidebarDelegate::parts computes the boxes inside a row, and painting,
 * the floating action buttons and elementRects all take positions from it. The list keeps two
 * things apart: the current row, which the keyboard moves, and the selection, which syncSelection
 * copies from AppState's current conversation. Activating a conversation therefore asks AppState
 * to select it, and the highlight follows when the model reports the change. Header buttons and
 * the plus key emit actionTriggered, which Sidebar routes to its callbacks.
 */
#include "sidebar/sidebar_view.h"

#include "widgets/region_entry.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "sidebar/sidebar_menu.h"
#include "sidebar/status_sheet.h"
#include "widgets/talvo_avatar.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace murel {

namespace {

// Looked up afresh on each call, so a repaint after a theme change picks up the new colours.
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

const QColor badgeRed = QColor::fromRgba(0xFFE01E5A);
constexpr int sidePad = 16;
constexpr int glyphBox = 20;

QFont badgeFont()
{
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(12);
    f.setWeight(QFont::Bold);
    return f;
}

QFont labelFont(const SidebarItem &item)
{
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(15);
    // Selection wins over bold: a selected row with unread messages is drawn in normal weight.
    f.setWeight(item.selected ? QFont::Normal : item.bold ? QFont::Black : QFont::Normal);
    return f;
}

} // namespace

// ---- SidebarDelegate ---------------------------------------------------------------------------------------

QMap<QString, QRect> SidebarDelegate::parts(const SidebarItem &item, const QRect &row)
{
    // The result maps element keys to boxes in the same coordinates as the row rectangle passed
    // in. Headers add at most their action button; app rows and spacers have just the row itself.
    QMap<QString, QRect> out;
    out.insert(item.key, row);
    if (item.kind == SidebarItem::Kind::header) {
        // QRect::right() is the last pixel inside, so in a 260-wide row at x 0 it is 259, and the
        // button covers x 227 to 250.
        if (!item.actionKey.isEmpty())
            out.insert(item.actionKey, QRect(row.right() - 8 - 24, row.top() + (row.height() - 24) / 2, 24, 24));
        return out;
    }
    if (item.kind != SidebarItem::Kind::conversation)
        return out;
    // A 20-pixel square centred vertically: in a 28-high row it starts 4 pixels down. paint
    // repeats this formula for its glyph, so the two must change together.
    const QRect glyph(row.left() + sidePad, row.top() + (row.height() - glyphBox) / 2, glyphBox, glyphBox);
    if (!item.dmUserId.isEmpty()) {
        out.insert(QStringLiteral("dm-avatar-") + item.dmUserId, glyph);
        const QPoint centre = glyph.bottomRight() + QPoint(-1, -1);
        // The state is part of the key, so the same person's dot appears under a different key
        // when presence changes. The box reaches 4 pixels to either side of the centre pixel.
        out.insert(QStringLiteral("presence-%1-%2")
                       .arg(item.dmUserId, item.presenceActive ? QStringLiteral("active") : QStringLiteral("away")),
                   QRect(centre - QPoint(4, 4), QSize(9, 9)));
    } else if (item.isGroupDM) {
        out.insert(QStringLiteral("groupdm-count-") + item.conversationId, glyph);
    }
    // The + 1 turns the inclusive right edge into an exclusive one: a 260-wide row gives 244,
    // which leaves 16 free pixels. From here on, right is where the label's space ends, and a
    // badge or dot moves it left.
    int right = row.right() - sidePad + 1;
    // A count takes precedence over the dot, so a row never has both.
    if (item.badgeCount >= 1) {
        // At least as wide as it is high, which makes short counts a circle; longer ones grow into
        // a pill. Text 20 pixels wide gives 32.
        const int width = qMax(18, QFontMetrics(badgeFont()).horizontalAdvance(item.badgeText()) + 12);
        const QRect badge(right - width, row.top() + (row.height() - 18) / 2, width, 18);
        out.insert(QStringLiteral("unread-badge"), badge);
        right = badge.left() - 6;
    } else if (item.badgeDot) {
        const QRect dot(right - 8, row.top() + (row.height() - 8) / 2, 8, 8);
        out.insert(QStringLiteral("unread-badge-dot"), dot);
        right = dot.left() - 6;
    }
    // The label gets what is left between glyph and badge. With a 260-wide row and an 18-wide
    // badge at x 226, right is 220 and the label runs from 44 for 176 pixels. The lower bound of 0
    // keeps a very narrow row from producing a negative width.
    out.insert(QStringLiteral("conv-label-") + item.conversationId,
               QRect(glyph.right() + 9, row.top(), qMax(0, right - glyph.right() - 9), row.height()));
    // Spans the whole row because paint fades everything in a muted row, not just its label.
    if (item.muted)
        out.insert(QStringLiteral("conv-opacity-") + item.conversationId, row);
    return out;
}

QSize SidebarDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The model decides the size, since headers, conversations and spacers may differ in height;
    // the list turns uniform item sizes off for the same reason.
    return index.data(Qt::SizeHintRole).toSize();
}

void SidebarDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The delegate reads whole SidebarItems rather than roles, so it must sit directly on a
    // SidebarModel. With a proxy in between the cast fails and nothing is drawn.
    const auto *model = qobject_cast<const SidebarModel *>(index.model());
    if (!model)
        return;
    const SidebarItem &item = model->item(index.row());
    const MurelTheme &t = theme();
    const QRect row = option.rect;
    const bool hovered = option.state & QStyle::State_MouseOver;
    // The ring needs an active window and focus on the list itself, so it does not show while one
    // of the action buttons has the focus.
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)
                         && option.widget && option.widget->hasFocus();
    // The view goes on to paint other rows with this painter, so pen, font, opacity and hints must
    // be put back by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRectF pill = QRectF(row).adjusted(8, 1, -8, -1);

    if (item.kind == SidebarItem::Kind::header) {
        if (hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(t.sidebarHover);
            p->drawRoundedRect(pill, 6, 6);
        }
        const QRectF caret(row.left() + sidePad - 2, row.top() + (row.height() - 14) / 2.0, 14, 14);
        paintGlyph(*p, item.collapsed ? Glyph::caretRight : Glyph::caretDown, caret, t.sidebarSectionText);
        const MurelTextStyle style = t.sectionHeader();
        QFont f = style.font();
        p->setFont(f);
        p->setPen(style.color);
        // The 40 pixels held back keep the title clear of the action button: in a 260-wide row the
        // text ends at x 219 and the button starts at 227.
        const QRect text(row.left() + sidePad + 18, row.top(), row.width() - sidePad - 18 - 40, row.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(item.title, Qt::ElideRight, text.width()));
    } else if (item.kind == SidebarItem::Kind::app) {
        QFont emoji;
        emoji.setFamilies({QStringLiteral("Lato"), QStringLiteral("Noto Color Emoji")});
        emoji.setPixelSize(15);
        p->setFont(emoji);
        p->setPen(t.sidebarText);
        const QRect glyph(row.left() + sidePad, row.top(), glyphBox, row.height());
        p->drawText(glyph, Qt::AlignCenter, item.glyph);
        QFont f(QStringLiteral("Lato"));
        f.setPixelSize(15);
        p->setFont(f);
        const QRect text(glyph.right() + 9, row.top(), row.right() - sidePad - glyph.right() - 9, row.height());
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(item.label, Qt::ElideRight, text.width()));
    } else if (item.kind == SidebarItem::Kind::conversation) {
        const QMap<QString, QRect> at = parts(item, row);
        // Applies to all that follows for this row, including the pill, avatar and badge, until it
        // is reset below.
        if (item.muted)
            p->setOpacity(0.64);
        if (item.selected || hovered) {
            p->setPen(Qt::NoPen);
            p->setBrush(item.selected ? t.sidebarSelected : t.sidebarHover);
            p->drawRoundedRect(pill, 6, 6);
        }
        const QColor textColor = item.selected ? QColor(Qt::white) : item.bold ? t.sidebarTextUnread : t.sidebarText;
        const QRect glyph(row.left() + sidePad, row.top() + (row.height() - glyphBox) / 2, glyphBox, glyphBox);
        if (!item.dmUserId.isEmpty()) {
            // Matches what lies behind the avatar at this moment: the selected fill, the hover
            // fill or the bare sidebar. The order must agree with the pill drawn above.
            const QColor ring = item.selected ? t.sidebarSelected : hovered ? t.sidebarHover : t.sidebarBackground;
            paintAvatar(*p, QRectF(glyph), item.dmUserId, item.initials, ring);
            paintPresenceDot(*p, QPointF(glyph.right() + 0.5, glyph.bottom() + 0.5), item.presenceActive, ring, t.presenceAway);
        } else if (item.isGroupDM) {
            p->setPen(QPen(item.selected ? QColor(Qt::white) : t.sidebarText, 1));
            p->setBrush(Qt::NoBrush);
            // The half-pixel inset centres the 1-pixel outline on whole pixels, which keeps it
            // sharp under antialiasing and inside the glyph box.
            p->drawRoundedRect(QRectF(glyph).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            QFont f(QStringLiteral("Lato"));
            f.setPixelSize(11);
            f.setWeight(QFont::Bold);
            p->setFont(f);
            p->drawText(glyph, Qt::AlignCenter, item.groupCountText());
        } else {
            QFont f;
            if (item.isPrivate) {
                // The emoji family comes first so that the lock is taken from it; the plain "#"
                // needs just the text font, at a larger size.
                f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Lato")});
                f.setPixelSize(11);
            } else {
                f.setFamily(QStringLiteral("Lato"));
                f.setPixelSize(16);
            }
            p->setFont(f);
            p->setPen(textColor);
            p->drawText(glyph, Qt::AlignCenter, item.isPrivate ? QStringLiteral("\U0001F512") : QStringLiteral("#"));
        }
        // The same font must measure and draw the label, as the weight changes its width and so
        // where the text is cut.
        const QFont f = labelFont(item);
        p->setFont(f);
        p->setPen(textColor);
        const QRect label = at.value(QStringLiteral("conv-label-") + item.conversationId);
        p->drawText(label, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(f).elidedText(item.label, Qt::ElideRight, label.width()));
        // Asks parts what was laid out instead of testing the counts again, so the painted badge
        // and the space kept free for it cannot disagree.
        if (at.contains(QStringLiteral("unread-badge"))) {
            const QRect badge = at.value(QStringLiteral("unread-badge"));
            p->setPen(Qt::NoPen);
            p->setBrush(badgeRed);
            p->drawRoundedRect(QRectF(badge), 9, 9);
            p->setFont(badgeFont());
            p->setPen(Qt::white);
            p->drawText(badge, Qt::AlignCenter, item.badgeText());
        } else if (at.contains(QStringLiteral("unread-badge-dot"))) {
            p->setPen(Qt::NoPen);
            p->setBrush(badgeRed);
            p->drawEllipse(QRectF(at.value(QStringLiteral("unread-badge-dot"))));
        }
        // Back to full strength before the focus ring, which stays equally visible on muted rows.
        p->setOpacity(1);
    }
    // These are the two kinds of row that moveCurrent stops at.
    if (focused && (item.kind == SidebarItem::Kind::header || item.kind == SidebarItem::Kind::conversation)) {
        p->setPen(QPen(QColor::fromRgba(0xFF1D9BD1), 2));
        p->setBrush(Qt::NoBrush);
        // A 2-pixel pen reaches 1 pixel to each side of its path, so the extra inset of 1 puts the
        // ring's outer edge on the pill's edge.
        p->drawRoundedRect(pill.adjusted(1, 1, -1, -1), 6, 6);
    }
    p->restore();
}

// ---- SidebarList -------------------------------------------------------------------------------------------

SidebarList::SidebarList(AppState &state, SidebarModel *model, QWidget *parent)
    : QListView(parent), m_state(state), m_model(model)
{
    // Comes before the accessible name is set, since that can already ask for the list's
    // accessible interface.
    installSidebarAccessibility();
    setObjectName(QStringLiteral("sidebar-list"));
    setAccessibleName(QStringLiteral("Conversations"));
    // setModel also creates the selection model, so it has to precede syncSelection and any other
    // use of selectionModel().
    setModel(model);
    setItemDelegate(new SidebarDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(false);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    // Neither the viewport nor the list fills its background, which lets the colour painted by
    // Sidebar show through.
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A thin, quiet scroll bar that suits the dark column.
    setStyleSheet(QStringLiteral(
        "QListView { background: transparent; border: none; }"
        " QScrollBar:vertical { width: 8px; background: transparent; margin: 2px 1px; }"
        " QScrollBar::handle:vertical { background: rgba(255,255,255,60); border-radius: 3px; min-height: 28px; }"
        " QScrollBar::handle:vertical:hover { background: rgba(255,255,255,110); }"
        " QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        " QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    verticalScrollBar()->setSingleStep(28);

    for (const auto &[key, tooltip] : {std::pair{QStringLiteral("new-channel-button"), QStringLiteral("Add channels")},
                                       std::pair{QStringLiteral("new-dm-button"), QStringLiteral("New message")}}) {
        // One real button exists per action key. As children of the viewport they are clipped to
        // it, and they stay hidden until placeActions finds their header.
        auto *button = new QToolButton(viewport());
        button->setObjectName(key);
        setPlainToolTip(button, tooltip);
        button->setAccessibleName(tooltip);
        button->setAutoRaise(true);
        button->setFixedSize(24, 24);
        button->setCursor(Qt::PointingHandCursor);
        // Reached with Tab but not focused by a click, so clicking leaves the keyboard focus where
        // it was.
        button->setFocusPolicy(Qt::TabFocus);
        button->setIcon(glyphIcon(Glyph::plus, 14, theme().sidebarText));
        button->hide();
        // The key is captured by copy because the loop's list is gone by the time a click arrives.
        connect(button, &QToolButton::clicked, this, [this, key] { emit actionTriggered(key); });
        m_actions.insert(key, button);
    }
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] {
        // The icon was made with the old theme's colour, so repainting alone would not change it.
        for (QToolButton *b : std::as_const(m_actions))
            b->setIcon(glyphIcon(Glyph::plus, 14, theme().sidebarText));
        viewport()->update();
    });

    connect(this, &QListView::clicked, this, [this](const QModelIndex &index) { activateRow(index.row()); });
    // A reset drops the view's selection and may put headers on other rows, so both the highlight
    // and the buttons have to be worked out again.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        syncSelection();
        placeActions();
    });
    connect(model, &QAbstractItemModel::rowsMoved, this, [this] {
        syncSelection();
        placeActions();
    });
    // A data change moves no row, so the selection is checked but the buttons stay put.
    connect(model, &QAbstractItemModel::dataChanged, this, [this] { syncSelection(); });
    syncSelection();
}

// The base class asks this before selecting on its own input. syncSelection and setCurrentRow talk
// to the selection model directly and are not affected.
QItemSelectionModel::SelectionFlags SidebarList::selectionCommand(const QModelIndex &, const QEvent *) const
{
    // The selection follows the selected conversation only (syncSelection); clicks and keys move focus.
    return QItemSelectionModel::NoUpdate;
}

void SidebarList::syncSelection()
{
    const std::optional<QString> &current = m_state.currentId();
    // No current conversation and one without a row both count as negative, and then the selection
    // is emptied.
    const int row = current ? m_model->rowOf(QStringLiteral("conv-") + *current) : -1;
    QItemSelectionModel *selection = selectionModel();
    if (row < 0) {
        if (selection->hasSelection())
            selection->clearSelection();
        return;
    }
    const QModelIndex index = m_model->index(row);
    // Runs after each data change, so an already correct selection is left alone and no needless
    // selection signals go out.
    if (!selection->isSelected(index) || selection->selectedIndexes().size() != 1)
        selection->select(index, QItemSelectionModel::ClearAndSelect);
}

void SidebarList::activateRow(int row)
{
    // Callers need not check the row themselves; one outside the list does nothing.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const SidebarItem &item = m_model->item(row);
    if (item.kind == SidebarItem::Kind::header) {
        // Copied first, because item refers into the model's list and toggling the section can
        // rebuild it. The header is then found again by its key, as its row number may have
        // changed.
        const QString key = item.key;
        m_model->toggleSection(item.section);
        setCurrentRow(m_model->rowOf(key));
    } else if (item.kind == SidebarItem::Kind::conversation) {
        setCurrentRow(row);
        // The selection is started as a detached task, so this returns without waiting for it. The
        // keyboard row has already moved; the highlight waits for AppState.
        detachTask(m_state.select(item.conversationId));
    }
}

// Moves the keyboard focus and scrolls to it, leaving the selection alone. A negative row is
// ignored, so a failed rowOf lookup can be passed straight in.
void SidebarList::setCurrentRow(int row)
{
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    scrollTo(index);
}

void SidebarList::moveCurrent(int direction)
{
    const int n = m_model->rowCount();
    // Without a current row the search starts just outside the list, at −1 going down or n going
    // up, so that the first step lands on an end row.
    int row = currentIndex().isValid() ? currentIndex().row() : (direction > 0 ? -1 : n);
    // Skips spacers and app rows and does not wrap. With a conversation at 2, a spacer at 3 and a
    // header at 4, Down goes from 2 to 4; if nothing suitable follows, the current row stays.
    for (row += direction; row >= 0 && row < n; row += direction) {
        const SidebarItem::Kind kind = m_model->item(row).kind;
        if (kind == SidebarItem::Kind::header || kind == SidebarItem::Kind::conversation) {
            setCurrentRow(row);
            return;
        }
    }
}

void SidebarList::focusInEvent(QFocusEvent *event)
{
    // Must be read before the base call, because QAbstractItemView picks a current row of its own
    // when it gains focus without one.
    const bool placed = currentIndex().isValid() && (m_model->flags(currentIndex()) & Qt::ItemIsSelectable);
    QListView::focusInEvent(event);
    // Arriving for the first time lands on the selected conversation.
    if (!placed) {
        const std::optional<QString> &current = m_state.currentId();
        const int row = current ? m_model->rowOf(QStringLiteral("conv-") + *current) : -1;
        if (row >= 0)
            setCurrentRow(row);
        else
            moveCurrent(+1);
    }
}

void SidebarList::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        // Chords belong to the screen's shortcuts.
        event->ignore();
        return;
    }
    const int row = currentIndex().isValid() ? currentIndex().row() : -1;
    // Points into the model's list, so it holds only until the rows change; the cases below test
    // it before they activate anything.
    const SidebarItem *item = row >= 0 ? &m_model->item(row) : nullptr;
    switch (event->key()) {
    case Qt::Key_Down:
        moveCurrent(+1);
        return;
    case Qt::Key_Up:
        moveCurrent(-1);
        return;
    case Qt::Key_Home:
        setCurrentRow(-1);
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        moveCurrent(+1);
        return;
    case Qt::Key_End:
        // With the current row cleared, moveCurrent starts from n and finds the last header or
        // conversation.
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        moveCurrent(-1);
        return;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp: {
        // Counts stops, not pixels, taking 28 as a row's height: a 560-high viewport gives 19
        // steps, one row short of a full page. Under 56 pixels the result is still one step.
        const int steps = qMax(1, viewport()->height() / 28 - 1);
        for (int i = 0; i < steps; ++i)
            moveCurrent(event->key() == Qt::Key_PageDown ? +1 : -1);
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (row >= 0)
            activateRow(row);
        return;
    case Qt::Key_Left:
        // Left works outwards: on a conversation it goes to the section's header, and on an open
        // header it closes the section. A closed header is left alone, since toggling would open
        // it.
        if (item && item->kind == SidebarItem::Kind::header && !item->collapsed)
            activateRow(row);
        else if (item && item->kind == SidebarItem::Kind::conversation)
            setCurrentRow(m_model->rowOf(item->section + QStringLiteral("-section")));
        return;
    case Qt::Key_Right:
        // Tests for a collapsed header because activateRow toggles; Right must never close a
        // section.
        if (item && item->kind == SidebarItem::Kind::header && item->collapsed)
            activateRow(row);
        return;
    case Qt::Key_Plus:
        // The section's own action ("Add channels", "New message") from its header.
        if (item && item->kind == SidebarItem::Kind::header && !item->actionKey.isEmpty())
            emit actionTriggered(item->actionKey);
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

QMap<QString, QRect> SidebarList::elementRects(const QString &rowKey) const
{
    // An unknown key gives an empty map. Otherwise the boxes are in viewport coordinates, as
    // visualRect's are, and may lie outside the visible part.
    const int row = m_model->rowOf(rowKey);
    if (row < 0)
        return {};
    return SidebarDelegate::parts(m_model->item(row), visualRect(m_model->index(row)));
}

// Moves the floating buttons onto their header rows. It has to run again whenever rows or the
// scroll position shift, because the view does not lay these widgets out itself.
void SidebarList::placeActions()
{
    for (auto it = m_actions.cbegin(); it != m_actions.cend(); ++it) {
        QToolButton *button = it.value();
        int row = -1;
        for (int i = 0; i < m_model->rowCount(); ++i) {
            if (m_model->item(i).actionKey == it.key()) {
                row = i;
                break;
            }
        }
        // No header offers this action at present, so its button must not linger at its old place.
        if (row < 0) {
            button->hide();
            continue;
        }
        const QRect place = SidebarDelegate::parts(m_model->item(row), visualRect(m_model->index(row))).value(it.key());
        button->setGeometry(place);
        // A button scrolled out of view is hidden, which also takes it out of the Tab order.
        button->setVisible(place.isValid() && viewport()->rect().intersects(place));
    }
}

void SidebarList::updateGeometries()
{
    // The base class goes first here and in the two handlers below, so that visualRect already
    // answers for the new layout or scroll offset.
    QListView::updateGeometries();
    placeActions();
}

void SidebarList::scrollContentsBy(int dx, int dy)
{
    QListView::scrollContentsBy(dx, dy);
    placeActions();
}

void SidebarList::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    placeActions();
}

// ---- WorkspaceHeader ---------------------------------------------------------------------------------------

WorkspaceHeader::WorkspaceHeader(AppState &state, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("workspace-header"));
    setFixedHeight(49);
    // The name is read once, when the header is built.
    auto *name = plainLabel(state.identity().name, this);
    name->setObjectName(QStringLiteral("workspace-name"));
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(18);
    f.setWeight(QFont::Black);
    name->setFont(f);
    name->setStyleSheet(QStringLiteral("color: white;"));
    name->setMinimumWidth(0);
    // The label's own text width is ignored and its minimum is 0, so a long workspace name cannot
    // hold the sidebar wide; it takes what the buttons leave.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the children off the divider line that paintEvent draws there.
    row->setContentsMargins(16, 0, 12, 1);
    row->setSpacing(4);
    row->addWidget(name, 1);
    row->addWidget(new ActiveOnlyToggle(state, this));
    row->addWidget(new ManageSidebarButton(state, this));
    row->addSpacing(4);
    row->addWidget(new MyStatusButton(state, this));
}

void WorkspaceHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // White at an alpha of 51 out of 255, a fifth, so the line is a lighter shade of whatever
    // background the theme gives.
    p.fillRect(QRect(0, height() - 1, width(), 1), QColor(255, 255, 255, 51));
}

// ---- Sidebar -----------------------------------------------------------------------------------------------

Sidebar::Sidebar(AppState &state, std::function<void()> addChannels, std::function<void()> newMessage, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sidebar"));
    // A null store selects the process-wide one. The model is made before the list, which needs it
    // in its constructor.
    m_model = new SidebarModel(state, nullptr, this);
    m_header = new WorkspaceHeader(state, this);
    m_list = new SidebarList(state, m_model, this);
    m_list->setProperty(regionEntryProperty, true); // F6 to the sidebar lands here: Up, Down and Enter work at once
    // The callbacks are copied into the connection, and an empty one simply leaves its button
    // without effect.
    connect(m_list, &SidebarList::actionTriggered, this, [addChannels, newMessage](const QString &key) {
        if (key == u"new-channel-button" && addChannels)
            addChannels();
        else if (key == u"new-dm-button" && newMessage)
            newMessage();
    });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_list, 1);
    // Giving focus to the sidebar as a whole puts it on the list.
    setFocusProxy(m_list);
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, qOverload<>(&QWidget::update));
}

void Sidebar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // This fill is the background of the whole column, as the header and list above it are
    // see-through.
    p.fillRect(rect(), theme().sidebarBackground);
}

} // namespace murel
