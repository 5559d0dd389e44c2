/*
 * Shows followed threads as a list of rows, each with its parent message, reply count, newest
 * replies and a reply box, and lets them be opened or answered in place. AppState signals mark the
 * view dirty, and one queued refresh loads the model from the server's list, or from locally
 * collected threads when there is none. The delegate paints rows from that model and from a reply
 * cache the view fills. Painting, row heights and click areas share the same constants and must
 * change together. One line edit moves over the painted box of the row being answered.
 */
#include "threads/threads_view.h"

#include "appearance/workspace_theme.h"
#include "rendering/message_clock.h"
#include "widgets/notice.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "threads/activity.h"
#include "threads/panel_parts.h"
#include "widgets/icons.h"
#include "widgets/talvo_avatar.h"
#include "widgets/plain_text.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace murel {

using threads::FollowedThread;

namespace {

constexpr int padX = 20;
constexpr int padY = 12;
constexpr int contextHeight = 20;
constexpr int avatarSide = 30;
// 20 + 30 + 10 = 60: names, text, replies and the reply box start this far from the row's left
// edge.
constexpr int textX = padX + avatarSide + 10;
constexpr int nameHeight = 20;
constexpr int bodyLineHeight = 20;
constexpr int footerHeight = 26;
constexpr int smallAvatar = 20;
constexpr int focusBar = 3;
constexpr int replyLineHeight = 24;
constexpr int replyBoxGap = 6;
constexpr int replyBoxHeight = 34;
// How many of a thread's newest replies show under its root.
constexpr int shownReplies = 2;
// The red of unread marks, whatever the theme.
const QColor unreadRed = QColor::fromRgba(0xFFE01E5A);

QFont contextFont()
{
    return murelFont(13, QFont::Bold);
}
QFont nameFont()
{
    return murelFont(15, QFont::Black);
}
QFont bodyFont()
{
    return murelFont(15, QFont::Normal);
}
QFont footerFont()
{
    return murelFont(13, QFont::Bold);
}
QFont timeFont()
{
    return murelFont(12, QFont::Normal);
}
QFont replyNameFont()
{
    return murelFont(13, QFont::Black);
}
QFont replyTextFont()
{
    return murelFont(14, QFont::Normal);
}

// The reply caches are keyed by both parts, so threads in two conversations that carry the same
// timestamp stay apart: conversation A and timestamp 5 give A/5.
QString threadKey(const QString &conversation, const QString &ts)
{
    return conversation + u'/' + ts;
}

QString initialsOf(const AppState &state, const QString &userId)
{
    const std::optional<User> user = state.user(userId);
    return user ? user->initials() : QStringLiteral("?");
}

// The parent's text with mentions and links made readable; a deleted parent has none.
QString serverText(const AppState &state, const ThreadRow &row)
{
    return row.text.isEmpty() ? QStringLiteral("(message deleted)") : activity::plain(row.text, state);
}

QString repliesText(int count)
{
    return count == 1 ? QStringLiteral("%1 reply").arg(count) : QStringLiteral("%1 replies").arg(count);
}

// A row 400 wide leaves 400 - 60 - 20 = 320 for text.
int textWidthFor(int rowWidth)
{
    return rowWidth - textX - padX;
}

// A row: its context line, the root's sender and text, the reply count, the newest replies and the
// reply box at the bottom.
int heightFor(int bodyLines, int replies)
{
    // With two body lines and two replies the column is 20 + 40 + 26 + 48 + 6 + 34 = 174 and the
    // row 12 + 20 + 6 + 174 + 12 = 224. The column is at least 86 even with no lines or replies,
    // so the avatar's 30 would decide the height just if these constants shrank.
    const int column = nameHeight + bodyLines * bodyLineHeight + footerHeight + replies * replyLineHeight + replyBoxGap
                       + replyBoxHeight;
    return padY + contextHeight + 6 + qMax(avatarSide, column) + padY;
}

// Draws a whole row itself, as there are no widgets per row. The reply cache is the view's own
// map, held by reference, so new replies are seen without being passed in; but a row's height
// depends on it, and the view has to lay the list out again after changing it.
class ThreadsDelegate : public QStyledItemDelegate {
public:
    ThreadsDelegate(const AppState &state, const LatestReplies &replies, QListView *list)
        : QStyledItemDelegate(list), m_state(state), m_replies(replies), m_list(list)
    {
    }

