/*
 * Shows a dialog for searching channels, joining one or opening one already joined. The first show
 * starts load(), which fills m_channels; refresh() then filters that list by the search field into
 * the model and picks the spinner, message or list page. The delegate paints the rows, and
 * eventFilter turns mouse events on them into go() or join(). Both use rowParts, so the painted
 * buttons and the clickable areas coincide. Network work runs in detached coroutines that may
 * outlast the dialog, so they check a QPointer before touching it again.
 */
#include "finders/channel_browser.h"

#include "api/api_error.h"
#include "finders/finder_paint.h"
#include "finders/finder_text.h"
#include "widgets/spinner.h"
#include "state/app_controllers.h"
#include "state/detached_task.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "widgets/plain_text.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

using finders::ChannelListModel;

namespace {

// Fetched at each use rather than stored, so painting follows a theme change.
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

struct RowParts {
    QRect glyph;
    QRect name;
    QRect meta;
    QRect action; // the "Join" button or the "Joined" mark
};

// Lays out a row from its right edge inwards. In a row 600 wide starting at 0, a Join button 64
// wide covers x 516 to 579, leaving 20 pixels free, and the name gets 516 - 16 - 56 = 444 pixels.
// Membership is tested before archiving, so a joined archived channel gets the "Joined" width.
RowParts rowParts(const QRect &row, bool member, bool archived)
{
    RowParts parts;
    const int actionWidth = member ? 72 : archived ? 80 : 64;
    parts.action = QRect(row.right() - 20 - actionWidth + 1, row.top() + (row.height() - 30) / 2, actionWidth, 30);
    parts.glyph = QRect(row.left() + 20, row.top() + 17, 24, 30);
    const int left = row.left() + 56;
    // In a very narrow row the space left would be negative, so it is held at zero.
    const int width = std::max(0, parts.action.left() - 16 - left);
    parts.name = QRect(left, row.top() + 12, width, 20);
    parts.meta = QRect(left, row.top() + 33, width, 18);
    return parts;
}

} // namespace

// Paints a channel row: glyph, name, member count and topic, and the join state at the right.
class ChannelRowDelegate : public QAbstractItemDelegate {
public:
    explicit ChannelRowDelegate(ChannelBrowser *owner) : QAbstractItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The height is what counts; the vertical list stretches its rows across the viewport.
        return {100, ChannelBrowser::rowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const Conversation &c = m_owner->m_model.at(index.row());
        const MurelTheme &t = theme();
        const RowParts parts = rowParts(option.rect, c.isMember, c.isArchived);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Only joined rows are highlighted, because only they react to a click anywhere on the
        // row.
        if (c.isMember && (option.state & QStyle::State_MouseOver))
            p->fillRect(option.rect, t.rowHover);
        // The separator is inset by 20 pixels on both sides and left out under the last row.
        if (index.row() + 1 < m_owner->m_model.rowCount())
            p->fillRect(QRect(option.rect.left() + 20, option.rect.bottom(), option.rect.width() - 40, 1), t.border);

        p->setPen(t.textSecondary);
        p->setFont(finders::font(c.isPrivate ? 14 : 18));
        p->drawText(parts.glyph, Qt::AlignCenter, c.isPrivate ? QStringLiteral("\U0001F512") : QStringLiteral("#"));

        const QFont nameFont = finders::font(15, QFont::Bold);
        p->setFont(nameFont);
        p->setPen(t.textPrimary);
        p->drawText(parts.name, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont).elidedText(c.name, Qt::ElideRight, parts.name.width()));
        const QFont metaFont = finders::font(13);
        p->setFont(metaFont);
        p->setPen(t.textSecondary);
        p->drawText(parts.meta, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(metaFont).elidedText(finders::channelMetaText(c), Qt::ElideRight, parts.meta.width()));

