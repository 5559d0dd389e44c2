#include "conversation/message_list_model.h"

#include "api/api_error.h"
#include "state/app_state.h"

#include <algorithm>

namespace messagelist {

bool isThreadParent(const Message &m)
{
    return !m.isReply() && m.replyCount > 0;
}

bool startsDay(const Message *previous, const Message &current)
{
    return previous && tsTime(previous->ts).date() != tsTime(current.ts).date();
}

bool isGrouped(const Message *previous, const Message &current)
{
    if (!previous || previous->user != current.user || isThreadParent(current) || startsDay(previous, current))
        return false;
    // Whole minutes, truncated toward zero: 4 min 59 s is 4, -30 s is 0.
    const qint64 minutes = (tsSeconds(current.ts) - tsSeconds(previous->ts)) / 60;
    return minutes < 5;
}

int rowOfTs(const QList<Message> &list, const std::optional<QString> &ts)
{
    if (!ts || ts->isEmpty())
        return -1;
    const auto it = std::lower_bound(list.cbegin(), list.cend(), *ts,
                                     [](const Message &m, const QString &t) { return tsBefore(m.ts, t); });
    if (it != list.cend() && it->ts == *ts)
        return int(it - list.cbegin());
    // Lists are sorted by ts; a list that is not (a test's hand-made one) is still searched.
    for (int i = 0; i < list.size(); ++i) {
        if (list[i].ts == *ts)
            return i;
    }
    return -1;
}

OpenPosition openPositionFor(const std::optional<QString> &startAt, bool startAtNewest,
                             const std::optional<QString> &appliedStartAt, bool anchorBuilt)
{
    if (!startAt || startAtNewest)
        return OpenPosition::bottom;
    if (startAt != appliedStartAt && anchorBuilt)
        return OpenPosition::anchor;
    return OpenPosition::stay;
}

bool isAtBottom(int offset, int maximum)
{
    return offset >= maximum - atBottomSlack;
}

QString beginningText(const Conversation &conversation, const QString &label)
{
    if (conversation.isDM())
        return QStringLiteral("This is the beginning of your conversation with ") + label;
    return QStringLiteral("This is the very beginning of #") + label;
}

QString pillLabel(int count)
{
    if (count < 1)
        return QStringLiteral("Jump to latest");
    if (count == 1)
        return QStringLiteral("1 new message");
    return QStringLiteral("%1 new messages").arg(count);
}

QString typingLineText(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    if (names.size() == 1)
        return names.first() + QStringLiteral(" is typing...");
    return QStringLiteral("%1 people are typing...").arg(names.size());
}

QStringList oneClickReactions(const QStringList &frequent)
{
    QStringList out;
    for (const QString &name : frequent) {
        if (out.size() == 3)
            return out;
        if (!name.isEmpty() && !out.contains(name))
            out.append(name);
    }
    static const QStringList defaults{QStringLiteral("thumbsup"), QStringLiteral("white_check_mark"),
                                      QStringLiteral("joy"), QStringLiteral("eyes"), QStringLiteral("tada")};
    for (const QString &name : defaults) {
        if (out.size() == 3)
            break;
        if (!out.contains(name))
            out.append(name);
    }
    return out;
}

namespace {
QString otherMembers(const Conversation &c, const AppState &state)
{
    QStringList names;
    const QString self = state.me();
    for (const QString &id : c.memberIds) {
        if (id != self)
            names.append(state.displayName(id));
    }
    return names.join(QStringLiteral(", "));
}
} // namespace

QString forwardLabel(const Conversation &c, const AppState &state)
{
    if (c.isDM())
        return QStringLiteral("💬 ") + otherMembers(c, state);
    return QStringLiteral("# ") + c.name;
}

QString composerPlaceholder(const Conversation &c, const AppState &state)
{
    if (c.isDM())
        return QStringLiteral("Message ") + otherMembers(c, state);
    return QStringLiteral("Message #") + c.name;
}

QString failureNotice(const std::exception_ptr &error)
{
    QString text = QStringLiteral("Couldn't do that");
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const ApiError &e) {
        text += QStringLiteral(" (%1, http %2)").arg(e.code()).arg(e.status());
    } catch (...) {
    }
    return text;
}

} // namespace messagelist

