#pragma once

// A map that remembers the order its keys were first inserted in. Replacing a value keeps the key's
// place; removing a key forgets it. Lookups are hashed; iteration follows insertion order.

#include <QHash>
#include <QList>

namespace murel {

template <typename K, typename V>
class OrderedMap {
public:
    bool contains(const K &key) const { return m_values.contains(key); }
    qsizetype size() const { return m_keys.size(); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<K> &keys() const { return m_keys; }
    void reserve(qsizetype n)
    {
        m_keys.reserve(n);
        m_values.reserve(n);
    }

    // The value under KEY, or a default-constructed one.
    V value(const K &key, const V &fallback = V()) const { return m_values.value(key, fallback); }
    const V *find(const K &key) const
    {
        auto it = m_values.constFind(key);
        return it == m_values.constEnd() ? nullptr : &*it;
    }
    V *find(const K &key)
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? nullptr : &*it;
    }

    void insert(const K &key, const V &value)
    {
        auto it = m_values.find(key);
        if (it != m_values.end()) {
            *it = value;
            return;
        }
        m_values.insert(key, value);
        m_keys.append(key);
    }

    // The value under KEY, inserted default-constructed (at the end) when missing.
    V &operator[](const K &key)
    {
        auto it = m_values.find(key);
        if (it != m_values.end())
            return *it;
        m_keys.append(key);
        return *m_values.insert(key, V());
    }

    bool remove(const K &key)
    {
        if (!m_values.remove(key))
            return false;
        m_keys.removeOne(key);
        return true;
    }

    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }

    // Calls F(key, value) in insertion order.
    template <typename F>
    void forEach(F f) const
    {
        for (const K &key : m_keys)
            f(key, m_values.value(key));
    }

    // The values in insertion order.
    QList<V> values() const
    {
        QList<V> out;
        out.reserve(m_keys.size());
        for (const K &key : m_keys)
            out.append(m_values.value(key));
        return out;
    }

    // Removes every entry for which PRED(key, value) holds; answers how many went.
    template <typename P>
    qsizetype removeIf(P pred)
    {
        qsizetype removed = 0;
        for (qsizetype i = 0; i < m_keys.size();) {
            const K &key = m_keys[i];
            if (pred(key, m_values.value(key))) {
                m_values.remove(key);
                m_keys.removeAt(i);
                ++removed;
            } else {
                ++i;
            }
        }
        return removed;
    }

    // The same keys in the same order, with equal values.
    friend bool operator==(const OrderedMap &a, const OrderedMap &b)
    {
        return a.m_keys == b.m_keys && a.m_values == b.m_values;
    }

private:
    QList<K> m_keys;
    QHash<K, V> m_values;
};

} // namespace murel
