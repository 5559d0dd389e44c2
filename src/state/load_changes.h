#pragma once

#include <QJsonObject>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QString>

#include <exception>
#include <utility>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcState)

// An answer is as old as the moment the server made it. Edits, deletions and reactions that arrive while a
// load is out are recorded, numbered as they come (the record is kept while any load is out). A load notes
// the number when it asks; once its answer is in, `take` gives the changes of its conversation that came
// after, to be applied to the answer again, or the answer would undo them. A load that ends without taking
// (its request failed) only leaves the record, which empties when the last load out is done.
class ChangesDuringLoad {
public:
    ChangesDuringLoad(QList<QPair<quint64, QJsonObject>> &record, int &loadsOut, quint64 counted, QString conversation)
        : m_record(record), m_loadsOut(loadsOut), m_since(counted), m_conversation(std::move(conversation))
    {
        ++m_loadsOut;
    }
    ~ChangesDuringLoad()
    {
        if (!m_taken)
            take();
    }
    ChangesDuringLoad(const ChangesDuringLoad &) = delete;
    ChangesDuringLoad &operator=(const ChangesDuringLoad &) = delete;

    QList<QJsonObject> take()
    {
        QList<QJsonObject> mine;
        if (m_taken)
            return mine;
        m_taken = true;
        for (const auto &[number, event] : std::as_const(m_record)) {
            const QJsonObject message = event.value(QStringLiteral("message")).toObject();
            const QString channel = event.value(QStringLiteral("channel"))
                                        .toString(message.value(QStringLiteral("channel")).toString());
            if (number > m_since && channel == m_conversation)
                mine.append(event);
        }
        if (--m_loadsOut == 0)
            m_record.clear();
        return mine;
    }

private:
    QList<QPair<quint64, QJsonObject>> &m_record;
    int &m_loadsOut;
    quint64 m_since;
    QString m_conversation;
    bool m_taken = false;
};

// Applies each change again; one with members of the wrong types is dropped alone, as it was when it came.
template <typename Apply>
void applyChangesAgain(const QList<QJsonObject> &changes, Apply apply)
{
    for (const QJsonObject &change : changes) {
        try {
            apply(change);
        } catch (const std::exception &e) {
            qCDebug(lcState) << "a change applied again was dropped:" << e.what();
        }
    }
}

} // namespace murel