// ---- model ----------------------------------------------------------------------------------------------

namespace {

// Enough of a message to see that a row must be redrawn.
bool sameContent(const Message &a, const Message &b)
{
    if (a.ts != b.ts || a.text != b.text || a.user != b.user || a.editedAt != b.editedAt
        || a.deletedAt != b.deletedAt || a.replyCount != b.replyCount || a.replyUsers != b.replyUsers
        || a.threadTs != b.threadTs || a.reactions.size() != b.reactions.size() || a.blocks != b.blocks)
        return false;
    for (qsizetype i = 0; i < a.reactions.size(); ++i) {
        const Reaction &x = a.reactions[i];
        const Reaction &y = b.reactions[i];
        if (x.name != y.name || x.count != y.count || x.reacted != y.reacted || x.users != y.users)
            return false;
    }
    return true;
}

// The row of a pending send: the user's message with its text, at the time it was sent. Its ts keeps
// the time's seconds (grouping and day dividers read them) and is no message's.
Message pendingMessage(const PendingSend &send, const QString &me)
{
    Message m;
    m.channel = send.conversationId;
    m.ts = QString::number(send.sentAt.toSecsSinceEpoch()) + QStringLiteral(".pending-") + send.clientId;
    m.user = me;
    m.text = send.text;
    m.threadTs = send.threadTs;
    return m;
}

const QString msgKeyPrefix = QStringLiteral("msg-");
const QString pendingKeyPrefix = QStringLiteral("pending-");

} // namespace

