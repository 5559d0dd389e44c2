#pragma once

// The workspace's people, in the order they were first added, kept compact: a large workspace has tens of
// thousands of them, and a User value spends six strings and their headers on one person. Here a person's
// six texts lie one after another in a block (each followed by a null, so every text stays
// null-terminated), a whole roster read at once packs a few dozen people to a block, and the User values
// handed out share the block: reading a person allocates nothing. Lookups by id go
// through an open-addressed table of indexes.
//
// The roster also holds each person's presence word ("active" means online, anything else away) as a
// one-byte index into the few distinct words heard; a word for someone it does not hold yet waits aside
// until they are added.

#include "api/models.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace murel {

class Roster {
public:
    Roster() = default;
    // The roster of PEOPLE, in their order (a later one with the same id replaces the earlier in its place).
    explicit Roster(const QList<User> &people);

    qsizetype size() const { return m_people.size(); }
    bool isEmpty() const { return m_people.isEmpty(); }
    void reserve(qsizetype n);
    void clear();

    bool contains(const QString &id) const { return indexOf(id) >= 0; }
    // The person with ID, if any.
    std::optional<User> find(const QString &id) const;
    // The person with ID, or an empty User.
    User value(const QString &id) const { return find(id).value_or(User{}); }
    // The I-th person added (0 ≤ I < size()).
    User at(qsizetype i) const;

    // Adds PERSON at the end, or replaces the person with the same id in its place.
    void insert(const User &person);

    // The ids and the people in order.
    QStringList keys() const;
    QList<User> values() const;
    // Calls F(person) for every person in order.
    template <typename F>
    void forEach(F f) const
    {
        for (qsizetype i = 0; i < m_people.size(); ++i)
            f(at(i));
    }

    // The presence word of the person with ID, empty when none was heard.
    QString presence(const QString &id) const;
    // Sets it; answers whether it changed.
    bool setPresence(const QString &id, const QString &word);
    // Takes the presence words OTHER holds for whom this roster has none yet (a roster that replaces
    // another keeps what was heard of everyone).
    void keepPresenceOf(const Roster &other);

    // The roster's own copy of ID when it has that person (the copy shares the person's block, so lists
    // of ids held elsewhere cost no strings of their own), else ID.
    QString sharedId(const QString &id) const;

    // The same people in the same order (presence aside).
    friend bool operator==(const Roster &a, const Roster &b);

private:
    // A person's texts, in the order of User's, lie in m_blocks[block] from offset on, each followed by a
    // null: `length` characters in all, nulls included; starts[k] is where text k + 1 begins, from offset.
    struct Person {
        qint32 block;
        qint32 offset;
        qint32 starts[5];
        qint32 length;
    };
    static constexpr int fields = 6;

    static qsizetype packedLength(const User &u);
    // Appends U's texts to BLOCK and answers where they lie (all but the block's index).
    static Person appendTexts(QString &block, const User &u);
    // Adds P at the end, or in the place of the person with the same id.
    void place(const Person &p);
    QString text(const Person &p, int k) const;
    QStringView idOf(const Person &p) const;
    qsizetype indexOf(QStringView id) const;
    void placeInTable(qsizetype index);
    void rebuildTable(qsizetype capacity);
    QString presenceAt(qsizetype i) const;
    void setPresenceAt(qsizetype i, const QString &word);

    QList<Person> m_people;
    // The blocks of texts: one for every few dozen people of a roster read whole, one for each person
    // added or replaced later (a person replaced again reuses a block of their own).
    QList<QString> m_blocks;
    QList<qint32> m_table; // indexes into m_people, -1 where empty; a power of two long, at most 3/4 full

    static constexpr quint8 noWord = 0, wordAside = 255;
    QList<quint8> m_presence;                // per person: noWord, wordAside, or k for m_words[k - 1]
    QStringList m_words;                     // the distinct words, at most 254
    QHash<QString, QString> m_presenceAside; // the people not held, and words past the 254th
};

} // namespace murel