    QList<Message> repliesOf(const QModelIndex &index) const
    {
        // The cast holds just while the list uses ThreadsModel directly; a proxy model in between
        // would break it. A thread without cached replies yields an empty list.
        const auto *model = static_cast<const ThreadsModel *>(index.model());
        return m_replies.value(threadKey(model->conversationAt(index.row()), model->threadTsAt(index.row())));
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Measured against the viewport, since the wrapped text, and so the height, depends on the
        // width the row will get. The wrapping arguments must match those in paint.
        const int width = m_list->viewport()->width();
        const QVariant server = index.data(ThreadsModel::ServerRowRole);
        if (server.isValid()) {
            const auto row = server.value<ThreadRow>();
            const int lines = int(wrapLines(serverText(m_state, row), bodyFont(), textWidthFor(width), 2).size());
            return {width, heightFor(lines, int(repliesOf(index).size()))};
        }
        const auto t = index.data(ThreadsModel::LocalRowRole).value<FollowedThread>();
        const int lines = int(wrapLines(activity::plain(t.parent.text, m_state), bodyFont(), textWidthFor(width), 2).size());
        return {width, heightFor(lines, int(repliesOf(index).size()))};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const MurelTheme &t = currentTheme();
        const QRect r = option.rect;
        const bool server = index.data(ThreadsModel::ServerRowRole).isValid();
        // The focus is an index into the server's list, so local rows are not marked as focused.
        const bool focused = server && index.row() == m_state.threadsFocus();
        const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (focused || hovered)
            p->fillRect(r, t.rowHover);
        if (focused)
            p->fillRect(QRect(r.left(), r.top(), focusBar, r.height()), t.accent);
        p->fillRect(QRect(r.left() + padX, r.bottom(), r.width() - 2 * padX, 1), t.subtle);

        const QRect context(r.left() + padX, r.top() + padY, r.width() - 2 * padX, contextHeight);
        // QRect::bottom() is top + height - 1, so the 7 here is the 6 pixel gap that heightFor
        // counts: for a row at 0 the context ends at 31 and the avatar starts at 38.
        const QRect avatar(r.left() + padX, context.bottom() + 7, avatarSide, avatarSide);
        const int textLeft = r.left() + textX;
        const int textWidth = textWidthFor(r.width());
        int y = avatar.top();

        QString sender;
        QString body;
        int replies = 0;
        QStringList replyUsers;
        if (server) {
            const auto row = index.data(ThreadsModel::ServerRowRole).value<ThreadRow>();
            const bool dm = row.kind == ConversationKind::im || row.kind == ConversationKind::mpim;
            const QString label = dm ? QStringLiteral("\U0001F4AC direct message") : u'#' + row.name;
            p->setFont(contextFont());
            p->setPen(t.textSecondary);
            p->drawText(context.adjusted(0, 0, -16, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(contextFont()).elidedText(label, Qt::ElideRight, context.width() - 16));
            if (row.hasUnread) {
                p->setPen(Qt::NoPen);
                p->setBrush(unreadRed);
                p->drawEllipse(QPointF(context.right() - 4, context.center().y() + 0.5), 4, 4);
            }
            sender = row.user;
            body = serverText(m_state, row);
            replies = row.replyCount;
        } else {
            const auto thread = index.data(ThreadsModel::LocalRowRole).value<FollowedThread>();
            int left = context.left();
            if (thread.unread) {
                p->setPen(Qt::NoPen);
                p->setBrush(unreadRed);
                p->drawEllipse(QPointF(left + 4, context.center().y() + 0.5), 4, 4);
                left += 14;
            }
            const QString time = formatListTime(tsToTime(thread.latestTs), m_state.displayPrefs().clock24h);
            const int timeWidth = QFontMetrics(timeFont()).horizontalAdvance(time);
            p->setFont(timeFont());
            p->setPen(t.textSecondary);
            // Starting at right - timeWidth, a width of timeWidth + 1 makes the last pixel fall on
            // the context's right edge.
            p->drawText(QRect(context.right() - timeWidth, context.top(), timeWidth + 1, context.height()),
                        Qt::AlignRight | Qt::AlignVCenter, time);
            p->setFont(contextFont());
            p->setPen(thread.unread ? t.textPrimary : t.textSecondary);
            // What the time and a 12 pixel gap leave for the label, never below zero. In a row 400
            // wide with a time 40 wide: 379 - 40 - 12 - 20 = 307, or 293 after an unread dot.
            const int room = qMax(0, context.right() - timeWidth - 12 - left);
            p->drawText(
                QRect(left, context.top(), room, context.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(contextFont()).elidedText(threads::contextLabel(thread.conversation, m_state), Qt::ElideRight, room));
            sender = thread.parent.user;
            body = activity::plain(thread.parent.text, m_state);
            replies = thread.parent.replyCount;
            replyUsers = thread.parent.replyUsers.mid(0, 5);
        }

        // From here both kinds of row are drawn alike, with y moving down by the same heights that
        // heightFor adds up.
        paintAvatar(*p, avatar, sender, initialsOf(m_state, sender));
        p->setFont(nameFont());
        p->setPen(t.textPrimary);
        p->drawText(QRect(textLeft, y, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(nameFont()).elidedText(m_state.displayName(sender), Qt::ElideRight, textWidth));
        y += nameHeight;
        p->setFont(bodyFont());
        for (const QString &line : wrapLines(body, bodyFont(), textWidth, 2)) {
            p->drawText(QRect(textLeft, y, textWidth, bodyLineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += bodyLineHeight;
        }

        // The footer: the first reply users' avatars (local list) and the reply count.
        int x = textLeft;
        const int footerTop = y + (footerHeight - smallAvatar) / 2;
        for (const QString &id : replyUsers) {
            const std::optional<User> user = m_state.user(id);
            QString initial = QStringLiteral("?");
            if (user) {
                // The letter comes from the display name, then the e-mail address, then a question
                // mark when the user is unknown or has neither.
                const QString source = user->displayName.isEmpty() ? user->email : user->displayName;
                initial = source.isEmpty() ? QStringLiteral("?") : source.left(1).toUpper();
            }
            paintAvatar(*p, QRectF(x, footerTop, smallAvatar, smallAvatar), id, initial);
            x += smallAvatar + 4;
        }
        if (!replyUsers.isEmpty())
            x += 2;
        p->setFont(footerFont());
        p->setPen(t.accent);
        p->drawText(QRect(x, y, textLeft + textWidth - x, footerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    repliesText(replies));
        y += footerHeight;

        // The newest replies, one line each.
        for (const Message &reply : repliesOf(index)) {
            const QRectF face(textLeft, y + (replyLineHeight - smallAvatar) / 2.0, smallAvatar, smallAvatar);
            paintAvatar(*p, face, reply.user, initialsOf(m_state, reply.user));
            int rx = textLeft + smallAvatar + 8;
            const QString name = m_state.displayName(reply.user);
            p->setFont(replyNameFont());
            p->setPen(t.textPrimary);
            // Rounding up and adding 2 keeps a name that fits from being elided over a fraction of
            // a pixel. The cap stops a long name at half the text column, 160 of 320, so that some
            // of the reply still shows.
            const int nameWidth = qMin(int(std::ceil(QFontMetricsF(replyNameFont()).horizontalAdvance(name))) + 2,
                                       textWidth / 2);
            p->drawText(QRect(rx, y, nameWidth, replyLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(replyNameFont()).elidedText(name, Qt::ElideRight, nameWidth));
            rx += nameWidth + 6;
            p->setFont(replyTextFont());
            const QString text = activity::plain(reply.text, m_state).simplified();
            p->drawText(QRect(rx, y, textLeft + textWidth - rx, replyLineHeight), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(replyTextFont())
                            .elidedText(text.isEmpty() ? QStringLiteral("(no text)") : text, Qt::ElideRight,
                                        qMax(0, textLeft + textWidth - rx)));
            y += replyLineHeight;
        }

        // The reply box; the view puts a real field over it when it is used.
        const QRectF box(textLeft + 0.5, r.bottom() - padY - replyBoxHeight + 1.5, textWidth - 1, replyBoxHeight - 1);
        // The box hangs from the row's bottom edge, like replyBoxRect, which the real field uses.
        // The half pixel offsets let the 1 pixel outline fall on whole pixels instead of blurring
        // over two.
        p->setPen(QPen(t.inputBorder, 1));
        p->setBrush(t.contentBackground);
        p->drawRoundedRect(box, 6, 6);
        p->setFont(replyTextFont());
        p->setPen(t.textSecondary);
        p->drawText(box.adjusted(12, 0, -12, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Reply\u2026"));
        p->restore();
    }

private:
    const AppState &m_state;
    const LatestReplies &m_replies;
    QListView *m_list;
};

} // namespace

// ---- model -----------------------------------------------------------------------------------------------

ThreadsModel::ThreadsModel(const AppState &state, QObject *parent) : QAbstractListModel(parent), m_state(state)
{
}

int ThreadsModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_server ? m_server->size() : m_local.size());
}

QVariant ThreadsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case ServerRowRole:
        // For a valid row, exactly one of the two row roles gives a valid value, and the delegate
        // tells the kinds of row apart by that.
        return m_server ? QVariant::fromValue(m_server->at(row)) : QVariant();
    case LocalRowRole:
        return m_server ? QVariant() : QVariant::fromValue(m_local.at(row));
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        if (m_server) {
            const ThreadRow &t = m_server->at(row);
            return m_state.displayName(t.user) + QStringLiteral(": ") + serverText(m_state, t) + QStringLiteral(", ")
                   + repliesText(t.replyCount);
        } else {
            const FollowedThread &t = m_local.at(row);
            return threads::contextLabel(t.conversation, m_state) + QStringLiteral(", ")
                   + m_state.displayName(t.parent.user) + QStringLiteral(": ") + activity::plain(t.parent.text, m_state);
        }
    default:
        return {};
    }
}

void ThreadsModel::setRows(const std::optional<QList<ThreadRow>> &server, const QList<FollowedThread> &local)
{
    // A full reset, because the rows may come from another source altogether. An empty server list
    // still counts as a server list: the model then has no rows and does not fall back to local
    // threads.
    beginResetModel();
    m_server = server;
    m_local = server ? QList<FollowedThread>() : local;
    endResetModel();
}

// The row accessors from here on do no range check of their own; the row must be below rowCount().
QString ThreadsModel::keyAt(int row) const
{
    if (m_server)
        return QStringLiteral("thread-row-") + m_server->at(row).ts;
    const FollowedThread &t = m_local.at(row);
    return QStringLiteral("thread-row-%1-%2").arg(t.conversation.id, t.parent.ts);
}

QString ThreadsModel::conversationAt(int row) const
{
    return m_server ? m_server->at(row).id : m_local.at(row).conversation.id;
}

QString ThreadsModel::threadTsAt(int row) const
{
    return m_server ? m_server->at(row).ts : m_local.at(row).parent.ts;
}

int ThreadsModel::replyCountAt(int row) const
{
    return m_server ? m_server->at(row).replyCount : m_local.at(row).parent.replyCount;
}

int ThreadsModel::unreadCount() const
{
    if (m_server)
        return int(std::count_if(m_server->cbegin(), m_server->cend(), [](const ThreadRow &t) { return t.hasUnread; }));
    return int(std::count_if(m_local.cbegin(), m_local.cend(), [](const FollowedThread &t) { return t.unread; }));
}

// ---- view ------------------------------------------------------------------------------------------------

ThreadsView::ThreadsView(AppState &state, std::function<void()> onClose, QWidget *parent)
    : QWidget(parent), m_state(state), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("threads-view"));
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderBar(this);
    m_title = styledLabel(QStringLiteral("Threads"), currentTheme().channelTitle(), QStringLiteral("threads-title"), header);
    m_count = plainLabel(header);
    m_close = closeButton(QStringLiteral("threads-close"), QStringLiteral("Close"), header);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onClose)
            m_onClose();
    });
    header->row()->addWidget(m_title);
    header->row()->addSpacing(4);
    header->row()->addWidget(m_count);
    header->row()->addStretch(1);
    header->row()->addWidget(m_close);
    column->addWidget(header);

