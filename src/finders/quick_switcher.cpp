/*
 * Shows a search field over a list of channels and people and opens the chosen one. Typed text
 * goes to the model, which ranks again; recompute and updateBody then put the highlight on the
 * first row and fit the list's height. The keyboard focus stays in the field, and eventFilter
 * turns its arrow, Enter and Escape keys into moving, opening and closing. The highlight is
 * m_selected alone, which the delegate reads while painting. openEntry closes the dialog first and
 * hands the navigation to a detached task that holds nothing of the dialog.
 */
#include "finders/quick_switcher.h"

#include "finders/finder_paint.h"
#include "widgets/notice.h"
#include "state/app_controllers.h"
#include "state/detached_task.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "widgets/plain_text.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

using quick_switcher::CandidateIndex;
using quick_switcher::Entry;

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Where the parts of one row are painted.
struct RowParts {
    QRect row;
    QRect background;
    QRect leading; // the channel glyph or the avatar
    QRect presence;
    QRect label;
    QRect subtitle;
};

// Shared by the delegate's paint and elementRects, so the reported rectangles are the painted
// ones. In a 52-pixel row the 30-pixel glyph starts at 11 and the 28-pixel avatar at 12, which
// centres both. Parts a row does not have, such as a channel's presence dot, stay null rectangles.
RowParts rowParts(const QRect &row, bool channel, bool hasSubtitle)
{
    RowParts parts;
    parts.row = row;
    parts.background = row.adjusted(8, 1, -8, -1);
    if (channel) {
        parts.leading = QRect(row.left() + 16, row.top() + 11, 30, 30);
    } else {
        parts.leading = QRect(row.left() + 17, row.top() + 12, 28, 28);
        parts.presence = QRect(parts.leading.right() - 8, parts.leading.bottom() - 8, 12, 12);
    }
    // Both kinds of row start their text at 58: 16 of indent, a 30-pixel slot and a gap of 12.
    const int textLeft = row.left() + 16 + 30 + 12;
    const int textWidth = std::max(0, row.right() - 16 - textLeft);
    if (hasSubtitle) {
        parts.label = QRect(textLeft, row.top() + 7, textWidth, 20);
        parts.subtitle = QRect(textLeft, row.top() + 27, textWidth, 18);
    } else {
        parts.label = QRect(textLeft, row.top() + 16, textWidth, 20);
    }
    return parts;
}

// Marks for TEXT when the ranking matched it; none when lower-casing changed its length (the positions
// would not line up).
QList<qsizetype> marksFor(const QString &query, const QString &text, const QString &lower)
{
    if (query.isEmpty() || text.size() != lower.size())
        return {};
    return quick_switcher::matchedPositions(query, lower);
}

// Opens what the entry stands for once the dialog has gone; a failure says so on the screen's notice bar.
QCoro::Task<> navigate(AppState &state, Entry entry, QPointer<QWidget> noticeHost)
{
    // The entry is a copy and the host a QPointer because this coroutine can still be suspended
    // after the dialog, or even the screen, is gone. STATE is a plain reference and has to outlive
    // it.
    try {
        if (entry.conversation) {
            co_await state.select(entry.conversation->id);
        } else if (entry.user) {
            // Looked up in the live state at the moment of opening, so openDM runs only when no
            // two-person DM with that user is listed.
            const std::optional<Conversation> dm = quick_switcher::existingDM(state.conversations(), entry.user->id);
            if (dm)
                co_await state.select(dm->id);
            else
                co_await state.openDM(entry.user->id);
        }
    } catch (const std::exception &e) {
        qCDebug(lcSearch) << "opening a switcher entry failed:" << e.what();
        if (noticeHost)
            showNotice(noticeHost, QStringLiteral("Could not open that conversation."), std::chrono::seconds(4));
    }
}

} // namespace

// Paints the rows of the result list from the model; nothing per row is kept.
class QuickSwitcherDelegate : public QAbstractItemDelegate {
public:
    explicit QuickSwitcherDelegate(QuickSwitcher *owner) : QAbstractItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // Has to equal the row height that updateBody and ensureVisible calculate with; being the
        // same for every row, it also permits setUniformItemSizes.
        return {100, QuickSwitcher::rowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QuickSwitcherModel &model = m_owner->m_model;
        const int row = index.row();
        const CandidateIndex::Candidate &c = model.candidateAt(row);
        const CandidateIndex::Ranked &ranked = model.rankedAt(row);
        const bool selected = row == m_owner->m_selected;
        const MurelTheme &t = theme();
        const RowParts parts = rowParts(option.rect, c.channel, !c.subtitle.isEmpty());

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            p->setPen(Qt::NoPen);
            p->setBrush(t.accent);
            p->drawRoundedRect(parts.background, 6, 6);
        }
        const QColor labelColor = selected ? QColor(Qt::white) : t.textPrimary;
        const QColor subtitleColor = selected ? QColor(0xD6, 0xEA, 0xFF) : t.textSecondary;
        const QColor mark = selected ? QColor(255, 255, 255, 70)
                                     : QColor(t.accent.red(), t.accent.green(), t.accent.blue(), 45);

