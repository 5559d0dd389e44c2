#pragma once

// A parsed JSON answer kept as one flat array of entries over the answer's own bytes. Texts stay undecoded
// until a record reads them, so a large list of records costs one pass over its bytes and no tree of
// separately allocated values. It accepts exactly the documents Qt's parser accepts and reads every value
// the same way (the last of two equal keys wins, any escaped character other than the named ones stands
// for itself), so a record decoded from it equals one decoded from a QJsonObject.
//
// The typed reads follow the shared decoding rules of json_read.h.

#include "api/json_read.h"

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <vector>

namespace murel {

namespace json {

class Tree;

// One value of a tree: a cheap view that lives no longer than its tree.
class Node {
public:
    enum class Kind : quint8 { Undefined, Null, False, True, Integer, Real, String, Array, Object };

    Node() = default;

    Kind kind() const;
    bool isUndefined() const { return kind() == Kind::Undefined; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isBool() const { return kind() == Kind::False || kind() == Kind::True; }
    bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Real; }
    bool isString() const { return kind() == Kind::String; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isObject() const { return kind() == Kind::Object; }

    bool toBool() const { return kind() == Kind::True; }
    double toDouble() const;
    // The number as a whole number: exact for an integer written without fraction or exponent.
    qint64 toInteger() const;
    QString toString() const;

    // Elements of an array, members of an object.
    qsizetype size() const;
    // The member under KEY (the last one when the key repeats), or an undefined node.
    Node member(QLatin1StringView key) const;

    // Walks the children: an array's elements, or an object's members with their keys, in document order.
    class Child {
    public:
        Node key() const; // objects only
        Node value() const;
        Child &operator++();
        bool operator!=(const Child &other) const { return m_index != other.m_index; }
        const Child &operator*() const { return *this; }

    private:
        friend class Node;
        Child(const Tree *tree, quint32 index, bool object) : m_tree(tree), m_index(index), m_object(object) {}
        const Tree *m_tree;
        quint32 m_index;
        bool m_object;
    };
    Child begin() const;
    Child end() const;

    // True when this string node spells KEY.
    bool equals(QLatin1StringView key) const;

private:
    friend class Tree;
    Node(const Tree *tree, quint32 index) : m_tree(tree), m_index(index) {}
    const Tree *m_tree = nullptr;
    quint32 m_index = 0;
};

class Tree {
public:
    // Parses BODY; raises DecodeError when it is not a JSON object or array.
    explicit Tree(const QByteArray &body);

    Node root() const { return Node(this, 0); }

private:
    friend class Node;
    friend struct TreeParser;
    struct Entry {
        Node::Kind kind;
        bool escaped;  // a string with escape sequences
        quint32 a = 0; // string: offset of its first byte; container: index just past its last descendant
        quint32 b = 0; // string: its length in bytes; container: its number of children
        union {
            double real;
            qint64 whole = 0;
        };
    };
    QByteArray m_body;
    std::vector<Entry> m_entries;
};

// The typed reads of json_read.h over a node that must be an object.
QString text(const Node &o, const char *key, const QString &fallback = {});
QString requiredText(const Node &o, const char *key);
std::optional<QString> optionalText(const Node &o, const char *key);
bool boolean(const Node &o, const char *key, bool fallback = false);
qint64 integer(const Node &o, const char *key, qint64 fallback = 0);
Node requiredObject(const Node &o, const char *key);
Node requiredArray(const Node &o, const char *key);
QStringList strings(const Node &o, const char *key);

// The root of BODY, which must be an object.
Node rootObject(const Tree &tree);

template <typename T>
QList<T> records(const Node &array, const char *what)
{
    QList<T> out;
    out.reserve(array.size());
    for (const Node::Child &element : array) {
        const Node v = element.value();
        if (!v.isObject())
            throw DecodeError(QStringLiteral("%1: list element is not an object").arg(QLatin1String(what)));
        out.append(T::fromJson(v));
    }
    return out;
}

} // namespace json

} // namespace murel