    auto *body = new QWidget(this);
    auto *grid = new QGridLayout(body);
    grid->setContentsMargins(0, 0, 0, 0);
    m_model = new ThreadsModel(state, this);
    m_list = new ReflowingListView(body);
    m_list->setObjectName(QStringLiteral("threads-list"));
    m_list->setAccessibleName(QStringLiteral("Threads"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new ThreadsDelegate(state, m_replies, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    m_list->viewport()->setCursor(Qt::PointingHandCursor);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->installEventFilter(this);
    // Qt sends keys to the list but mouse events to its viewport, so the filter watches both.
    m_list->viewport()->installEventFilter(this);
    grid->addWidget(m_list, 0, 0);

    // A child of the viewport, so visualRect's coordinates fit it directly and it is clipped with
    // the rows.
    m_replyField = new QLineEdit(m_list->viewport());
    m_replyField->setObjectName(QStringLiteral("thread-reply-field"));
    m_replyField->setPlaceholderText(QStringLiteral("Reply\u2026"));
    m_replyField->setAccessibleName(QStringLiteral("Reply in thread"));
    m_replyField->hide();
    m_replyField->installEventFilter(this);
    connect(m_replyField, &QLineEdit::returnPressed, this, &ThreadsView::sendReply);
    // The field is placed by coordinates and has to be put back over its row after a scroll.
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThreadsView::placeReplyField);

    m_empty = new QWidget(body);
    m_empty->setObjectName(QStringLiteral("threads-empty"));
    m_empty->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(2);
    m_emptyIcon = plainLabel(m_empty);
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyTitle = plainLabel(QStringLiteral("No threads yet"), m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("threads-empty-title"));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    m_emptyText = plainLabel(QStringLiteral("Threads you start, reply to, or are mentioned in show up here."), m_empty);
    m_emptyText->setObjectName(QStringLiteral("threads-empty-text"));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    emptyColumn->addWidget(m_emptyIcon);
    emptyColumn->addWidget(m_emptyTitle);
    emptyColumn->addWidget(m_emptyText);
    emptyColumn->addStretch(3);
    grid->addWidget(m_empty, 0, 0);
    column->addWidget(body, 1);
    setFocusProxy(m_list);

    // A left click inside a row's reply box does not get here: eventFilter takes its mouse release
    // first.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            openRow(index.row());
    });
    connect(&state, &AppState::changed, this, &ThreadsView::markDirty);
    connect(&state, &AppState::messagesInserted, this, &ThreadsView::markDirty);
    connect(&state, &AppState::messageChanged, this, &ThreadsView::markDirty);
    connect(&state, &AppState::threadRepliesInserted, this, &ThreadsView::markDirty);
    // An arriving message goes to the reply cache instead of marking the view dirty; it queues a
    // layout when it is a reply in a known thread.
    connect(&state, &AppState::messageArrived, this, &ThreadsView::addReply);
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &ThreadsView::applyTheme);
    applyTheme();
}

