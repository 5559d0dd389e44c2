/*
 * Answers people from the roster, with the bot made up on the spot, and carries presence over when
 * a new roster replaces the old one.
 */
#include "state/people.h"

namespace murel {

std::optional<User> People::user(const QString &id) const
{
    if (id == QLatin1String(botUserId)) {
        User bot;
        bot.id = id;
        bot.email = QStringLiteral("murel-bot");
        bot.displayName = QStringLiteral("MUREL");
        return bot;
    }
    return m_roster.find(id);
}

bool People::replace(Roster roster)
{
    if (roster == m_roster)
        return false;
    // Must run before the move, since it reads the presence out of the roster about to be dropped.
    roster.keepPresenceOf(m_roster);
    m_roster = std::move(roster);
    return true;
}

bool People::mergePresence(const QHash<QString, QString> &presence)
{
    // The roster keeps the words beside its people: a large workspace holds tens of thousands of them.
    bool changed = false;
    for (auto it = presence.constBegin(); it != presence.constEnd(); ++it)
        changed |= m_roster.setPresence(it.key(), it.value());
    return changed;
}

bool People::wantsLookUp(const QString &userId)
{
    if (userId.isEmpty() || userId == QLatin1String(botUserId) || m_roster.contains(userId) || m_lookedUp.contains(userId))
        return false;
    // Recorded with the answer, so a second message from the same unknown person gets false.
    m_lookedUp.insert(userId);
    return true;
}

} // namespace murel