MessageListModel::MessageListModel(AppState &state, Source source, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_source(source)
{
    if (source == Source::conversation) {
        connect(&state, &AppState::messagesReset, this, [this](const QString &id) {
            if (id == m_conversationId) {
                rowSignal();
                onReset();
            }
        });
        connect(&state, &AppState::messagesInserted, this, [this](const QString &id, int first, int count) {
            if (id == m_conversationId) {
                rowSignal();
                onInserted(first, count);
            }
        });
        connect(&state, &AppState::messageChanged, this, [this](const QString &id, int row) {
            if (id == m_conversationId) {
                rowSignal();
                onChanged(row);
            }
        });
        connect(&state, &AppState::messagesRemoved, this, [this](const QString &id, int first, int count) {
            if (id == m_conversationId) {
                rowSignal();
                onRemoved(first, count);
            }
        });
    } else {
        connect(&state, &AppState::threadRepliesReset, this, [this] { rowSignal(); onReset(); });
        connect(&state, &AppState::threadRepliesInserted, this, [this](int f, int c) { rowSignal(); onInserted(f, c); });
        connect(&state, &AppState::threadReplyChanged, this, [this](int r) { rowSignal(); onChanged(r); });
        connect(&state, &AppState::threadRepliesRemoved, this, [this](int f, int c) { rowSignal(); onRemoved(f, c); });
        m_rows = sourceList();
        m_count = int(m_rows.size());
        setPending(wantedPending());
    }
    connect(&state, &AppState::pendingSendsChanged, this, [this](const QString &id, const QString &threadTs) {
        const bool mine = m_source == Source::conversation
                              ? id == m_conversationId && threadTs.isEmpty()
                              : m_state.currentId() == id && !threadTs.isEmpty() && m_state.openThreadTs() == threadTs;
        if (mine)
            refreshPending();
    });
    // A notify without row signals may still have changed the list (a notify about everything); when
    // nothing changed the lists are still shared and this costs nothing.
    connect(&state, &AppState::scopesChanged, this, &MessageListModel::sync);
}

const QList<Message> &MessageListModel::sourceList() const
{
    static const QList<Message> none;
    if (m_source == Source::thread)
        return m_state.threadReplies();
    const auto *list = m_state.messages().find(m_conversationId);
    return list ? *list : none;
}

void MessageListModel::rowSignal()
{
    if (m_rowSignals)
        return;
    m_rowSignals = true;
    m_rows = QList<Message>(); // the copy is no longer needed
}

const Message &MessageListModel::message(int row) const
{
    static const Message none;
    if (row >= m_count && row - m_count < m_pendingRows.size())
        return m_pendingRows.at(row - m_count);
    const QList<Message> &list = rows();
    return row >= 0 && row < m_count && row < list.size() ? list.at(row) : none;
}

QString MessageListModel::pendingId(int row) const
{
    return isPending(row) ? m_pendingIds.at(row - m_count) : QString();
}

QString MessageListModel::keyOf(const QString &ts, const QString &pendingId)
{
    return pendingId.isEmpty() ? msgKeyPrefix + ts : pendingKeyPrefix + pendingId;
}

QString MessageListModel::rowKey(int row) const
{
    return keyOf(message(row).ts, pendingId(row));
}

int MessageListModel::rowOfKey(const QString &key) const
{
    if (key.startsWith(pendingKeyPrefix)) {
        const qsizetype i = m_pendingIds.indexOf(key.mid(pendingKeyPrefix.size()));
        return i >= 0 ? m_count + int(i) : -1;
    }
    if (key.startsWith(msgKeyPrefix))
        return rowOf(key.mid(msgKeyPrefix.size()));
    return -1;
}

QList<PendingSend> MessageListModel::wantedPending() const
{
    if (m_source == Source::thread) {
        const std::optional<QString> &conversation = m_state.currentId();
        const std::optional<QString> &thread = m_state.openThreadTs();
        if (!conversation || !thread || thread->isEmpty())
            return {};
        return m_state.pendingSendsIn(*conversation, *thread);
    }
    if (m_conversationId.isEmpty() || !m_state.historyWindow(m_conversationId).reachesPresent())
        return {};
    return m_state.pendingSendsIn(m_conversationId);
}

void MessageListModel::setPending(const QList<PendingSend> &sends)
{
    const QString me = m_state.me();
    m_pendingRows.clear();
    m_pendingIds.clear();
    for (const PendingSend &p : sends)
        appendPending(p, me);
}

void MessageListModel::appendPending(const PendingSend &send, const QString &me)
{
    m_pendingRows.append(pendingMessage(send, me));
    m_pendingIds.append(send.clientId);
}

void MessageListModel::refreshPending()
{
    const QList<PendingSend> wanted = wantedPending();
    QStringList ids;
    for (const PendingSend &p : wanted)
        ids.append(p.clientId);
    if (ids == m_pendingIds)
        return;
    // Settled sends leave one by one; what stays is a start of the wanted list (sends are only ever
    // appended), and the new ones follow it.
    int firstGone = -1;
    for (int i = int(m_pendingIds.size()) - 1; i >= 0; --i) {
        if (ids.contains(m_pendingIds[i]))
            continue;
        beginRemoveRows({}, m_count + i, m_count + i);
        m_pendingIds.removeAt(i);
        m_pendingRows.removeAt(i);
        endRemoveRows();
        firstGone = i;
    }
    if (ids.mid(0, m_pendingIds.size()) != m_pendingIds && !m_pendingIds.isEmpty()) {
        beginRemoveRows({}, m_count, m_count + int(m_pendingIds.size()) - 1);
        m_pendingIds.clear();
        m_pendingRows.clear();
        endRemoveRows();
        firstGone = 0;
    }
    if (ids.size() > m_pendingIds.size()) {
        const int first = int(m_pendingIds.size());
        const QString me = m_state.me();
        beginInsertRows({}, m_count + first, m_count + int(ids.size()) - 1);
        for (qsizetype i = first; i < wanted.size(); ++i)
            appendPending(wanted[i], me);
        endInsertRows();
    }
    // The row that now follows a removed one may join or leave a group.
    if (firstGone >= 0)
        touch(m_count + firstGone);
}

void MessageListModel::setConversation(const QString &conversationId)
{
    if (conversationId == m_conversationId && (m_rowSignals ? m_count == sourceList().size() : m_rows.isSharedWith(sourceList())))
        return;
    m_conversationId = conversationId;
    onReset();
}

void MessageListModel::setFirstUnreadTs(const std::optional<QString> &ts)
{
    if (ts == m_firstUnreadTs)
        return;
    m_firstUnreadTs = ts;
    refreshMarks();
}

void MessageListModel::setStartAt(const std::optional<QString> &ts)
{
    if (ts == m_startAt)
        return;
    m_startAt = ts;
    refreshMarks();
}

bool MessageListModel::grouped(int row) const
{
    if (row < 0 || row >= rowCount())
        return false;
    return messagelist::isGrouped(row > 0 ? &message(row - 1) : nullptr, message(row));
}

bool MessageListModel::dayAbove(int row) const
{
    if (row <= 0 || row >= rowCount())
        return false;
    return messagelist::startsDay(&message(row - 1), message(row));
}

bool MessageListModel::spansDays() const
{
    const int n = rowCount();
    return n > 1 && messagelist::startsDay(&message(0), message(n - 1));
}

bool MessageListModel::dividerAbove(int row) const
{
    return row >= 0 && row == m_dividerRow;
}

int MessageListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_count + int(m_pendingRows.size());
}