void ThreadsView::applyTheme()
{
    const MurelTheme &t = currentTheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, t.contentBackground);
    palette.setColor(QPalette::Base, t.contentBackground);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    setPalette(palette);
    m_list->setPalette(palette);
    applyStyle(m_title, t.channelTitle());
    restyleCloseButton(m_close);
    m_emptyIcon->setPixmap(glyphIcon(Glyph::discussion, 44, t.textSecondary).pixmap(44, 44));
    m_replyField->setFont(replyTextFont());
    m_replyField->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 6px; padding: 0 11px;"
                                               " background: %2; color: %3; }")
                                    .arg(t.accent.name(), t.contentBackground.name(), t.textPrimary.name()));
    applyStyle(m_emptyTitle, MurelTextStyle{t.textPrimary, 17, QFont::Black, std::nullopt});
    applyStyle(m_emptyText, MurelTextStyle{t.textSecondary, 14, QFont::Normal, std::nullopt});
    // refresh colours the count label and redraws the rows, so a theme change runs it at once,
    // even in a hidden view.
    m_dirty = true;
    refresh();
}

// Folds a burst of signals into one refresh: ten changes in one turn of the event loop queue a
// single timer. A hidden view just keeps the flag, and showEvent catches up.
void ThreadsView::markDirty()
{
    m_dirty = true;
    if (!isVisible() || m_refreshQueued)
        return;
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshQueued = false;
        if (m_dirty && isVisible())
            refresh();
    });
}

