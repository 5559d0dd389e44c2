/*
 * Holds people as packed texts: the six strings of a person lie one after another in a block, and
 * a Person record has only offsets into it. Lookups go through a hash table of rows in m_people,
 * and users are built on demand from views of the blocks. Presence lies beside the people as
 * one-byte codes into a word list; words for unknown ids, or past the list's room, wait in
 * m_presenceAside. A block must be in m_blocks before place is called, because place reads the id
 * from it.
 */
#include "state/roster.h"

#include <QHash>

#include <algorithm>
#include <iterator>
#include <utility>

namespace murel {

// The texts of a person never pass the largest answer the client reads (256 MiB), so their offsets fit
// in 32 bits.

namespace {

// A view of N characters of BLOCK from FROM on that holds a reference to the block: the copy of the data
// pointer counts one more owner, and a change to the view copies it out first (the block is shared).
QString viewOf(const QString &block, qsizetype from, qsizetype n)
{
    QString::DataPointer d = block.data_ptr();
    d.ptr += from;
    d.size = n;
    return QString(std::move(d));
}

} // namespace

qsizetype Roster::packedLength(const User &u)
{
    // The last term is one null after each text; with this much reserved, appendTexts fills the
    // block without growing it.
    return u.id.size() + u.email.size() + u.displayName.size() + u.realName.size() + u.statusEmoji.size()
           + u.statusText.size() + fields;
}

Roster::Person Roster::appendTexts(QString &block, const User &u)
{
    const QString *texts[fields] = {&u.id, &u.email, &u.displayName, &u.realName, &u.statusEmoji, &u.statusText};
    Person p;
    p.block = -1;
    p.offset = qint32(block.size());
    for (int k = 0; k < fields; ++k) {
        // Starts are relative to the person's offset and count the nulls: id "U7" and email "a@b"
        // give starts[0] = 3 and starts[1] = 7. The id's own start is always 0 and is not stored.
        if (k > 0)
            p.starts[k - 1] = qint32(block.size() - p.offset);
        block.append(*texts[k]);
        block.append(QChar(0));
    }
    p.length = qint32(block.size() - p.offset);
    return p;
}

Roster::Roster(const QList<User> &people)
{
    reserve(people.size());
    // A few dozen people to a block: a block's header and the allocator's own are paid once for all of
    // them, and a text kept somewhere after its roster is gone holds only its own few dozen.
    constexpr qsizetype perBlock = 48;
    // Rounded up: 100 people make 3 blocks, of 48, 48 and 4.
    m_blocks.reserve((people.size() + perBlock - 1) / perBlock);
    Person packed[perBlock];
    for (qsizetype from = 0; from < people.size(); from += perBlock) {
        const qsizetype n = std::min(perBlock, people.size() - from);
        qsizetype length = 0;
        for (qsizetype i = 0; i < n; ++i)
            length += packedLength(people.at(from + i));
        QString block;
        block.reserve(length);
        for (qsizetype i = 0; i < n; ++i) {
            packed[i] = appendTexts(block, people.at(from + i));
            packed[i].block = qint32(m_blocks.size());
        }
        m_blocks.append(std::move(block));
        // Placed only now, as place reads ids through m_blocks. A repeated id takes over the
        // earlier one's row.
        for (qsizetype i = 0; i < n; ++i)
            place(packed[i]);
    }
}

QString Roster::text(const Person &p, int k) const
{
    const qsizetype from = p.offset + (k == 0 ? 0 : p.starts[k - 1]);
    // With id "U7" and email "a@b" at offset 0, k = 1 runs from 3 to 7 - 1 = 6, three characters.
    const qsizetype to = p.offset + (k == fields - 1 ? p.length : p.starts[k]) - 1; // the null after it
    // An empty text comes back as a null QString and keeps no block alive.
    if (to <= from)
        return {};
    return viewOf(m_blocks.at(p.block), from, to - from);
}

QStringView Roster::idOf(const Person &p) const
{
    // Takes no reference on the block, so the view is for use before the blocks change.
    return QStringView(m_blocks.at(p.block)).sliced(p.offset, p.starts[0] - 1);
}

User Roster::at(qsizetype i) const
{
    const Person &p = m_people.at(i);
    User u;
    u.id = text(p, 0);
    u.email = text(p, 1);
    u.displayName = text(p, 2);
    u.realName = text(p, 3);
    u.statusEmoji = text(p, 4);
    u.statusText = text(p, 5);
    return u;
}

void Roster::reserve(qsizetype n)
{
    m_people.reserve(n);
    m_presence.reserve(n);
    // Sizes are powers of two, at most three quarters full: 100 people need 256, since 4 * 100 > 3
    // * 128.
    qsizetype capacity = 16;
    while (4 * n > 3 * capacity)
        capacity *= 2;
    if (capacity > m_table.size())
        rebuildTable(capacity);
}

void Roster::clear()
{
    m_people.clear();
    m_blocks.clear();
    m_table.clear();
    m_presence.clear();
    m_words.clear();
    m_presenceAside.clear();
}

qsizetype Roster::indexOf(QStringView id) const
{
    if (m_table.isEmpty())
        return -1;
    const size_t mask = size_t(m_table.size()) - 1;
    // Linear probing: a free slot means the id is absent, and the search ends because the table is
    // never full. The mask works only with a power-of-two size.
    for (size_t slot = qHash(id, QHashSeed::globalSeed()) & mask;; slot = (slot + 1) & mask) {
        const qint32 i = m_table.at(qsizetype(slot));
        if (i < 0)
            return -1;
        if (idOf(m_people.at(i)) == id)
            return i;
    }
}

void Roster::placeInTable(qsizetype index)
{
    const size_t mask = size_t(m_table.size()) - 1;
    size_t slot = qHash(idOf(m_people.at(index)), QHashSeed::globalSeed()) & mask;
    while (m_table.at(qsizetype(slot)) >= 0)
        slot = (slot + 1) & mask;
    m_table[qsizetype(slot)] = qint32(index);
}

void Roster::rebuildTable(qsizetype capacity)
{
    m_table = QList<qint32>(capacity, -1);
    for (qsizetype i = 0; i < m_people.size(); ++i)
        placeInTable(i);
}

std::optional<User> Roster::find(const QString &id) const
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return std::nullopt;
    return at(i);
}

