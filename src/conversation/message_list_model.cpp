#include "conversation/message_list_model.h"

#include "api/api_error.h"
#include "state/app_state.h"

#include <algorithm>

namespace murel {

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
        // Any other failure reads as the plain notice; the caller logged it.
    }
    return text;
}

} // namespace messagelist

// ---- model ----------------------------------------------------------------------------------------------

namespace {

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
    if (source == Source::thread) {
        bind(&state.threadRun());
    } else {
        // A conversation opened for the first time gets its run as the views take in the selection.
        connect(&state, &AppState::runOpened, this, [this](const QString &id) {
            if (id == m_conversationId) {
                bind(m_state.run(id));
                onReset();
            }
        });
    }
    // A notify may have changed what the list shows besides its rows: the open thread, or whether the run
    // reaches the newest message (the sends show only while it does).
    connect(&state, &AppState::scopesChanged, this, &MessageListModel::sync);
}

void MessageListModel::bind(const MessageRun *run)
{
    if (m_run == run)
        return;
    if (m_run)
        m_run->disconnect(this);
    m_run = run;
    if (!run)
        return;
    connect(run, &MessageRun::reset, this, &MessageListModel::onReset);
    connect(run, &MessageRun::inserted, this, &MessageListModel::onInserted);
    connect(run, &MessageRun::changed, this, &MessageListModel::onChanged);
    connect(run, &MessageRun::removed, this, &MessageListModel::onRemoved);
    connect(run, &MessageRun::pendingAdded, this, &MessageListModel::onPendingAdded);
    connect(run, &MessageRun::pendingDropped, this, &MessageListModel::onPendingDropped);
    connect(run, &MessageRun::pendingListed, this, &MessageListModel::onPendingListed);
    // A run given back goes with its rows: the list shows nothing until the conversation is opened again.
    connect(run, &QObject::destroyed, this, [this] {
        m_run = nullptr;
        onReset();
    });
    if (m_source == Source::thread) {
        m_count = int(rows().size());
        setPending(wantedPending());
    }
}

const QList<Message> &MessageListModel::rows() const
{
    static const QList<Message> none;
    return m_run ? m_run->messages() : none;
}

bool MessageListModel::insertingPage() const
{
    return m_run && m_run->insertingPage();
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

bool MessageListModel::showsPending() const
{
    if (!m_run)
        return false;
    // A conversation's sends go after its newest message: they show while the run reaches it.
    return m_source == Source::thread || m_state.historyWindow(m_conversationId).reachesPresent();
}

QList<PendingSend> MessageListModel::wantedPending() const
{
    return showsPending() ? m_run->pending() : QList<PendingSend>();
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
    // The rows that stay keep their places; the others leave, and the new ones follow them.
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
    const ConversationRun *run = m_state.run(conversationId);
    if (conversationId == m_conversationId && run == m_run && m_count == rows().size())
        return;
    m_conversationId = conversationId;
    bind(run);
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
    return {{Qt::DisplayRole, "text"}, {TsRole, "ts"},
            {GroupedRole, "grouped"},  {DividerAboveRole, "dividerAbove"},
            {AnchorRole, "anchor"},    {DayAboveRole, "dayAbove"},
            {PendingRole, "pending"}};
}

void MessageListModel::touch(int row)
{
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row), index(row));
}

void MessageListModel::placeMarks()
{
    m_dividerRow = messagelist::rowOfTs(rows(), m_firstUnreadTs);
    m_anchorRow = messagelist::rowOfTs(rows(), m_startAt);
}

void MessageListModel::refreshMarks()
{
    const int oldDivider = m_dividerRow;
    const int oldAnchor = m_anchorRow;
    placeMarks();
    if (oldDivider != m_dividerRow) {
        touch(oldDivider);
        touch(m_dividerRow);
    }
    if (oldAnchor != m_anchorRow) {
        touch(oldAnchor);
        touch(m_anchorRow);
    }
}

void MessageListModel::onReset()
{
    beginResetModel();
    m_count = int(rows().size());
    placeMarks();
    setPending(wantedPending());
    endResetModel();
}

void MessageListModel::onInserted(int first, int count)
{
    if (count <= 0 || first < 0 || first > m_count || rows().size() != m_count + count) {
        onReset();
        return;
    }
    beginInsertRows({}, first, first + count - 1);
    m_count += count;
    // Marks are rows: they move with the insert before anyone reads them.
    placeMarks();
    endInsertRows();
    // The row after the new ones may join or leave a group.
    touch(first + count);
}

void MessageListModel::onChanged(int row)
{
    if (rows().size() != m_count) {
        onReset();
        return;
    }
    touch(row);
    touch(row + 1); // a thread parent's grouping follows its reply count
}

void MessageListModel::onRemoved(int first, int count)
{
    if (count <= 0 || first < 0 || first + count > m_count || rows().size() != m_count - count) {
        onReset();
        return;
    }
    beginRemoveRows({}, first, first + count - 1);
    m_count -= count;
    placeMarks();
    endRemoveRows();
    touch(first);
}

void MessageListModel::onPendingAdded(int index)
{
    if (!showsPending())
        return;
    if (index != m_pendingIds.size() || index + 1 != m_run->pending().size()) {
        refreshPending();
        return;
    }
    beginInsertRows({}, m_count + index, m_count + index);
    appendPending(m_run->pending().at(index), m_state.me());
    endInsertRows();
}

void MessageListModel::onPendingDropped(int index)
{
    if (index < 0 || index >= m_pendingIds.size() || m_pendingIds.size() != m_run->pending().size() + 1) {
        refreshPending();
        return;
    }
    beginRemoveRows({}, m_count + index, m_count + index);
    m_pendingIds.removeAt(index);
    m_pendingRows.removeAt(index);
    endRemoveRows();
    // The row that now follows it may join or leave a group.
    touch(m_count + index);
}

void MessageListModel::onPendingListed(int index, int row)
{
    if (index < 0 || index >= m_pendingIds.size() || m_pendingIds.size() != m_run->pending().size() + 1) {
        // The send was not shown here: its message simply comes in.
        if (m_pendingIds.size() == m_run->pending().size())
            onInserted(row, 1);
        else
            onReset();
        return;
    }
    if (row < 0 || row > m_count || rows().size() != m_count + 1) {
        onReset();
        return;
    }
    // The row that showed at once becomes the message: where the message goes right after the messages and
    // the send was the first on its way, nothing moves; otherwise the row moves to the message's place.
    const int from = m_count + index;
    const bool inPlace = from == row;
    if (!inPlace)
        beginMoveRows({}, from, from, {}, row);
    m_pendingIds.removeAt(index);
    m_pendingRows.removeAt(index);
    ++m_count;
    placeMarks();
    if (!inPlace)
        endMoveRows();
    touch(row);
    touch(inPlace ? row + 1 : from + 1); // the rows after it may join or leave its group
    if (!inPlace)
        touch(row + 1);
}

void MessageListModel::sync()
{
    // The run's signals say everything about its rows; a count that disagrees means a change they missed.
    if (rows().size() != m_count) {
        onReset();
        return;
    }
    refreshPending();
}

} // namespace murel