        if (c.channel) {
            // source counts within the conversations for a channel and within the users for a
            // person; the wrong list would give another entry or run past the end.
            const bool isPrivate = model.candidates().conversations()[c.source].isPrivate;
            p->setPen(selected ? QColor(Qt::white) : t.textSecondary);
            p->setFont(finders::font(isPrivate ? 15 : 19, QFont::Normal));
            p->drawText(parts.leading, Qt::AlignCenter, isPrivate ? QStringLiteral("\U0001F512") : QStringLiteral("#"));
        } else {
            const User &u = model.candidates().users()[c.source];
            finders::paintAvatar(*p, parts.leading, u.id, u.initials());
            finders::paintPresenceDot(*p, parts.presence, m_owner->presenceOf(u.id) == u"active",
                                      selected ? QColor(Qt::white) : t.textSecondary, selected ? t.accent : t.popover);
        }

        const QString &query = model.normalizedQuery();
        // Only the field that gave the score is marked: when a person was found by e-mail, the
        // name stays plain.
        const QList<qsizetype> labelMarks = ranked.bySubtitle ? QList<qsizetype>() : marksFor(query, c.label, c.labelLower);
        finders::paintMarkedLine(*p, parts.label, c.label, m_labelFont, labelColor, labelMarks, mark);
        if (!c.subtitle.isEmpty()) {
            const QList<qsizetype> subtitleMarks = ranked.bySubtitle ? marksFor(query, c.subtitle, c.subtitleLower)
                                                                     : QList<qsizetype>();
            finders::paintMarkedLine(*p, parts.subtitle, c.subtitle, m_subtitleFont, subtitleColor, subtitleMarks, mark);
        }
        p->restore();
    }

private:
    QuickSwitcher *m_owner;
    QFont m_labelFont = finders::font(15, QFont::Bold);
    QFont m_subtitleFont = finders::font(13);
};

// The widgets have to exist before applyTheme and updateBody, which use them without checking. The
// model is filled last, with an empty query that filters nothing out, and updateBody then sizes
// the list for it.
QuickSwitcher::QuickSwitcher(QWidget *screen, AppState &state)
    : FinderOverlay(screen, QStringLiteral("Quick switcher"), QSize(600, 0), QMargins(24, 48, 24, 48)), m_state(state)
{
    setObjectName(QStringLiteral("quick-switcher"));

    auto *queryRow = new QWidget(card());
    queryRow->setObjectName(QStringLiteral("quick-switcher-query"));
    queryRow->setFixedHeight(56);
    auto *queryLayout = new QHBoxLayout(queryRow);
    queryLayout->setContentsMargins(20, 0, 20, 0);
    queryLayout->setSpacing(12);
    m_icon = plainLabel(queryRow);
    m_icon->setFixedSize(18, 18);
    m_field = new QLineEdit(queryRow);
    m_field->setObjectName(QStringLiteral("quick-switcher-field"));
    m_field->setPlaceholderText(QStringLiteral("Jump to a channel or a person"));
    m_field->setAccessibleName(QStringLiteral("Jump to a channel or a person"));
    m_field->setFrame(false);
    m_field->setFont(finders::font(18));
    // The field keeps the focus while the list accepts none, so the keys that drive the list are
    // caught here.
    m_field->installEventFilter(this);
    queryLayout->addWidget(m_icon);
    queryLayout->addWidget(m_field, 1);

    m_divider = new QWidget(card());
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);

    m_list = new QListView(card());
    m_list->setObjectName(QStringLiteral("quick-switcher-results"));
    m_list->setAccessibleName(QStringLiteral("Results"));
    m_list->setModel(&m_model);
    m_list->setItemDelegate(new QuickSwitcherDelegate(this));
    m_list->setUniformItemSizes(true);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->verticalScrollBar()->setSingleStep(rowHeight / 2);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // m_selected is the only highlight; a selection of the view's own would be a second one that
    // the arrow keys do not move.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, entered would fire only while a mouse button is held down.
    m_list->setMouseTracking(true);
    m_list->setContentsMargins(0, 0, 0, 0);
    connect(m_list, &QListView::entered, this, [this](const QModelIndex &index) {
        // Hovering highlights without scrolling.
        if (index.isValid() && index.row() != m_selected) {
            m_selected = index.row();
            m_list->viewport()->update();
        }
    });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openEntry(index.row());
    });

    m_empty = plainLabel(QStringLiteral("No matches"), card());
    m_empty->setObjectName(QStringLiteral("quick-switcher-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFixedHeight(72);
    m_empty->setFont(finders::font(15));

    m_hint = plainLabel(QStringLiteral("Up/Down to browse, Enter to open, Esc to close"), card());
    m_hint->setObjectName(QStringLiteral("quick-switcher-hint"));
    m_hint->setFont(finders::font(12));
    m_hint->setContentsMargins(20, 0, 20, 0);
    m_hint->setFixedHeight(36);

    cardLayout()->addWidget(queryRow);
    cardLayout()->addWidget(m_divider);
    cardLayout()->addSpacing(6);
    cardLayout()->addWidget(m_list);
    cardLayout()->addWidget(m_empty);
    cardLayout()->addSpacing(6);
    cardLayout()->addWidget(m_hint);

    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &QuickSwitcher::applyTheme);
    connect(m_field, &QLineEdit::textChanged, this, &QuickSwitcher::onQueryChanged);
    connect(&m_state, &AppState::scopesChanged, this, &QuickSwitcher::onStateChanged);

    // The index works on its own copies of the lists, so it goes stale when the workspace changes;
    // onStateChanged then builds a new one.
    m_model.setCandidates(CandidateIndex(m_state.conversations(), m_state.users().values(), m_state.me()));
    m_model.setQuery(QString());
    updateBody();
}