void Roster::insert(const User &person)
{
    QString block;
    block.reserve(packedLength(person));
    Person p = appendTexts(block, person);
    // Someone replaced whose block is theirs alone gives it up to their new texts.
    const qsizetype held = indexOf(person.id);
    const Person *old = held < 0 ? nullptr : &m_people.at(held);
    // Offset 0 and a length equal to the block's mean that nobody else's texts are in it; a block
    // shared by several people is left as it is.
    if (old && old->offset == 0 && old->length == m_blocks.at(old->block).size()) {
        p.block = old->block;
        // Until place stores p, the old record reads this new block. Its id still matches, because
        // the id comes first and has the same length.
        m_blocks[p.block] = std::move(block);
    } else {
        p.block = qint32(m_blocks.size());
        m_blocks.append(std::move(block));
    }
    place(p);
}

void Roster::place(const Person &person)
{
    const QString id = text(person, 0);
    if (const qsizetype i = indexOf(id); i >= 0) {
        // Row, table slot and presence stay, since the id is the same.
        m_people[i] = person;
        return;
    }
    m_people.append(person);
    m_presence.append(noWord);
    // The new person is already in m_people, so the rebuild places them too. With 16 slots the
    // 13th person triggers it: 52 > 48.
    if (4 * m_people.size() > 3 * m_table.size())
        rebuildTable(qMax<qsizetype>(16, 2 * m_table.size()));
    else
        placeInTable(m_people.size() - 1);
    if (!m_presenceAside.isEmpty()) {
        if (const auto waiting = m_presenceAside.constFind(id); waiting != m_presenceAside.constEnd()) {
            // Copied before the erase and set after it, as setPresenceAt may put the word aside
            // again when the word list is full.
            const QString word = *waiting;
            m_presenceAside.erase(waiting);
            setPresenceAt(m_people.size() - 1, word);
        }
    }
}

QString Roster::presenceAt(qsizetype i) const
{
    const quint8 code = m_presence.at(i);
    if (code == noWord)
        return {};
    if (code == wordAside)
        return m_presenceAside.value(text(m_people.at(i), 0));
    return m_words.at(code - 1);
}

