#pragma once

// The quick switcher's result list as a model: the candidates of the workspace prepared once, ranked
// again for every query. Views paint its rows; nothing here depends on widgets.

#include "finders/quick_switcher_rank.h"

#include <QAbstractListModel>

namespace murel {

class QuickSwitcherModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, // the conversation's or the person's id
        SubtitleRole,              // topic or e-mail
        IsChannelRole,
        IsPrivateRole,
        ScoreRole,
    };

    explicit QuickSwitcherModel(QObject *parent = nullptr);

    // New candidates (after the conversations or the roster changed); the query stays and is ranked again.
    void setCandidates(quick_switcher::CandidateIndex index);
    // Ranks the candidates for the field's text QUERYTEXT.
    void setQuery(const QString &queryText);

    const QString &queryText() const { return m_queryText; }
    // The query as the ranking reads it (lower-case, without the leading "#" or "@").
    const QString &normalizedQuery() const { return m_normalized; }
    const quick_switcher::CandidateIndex &candidates() const { return m_index; }
    const quick_switcher::CandidateIndex::Candidate &candidateAt(int row) const;
    const quick_switcher::CandidateIndex::Ranked &rankedAt(int row) const { return m_ranked[row]; }
    quick_switcher::Entry entryAt(int row) const { return m_index.entry(m_ranked[row]); }
    // The row of the entry with that id, or -1.
    int rowOf(const QString &id) const;
    QString idAt(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void rank();

    quick_switcher::CandidateIndex m_index;
    QList<quick_switcher::CandidateIndex::Ranked> m_ranked;
    QString m_queryText;
    QString m_normalized;
};

} // namespace murel