// Runs from the constructor and again on each theme change. Each palette is read, altered and set
// back so that its other roles stay as they were. The rows need only a repaint because the
// delegate fetches the theme anew whenever it paints.
void QuickSwitcher::applyTheme()
{
    const MurelTheme &t = theme();
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, t.popover);
    fieldPalette.setColor(QPalette::Text, t.textPrimary);
    fieldPalette.setColor(QPalette::PlaceholderText, t.textSecondary);
    m_field->setPalette(fieldPalette);
    m_icon->setPixmap(glyphIcon(Glyph::search, 18, t.textSecondary).pixmap(18, 18));

    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, t.border);
    m_divider->setPalette(dividerPalette);

    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, t.popover);
    m_list->setPalette(listPalette);

    for (QLabel *label : {m_empty, m_hint}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, t.textSecondary);
        label->setPalette(p);
    }
    m_list->viewport()->update();
}

// Folds every presence other than "active" into "away", so the presence keys of elementRects have
// just two endings.
QString QuickSwitcher::presenceOf(const QString &userId) const
{
    return m_state.presenceOf(userId) == u"active" ? QStringLiteral("active") : QStringLiteral("away");
}

void QuickSwitcher::showEvent(QShowEvent *event)
{
    FinderOverlay::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
}

// Returning true keeps a key from the line edit and from the dialog behind it. Enter is swallowed
// even when the list is empty, where m_selected is 0 but no row 0 exists.
bool QuickSwitcher::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Down:
            moveSelection(+1);
            return true;
        case Qt::Key_Up:
            moveSelection(-1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_selected >= 0 && m_selected < m_model.rowCount())
                openEntry(m_selected);
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        default:
            break;
        }
    }
    return FinderOverlay::eventFilter(watched, event);
}

void QuickSwitcher::onQueryChanged()
{
    recompute(false);
}

// A changed conversation list or roster needs a new index, and setCandidates ranks it for the
// current query before recompute adjusts the highlight. That reset repaints the rows too, so
// presence needs no step of its own when both arrive together.
void QuickSwitcher::onStateChanged(StateScopes scopes)
{
    if (scopes & (StateScope::conversations | StateScope::roster)) {
        m_model.setCandidates(CandidateIndex(m_state.conversations(), m_state.users().values(), m_state.me()));
        recompute(true);
    } else if (scopes & StateScope::presence) {
        // The order does not depend on presence; only the dots change.
        m_list->viewport()->update();
    }
}

void QuickSwitcher::recompute(bool keepSelection)
{
    if (keepSelection) {
        // After a change of the workspace the highlight stays on its row, pulled back when the list shrank.
        const int count = m_model.rowCount();
        // Row 5 in a list now 3 long becomes row 2. An empty list gives max(0, -1) = 0, so
        // m_selected stays non-negative but may name no row, which openEntry checks.
        if (m_selected >= count)
            m_selected = std::max(0, count - 1);
    } else {
        m_model.setQuery(m_field->text());
        m_selected = 0;
        m_list->verticalScrollBar()->setValue(0);
    }
    updateBody();
}