        // The half-pixel inset centres the one-pixel outline on whole pixels, so antialiasing does
        // not blur it over two.
        const QRectF action = QRectF(parts.action).adjusted(0.5, 0.5, -0.5, -0.5);
        if (c.isArchived && !c.isMember) {
            // Nobody joins an archived channel: a quiet tag instead of the button.
            p->setPen(Qt::NoPen);
            p->setBrush(t.raised);
            p->drawRoundedRect(action, 6, 6);
            p->setFont(finders::font(13, QFont::Bold));
            p->setPen(t.textSecondary);
            p->drawText(parts.action, Qt::AlignCenter, QStringLiteral("Archived"));
        } else if (c.isMember) {
            p->setPen(QPen(t.inputBorder, 1));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(action, 6, 6);
            p->setFont(finders::font(13, QFont::Bold));
            p->setPen(t.textSecondary);
            p->drawText(parts.action, Qt::AlignCenter, QStringLiteral("Joined"));
        } else {
            p->setPen(Qt::NoPen);
            p->setBrush(finders::confirmGreen());
            p->drawRoundedRect(action, 6, 6);
            if (m_owner->m_joining.contains(c.id)) {
                // A small white spinner in place of the word while the join runs.
                const QRectF arc(action.center() - QPointF(7, 7), QSizeF(14, 14));
                p->setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
                p->setBrush(Qt::NoBrush);
                // Qt measures arcs in sixteenths of a degree, counterclockwise. The negated start
                // makes the 270-degree arc turn clockwise: an angle of 8 starts at -128.
                p->drawArc(arc, -m_owner->m_spinAngle * 16, 270 * 16);
            } else {
                p->setFont(finders::font(13, QFont::Bold));
                p->setPen(Qt::white);
                p->drawText(parts.action, Qt::AlignCenter, QStringLiteral("Join"));
            }
        }
        p->restore();
    }

private:
    ChannelBrowser *m_owner;
};

// Builds the widgets first, then applies the theme and calls refresh(), since both of those use
// the widgets. The channel list is not requested here but in showEvent.
ChannelBrowser::ChannelBrowser(QWidget *screen, AppState &state)
    : FinderOverlay(screen, QStringLiteral("Browse channels"), QSize(600, 560), QMargins(24, 40, 24, 40))
    , m_state(state)
    , m_model(this)
{
    setObjectName(QStringLiteral("channel-browser"));

    auto *header = new QWidget(card());
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(24, 20, 16, 8);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = plainLabel(QStringLiteral("Browse channels"), header);
    m_title->setObjectName(QStringLiteral("browse-title"));
    m_title->setFont(finders::font(22, QFont::Black));
    m_count = plainLabel(header);
    m_count->setObjectName(QStringLiteral("browse-count"));
    m_count->setFont(finders::font(13));
    titles->addWidget(m_title);
    titles->addWidget(m_count);
    headerLayout->addLayout(titles, 1);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("browse-close"));
    m_close->setText(QStringLiteral("\u2715"));
    setPlainToolTip(m_close, QStringLiteral("Close"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);
    headerLayout->addWidget(m_close, 0, Qt::AlignTop);

    auto *fieldRow = new QWidget(card());
    auto *fieldLayout = new QVBoxLayout(fieldRow);
    fieldLayout->setContentsMargins(24, 4, 24, 8);
    fieldLayout->setSpacing(6);
    m_field = new QLineEdit(fieldRow);
    m_field->setObjectName(QStringLiteral("browse-search-field"));
    m_field->setPlaceholderText(QStringLiteral("Search by name or topic"));
    m_field->setAccessibleName(QStringLiteral("Search by name or topic"));
    m_field->setFont(finders::font(15));
    m_field->setMinimumHeight(36);
    m_error = plainLabel(fieldRow);
    m_error->setObjectName(QStringLiteral("browse-error"));
    m_error->setFont(finders::font(13));
    m_error->setWordWrap(true);
    m_error->hide();
    fieldLayout->addWidget(m_field);
    fieldLayout->addWidget(m_error);

    m_divider = new QWidget(card());
    m_divider->setFixedHeight(1);
    m_divider->setAutoFillBackground(true);

    m_body = new QStackedWidget(card());
    m_spinnerPage = new QWidget(m_body);
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    auto *spinner = new Spinner(20, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("browse-spinner"));
    spinner->setColor(theme().textSecondary);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_spinnerPage->setFixedHeight(180);
    m_empty = plainLabel(m_body);
    m_empty->setObjectName(QStringLiteral("browse-empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setFont(finders::font(15));
    m_empty->setWordWrap(true);
    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("browse-list"));
    m_list->setAccessibleName(QStringLiteral("Channels"));
    m_list->setModel(&m_model);
    // A view does not own its delegate, so the browser is made the parent and deletes it.
    m_list->setItemDelegate(new ChannelRowDelegate(this));
    // All rows share one size, so the view need not ask for each row's hint.
    m_list->setUniformItemSizes(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Keyboard focus stays in the search field while the user clicks in the list.
    m_list->setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would arrive only while a button is held, and the cursor could
    // not change on hover.
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    // An item view receives its mouse events on the viewport, so the filter goes there rather than
    // on the list.
    m_list->viewport()->installEventFilter(this);
    m_body->addWidget(m_spinnerPage);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_list);

    cardLayout()->addWidget(header);
    cardLayout()->addWidget(fieldRow);
    cardLayout()->addWidget(m_divider);
    cardLayout()->addWidget(m_body, 1);

    // Eight degrees every 16 milliseconds makes a full turn in 45 ticks, about 0.72 seconds. One
    // angle serves all the rows being joined, and join() starts and stops the timer.
    m_spin.setInterval(16);
    connect(&m_spin, &QTimer::timeout, this, [this] {
        m_spinAngle = (m_spinAngle + 8) % 360;
        m_list->viewport()->update();
    });

    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &ChannelBrowser::applyTheme);
    connect(m_field, &QLineEdit::textChanged, this, &ChannelBrowser::refresh);
    refresh();
}

