/*
 * Scores channels and people against typed text and puts them in order. compute works straight
 * from the lists, while CandidateIndex lower-cases and sorts once so that rank has less to do per
 * keystroke; both use the same scores and break ties by label, with channels first among equal
 * labels. fuzzyLower holds the scoring rule, and matchedPositions repeats its search to tell which
 * characters to mark. The index also remembers its last matches, so a query that grows is checked
 * against those alone.
 */
#include "finders/quick_switcher_rank.h"

#include <algorithm>

namespace murel {

namespace quick_switcher {

namespace {

// A label match scores from 200 to 1000, so one in the topic or e-mail lies between -100 and 700.
// The range of the counting sort in rank has to cover both.
constexpr int otherFieldPenalty = 300;

// fuzzy() over a candidate that is already lower-case.
std::optional<int> fuzzyLower(QStringView query, QStringView candidate)
{
    if (candidate.isEmpty())
        return std::nullopt;
    const qsizetype length = candidate.size();
    // The kinds of match have separate ranges: equal 1000, prefix below 900, inside below 700,
    // scattered at most 400. For "gen", "general" gives 900 - 7 = 893, "agenda" 700 - 1 = 699 and
    // "green" 400 - 2 = 398.
    if (candidate == query)
        return 1000;
    if (candidate.startsWith(query))
        return 900 - int(std::min<qsizetype>(length, 100));
    if (const qsizetype index = candidate.indexOf(query); index >= 0)
        return 700 - int(std::min<qsizetype>(index, 100));

    // Takes each character at its first place after the one before. In "green" g, e and n land on
    // 0, 2 and 4, a gap of 1 + 1; what precedes the first hit costs nothing.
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

// The score of the first text that matches, the second one counting `otherFieldPenalty` less.
std::optional<int> bestOf(QStringView query, QStringView primary, QStringView secondary)
{
    // The first text wins whenever it matches at all, even if the second would score higher.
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

// Lower-cases only the candidate; the query must already be lower-case.
std::optional<int> fuzzy(QStringView query, QStringView candidateText)
{
    if (candidateText.isEmpty())
        return std::nullopt;
    return fuzzyLower(query, candidateText.toString().toLower());
}

// Follows fuzzyLower: a connected run first, else the scattered characters, so the marks show what
// was scored. Both texts must be lower-case already, and the positions count within that
// lower-case text. When a character is missing, the positions found so far are dropped.
QList<qsizetype> matchedPositions(QStringView query, QStringView candidate)
{
    QList<qsizetype> positions;
    if (candidate.isEmpty() || query.isEmpty())
        return positions;
    qsizetype start = -1;
    if (candidate.startsWith(query))
        start = 0;
    else
        start = candidate.indexOf(query);
    if (start >= 0) {
        for (qsizetype i = 0; i < query.size(); ++i)
            positions.append(start + i);
        return positions;
    }
    qsizetype previous = -1;
    for (QChar c : query) {
        const qsizetype position = candidate.indexOf(c, previous + 1);
        if (position < 0)
            return {};
        positions.append(position);
        previous = position;
    }
    return positions;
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
        // Only a conversation of exactly two members counts, so a larger one that includes the
        // person is passed over.
        if (conversation.kind == ConversationKind::im && conversation.memberIds.size() == 2
            && conversation.memberIds.contains(userId))
            return conversation;
    }
    return std::nullopt;
}

// ---- CandidateIndex ----------------------------------------------------------------------------------------

namespace {

// Sets one of 64 bits per character, chosen by the low six bits of its code. Different characters
// may share a bit, as a (97) and ! (33) do, so a set bit proves nothing, but a missing one rules
// the text out.
quint64 charactersOf(QStringView text)
{
    quint64 bits = 0;
    for (QChar c : text)
        bits |= quint64(1) << (c.unicode() & 63);
    return bits;
}

enum Mode { everyone = 0, channelsOnly = 1, peopleOnly = 2 };

} // namespace

CandidateIndex::CandidateIndex(QList<Conversation> conversations, QList<User> users, const QString &myUserId)
    : m_conversations(std::move(conversations)), m_users(std::move(users))
{
    QList<Candidate> candidates;
    candidates.reserve(m_conversations.size() + m_users.size());
    for (qsizetype i = 0; i < m_conversations.size(); ++i) {
        const Conversation &c = m_conversations[i];
        if (c.isDM())
            continue;
        // i is the position in m_conversations, not among the candidates, so it stays right when
        // the candidates are sorted. The mask is filled in below.
        candidates.append({true, i, c.name, c.topic, c.name.toLower(), c.topic.toLower(), 0});
    }
    for (qsizetype i = 0; i < m_users.size(); ++i) {
        const User &u = m_users[i];
        if (u.id == myUserId)
            continue;
        candidates.append({false, i, u.displayName, u.email, u.displayName.toLower(), u.email.toLower(), 0});
    }
    for (Candidate &c : candidates)
        c.characters = charactersOf(c.labelLower) | charactersOf(c.subtitleLower);

    // Kept in label order, every tie-break later is the order of the list itself. The stable sort over
    // channels-then-people keeps the order compute() gives equal labels.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
    });
    m_candidates = std::move(candidates);
}

QString CandidateIndex::normalizedQuery(const QString &queryText)
{
    QString query = queryText.trimmed().toLower();
    if (query.startsWith(u'#') || query.startsWith(u'@'))
        query.remove(0, 1);
    return query;
}

// Though const, this rewrites the remembered query, mode and matches, so calls on one index must
// not run at the same time.
QList<CandidateIndex::Ranked> CandidateIndex::rank(const QString &queryText) const
{
    const QString trimmed = queryText.trimmed();
    const Mode mode = trimmed.startsWith(u'#') ? channelsOnly : trimmed.startsWith(u'@') ? peopleOnly : everyone;
    const QString query = normalizedQuery(queryText);
    const quint64 wanted = charactersOf(query);

    QList<Ranked> matched;
    matched.reserve(query.isEmpty() ? m_candidates.size() : 256);
    auto consider = [&](int i) {
        const Candidate &c = m_candidates[i];
        if ((c.channel && mode == peopleOnly) || (!c.channel && mode == channelsOnly))
            return;
        if (query.isEmpty()) {
            matched.append({i, c.channel ? 1 : 0, false});
            return;
        }
        // Every character of the query must occur somewhere for any kind of match.
        if ((wanted & ~c.characters) != 0)
            return;
        // The subtitle is tried only when the label fails, and the flag tells the painter which
        // text to mark.
        if (const std::optional<int> score = fuzzyLower(query, c.labelLower))
            matched.append({i, *score, false});
        else if (const std::optional<int> other = fuzzyLower(query, c.subtitleLower))
            matched.append({i, *other - otherFieldPenalty, true});
    };
    // Whatever matches a longer query matched the query it extends (in the same field), so typing on
    // only looks at the previous matches.
    if (!m_lastQuery.isEmpty() && mode == m_lastMode && query.startsWith(m_lastQuery)) {
        // After "ge", the query "gen" looks only at the matches of "ge"; a deletion or another
        // mode scans everything.
        for (int i : std::as_const(m_lastMatches))
            consider(i);
    } else {
        for (int i = 0; i < int(m_candidates.size()); ++i)
            consider(i);
    }
    m_lastQuery = query;
    m_lastMode = mode;
    // Copied from matched, not from the ranked result, because a later narrowed pass relies on
    // label order for its ties.
    m_lastMatches.resize(matched.size());
    for (qsizetype i = 0; i < matched.size(); ++i)
        m_lastMatches[i] = matched[i].candidate;

    // The matches are in label order; a counting sort by score keeps that order among equal scores.
    constexpr int lowest = -otherFieldPenalty;
    constexpr int highest = 1000;
    // Indexed by how far a score lies below 1000, shifted by one, so the running sums give each
    // score its first position. Scores 893, 1000, 893 put 1000 at position 0 and the others at 1
    // and 2. A score outside lowest to highest would index outside the vector.
    std::vector<int> starts(size_t(highest - lowest + 2), 0);
    for (const Ranked &r : std::as_const(matched))
        ++starts[size_t(highest - r.score + 1)];
    for (size_t i = 1; i < starts.size(); ++i)
        starts[i] += starts[i - 1];
    QList<Ranked> ranked(matched.size());
    for (const Ranked &r : std::as_const(matched))
        ranked[starts[size_t(highest - r.score)]++] = r;
    return ranked;
}

// Returns copies, so the entry stays usable after the index is replaced.
Entry CandidateIndex::entry(const Ranked &ranked) const
{
    const Candidate &c = m_candidates[ranked.candidate];
    if (c.channel)
        return {m_conversations[c.source], std::nullopt, ranked.score};
    return {std::nullopt, m_users[c.source], ranked.score};
}

} // namespace quick_switcher

} // namespace murel
