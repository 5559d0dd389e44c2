#pragma once

// The rows of one message list (the open conversation, or the open thread's replies) as a list model,
// fed by the row signals of the one run it shows, with the values the list view draws beside each message: whether the
// row continues the previous sender's group, whether a day divider or the "New" divider stands above
// it, and which row the list opens at. The derived values are pure functions, below the class.
//
// After the messages come the user's sends that are not listed yet (the run's pending sends), one row
// each, in the order they were sent: a message inserted at the end goes in before them, and the messages
// keep their rows. When a send's copy is listed, the send's row becomes that message (moved to its place
// when something came between) instead of going away and coming back.

#include "api/models.h"

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

namespace murel {

class AppState;
class MessageRun;
struct PendingSend;

namespace messagelist {

// A message with replies that is not itself a reply starts a new group. A root whose threadTs names
// itself is a root too.
bool isThreadParent(const Message &m);

// Whether a day divider stands between PREVIOUS and CURRENT: their local days differ. The first row
// has none (nothing stands above it to tell apart).
bool startsDay(const Message *previous, const Message &current);

// Whether CURRENT continues PREVIOUS's group: same sender, same local day, less than 5 whole minutes
// apart (the difference truncated toward zero), and CURRENT is not a thread parent. No previous: never
// grouped.
bool isGrouped(const Message *previous, const Message &current);

// The row of the message whose ts is TS in a list sorted by ts; -1 when absent or TS is none/empty.
int rowOfTs(const QList<Message> &list, const std::optional<QString> &ts);

// Where a freshly opened list goes.
enum class OpenPosition {
    bottom, // newest message at the bottom
    anchor, // the anchor row's top at the top of the viewport
    stay,   // nothing to do (already applied, or the anchor is not built)
};
OpenPosition openPositionFor(const std::optional<QString> &startAt, bool startAtNewest,
                             const std::optional<QString> &appliedStartAt, bool anchorBuilt);

// The view shows the bottom when the offset is within 40 pixels of the maximum (or nothing is known).
inline constexpr int atBottomSlack = 40;
bool isAtBottom(int offset, int maximum);

// "Jump to latest", "1 new message", "{count} new messages".
QString pillLabel(int count);

// "" for nobody, "{name} is typing...", "{count} people are typing...".
QString typingLineText(const QStringList &names);

// Up to three names for the hover toolbar: the frequent ones first (no empties, no repeats), then the
// defaults thumbsup, white_check_mark, joy, eyes, tada.
QStringList oneClickReactions(const QStringList &frequent);

// An option of the forward dialog: "# {name}" for a channel, "💬 {names}" for a DM or group DM, the
// names being the display names of the members other than the signed-in user, joined with ", ".
QString forwardLabel(const Conversation &conversation, const AppState &state);

// The composer's placeholder: "Message #{name}", or "Message {names}" for a DM or group DM.
QString composerPlaceholder(const Conversation &conversation, const AppState &state);

// The header at the very top of a conversation: "This is the very beginning of #{label}", or for a DM
// or group DM "This is the beginning of your conversation with {label}".
QString beginningText(const Conversation &conversation, const QString &label);

// "Couldn't do that", plus " ({code}, http {status})" for a server error.
QString failureNotice(const std::exception_ptr &error);

} // namespace messagelist

class MessageListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum class Source { conversation, thread };
    enum Role {
        MessageRole = Qt::UserRole + 1, // QVariant of the ts; the record through message()
        TsRole,
        GroupedRole,
        DividerAboveRole,
        AnchorRole,
        DayAboveRole,
        PendingRole, // the client message id of a pending send; empty for a message
    };

    // A conversation list follows setConversation; a thread list follows AppState's open thread.
    MessageListModel(AppState &state, Source source, QObject *parent = nullptr);

    Source source() const { return m_source; }
    AppState &state() const { return m_state; }

    // The conversation whose messages the list holds (conversation source); resets the rows.
    void setConversation(const QString &conversationId);
    const QString &conversationId() const { return m_conversationId; }

    // The first unread message (the "New" divider stands above it) and the message to open at.
    void setFirstUnreadTs(const std::optional<QString> &ts);
    void setStartAt(const std::optional<QString> &ts);
    const std::optional<QString> &firstUnreadTs() const { return m_firstUnreadTs; }
    const std::optional<QString> &startAt() const { return m_startAt; }

    // The messages, without the pending sends after them.
    const QList<Message> &messages() const { return rows(); }
    int messageCount() const { return m_count; }
    // The message of ROW; for a pending send, one made from it: the user's, with its text, the time it
    // was sent and a ts that no message has.
    const Message &message(int row) const;
    // ROW is a send not listed yet; pendingId is its client message id (empty for a message).
    bool isPending(int row) const { return row >= m_count && row < rowCount(); }
    QString pendingId(int row) const;
    // The element key of a message's row: "msg-{ts}", or "pending-{client id}" for a send on its way.
    static QString keyOf(const QString &ts, const QString &pendingId);
    // The row's element key, and back (-1 when no row has it).
    QString rowKey(int row) const;
    int rowOfKey(const QString &key) const;
    bool grouped(int row) const;
    bool dividerAbove(int row) const;
    // A day divider stands above ROW: its day differs from the previous row's.
    bool dayAbove(int row) const;
    // The rows span more than one local day (so some row has a day divider).
    bool spansDays() const;
    // The row carrying the open-position anchor, or -1 (never a pending send; nor is the divider's).
    int anchorRow() const { return m_anchorRow; }
    int rowOf(const QString &ts) const { return messagelist::rowOfTs(rows(), ts); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Brings the pending rows in line with AppState after a notify (the open thread, or whether the run
    // reaches the newest message, may have changed), and resets on a count its run's signals missed.
    void sync();
    // True while the run announces a page of history: its rows are not news.
    bool insertingPage() const;

private:
    void bind(const MessageRun *run);
    const QList<Message> &rows() const;
    void onInserted(int first, int count);
    void onChanged(int row);
    void onRemoved(int first, int count);
    void onReset();
    void onPendingAdded(int index);
    void onPendingDropped(int index);
    void onPendingListed(int index, int row);
    void touch(int row);
    void placeMarks();
    void refreshMarks();
    // Whether the list shows its run's sends: the thread's always, a conversation's while its run reaches
    // the newest message (they go after it).
    bool showsPending() const;
    QList<PendingSend> wantedPending() const;
    // Brings the pending rows in line with wantedPending, row by row.
    void refreshPending();
    void setPending(const QList<PendingSend> &sends);
    void appendPending(const PendingSend &send, const QString &me);

    AppState &m_state;
    Source m_source;
    QString m_conversationId;
    // The one run the list shows: the conversation's (none until it was opened) or the open thread's.
    const MessageRun *m_run = nullptr;
    int m_count = 0; // message rows as the views know them
    // The pending sends shown after the messages, as rows, and their client message ids.
    QList<Message> m_pendingRows;
    QStringList m_pendingIds;
    std::optional<QString> m_firstUnreadTs;
    std::optional<QString> m_startAt;
    int m_dividerRow = -1;
    int m_anchorRow = -1;
};

} // namespace murel
