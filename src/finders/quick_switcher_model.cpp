/*
 * Keeps the ranked rows between the index and the views. setCandidates and setQuery both end in
 * rank, which asks the index for a new order inside a model reset. A row is looked up in two
 * steps: m_ranked gives the candidate, and the candidate's source gives the conversation or user
 * behind it.
 */
#include "finders/quick_switcher_model.h"

namespace murel {

using quick_switcher::CandidateIndex;

QuickSwitcherModel::QuickSwitcherModel(QObject *parent) : QAbstractListModel(parent)
{
}

void QuickSwitcherModel::setCandidates(CandidateIndex index)
{
    m_index = std::move(index);
    rank();
}

void QuickSwitcherModel::setQuery(const QString &queryText)
{
    m_queryText = queryText;
    m_normalized = CandidateIndex::normalizedQuery(queryText);
    rank();
}

void QuickSwitcherModel::rank()
{
    // A reset, not row moves: the whole order changes with nearly every keystroke, and the view paints
    // only the rows it shows.
    beginResetModel();
    // Takes the raw text, not m_normalized: the leading # or @ that limits the search is already
    // gone from the latter.
    m_ranked = m_index.rank(m_queryText);
    endResetModel();
}

// Does not check ROW, which must lie in 0 to rowCount() - 1.
const CandidateIndex::Candidate &QuickSwitcherModel::candidateAt(int row) const
{
    return m_index.candidate(m_ranked[row].candidate);
}

QString QuickSwitcherModel::idAt(int row) const
{
    const CandidateIndex::Candidate &c = candidateAt(row);
    return c.channel ? m_index.conversations()[c.source].id : m_index.users()[c.source].id;
}

int QuickSwitcherModel::rowOf(const QString &id) const
{
    for (int row = 0; row < int(m_ranked.size()); ++row) {
        if (idAt(row) == id)
            return row;
    }
    return -1;
}

int QuickSwitcherModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_ranked.size());
}

QVariant QuickSwitcherModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_ranked.size()))
        return {};
    const int row = index.row();
    const CandidateIndex::Candidate &c = candidateAt(row);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return c.label;
    case Qt::AccessibleDescriptionRole:
    case SubtitleRole:
        return c.subtitle;
    case IdRole:
        return idAt(row);
    case IsChannelRole:
        return c.channel;
    case IsPrivateRole:
        // A person's source counts within the users, so the channel test has to come first.
        return c.channel && m_index.conversations()[c.source].isPrivate;
    case ScoreRole:
        return m_ranked[row].score;
    default:
        return {};
    }
}

} // namespace murel
