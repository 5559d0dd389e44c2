// AppState: message operations. They change almost nothing locally: the server answers each change with
// a live event, and that event updates the lists, whether the change came from here or elsewhere. Only a
// send is kept beside the lists, as pending, until its copy is listed.

#include "state/app_state.h"
#include "state/message_lookup.h"

#include <qcoro/qcorosignal.h>

#include <QJsonDocument>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

namespace murel {

QCoro::Task<> AppState::send(QString text, QString threadTs)
{
    if (!m_currentId || text.trimmed().isEmpty())
        co_return;
    const QString conversation = *m_currentId;
    const QString attempt = conversation + u'\n' + threadTs + u'\n' + text;
    const QString clientId = m_failedSends.contains(attempt) ? m_failedSends.take(attempt) : uuid4();
    // Shown at once, in the list it goes to, until the server's copy is listed in its place. A reply is
    // kept by its conversation's run and shown by its thread while that is open.
    const PendingSend pending{clientId, conversation, text, threadTs, now(), {}};
    if (threadTs.isEmpty()) {
        runFor(conversation).addPending(pending);
    } else {
        runFor(conversation).repliesOnTheirWay.append(pending);
        if (threadOpen(conversation, threadTs))
            m_thread.addPending(pending);
        else
            emit pendingSendsChanged(conversation, threadTs);
    }
    notify(StateScope::pendingSends);
    if (m_awaitingSession) {
        // Written before the connection is up: it goes out once the session is.
        ++m_sendsAwaitingSession;
        notify(StateScope::connection);
        co_await qCoro(this, &AppState::sessionReady);
        --m_sendsAwaitingSession;
        notify(StateScope::connection);
    }
    Message stored;
    try {
        stored = co_await m_api->postMessage(conversation, text, clientId, threadTs);
    } catch (const AnswerTooLargeError &) {
        // Reached, and answered: a failure like any other (below).
        if (dropPending(conversation, threadTs, clientId))
            notify(StateScope::pendingSends);
        throw;
    } catch (const TransportError &e) {
        // The server could not be reached: the message stays shown and goes out when the connection is back,
        // with the same client message id, so that a request that did arrive is not stored twice.
        qCDebug(lcState) << "a send waits for the connection:" << e.what();
        m_outbox.append({clientId, conversation, text, threadTs, now(), {}});
        notify(StateScope::connection | StateScope::pendingSends);
        co_return;
    } catch (...) {
        // The request may have been stored and only its answer lost: sending the same again must not
        // post it twice.
        if (m_failedSends.size() >= 100)
            m_failedSends.clear();
        m_failedSends.insert(attempt, clientId);
        if (dropPending(conversation, threadTs, clientId))
            notify(StateScope::pendingSends);
        throw;
    }
    // The answer is the stored message: the send's row becomes it now, whether or not its live copy (which
    // then changes nothing) ever comes.
    if (stored.channel.isEmpty())
        stored.channel = conversation;
    confirmPending(conversation, threadTs, clientId, stored);
}

bool AppState::threadOpen(const QString &conversationId, const QString &threadTs) const
{
    return m_currentId == conversationId && m_openThreadTs == threadTs;
}

QList<PendingSend> AppState::pendingSendsIn(const QString &conversationId, const QString &threadTs) const
{
    const ConversationRun *r = run(conversationId);
    if (!r)
        return {};
    if (threadTs.isEmpty())
        return r->pending();
    QList<PendingSend> replies;
    for (const PendingSend &p : r->repliesOnTheirWay) {
        if (p.threadTs == threadTs)
            replies.append(p);
    }
    return replies;
}

bool AppState::dropPending(const QString &conversationId, const QString &threadTs, const QString &clientId)
{
    ConversationRun *r = runOf(conversationId);
    if (!r)
        return false;
    if (threadTs.isEmpty())
        return r->dropPending(clientId);
    const qsizetype gone = r->repliesOnTheirWay.removeIf([&](const PendingSend &p) { return p.clientId == clientId; });
    if (threadOpen(conversationId, threadTs))
        m_thread.dropPending(clientId);
    else if (gone > 0)
        emit pendingSendsChanged(conversationId, threadTs);
    return gone > 0;
}

QCoro::Task<> AppState::flushOutbox()
{
    if (m_outboxFlushing || m_outbox.isEmpty())
        co_return;
    m_outboxFlushing = true;
    QPointer<AppState> self(this);
    while (self && !m_outbox.isEmpty()) {
        const PendingSend next = m_outbox.first();
        Message stored;
        bool sent = false;
        bool unreachable = false;
        try {
            stored = co_await m_api->postMessage(next.conversationId, next.text, next.clientId, next.threadTs);
            sent = true;
        } catch (const AnswerTooLargeError &e) {
            qCDebug(lcState) << "a waiting send was refused:" << e.what();
        } catch (const TransportError &e) {
            qCDebug(lcState) << "a waiting send still cannot go out:" << e.what();
            unreachable = true;
        } catch (const std::exception &e) {
            qCDebug(lcState) << "a waiting send was refused:" << e.what();
        }
        if (!self)
            co_return;
        if (unreachable)
            break; // the next connection tries again
        m_outbox.removeFirst();
        if (sent) {
            if (stored.channel.isEmpty())
                stored.channel = next.conversationId;
            confirmPending(next.conversationId, next.threadTs, next.clientId, stored);
        } else if (dropPending(next.conversationId, next.threadTs, next.clientId)) {
            notify(StateScope::pendingSends);
        }
        notify(StateScope::connection);
    }
    if (self)
        m_outboxFlushing = false;
}

bool AppState::isStillPending(const QString &conversationId, const QString &threadTs, const QString &clientId) const
{
    const QList<PendingSend> pending = pendingSendsIn(conversationId, threadTs);
    return std::any_of(pending.cbegin(), pending.cend(), [&](const PendingSend &p) { return p.clientId == clientId; });
}

void AppState::keepRepliesOnTheirWay()
{
    // The open thread's list settles its replies as its copies come; its conversation keeps what is left.
    if (!m_currentId || !m_openThreadTs)
        return;
    ConversationRun *r = runOf(*m_currentId);
    if (!r)
        return;
    const QString thread = *m_openThreadTs;
    r->repliesOnTheirWay.removeIf(
        [&](const PendingSend &p) { return p.threadTs == thread && m_thread.pendingIndex(p.clientId) < 0; });
}

void AppState::confirmPending(const QString &conversationId, const QString &threadTs, const QString &clientId,
                              const Message &stored)
{
    const QString &ts = stored.ts;
    ConversationRun *r = runOf(conversationId);
    if (!r)
        return;
    bool waiting = false;
    bool listed = ts.isEmpty();
    if (threadTs.isEmpty()) {
        waiting = r->pendingIndex(clientId) >= 0;
        listed = listed || lookup::listsTs(&r->messages(), ts);
        if (waiting && !listed)
            r->answerPending(clientId, ts);
    } else {
        for (PendingSend &p : r->repliesOnTheirWay) {
            if (p.clientId == clientId) {
                waiting = true;
                p.ts = ts;
            }
        }
        if (threadOpen(conversationId, threadTs)) {
            listed = listed || lookup::holdsTs(m_thread.messages(), ts);
            m_thread.answerPending(clientId, ts);
        }
    }
    if (!waiting)
        return;
    if (listed) {
        // Listed already (a send that was stored before, answered with that message), or an answer
        // that names nothing to wait for.
        if (dropPending(conversationId, threadTs, clientId))
            notify(StateScope::pendingSends);
        return;
    }
    // An answer that is the message where it was sent is taken in as its arrival: the send's row becomes
    // the message in place.
    const bool samePlace = stored.channel == conversationId
                           && (threadTs.isEmpty() ? !stored.isReply() : stored.threadTs == threadTs);
    if (samePlace) {
        ingest(stored);
        if (!isStillPending(conversationId, threadTs, clientId))
            return;
    }
    // An answer that could not be listed (a run far from the present): the send stops being shown as
    // pending after a while, and the next load lists it.
    QTimer::singleShot(m_pendingLinger, this, [this, conversationId, threadTs, clientId] {
        if (dropPending(conversationId, threadTs, clientId)) {
            qCDebug(lcState) << "a sent message's live copy did not arrive; no longer shown as pending";
            notify(StateScope::pendingSends);
        }
    });
}

QString AppState::toWire(const QString &text) const
{
    // Every "@" + name becomes its wire form in one left-to-right pass, so a name is never looked for
    // inside a mention that was already converted (a user called "ed" inside "<@5ed1…>").
    struct Name {
        QString typed;
        QString wire;
    };
    QList<Name> names;
    m_people.roster().forEach([&](const User &u) {
        if (!u.displayName.isEmpty())
            names.append({u'@' + u.displayName, QStringLiteral("<@") + u.id + u'>'});
    });
    // Longest names first, so "@opsbot" is not read as "@ops" followed by "bot".
    std::stable_sort(names.begin(), names.end(),
                     [](const Name &a, const Name &b) { return a.typed.size() > b.typed.size(); });
    // The group mentions come after the people, as they always have: a person named "here" wins.
    names.append({QStringLiteral("@here"), QStringLiteral("<!here>")});
    names.append({QStringLiteral("@channel"), QStringLiteral("<!channel>")});
    names.append({QStringLiteral("@everyone"), QStringLiteral("<!everyone>")});

    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype at = text.indexOf(u'@', i);
        if (at < 0) {
            out.append(QStringView(text).mid(i));
            break;
        }
        out.append(QStringView(text).mid(i, at - i));
        const auto match = std::find_if(names.cbegin(), names.cend(),
                                        [&](const Name &n) { return QStringView(text).mid(at).startsWith(n.typed); });
        if (match == names.cend()) {
            out.append(u'@');
            i = at + 1;
        } else {
            out.append(match->wire);
            i = at + match->typed.size();
        }
    }
    return out;
}

