/*
 * Row bookkeeping for a list of messages and the sends waiting after it. Lists entering through
 * resetTo or insertAt pass settleAgainst, which drops the sends whose ts they hold; a lone live
 * message that matches a send goes through listInPlace instead. Both routes compare ts values, so
 * they find a send only after answerPending has given it one. ConversationRun adds the window and
 * a queue of live messages past its end, and window.missedLive is derived from the length of that
 * queue.
 */
#include "state/conversation_run.h"

#include "state/message_lookup.h"

#include <algorithm>

namespace murel {

int MessageRun::pendingIndex(const QString &clientId) const
{
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].clientId == clientId)
            return int(i);
    }
    return -1;
}

void MessageRun::settleAgainst(const QList<Message> &list)
{
    // Walks from the back so that a removal does not shift the indexes still to visit, and a
    // listener can apply the drops one by one. With sends 0 and 2 of three settled, it announces
    // 2, then 0.
    for (qsizetype i = m_pending.size() - 1; i >= 0; --i) {
        const QString &ts = m_pending[i].ts;
        if (!ts.isEmpty() && lookup::holdsTs(list, ts)) {
            m_pending.removeAt(i);
            emit pendingDropped(int(i));
        }
    }
}

void MessageRun::settleListed()
{
    settleAgainst(m_messages);
}

void MessageRun::resetTo(QList<Message> list)
{
    // The sends the new list holds leave before it is announced; the reset then shows the rest after it.
    settleAgainst(list);
    m_messages = std::move(list);
    emit reset();
}

void MessageRun::insertAt(int row, QList<Message> messages, bool page)
{
    if (messages.isEmpty())
        return;
    if (messages.size() == 1 && !page) {
        // By ts alone: an unanswered send with the same text is not taken here, since that looser
        // match needs a caller that knows the message is the user's own.
        const int send = matchPending(messages.first(), true);
        if (send >= 0) {
            listInPlace(row, std::move(messages.first()), send);
            return;
        }
    }
    settleAgainst(messages);
    const int count = int(messages.size());
    if (row == m_messages.size()) {
        m_messages.append(std::move(messages));
    } else {
        // One move of the tail, not one per message.
        QList<Message> joined;
        // With five rows and two messages inserted at row 3, the parts are 3, 2 and 2 rows,
        // announced as inserted(3, 2).
        joined.reserve(m_messages.size() + count);
        joined.append(m_messages.mid(0, row));
        joined.append(std::move(messages));
        joined.append(m_messages.mid(row));
        m_messages = std::move(joined);
    }
    // Raised only around the signal, so a directly connected slot can read it; a queued slot would
    // run after it is down again.
    m_insertingPage = page;
    emit inserted(row, count);
    m_insertingPage = false;
}

void MessageRun::changeAt(int row, Message message)
{
    m_messages[row] = std::move(message);
    emit changed(row);
}

void MessageRun::removeAt(int first, int count)
{
    if (count <= 0)
        return;
    m_messages.remove(first, count);
    // Trimming the oldest rows gives memory back once less than half is used: 150 messages left in
    // room for 400 squeeze, 250 do not.
    if (first == 0 && m_messages.size() < m_messages.capacity() / 2)
        m_messages.squeeze();
    emit removed(first, count);
}

void MessageRun::addPending(PendingSend send)
{
    m_pending.append(std::move(send));
    emit pendingAdded(int(m_pending.size()) - 1);
}

void MessageRun::restorePending(QList<PendingSend> sends)
{
    // Replaces whatever sends were held, without a pendingDropped for them; the reset covers both
    // lists.
    m_pending = std::move(sends);
    emit reset();
}

bool MessageRun::dropPending(const QString &clientId)
{
    const int i = pendingIndex(clientId);
    if (i < 0)
        return false;
    m_pending.removeAt(i);
    emit pendingDropped(i);
    return true;
}

bool MessageRun::answerPending(const QString &clientId, const QString &ts)
{
    const int i = pendingIndex(clientId);
    if (i < 0)
        return false;
    // No signal goes out, as no row moves. From here on settleAgainst and matchPending can find
    // the send by its ts.
    m_pending[i].ts = ts;
    return true;
}

int MessageRun::matchPending(const Message &m, bool byTsOnly) const
{
    const QString place = m.isReply() ? m.threadTs : QString();
    // The send the server answered with this ts; else, for a copy that came before the answer, the
    // oldest unanswered send of the same text to the same place.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        if (m_pending[i].threadTs == place && m_pending[i].ts == m.ts)
            return int(i);
    }
    if (byTsOnly)
        return -1;
    // Sends are appended in order, so the first hit is the oldest. With two unanswered sends of
    // "ok", the first copy takes the earlier one; once that is listed, the next copy finds the
    // other.
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const PendingSend &p = m_pending[i];
        if (p.threadTs == place && p.ts.isEmpty() && p.text == m.text)
            return int(i);
    }
    return -1;
}

void MessageRun::listInPlace(int row, Message message, int pendingIndex)
{
    // Both lists change before the single signal, so the send never shows beside its copy. The
    // announced index is the send's place before the removal.
    m_pending.removeAt(pendingIndex);
    m_messages.insert(row, std::move(message));
    emit pendingListed(pendingIndex, row);
}

void ConversationRun::setWindow(const HistoryWindow &window)
{
    m_window = window;
    // Whatever count the caller put in the window is overwritten.
    m_window.missedLive = m_window.hasMoreAfter ? int(m_heldBack.size()) : 0;
    if (!m_window.hasMoreAfter)
        m_heldBack.clear();
}

bool ConversationRun::holdBack(const Message &m)
{
    if (!m_window.hasMoreAfter)
        return false;
    if (!m_messages.isEmpty() && !tsBefore(m_messages.last().ts, m.ts))
        return false; // it falls inside the run after all
    // A second delivery of the same ts is not counted again, yet the answer is still true, so the
    // caller does not list it.
    if (std::none_of(m_heldBack.cbegin(), m_heldBack.cend(), [&](const Message &h) { return h.ts == m.ts; }))
        m_heldBack.append(m);
    m_window.missedLive = int(m_heldBack.size());
    return true;
}

} // namespace murel
