#pragma once

// The list models behind the search panel and the channel browser: plain lists of records, replaced as a
// whole when the answer changes. Views paint their rows.

#include "api/models.h"

#include <QAbstractListModel>

#include <functional>
#include <optional>

namespace murel {

namespace finders {

// A model over a list of records of type T; Qt::DisplayRole gives LABEL(record).
template <typename T>
class RecordListModel : public QAbstractListModel {
public:
    explicit RecordListModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces the rows; answers false (and leaves the view alone) when SAME says nothing changed.
    bool setRecords(const QList<T> &records)
    {
        if (sameAs(records))
            return false;
        beginResetModel();
        m_records = records;
        endResetModel();
        return true;
    }
    const QList<T> &records() const { return m_records; }
    const T &at(int row) const { return m_records[row]; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_records.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= int(m_records.size()))
            return {};
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return label(m_records[index.row()]);
        return {};
    }

protected:
    virtual QString label(const T &record) const = 0;
    virtual bool same(const T &a, const T &b) const = 0;

private:
    bool sameAs(const QList<T> &records) const
    {
        if (records.size() != m_records.size())
            return false;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (!same(records[i], m_records[i]))
                return false;
        }
        return true;
    }

    QList<T> m_records;
};

class SearchHitModel : public RecordListModel<SearchHit> {
public:
    explicit SearchHitModel(QObject *parent = nullptr) : RecordListModel(parent) {}

    // Names the people mentioned in a row's label (its text for assistive technology):
    // "{conversation}: {text as shown}".
    std::function<std::optional<QString>(const QString &userId)> displayName;

protected:
    QString label(const SearchHit &hit) const override;
    bool same(const SearchHit &a, const SearchHit &b) const override;
};

class PeopleModel : public RecordListModel<User> {
public:
    explicit PeopleModel(QObject *parent = nullptr) : RecordListModel(parent) {}

protected:
    QString label(const User &user) const override { return user.displayName; }
    bool same(const User &a, const User &b) const override;
};

class ChannelListModel : public RecordListModel<Conversation> {
public:
    explicit ChannelListModel(QObject *parent = nullptr) : RecordListModel(parent) {}
    // Repaints every row (the joining marks changed).
    void touch()
    {
        if (rowCount() > 0)
            emit dataChanged(index(0), index(rowCount() - 1));
    }

protected:
    QString label(const Conversation &c) const override { return c.name; }
    bool same(const Conversation &a, const Conversation &b) const override;
};

} // namespace finders

} // namespace murel