void QuickSwitcher::updateBody()
{
    const int count = m_model.rowCount();
    const int rows = std::min(count, visibleRows);
    // Going from 20 matches to 9 keeps 7 rows, so nothing is resized. Comparing rows is enough for
    // the visibility too, since rows is 0 exactly when count is. m_shownRows starts at -1, so the
    // constructor's call gets through.
    if (rows == m_shownRows)
        return;
    m_shownRows = rows;
    m_list->setVisible(count > 0);
    m_empty->setVisible(count == 0);
    m_list->setFixedHeight(rows * rowHeight);
    if (isVisible())
        placeCard();
}

void QuickSwitcher::moveSelection(int delta)
{
    const int count = m_model.rowCount();
    if (count == 0)
        return;
    // The extra + count is there because % keeps the sign of its left side: going up from row 0 of
    // 5 gives -1, then 4. Going down from row 4 gives 5 % 5 = 0.
    m_selected = ((m_selected + delta) % count + count) % count;
    m_list->viewport()->update();
    QPointer<QuickSwitcher> self(this);
    // Deferred to the event loop; ensureVisible reads m_selected when it runs, so after several
    // quick key presses the latest row counts.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->ensureVisible();
    });
}

// Works in pixels, as the list scrolls per pixel, and moves no further than needed. With a
// 364-pixel viewport at offset 0, row 7 ends at 416, so the bar goes to 52. A row above the view
// is put at its top edge, and one fully in view moves nothing.
void QuickSwitcher::ensureVisible()
{
    QScrollBar *bar = m_list->verticalScrollBar();
    const int offset = bar->value();
    const int viewport = m_list->viewport()->height();
    const int top = m_selected * rowHeight;
    if (top < offset)
        bar->setValue(top);
    else if (top + rowHeight > offset + viewport)
        bar->setValue(std::max(0, std::min(top + rowHeight - viewport, bar->maximum())));
}

void QuickSwitcher::openEntry(int row)
{
    // m_opening is set once and stays set, so a double click or a second Enter cannot start
    // another navigation.
    if (m_opening || row < 0 || row >= m_model.rowCount())
        return;
    m_opening = true;
    // What the task needs is taken before accept(), whose finished signal can schedule the
    // dialog's deletion; the task must not reach back into the dialog.
    const Entry entry = m_model.entryAt(row);
    const QPointer<QWidget> noticeHost = parentWidget();
    AppState &state = m_state;
    accept();
    detachTask(navigate(state, entry, noticeHost));
}

QMap<QString, QRect> QuickSwitcher::elementRects() const
{
    QMap<QString, QRect> rects;
    const int count = m_model.rowCount();
    if (count == 0 || !m_list->isVisible())
        return rects;
    const QRect viewport = m_list->viewport()->rect();
    // indexAt gives row -1 where no item lies, hence the max. Rows follow each other downwards, so
    // the first one outside the viewport ends the walk.
    for (int row = std::max(0, m_list->indexAt(viewport.topLeft()).row()); row < count; ++row) {
        const QRect rect = m_list->visualRect(m_model.index(row));
        if (!rect.intersects(viewport))
            break;
        const CandidateIndex::Candidate &c = m_model.candidateAt(row);
        const QString id = m_model.idAt(row);
        const RowParts parts = rowParts(rect, c.channel, !c.subtitle.isEmpty());
        rects.insert(QStringLiteral("qs-row-") + id, rect);
        if (c.channel)
            rects.insert(QStringLiteral("qs-glyph-") + id, parts.leading);
        else
            rects.insert(QStringLiteral("qs-presence-%1-%2").arg(id, presenceOf(id)), parts.presence);
    }
    return rects;
}

QCoro::Task<> showQuickSwitcher(QWidget *screen, AppState &state)
{
    // A switcher already on screen gets the focus back and this call ends at once, without waiting
    // for it to close. One that is closed but not yet deleted is not visible, so a new dialog is
    // made.
    if (QuickSwitcher *open = screen->findChild<QuickSwitcher *>(QString(), Qt::FindDirectChildrenOnly);
        open && open->isVisible()) {
        open->field()->setFocus();
        co_return;
    }
    QPointer<QuickSwitcher> dialog = new QuickSwitcher(screen, state);
    // deleteLater destroys the dialog only back in the event loop, so the same finished signal can
    // still resume the wait below.
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), &QObject::deleteLater);
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
}

} // namespace murel
