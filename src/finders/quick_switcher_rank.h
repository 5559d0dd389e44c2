#pragma once

#include "api/models.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

// The quick switcher's ranking: a small fuzzy scorer and the ordered list of channels and people for a
// query. Plain functions over plain lists; the dialog feeds them from the workspace state.
namespace quick_switcher {

// One result: a channel or a person, never both.
struct Entry {
    std::optional<Conversation> conversation;
    std::optional<User> user;
    int score = 0;

    // The conversation's name or the person's display name.
    QString label() const;
    // The channel's topic or the person's e-mail address.
    QString subtitle() const;
    // The conversation's or the person's id.
    QString id() const;
};

// How well `candidate` matches `query` (already lower-case), higher is better, or none: 1000 for the
// whole text, 900 − length for a prefix, 700 − index for a substring, 400 − skipped characters for a
// subsequence. Lengths, indexes and gaps count at most 100, 100 and 200.
std::optional<int> fuzzy(QStringView query, QStringView candidate);

// The ranked entries for the query field's text. A leading "#" asks for channels only, "@" for people
// only. Channels (never DMs or group DMs) match by name, else by topic at 300 less; people (never
// `myUserId`) by display name, else by e-mail at 300 less. An empty query lists every channel, then
// every person. Best score first, equal scores by label ignoring case.
QList<Entry> compute(const QString &queryText, const QList<Conversation> &conversations, const QList<User> &users,
                     const QString &myUserId);

// The person's one-to-one DM among `conversations`: a DM (not a group DM) with exactly two members,
// one of them the person. None when there is none yet.
std::optional<Conversation> existingDM(const QList<Conversation> &conversations, const QString &userId);

// The positions in CANDIDATE (already lower-case) of the characters that fuzzy() matched QUERY with:
// the whole text, the prefix, the substring, or the subsequence it walked. Empty when it does not match.
QList<qsizetype> matchedPositions(QStringView query, QStringView candidate);

// The candidates of compute() prepared once, so that each keystroke only scores and orders them: the
// texts are lower-cased in advance, the candidates are kept in label order, and each knows which
// characters it holds so that most candidates of a longer query are passed over without scoring.
// Typing on narrows from the previous query's matches. rank() gives exactly the order compute() gives
// for the same lists.
class CandidateIndex {
public:
    struct Candidate {
        bool channel = false;
        qsizetype source = 0; // index into conversations() or users()
        QString label;
        QString subtitle;
        QString labelLower;
        QString subtitleLower;
        quint64 characters = 0; // one bit per character (modulo 64) found in either lower-cased text
    };
    struct Ranked {
        int candidate = 0;
        int score = 0;
        // The score came from the subtitle (topic or e-mail) rather than the label.
        bool bySubtitle = false;
    };

    CandidateIndex() = default;
    CandidateIndex(QList<Conversation> conversations, QList<User> users, const QString &myUserId);

    QList<Ranked> rank(const QString &queryText) const;
    // The query as ranking reads it: trimmed, lower-cased, without a leading "#" or "@".
    static QString normalizedQuery(const QString &queryText);

    const Candidate &candidate(int index) const { return m_candidates[index]; }
    qsizetype size() const { return m_candidates.size(); }
    Entry entry(const Ranked &ranked) const;
    const QList<Conversation> &conversations() const { return m_conversations; }
    const QList<User> &users() const { return m_users; }

private:
    QList<Conversation> m_conversations;
    QList<User> m_users;
    // In case-insensitive label order; equal labels keep channels first, then list order.
    QList<Candidate> m_candidates;
    // The last ranking's query and the candidates it matched, in label order: a query that extends it
    // can only match among them.
    mutable QString m_lastQuery;
    mutable int m_lastMode = -1;
    mutable QList<int> m_lastMatches;
};

} // namespace quick_switcher

} // namespace murel