// Runs once from the constructor and again at each theme change, so every step must be repeatable.
void ChannelBrowser::applyTheme()
{
    const MurelTheme &t = theme();
    QPalette fieldPalette = m_field->palette();
    fieldPalette.setColor(QPalette::Base, t.surface);
    fieldPalette.setColor(QPalette::Text, t.textPrimary);
    fieldPalette.setColor(QPalette::PlaceholderText, t.textSecondary);
    m_field->setPalette(fieldPalette);
    // The HexArgb form keeps the alpha of the theme colours, which the plain name would drop.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 8px;"
                                          " background: %2; color: %3; }")
                               .arg(t.inputBorder.name(QColor::HexArgb), t.surface.name(QColor::HexArgb),
                                    t.textPrimary.name(QColor::HexArgb)));
    // The old search icon is removed before the new one is added; otherwise each theme change
    // would leave one more icon in the field. The loop walks a copy of the list because removal
    // changes the original.
    const QList<QAction *> actions = m_field->actions();
    for (QAction *a : actions)
        m_field->removeAction(a);
    m_field->addAction(glyphIcon(Glyph::search, 16, t.textSecondary), QLineEdit::LeadingPosition);

    QPalette dividerPalette = m_divider->palette();
    dividerPalette.setColor(QPalette::Window, t.border);
    m_divider->setPalette(dividerPalette);
    QPalette listPalette = m_list->palette();
    listPalette.setColor(QPalette::Base, t.popover);
    m_list->setPalette(listPalette);
    for (QLabel *label : {m_title, m_count, m_empty, m_error}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, label == m_title   ? t.textPrimary
                                         : label == m_error ? finders::dangerRed()
                                                            : t.textSecondary);
        label->setPalette(p);
    }
    QPalette closePalette = m_close->palette();
    closePalette.setColor(QPalette::ButtonText, t.textSecondary);
    m_close->setPalette(closePalette);
}