void ThreadsView::refresh()
{
    // Cleared first, so that a change reported while refreshing marks the view dirty again instead
    // of being lost.
    m_dirty = false;
    const std::optional<QList<ThreadRow>> &server = m_state.threads();
    m_model->setRows(server, server ? QList<FollowedThread>() : threads::collectFollowedThreads(m_state));

    const int count = m_model->rowCount();
    const int unread = m_model->unreadCount();
    const MurelTheme &t = currentTheme();
    // Unread threads take precedence over the total: with five threads, two unread reads "2
    // unread" and none unread reads "5 following". The object name changes too, so it tells which
    // count is shown.
    if (unread > 0) {
        m_count->setObjectName(QStringLiteral("threads-unread-count"));
        m_count->setText(QStringLiteral("%1 unread").arg(unread));
        applyStyle(m_count, MurelTextStyle{t.accent, 13, QFont::Bold, std::nullopt});
    } else {
        m_count->setObjectName(QStringLiteral("threads-following-count"));
        m_count->setText(QStringLiteral("%1 following").arg(count));
        applyStyle(m_count, MurelTextStyle{t.textSecondary, 13, QFont::Normal, std::nullopt});
    }
    m_count->setVisible(count > 0);

    m_empty->setVisible(count == 0);
    // The server's empty list shows the short text only.
    m_emptyIcon->setVisible(!server);
    m_emptyText->setVisible(!server);
    // A server list that arrives after the view was shown gets its first row focused, as one there from
    // the start does.
    if (server && count > 0 && m_state.threadsFocus() < 0 && m_list->hasFocus()) {
        m_state.focusThread();
        return; // the model notifies, and the view refreshes again
    }
    const int focus = m_state.threadsFocus();
    // Not while the user is typing in the reply field, or the list would move away under it.
    if (server && focus >= 0 && focus < count && !m_replyField->hasFocus())
        m_list->scrollTo(m_model->index(focus));
    // The newest replies of the threads listed first (a long list loads its replies as far as this).
    for (int row = 0; row < count && row < 40; ++row)
        fetchReplies(m_model->conversationAt(row), m_model->threadTsAt(row), m_model->replyCountAt(row));
    // The cached replies decide the row heights, so the rows are laid out before the field is
    // placed over one of them.
    m_list->doItemsLayout();
    placeReplyField();
    m_list->viewport()->update();
}