QString AppState::uuid4()
{
    quint8 bytes[16];
    for (quint8 &b : bytes)
        b = quint8(m_random.bounded(256));
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    const QByteArray hex = QByteArray(reinterpret_cast<const char *>(bytes), 16).toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

QCoro::Task<> AppState::editMessage(Message message, QString text)
{
    co_await m_api->editMessage(message.channel, message.ts, text);
}

QCoro::Task<> AppState::deleteMessage(Message message)
{
    co_await m_api->deleteMessage(message.channel, message.ts);
}

QCoro::Task<> AppState::toggleReaction(Message message, QString name)
{
    QString conversation = message.channel;
    if (conversation.isEmpty()) {
        if (!m_currentId)
            co_return;
        conversation = *m_currentId;
    }
    const bool mine = std::any_of(message.reactions.cbegin(), message.reactions.cend(),
                                  [&](const Reaction &r) { return r.name == name && r.reacted; });
    if (mine) {
        co_await m_api->removeReaction(conversation, message.ts, name);
        co_return;
    }
    co_await m_api->addReaction(conversation, message.ts, name);
    detach([](TalvoApi *api, QString emoji) -> QCoro::Task<> { co_await api->bumpEmoji(emoji); }(m_api.get(), name));
}

QCoro::Task<QString> AppState::loadDraft(QString conversationId)
{
    try {
        co_return co_await m_api->getDraft(conversationId);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "draft load failed:" << e.what();
        co_return QString();
    }
}

QCoro::Task<> AppState::saveDraft(QString conversationId, QString text)
{
    try {
        co_await m_api->saveDraft(conversationId, text);
    } catch (const std::exception &e) {
        qCDebug(lcState) << "draft save failed:" << e.what();
    }
}

void AppState::notifyTyping(std::optional<QString> threadTs)
{
    // A socket still connecting takes no frames, and must not use up the throttle.
    if (!m_currentId || !isConnected())
        return;
    const QDateTime current = now();
    if (m_lastTypingSent.msecsTo(current) < 3000)
        return;
    m_lastTypingSent = current;
    JsonBody frame;
    frame.add(QStringLiteral("type"), QStringLiteral("typing")).add(QStringLiteral("channel"), *m_currentId);
    const QString thread = threadTs ? *threadTs : m_openThreadTs.value_or(QString());
    if (!thread.isEmpty())
        frame.add(QStringLiteral("thread_ts"), thread);
    m_socket->sendTextMessage(QString::fromUtf8(frame.toJson()));
}

QCoro::Task<> AppState::markCurrentRead()
{
    if (!m_currentId)
        co_return;
    const QList<Message> list = currentMessages();
    if (list.isEmpty())
        co_return;
    // Read means read up to the newest message, also when the list shows a stretch further back.
    QString upTo = list.last().ts;
    if (const auto conv = currentConv(); conv && !historyWindow(*m_currentId).reachesPresent() && tsBefore(upTo, conv->latestTs))
        upTo = conv->latestTs;
    m_readMarks.mark(*m_currentId, upTo, true); // asked for: no waiting
}

QCoro::Task<> AppState::markUnreadFrom(Message message)
{
    co_await m_api->markUnread(message.channel, message.ts);
    // Deselect, so that looking at the conversation does not mark it read again — but only if it is still
    // the one selected; the user may have moved on while the request was out.
    if (m_currentId == message.channel) {
        m_currentId.reset();
        m_lastReadAtOpen.clear();
        clearSecondary();
        notify(StateScope::selection | StateScope::secondary);
    }
    co_await refreshConversations();
}

QCoro::Task<int> AppState::markAllRead()
{
    const int cleared = co_await m_api->markAllRead();
    co_await refreshConversations();
    co_return cleared;
}

QCoro::Task<QJsonObject> AppState::saveMessage(Message message)
{
    co_return co_await m_api->save(message.channel, message.ts);
}

QCoro::Task<QJsonObject> AppState::pinMessage(Message message)
{
    co_return co_await m_api->pin(message.channel, message.ts);
}

QCoro::Task<QList<MessageEdit>> AppState::editHistory(QString conversationId, QString ts)
{
    co_return co_await m_api->editHistory(conversationId, ts);
}

QString AppState::permalink(const Message &message)
{
    return QStringLiteral("murel://archives/") + message.channel + QStringLiteral("/p") + QString(message.ts).remove(u'.');
}

} // namespace murel