QVariant MessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
        return message(row).text;
    case MessageRole:
    case TsRole:
        return message(row).ts;
    case GroupedRole:
        return grouped(row);
    case DividerAboveRole:
        return dividerAbove(row);
    case AnchorRole:
        return row == m_anchorRow;
    case DayAboveRole:
        return dayAbove(row);
    case PendingRole:
        return pendingId(row);
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageListModel::roleNames() const
{
    return {{Qt::DisplayRole, "text"}, {TsRole, "ts"}, {GroupedRole, "grouped"},
            {DividerAboveRole, "dividerAbove"}, {AnchorRole, "anchor"}, {DayAboveRole, "dayAbove"},
            {PendingRole, "pending"}};
}

void MessageListModel::touch(int row)
{
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row));
}

void MessageListModel::refreshMarks()
{
    const int divider = messagelist::rowOfTs(rows(), m_firstUnreadTs);
    const int anchor = messagelist::rowOfTs(rows(), m_startAt);
    const int oldDivider = std::exchange(m_dividerRow, divider);
    const int oldAnchor = std::exchange(m_anchorRow, anchor);
    if (oldDivider != divider) {
        touch(oldDivider);
        touch(divider);
    }
    if (oldAnchor != anchor) {
        touch(oldAnchor);
        touch(anchor);
    }
}

void MessageListModel::onReset()
{
    beginResetModel();
    if (!m_rowSignals)
        m_rows = sourceList();
    m_count = int(sourceList().size());
    m_dividerRow = messagelist::rowOfTs(rows(), m_firstUnreadTs);
    m_anchorRow = messagelist::rowOfTs(rows(), m_startAt);
    setPending(wantedPending());
    endResetModel();
}

void MessageListModel::onInserted(int first, int count)
{
    const QList<Message> &now = sourceList();
    if (count <= 0 || first < 0 || first > m_count || now.size() != m_count + count) {
        onReset();
        return;
    }
    beginInsertRows({}, first, first + count - 1);
    if (!m_rowSignals)
        m_rows = now;
    m_count += count;
    // Marks are rows: they move with the insert before anyone reads them.
    m_dividerRow = messagelist::rowOfTs(rows(), m_firstUnreadTs);
    m_anchorRow = messagelist::rowOfTs(rows(), m_startAt);
    endInsertRows();
    // The row after the new ones may join or leave a group.
    touch(first + count);
}