void ChannelBrowser::showEvent(QShowEvent *event)
{
    FinderOverlay::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
    // The flag is set before the task starts, so showing the dialog again does not request the
    // list twice.
    if (!m_loadStarted) {
        m_loadStarted = true;
        detachTask(load());
    }
}

QCoro::Task<> ChannelBrowser::load()
{
    QPointer<ChannelBrowser> self(this);
    TalvoApi &api = m_state.api();
    m_loading = true;
    setError(QString());
    // With m_loading set, this switches to the spinner page and hides the count.
    refresh();
    QList<Conversation> list;
    bool failed = false;
    try {
        list = co_await api.browse();
    } catch (const std::exception &e) {
        qCDebug(lcSearch) << "channel list failed:" << e.what();
        // The handler only sets a flag, because no member may be touched until the pointer check
        // below has passed.
        failed = true;
    }
    if (!self)
        co_return;
    // On failure m_channels keeps what it held before, and the error line appears under the search
    // field.
    if (failed)
        setError(QStringLiteral("Could not load the channel list."));
    else
        m_channels = finders::sortedChannels(list);
    // Must be cleared before refresh(), which would otherwise keep showing the spinner.
    m_loading = false;
    refresh();
}

// Before a successful load there is no list, and an empty one is filtered instead.
QList<Conversation> ChannelBrowser::visible() const
{
    return finders::visibleChannels(m_channels.value_or(QList<Conversation>()), m_field->text());
}

// Takes the id by value because the coroutine still needs it after the caller has returned. Joins
// of different channels may run side by side, each with its id in m_joining.
QCoro::Task<> ChannelBrowser::join(QString id)
{
    // The button stays clickable while its spinner turns, so a second click ends here.
    if (m_joining.contains(id))
        co_return;
    QPointer<ChannelBrowser> self(this);
    // This reference lives in the coroutine, so the later steps can reach the state even if the
    // dialog is gone; m_state would be read through the deleted object.
    AppState &state = m_state;
    m_joining.insert(id);
    setError(QString());
    m_spin.start();
    // Makes the list repaint, so the spinner replaces the word "Join".
    m_model.touch();

    QString failure;
    // The steps run in order, and an exception from any of them skips the rest and ends in the
    // failure path. An ApiError picks its message by code; other exceptions use the text for an
    // empty code.
    try {
        co_await state.api().joinChannel(id);
        co_await state.refreshConversations();
        co_await state.select(id);
    } catch (const ApiError &error) {
        qCDebug(lcSearch) << "joining refused:" << error.what();
        failure = finders::joinFailureText(error.code());
    } catch (const std::exception &e) {
        qCDebug(lcSearch) << "joining failed:" << e.what();
        failure = finders::joinFailureText(QString());
    }
    if (!self)
        co_return;
    // Success closes the whole dialog, so the id and the timer are left as they are. Other joins
    // still waiting carry on without the dialog.
    if (failure.isEmpty()) {
        accept();
        co_return;
    }
    m_joining.remove(id);
    // The timer must keep running while another row still shows its spinner.
    if (m_joining.isEmpty())
        m_spin.stop();
    setError(failure);
    m_model.touch();
}

// Closes the dialog first, then selects the channel in a task that does not depend on it.
void ChannelBrowser::go(const QString &id)
{
    AppState &state = m_state;
    accept();
    detachTask(state.select(id));
}

// An empty text hides the label, which is how load() and join() clear an earlier error.
void ChannelBrowser::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void ChannelBrowser::refresh()
{
    // The count covers all loaded channels, not the matches: with 12 loaded and 3 matching, the
    // list has 3 rows but the count is still made from 12.
    if (!m_loading)
        m_count->setText(finders::channelCountText(m_channels ? m_channels->size() : 0));
    m_count->setVisible(!m_loading);
    const QList<Conversation> shown = visible();
    m_model.setRecords(shown);
    if (m_loading) {
        m_body->setCurrentWidget(m_spinnerPage);
    } else if (shown.isEmpty()) {
        // Tells an empty channel list apart from a search without matches, since both leave
        // nothing to show.
        const bool none = !m_channels || m_channels->isEmpty();
        m_empty->setText(none ? QStringLiteral("There are no public channels yet.")
                              : QStringLiteral("No channels match that search."));
        m_empty->setFixedHeight(180);
        m_body->setCurrentWidget(m_empty);
    } else {
        m_body->setCurrentWidget(m_list);
    }
}