// The reply count at the last fetch decides whether to ask again: after a fetch at 3, a count of 3
// or less is skipped and 4 fetches anew. refresh calls this for the first 40 rows at most.
void ThreadsView::fetchReplies(const QString &conversation, const QString &threadTs, int replyCount)
{
    const QString key = threadKey(conversation, threadTs);
    const auto at = m_repliesFetchedAt.constFind(key);
    if (replyCount <= 0 || (at != m_repliesFetchedAt.constEnd() && *at >= replyCount))
        return;
    // Noted before the request goes out, so refreshes that run while it is pending do not send it
    // again. addReply also takes this entry as the sign that the thread is listed.
    m_repliesFetchedAt.insert(key, replyCount);
    // The lambda captures nothing, because the coroutine can outlive the temporary lambda object;
    // values passed as parameters are kept in the coroutine's own frame.
    detachTask([](QPointer<ThreadsView> self, TalvoApi &api, QString conversation, QString threadTs) -> QCoro::Task<> {
        QList<Message> replies;
        try {
            replies = co_await api.replies(conversation, threadTs);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "thread replies failed" << conversation << threadTs << e.what();
            co_return;
        }
        if (!self)
            co_return;
        for (const Message &m : replies) {
            if (m.ts != threadTs)
                self->addReply(m);
        }
    }(QPointer<ThreadsView>(this), m_state.api(), conversation, threadTs));
}

void ThreadsView::addReply(const Message &message)
{
    // Ordinary messages have no thread, and a parent carries its own timestamp as its thread;
    // neither is a reply.
    if (message.threadTs.isEmpty() || message.threadTs == message.ts)
        return;
    const QString key = threadKey(message.channel, message.threadTs);
    if (!m_repliesFetchedAt.contains(key))
        return; // not a listed thread
    QList<Message> &replies = m_replies[key];
    // Timestamps are compared as strings, which equals time order as long as they have the same
    // number of digits.
    const auto at = std::lower_bound(replies.begin(), replies.end(), message.ts,
                                     [](const Message &m, const QString &ts) { return m.ts < ts; });
    // The same reply can come from a fetch, a live message and a sent reply; a matching timestamp
    // replaces it rather than showing it twice.
    if (at != replies.end() && at->ts == message.ts)
        *at = message;
    else
        replies.insert(at, message);
    // Drops from the old end: with 3 and 5 cached, a late 4 leaves 4 and 5, while a 1 is inserted
    // and removed at once.
    while (replies.size() > shownReplies)
        replies.removeFirst();
    // The rows stay; their heights change. One layout pass serves every reply that came in this turn.
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutQueued = false;
        m_list->doItemsLayout();
        placeReplyField();
        m_list->viewport()->update();
    });
}

// In viewport coordinates. For a row 224 high at 0 the bottom is 223, so the box starts at 223 -
// 12 - 34 + 1 = 178, just where the painted lines and the 6 pixel gap end. A row without a valid
// layout rectangle gives a null one.
QRect ThreadsView::replyBoxRect(int row) const
{
    const QRect r = m_list->visualRect(m_model->index(row));
    if (!r.isValid())
        return {};
    return QRect(r.left() + textX, r.bottom() - padY - replyBoxHeight + 1, textWidthFor(r.width()), replyBoxHeight);
}

// Finds the thread by identity instead of a remembered row number, because a refresh can reorder
// or drop rows.
int ThreadsView::rowOfReplyTarget() const
{
    if (m_replyThreadTs.isEmpty())
        return -1;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (m_model->threadTsAt(row) == m_replyThreadTs && m_model->conversationAt(row) == m_replyConversation)
            return row;
    }
    return -1;
}