void Roster::setPresenceAt(qsizetype i, const QString &word)
{
    qsizetype k = m_words.indexOf(word);
    // Codes are index + 1 and must stay below wordAside, so the list takes at most wordAside - 1
    // words.
    if (k < 0 && m_words.size() < wordAside - 1) {
        m_words.append(word);
        k = m_words.size() - 1;
    }
    if (k < 0) {
        m_presenceAside.insert(text(m_people.at(i), 0), word);
        m_presence[i] = wordAside;
        return;
    }
    // Checked before the code is overwritten, or the old word would stay behind in
    // m_presenceAside.
    if (m_presence.at(i) == wordAside)
        m_presenceAside.remove(text(m_people.at(i), 0));
    m_presence[i] = quint8(k + 1);
}

QString Roster::presence(const QString &id) const
{
    const qsizetype i = indexOf(id);
    return i < 0 ? m_presenceAside.value(id) : presenceAt(i);
}

bool Roster::setPresence(const QString &id, const QString &word)
{
    const qsizetype i = indexOf(id);
    if (i < 0) {
        const auto held = m_presenceAside.constFind(id);
        if (held != m_presenceAside.constEnd() && *held == word)
            return false;
        m_presenceAside.insert(id, word);
        return true;
    }
    // Without the noWord check, a first word that is empty would count as no change.
    if (m_presence.at(i) != noWord && presenceAt(i) == word)
        return false;
    setPresenceAt(i, word);
    return true;
}

void Roster::keepPresenceOf(const Roster &other)
{
    for (qsizetype i = 0; i < m_people.size(); ++i) {
        if (m_presence.at(i) != noWord)
            continue;
        const QString id = text(m_people.at(i), 0);
        if (const qsizetype j = other.indexOf(id); j >= 0 && other.m_presence.at(j) != noWord)
            setPresenceAt(i, other.presenceAt(j));
        else if (const auto aside = other.m_presenceAside.constFind(id); aside != other.m_presenceAside.constEnd())
            setPresenceAt(i, *aside);
    }
    // And of those who left the roster: nothing heard is forgotten.
    for (qsizetype j = 0; j < other.m_people.size(); ++j) {
        // Words kept aside are copied by the loop after this one.
        if (other.m_presence.at(j) == noWord || other.m_presence.at(j) == wordAside)
            continue;
        const QString id = other.text(other.m_people.at(j), 0);
        if (!contains(id) && !m_presenceAside.contains(id))
            m_presenceAside.insert(id, other.presenceAt(j));
    }
    for (auto it = other.m_presenceAside.constBegin(); it != other.m_presenceAside.constEnd(); ++it) {
        if (!contains(it.key()) && !m_presenceAside.contains(it.key()))
            m_presenceAside.insert(it.key(), it.value());
    }
}

QStringList Roster::keys() const
{
    QStringList out;
    out.reserve(m_people.size());
    for (const Person &p : m_people)
        out.append(text(p, 0));
    return out;
}

QList<User> Roster::values() const
{
    QList<User> out;
    out.reserve(m_people.size());
    for (qsizetype i = 0; i < m_people.size(); ++i)
        out.append(at(i));
    return out;
}

QString Roster::sharedId(const QString &id) const
{
    const qsizetype i = indexOf(id);
    // Answering the roster's own text lets callers share its block instead of each holding a
    // separate copy of the id.
    return i < 0 ? id : text(m_people.at(i), 0);
}

bool operator==(const Roster &a, const Roster &b)
{
    // Order counts and presence does not: the same people in another order differ. Blocks may be
    // divided differently, as only the texts and their bounds are compared.
    if (a.m_people.size() != b.m_people.size())
        return false;
    for (qsizetype i = 0; i < a.m_people.size(); ++i) {
        const Roster::Person &x = a.m_people.at(i);
        const Roster::Person &y = b.m_people.at(i);
        if (x.length != y.length || !std::equal(std::begin(x.starts), std::end(x.starts), std::begin(y.starts))
            || QStringView(a.m_blocks.at(x.block)).sliced(x.offset, x.length)
                   != QStringView(b.m_blocks.at(y.block)).sliced(y.offset, y.length))
            return false;
    }
    return true;
}

} // namespace murel
