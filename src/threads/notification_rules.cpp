#include "threads/notification_rules.h"

#include "state/app_state.h"
#include "threads/activity.h"

namespace murel {

NotifyReason notifyReason(const ArrivalFacts &facts)
{
    // These vetoes come before the reasons, so even a mention stays silent in a muted
    // conversation.
    if (!facts.enabled || facts.paused || facts.own || facts.deleted || !facts.conversationKnown || facts.muted || facts.onScreen)
        return NotifyReason::none;
    // The order decides when several reasons apply: a mention in a DM gives mention, and a reply
    // in a followed DM thread gives direct.
    if (facts.mentionsMe)
        return NotifyReason::mention;
    if (facts.direct)
        return NotifyReason::direct;
    if (facts.reply && facts.followedThread)
        return NotifyReason::threadReply;
    return NotifyReason::none;
}

namespace {

std::optional<Conversation> conversationOf(const AppState &state, const QString &id)
{
    for (const Conversation &c : state.conversations()) {
        if (c.id == id)
            return c;
    }
    return std::nullopt;
}

// The parent of M's thread among what the model holds: the conversation's loaded messages, else the
// open thread's first message.
std::optional<Message> threadParent(const AppState &state, const Message &m)
{
    for (const Message &candidate : state.messagesIn(m.channel)) {
        if (candidate.ts == m.threadTs)
            return candidate;
    }
    if (state.openThreadTs() == m.threadTs && state.currentId() == m.channel) {
        for (const Message &candidate : state.threadReplies()) {
            if (candidate.ts == m.threadTs)
                return candidate;
        }
    }
    return std::nullopt;
}

} // namespace

// Leaves paused at its default of false; a pause has to be set on the result before notifyReason
// sees it.
ArrivalFacts arrivalFacts(const AppState &state, const Message &m, bool enabled, bool onScreen)
{
    const QString me = state.me();
    ArrivalFacts facts;
    facts.enabled = enabled;
    facts.onScreen = onScreen;
    // Without knowing who the user is, every message counts as the user's own: nothing is shown.
    facts.own = me.isEmpty() || m.user == me;
    facts.deleted = m.deletedAt.has_value();
    // The closing bracket is part of the match: for the id U1, "<@U1>" counts but "<@U12>" does
    // not.
    facts.mentionsMe = !me.isEmpty() && m.text.contains(QStringLiteral("<@") + me + u'>');
    facts.reply = m.isReply();

    const std::optional<Conversation> conversation = conversationOf(state, m.channel);
    facts.conversationKnown = conversation.has_value();
    // The remaining flags stay false, which is enough because an unknown conversation is already a
    // veto.
    if (!conversation)
        return facts;
    facts.muted = conversation->isMuted;
    facts.direct = conversation->isDM();
    if (facts.reply) {
        // The server's list of followed threads knows threads whose parent is not loaded here.
        if (const auto &rows = state.threads()) {
            for (const ThreadRow &row : *rows) {
                if (row.id == m.channel && row.ts == m.threadTs)
                    facts.followedThread = true;
            }
        }
        if (!facts.followedThread) {
            if (const std::optional<Message> parent = threadParent(state, m))
                facts.followedThread = activity::isFollowed(*conversation, *parent, me);
        }
    }
    return facts;
}

QString cutForNotification(const QString &text, int limit)
{
    QString flat = text.simplified();
    if (flat.size() <= limit)
        return flat;
    // One place is kept for the ellipsis: with a limit of 200 at most 199 characters of text
    // remain.
    qsizetype cut = limit - 1;
    // Break at the last space in the final fifth rather than in the middle of a word.
    const qsizetype space = flat.lastIndexOf(u' ', cut);
    // With limit 200 a space at index 160 or later is used; an earlier one would lose too much
    // text, so the word is cut.
    if (space >= limit * 4 / 5)
        cut = space;
    // Never split a surrogate pair.
    if (cut > 0 && flat.at(cut - 1).isHighSurrogate())
        --cut;
    return flat.left(cut).trimmed() + QChar(0x2026);
}

DesktopNotification notificationFor(const AppState &state, const Message &m, NotifyReason reason)
{
    DesktopNotification n;
    const QString sender = state.nameFor(m.user);
    const std::optional<Conversation> conversation = conversationOf(state, m.channel);
    QString where;
    if (conversation && conversation->kind != ConversationKind::im)
        where = activity::contextLabel(*conversation, state);
    if (reason == NotifyReason::threadReply)
        n.summary = where.isEmpty() ? sender + QStringLiteral(" replied in a thread")
                                    : sender + QStringLiteral(" replied in ") + where;
    else
        n.summary = where.isEmpty() ? sender : sender + QStringLiteral(" in ") + where;
    n.body = cutForNotification(activity::plain(m.text, state));
    if (n.body.isEmpty() && m.subtype == u"file_share") {
        // A file shared without words: its name says what came (the files of a live message may not be
        // loaded yet).
        QStringList names;
        for (const TalvoFile &f : state.filesFor(m.channel, m.ts))
            names.append(f.name);
        n.body = names.isEmpty() ? QStringLiteral("Shared a file") : cutForNotification(names.join(QStringLiteral(", ")));
    }
    n.target.conversationId = m.channel;
    n.target.ts = m.ts;
    n.target.threadTs = m.isReply() ? m.threadTs : QString();
    return n;
}

} // namespace murel