// Has to run after a layout or scroll. When the answered thread is no longer listed, the field is
// put away and the keyboard goes back to the list if the field had it.
void ThreadsView::placeReplyField()
{
    const int row = rowOfReplyTarget();
    if (row < 0) {
        // Read before hiding, since hiding a focused widget takes its focus away.
        const bool hadFocus = m_replyField->hasFocus();
        m_replyField->hide();
        m_replyThreadTs.clear();
        if (hadFocus)
            m_list->setFocus(Qt::OtherFocusReason);
        return;
    }
    m_replyField->setGeometry(replyBoxRect(row));
    m_replyField->show();
}

void ThreadsView::startReply(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QString conversation = m_model->conversationAt(row);
    const QString ts = m_model->threadTsAt(row);
    // Returning to the same thread keeps the half-written reply; another thread must not inherit
    // it.
    if (conversation != m_replyConversation || ts != m_replyThreadTs)
        m_replyField->clear();
    m_replyConversation = conversation;
    m_replyThreadTs = ts;
    // The order matters: scrolling needs current row positions, placing needs the scrolled ones,
    // and the field must be shown before it can take focus.
    m_list->doItemsLayout();
    m_list->scrollTo(m_model->index(row));
    placeReplyField();
    m_replyField->setFocus(Qt::OtherFocusReason);
}

void ThreadsView::replyToFocused()
{
    const int focus = m_state.threadsFocus();
    // The focus index belongs to the server's list, whose order the model keeps; without that list
    // there is no focused row to reply to.
    if (!m_state.threads() || focus < 0 || focus >= m_state.threads()->size())
        return;
    startReply(focus);
}

void ThreadsView::sendReply()
{
    const QString typed = m_replyField->text();
    if (typed.trimmed().isEmpty() || m_replyThreadTs.isEmpty())
        return;
    // Emptied at once so that another reply can be typed while this one is sent; the text travels
    // with the task in case it has to be restored.
    m_replyField->clear();
    detachTask([](QPointer<ThreadsView> self, AppState &state, QString conversation, QString threadTs,
                  QString typed) -> QCoro::Task<> {
        QString why;
        try {
            const Message sent = co_await state.api().postMessage(conversation, state.toWire(typed.trimmed()),
                                                                  state.uuid4(), threadTs);
            // Shows the sent reply without waiting for a live message; should one follow, addReply
            // replaces this entry by its timestamp.
            if (self)
                self->addReply(sent);
            co_return;
        } catch (const std::exception &e) {
            why = failureDetail(e);
            qCDebug(lcState) << "thread reply failed" << e.what();
        }
        if (!self)
            co_return;
        // The text goes back in the box, ahead of anything typed since.
        if (self->m_replyConversation == conversation && self->m_replyThreadTs == threadTs) {
            // Reached just when the field still belongs to this thread, so the text cannot land in
            // a reply to another. A failed "hi" with "you" typed since becomes "hi you".
            const QString now = self->m_replyField->text();
            self->m_replyField->setText(now.isEmpty() ? typed : typed + u' ' + now);
        }
        showNotice(self, QStringLiteral("Couldn't send your reply%1. Your text is back in the box.").arg(why),
                   std::chrono::milliseconds(4000));
    }(QPointer<ThreadsView>(this), m_state, m_replyConversation, m_replyThreadTs, typed));
}

QHash<QString, QRect> ThreadsView::elementRects() const
{
    QHash<QString, QRect> rects;
    const QPoint offset = m_list->viewport()->mapTo(this, QPoint(0, 0));
    const QRect visible = m_list->viewport()->rect();
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QRect rect = m_list->visualRect(m_model->index(row));
        // Rows wholly out of sight are left out; a row partly in view reports its full rectangle,
        // even the part beyond the viewport.
        if (!rect.intersects(visible))
            continue;
        rects.insert(m_model->keyAt(row), rect.translated(offset));
        const QString ts = m_model->threadTsAt(row);
        const QRect box = replyBoxRect(row);
        rects.insert(QStringLiteral("thread-reply-") + ts, box.translated(offset));
        const QList<Message> replies = m_replies.value(threadKey(m_model->conversationAt(row), ts));
        // Counted upwards from the box, which matches paint: with the box at 178 and two replies,
        // 178 - 6 - 48 = 124, right below the footer.
        int lineTop = box.top() - replyBoxGap - int(replies.size()) * replyLineHeight;
        for (const Message &reply : replies) {
            rects.insert(QStringLiteral("thread-latest-reply-") + reply.ts,
                         QRect(box.left(), lineTop, box.width(), replyLineHeight).translated(offset));
            lineTop += replyLineHeight;
        }
        if (m_model->showsServerList() && row == m_state.threadsFocus())
            rects.insert(QStringLiteral("thread-row-focused"), rect.adjusted(focusBar, 0, 0, 0).translated(offset));
    }
    return rects;
}

