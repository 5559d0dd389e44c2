/*
 * Answers questions about the message box's text with functions that keep no state of their own
 * between calls. Two backward scans from the caret find the mention or emoji shortcode in
 * progress, and the candidate search turns a mention's query into rows that either carry a user or
 * name a broadcast. The remaining mention functions deal with names as they appear in the box: one
 * measures a typed mention, the other turns wire markup into that typed form.
 */
#include "composer/mentions.h"

#include "rendering/inline_markup.h"

namespace murel {

namespace {

bool isBreak(QChar c)
{
    return c == u' ' || c == u'\n';
}

bool isShortcodeChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'+' || c == u'-';
}

} // namespace

MentionOption MentionOption::broadcast(const QString &name, const QString &detail)
{
    MentionOption option;
    option.label = name;
    option.detail = detail;
    option.isBroadcast = true;
    return option;
}

MentionOption MentionOption::person(const User &user)
{
    MentionOption option;
    option.user = user;
    option.label = user.displayName;
    option.detail = user.email;
    return option;
}

// Keyed by id for people, so two users with the same display name keep separate keys.
QString MentionOption::elementKey() const
{
    return QStringLiteral("mention-opt-") + (user ? user->id : label);
}

std::optional<Message> messageToEditOnUpArrow(const QString &me, const QString &text, const QList<Message> &messages)
{
    if (!text.isEmpty() || me.isEmpty())
        return std::nullopt;
    // Walks from the back, so the list must run oldest first for the first match to be the newest
    // message.
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->user == me && !it->deletedAt)
            return *it;
    }
    return std::nullopt;
}

std::optional<int> mentionStartAt(const QString &text, int caret)
{
    if (caret < 0)
        return std::nullopt;
    caret = qMin(caret, int(text.size()));
    // With "hi @an" and the caret at 6, the scan stops at offset 3, where a space precedes the
    // "@". With "a@b" it meets an "@" after a letter and gives up without looking further left.
    for (int i = caret - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (isBreak(c))
            return std::nullopt;
        if (c == u'@') {
            if (i == 0 || isBreak(text.at(i - 1)))
                return i;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QList<MentionOption> mentionCandidates(const Roster &users, const QString &me, const QString &query)
{
    static const QList<MentionOption> broadcasts = {
        MentionOption::broadcast(QStringLiteral("here"), QStringLiteral("Notify only the members who are active")),
        MentionOption::broadcast(QStringLiteral("channel"), QStringLiteral("Notify everyone in this channel")),
        MentionOption::broadcast(QStringLiteral("everyone"), QStringLiteral("Notify everyone in the workspace")),
    };
    QList<MentionOption> out;
    for (const MentionOption &b : broadcasts) {
        if (b.label.startsWith(query))
            out.append(b);
    }
    // The cap is tested before each person. An empty query matches all three broadcasts, which
    // leaves room for five people.
    for (qsizetype i = 0; i < users.size() && out.size() < maxMentionOptions; ++i) {
        const User user = users.at(i);
        if (user.id == me)
            continue;
        const QString name = user.displayName.toLower();
        if (name.startsWith(query) || (!query.isEmpty() && name.contains(query)))
            out.append(MentionOption::person(user));
    }
    if (out.size() > maxMentionOptions)
        out.resize(maxMentionOptions);
    return out;
}

std::optional<ShortcodeQuery> shortcodeAt(const QString &text, int caret)
{
    if (caret < 0)
        return std::nullopt;
    caret = qMin(caret, int(text.size()));
    int i = caret - 1;
    while (i >= 0 && isShortcodeChar(text.at(i)))
        --i;
    if (i < 0 || text.at(i) != u':')
        return std::nullopt;
    if (i > 0 && !isBreak(text.at(i - 1)))
        return std::nullopt;
    // For "go :sm" with the caret at 6, the colon is at 3 and the name is the 6 - 3 - 1 = 2
    // characters after it.
    const QString name = text.mid(i + 1, caret - i - 1);
    if (name.size() < 2)
        return std::nullopt;
    return ShortcodeQuery{i, name};
}

int typedMentionLength(const Roster &users, QStringView text)
{
    if (!text.startsWith(u'@'))
        return 0;
    const QStringView rest = text.mid(1);
    const auto endsThere = [&](qsizetype length) { return length >= rest.size() || !rest[length].isLetterOrNumber(); };
    qsizetype best = 0;
    // The longest name wins whatever the roster's order: with "Ann" and "Ann Lee" known, "@Ann
    // Lee," gives 7 + 1 = 8. "@Anna" does not match "Ann", because a letter follows. Broadcast
    // words are tried only when no name fits.
    users.forEach([&](const User &u) {
        const qsizetype n = u.displayName.size();
        if (n > best && rest.startsWith(u.displayName) && endsThere(n))
            best = n;
    });
    if (best == 0) {
        for (const QStringView group : {u"here", u"channel", u"everyone"}) {
            if (rest.startsWith(group) && endsThere(group.size()))
                best = group.size();
        }
    }
    return best > 0 ? int(best + 1) : 0;
}

QString mentionsAsTyped(const Roster &users, const QString &text)
{
    QString out;
    out.reserve(text.size());
    qsizetype position = 0;
    for (const InlineToken &token : inlineMarkupTokens(text)) {
        if (token.kind != inlineMentionId && token.kind != inlineBroadcast)
            continue;
        QString typed;
        if (token.kind == inlineBroadcast) {
            typed = u'@' + token.value(text).toString();
        } else if (const std::optional<User> user = users.find(token.value(text).toString());
                   user && !user->displayName.isEmpty()) {
            typed = u'@' + user->displayName;
        } else {
            // Leaving position where it is lets the next append, or the final one, copy this token
            // unchanged.
            continue;
        }
        out.append(QStringView(text).mid(position, token.start - position));
        out.append(typed);
        position = token.end;
    }
    out.append(QStringView(text).mid(position));
    return out;
}

} // namespace murel