// The release event triggers the action, while moves only set the cursor. Events outside the rows,
// and those not consumed here, go on to the base class.
bool ChannelBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::MouseMove) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint at = mouse->position().toPoint();
            const QModelIndex index = m_list->indexAt(at);
            if (!index.isValid()) {
                m_list->viewport()->unsetCursor();
                return FinderOverlay::eventFilter(watched, event);
            }
            // A copy, because the actions below can update the model while the id is still in use.
            const Conversation c = m_model.at(index.row());
            // The same rectangles that the delegate painted, in viewport coordinates like the
            // mouse position.
            const RowParts parts = rowParts(m_list->visualRect(index), c.isMember, c.isArchived);
            const bool onJoin = !c.isMember && !c.isArchived && parts.action.contains(at);
            if (event->type() == QEvent::MouseMove) {
                if (c.isMember || onJoin)
                    m_list->viewport()->setCursor(Qt::PointingHandCursor);
                else
                    m_list->viewport()->unsetCursor();
            } else if (mouse->button() == Qt::LeftButton) {
                // A click on the row of a channel the user is not in does nothing; only its button joins.
                if (c.isMember)
                    go(c.id);
                else if (onJoin)
                    detachTask(join(c.id));
                // A left release on any row is consumed, even where it does nothing.
                return true;
            }
        }
    }
    return FinderOverlay::eventFilter(watched, event);
}

// Gives the rectangles in viewport coordinates, keyed by prefix and channel id; a channel with id
// "C1" that can be joined has "browse-row-C1", "browse-meta-C1" and "browse-join-C1". The map is
// empty while another page is showing.
QMap<QString, QRect> ChannelBrowser::elementRects() const
{
    QMap<QString, QRect> rects;
    if (!m_list->isVisible())
        return rects;
    const QRect viewport = m_list->viewport()->rect();
    for (int row = 0; row < m_model.rowCount(); ++row) {
        const QRect rect = m_list->visualRect(m_model.index(row));
        // Rows scrolled out of view are left out, but a partly visible row is reported with its
        // full rectangle.
        if (!rect.intersects(viewport))
            continue;
        const Conversation &c = m_model.at(row);
        const RowParts parts = rowParts(rect, c.isMember, c.isArchived);
        rects.insert(QStringLiteral("browse-row-") + c.id, rect);
        rects.insert(QStringLiteral("browse-meta-") + c.id, parts.meta);
        const QString action = c.isMember     ? QStringLiteral("browse-joined-")
                               : c.isArchived ? QStringLiteral("browse-archived-")
                                              : QStringLiteral("browse-join-");
        rects.insert(action + c.id, parts.action);
    }
    return rects;
}

// Finishes when the dialog closes, or at once if a browser is already visible on this screen.
QCoro::Task<> showChannelBrowser(QWidget *screen, AppState &state)
{
    // A closed browser still waiting for deletion is hidden, so it does not block a new one.
    if (ChannelBrowser *open = screen->findChild<ChannelBrowser *>(QString(), Qt::FindDirectChildrenOnly);
        open && open->isVisible())
        co_return;
    QPointer<ChannelBrowser> dialog = new ChannelBrowser(screen, state);
    // Deletion is deferred to the event loop, so the dialog still exists while its finished signal
    // is being handled.
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), &QObject::deleteLater);
    // open() returns without blocking; the wait happens in the co_await below.
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
}

} // namespace murel