void ThreadsView::openFocused()
{
    const int focus = m_state.threadsFocus();
    if (!m_state.threads() || focus < 0 || focus >= m_state.threads()->size())
        return;
    // The view is closed first, and the task is given AppState and not the view, so it does not
    // depend on the view still existing.
    if (m_onClose)
        m_onClose();
    detachTask([](AppState &state) -> QCoro::Task<> { co_await state.openFocusedThread(); }(m_state));
}

void ThreadsView::openRow(int row)
{
    QString conversationId;
    QString ts;
    if (const auto &server = m_state.threads()) {
        if (row < 0 || row >= server->size())
            return;
        conversationId = server->at(row).id;
        ts = server->at(row).ts;
    } else {
        const QList<FollowedThread> local = threads::collectFollowedThreads(m_state);
        if (row < 0 || row >= local.size())
            return;
        conversationId = local.at(row).conversation.id;
        ts = local.at(row).parent.ts;
    }
    // The ids are in locals before the view is closed, and the task works from copies of them, so
    // later changes to the list cannot redirect it.
    if (m_onClose)
        m_onClose();
    detachTask([](AppState &state, QString id, QString thread) -> QCoro::Task<> {
        QPointer<AppState> alive(&state);
        co_await state.select(id);
        // Selecting may take a while: if the user has gone to another conversation meanwhile, the
        // thread is not opened over it. The pointer is tested first, because the reference must
        // not be used once AppState is gone.
        if (!alive || state.currentId() != id)
            co_return;
        co_await state.openThread(thread);
        // The thread's parent is shown in the conversation too, loaded around it when it is far back.
        if (alive && state.currentId() == id)
            state.revealMessage(id, thread);
    }(m_state, conversationId, ts));
}

// Returning true consumes the event. The filter sees the reply field's Escape, mouse releases on
// the viewport and key presses on the list before those widgets do.
bool ThreadsView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_replyField && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Escape leaves the box (keeping what was typed) and gives the keyboard back to the list.
        m_list->setFocus(Qt::OtherFocusReason);
        // An empty box is put away and its target cleared, or the next placeReplyField would show
        // it again; a box with text stays.
        if (m_replyField->text().isEmpty()) {
            m_replyField->hide();
            m_replyThreadTs.clear();
        }
        return true;
    }
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // A click on a row's reply box writes a reply instead of opening the thread.
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_list->indexAt(mouse->position().toPoint());
        // The list emits clicked on release, so swallowing the release keeps openRow from running
        // too.
        if (mouse->button() == Qt::LeftButton && index.isValid()
            && replyBoxRect(index.row()).contains(mouse->position().toPoint())) {
            startReply(index.row());
            return true;
        }
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Qt sets the keypad modifier for number pad keys and, on macOS, for arrow keys, so it
        // must not count as a modifier here.
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            switch (key->key()) {
            case Qt::Key_Down:
                m_state.moveThreadsFocus(+1);
                return true;
            case Qt::Key_Up:
                m_state.moveThreadsFocus(-1);
                return true;
            case Qt::Key_Right:
            case Qt::Key_T:
                openFocused();
                return true;
            case Qt::Key_End:
                replyToFocused();
                return true;
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
            case Qt::Key_Home:
                return false; // the list scrolls
            default:
                break;
            }
        }
        // Every other key goes on to the screen (its shortcuts), not to the list's own handling.
        event->ignore();
        // Returning true keeps the key from the list, while its ignored state makes Qt offer it to
        // the parent widgets.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ThreadsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        refresh();
    m_list->setFocus(Qt::OtherFocusReason);
    // After the first frame: take the keyboard, and focus the first server row when nothing is.
    QTimer::singleShot(0, this, [this] {
        // The view can be hidden again before the timer runs, and must not take the keyboard then.
        if (!isVisible())
            return;
        m_list->setFocus(Qt::OtherFocusReason);
        const auto &server = m_state.threads();
        if (server && !server->isEmpty() && m_state.threadsFocus() < 0)
            m_state.focusThread();
    });
}

} // namespace murel