void MessageListModel::onChanged(int row)
{
    const QList<Message> &now = sourceList();
    if (now.size() != m_count) {
        onReset();
        return;
    }
    if (!m_rowSignals)
        m_rows = now;
    touch(row);
    touch(row + 1); // a thread parent's grouping follows its reply count
}

void MessageListModel::onRemoved(int first, int count)
{
    const QList<Message> &now = sourceList();
    if (count <= 0 || first < 0 || first + count > m_count || now.size() != m_count - count) {
        onReset();
        return;
    }
    beginRemoveRows({}, first, first + count - 1);
    if (!m_rowSignals)
        m_rows = now;
    m_count -= count;
    m_dividerRow = messagelist::rowOfTs(rows(), m_firstUnreadTs);
    m_anchorRow = messagelist::rowOfTs(rows(), m_startAt);
    endRemoveRows();
    touch(first);
}

void MessageListModel::sync()
{
    syncMessages();
    // The open thread, or whether the run reaches the newest message, may have changed with the notify.
    refreshPending();
}

void MessageListModel::syncMessages()
{
    const QList<Message> &now = sourceList();
    if (m_rowSignals) {
        // Row signals say everything; a count that disagrees means a change they missed.
        if (now.size() != m_count)
            onReset();
        return;
    }
    if (m_rows.isSharedWith(now))
        return;
    // The common case first: messages appended after the ones already listed.
    const qsizetype known = m_rows.size();
    if (now.size() > known && known > 0 && now[known - 1].ts == m_rows.last().ts && now.first().ts == m_rows.first().ts
        && sameContent(now[known - 1], m_rows.last())) {
        beginInsertRows({}, int(known), int(now.size() - 1));
        m_rows = now;
        m_count = int(now.size());
        m_dividerRow = messagelist::rowOfTs(m_rows, m_firstUnreadTs);
        m_anchorRow = messagelist::rowOfTs(m_rows, m_startAt);
        endInsertRows();
        return;
    }
    // The common head and tail stay; the middle is replaced (or changed in place when its rows are the
    // same messages).
    const qsizetype oldN = m_rows.size();
    const qsizetype newN = now.size();
    qsizetype head = 0;
    while (head < oldN && head < newN && sameContent(m_rows[head], now[head]))
        ++head;
    qsizetype tail = 0;
    while (tail < oldN - head && tail < newN - head && sameContent(m_rows[oldN - 1 - tail], now[newN - 1 - tail]))
        ++tail;
    const qsizetype oldMid = oldN - head - tail;
    const qsizetype newMid = newN - head - tail;
    if (oldMid == 0 && newMid == 0) {
        m_rows = now;
        refreshMarks();
        return;
    }
    bool sameRows = oldMid == newMid;
    for (qsizetype i = 0; sameRows && i < oldMid; ++i)
        sameRows = m_rows[head + i].ts == now[head + i].ts;
    if (sameRows) {
        m_rows = now;
        emit dataChanged(index(int(head)), index(int(std::min<qsizetype>(head + newMid, m_count - 1))));
        refreshMarks();
        return;
    }
    if (oldMid > 0) {
        beginRemoveRows({}, int(head), int(head + oldMid - 1));
        m_rows.remove(head, oldMid);
        m_count = int(m_rows.size());
        m_dividerRow = messagelist::rowOfTs(m_rows, m_firstUnreadTs);
        m_anchorRow = messagelist::rowOfTs(m_rows, m_startAt);
        endRemoveRows();
    }
    if (newMid > 0) {
        beginInsertRows({}, int(head), int(head + newMid - 1));
        m_rows = now;
        m_count = int(now.size());
        m_dividerRow = messagelist::rowOfTs(m_rows, m_firstUnreadTs);
        m_anchorRow = messagelist::rowOfTs(m_rows, m_startAt);
        endInsertRows();
    } else {
        m_rows = now;
        m_count = int(now.size());
    }
    touch(int(head + newMid));
}
