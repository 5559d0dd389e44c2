#include "finders/quick_switcher_rank.h"

#include <algorithm>

namespace quick_switcher {

namespace {

constexpr int otherFieldPenalty = 300;

// The score of the first text that matches, the second one counting `otherFieldPenalty` less.
std::optional<int> bestOf(QStringView query, QStringView primary, QStringView secondary)
{
    if (const std::optional<int> score = fuzzy(query, primary))
        return score;
    if (const std::optional<int> score = fuzzy(query, secondary))
        return *score - otherFieldPenalty;
    return std::nullopt;
}

} // namespace

QString Entry::label() const
{
    return conversation ? conversation->name : user ? user->displayName : QString();
}

QString Entry::subtitle() const
{
    return conversation ? conversation->topic : user ? user->email : QString();
}

QString Entry::id() const
{
    return conversation ? conversation->id : user ? user->id : QString();
}

std::optional<int> fuzzy(QStringView query, QStringView candidateText)
{
    if (candidateText.isEmpty())
        return std::nullopt;
    const QString candidate = candidateText.toString().toLower();
    const qsizetype length = candidate.size();
    if (candidate == query)
        return 1000;
    if (candidate.startsWith(query))
        return 900 - int(std::min<qsizetype>(length, 100));
    if (const qsizetype index = candidate.indexOf(query); index >= 0)
        return 700 - int(std::min<qsizetype>(index, 100));

    qsizetype gap = 0;
    qsizetype previous = -1;
    for (QChar c : query) {
        const qsizetype position = candidate.indexOf(c, previous + 1);
        if (position < 0)
            return std::nullopt;
        if (previous >= 0)
            gap += position - previous - 1;
        previous = position;
    }
    return 400 - int(std::min<qsizetype>(gap, 200));
}

QList<Entry> compute(const QString &queryText, const QList<Conversation> &conversations, const QList<User> &users,
                     const QString &myUserId)
{
    QString query = queryText.trimmed().toLower();
    const bool channelsOnly = query.startsWith(u'#');
    const bool peopleOnly = query.startsWith(u'@');
    if (channelsOnly || peopleOnly)
        query.remove(0, 1);
    const bool everything = query.isEmpty();

    QList<Entry> entries;
    if (!peopleOnly) {
        for (const Conversation &conversation : conversations) {
            if (conversation.isDM())
                continue;
            // With an empty query channels score 1 so that they list before people.
            const std::optional<int> score = everything ? 1 : bestOf(query, conversation.name, conversation.topic);
            if (score)
                entries.append({conversation, std::nullopt, *score});
        }
    }
    if (!channelsOnly) {
        for (const User &user : users) {
            if (user.id == myUserId)
                continue;
            const std::optional<int> score = everything ? 0 : bestOf(query, user.displayName, user.email);
            if (score)
                entries.append({std::nullopt, user, *score});
        }
    }

    // Stable, so entries with equal score and equal label keep channels before people, each in list order.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.label().compare(b.label(), Qt::CaseInsensitive) < 0;
    });
    return entries;
}

std::optional<Conversation> existingDM(const QList<Conversation> &conversations, const QString &userId)
{
    for (const Conversation &conversation : conversations) {
        if (conversation.kind == u"im" && conversation.memberIds.size() == 2 && conversation.memberIds.contains(userId))
            return conversation;
    }
    return std::nullopt;
}

} // namespace quick_switcher
