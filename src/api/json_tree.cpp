/*
 * Parses a JSON body in one pass into a flat list of entries in document order, and reads values
 * back from it on demand. TreeParser checks the whole text but leaves strings as byte ranges of
 * the body; they are decoded when Node::toString is called. A container's entry comes before its
 * descendants and records where they end, so iteration can jump over a nested value. Node and
 * Child are positions in that list, and the typed reads at the end put the shared TypedReads rules
 * on top of them.
 */
#include "api/json_tree.h"

#include "api/json_typed_reads.h"

#include <QByteArrayView>
#include <QStringList>

#include <cstring>
#include <limits>

namespace murel {

namespace json {

namespace {

// Qt's parser refuses deeper nesting.
constexpr int nestingLimit = 1024;

[[noreturn]] void malformed(const char *what, qsizetype offset)
{
    throw DecodeError(QStringLiteral("answer is not JSON: %1 at byte %2").arg(QLatin1String(what)).arg(offset));
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Returns -1 for anything but a hex digit, which readEscape takes as an illegal escape.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the well-formed UTF-8 sequence at P (its lead byte at least 0x80), or 0. Overlong forms,
// surrogates and code points past U+10FFFF are not well formed; noncharacters are.
int utf8Length(const uchar *p, const uchar *end)
{
    const uchar lead = p[0];
    int length = 0;
    char32_t low = 0;
    char32_t code = 0;
    // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms. Here low is
    // the smallest code point that needs this length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        low = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        low = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        low = 0x10000;
    } else {
        return 0;
    }
    // Keeps the loop below from reading past the input when a sequence is cut off.
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (p[i] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; ED A0 80 decodes to 0xD800
    // and is refused as a surrogate.
    if (code < low || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// The character an escape sequence stands for; P is just past the backslash and ends past the sequence.
// Besides the named escapes, any other character stands for itself (taken as one byte, as Qt does).
bool readEscape(const char *&p, const char *end, char16_t *out)
{
    if (p >= end)
        return false;
    const char c = *p++;
    switch (c) {
    case 'b':
        *out = 0x08;
        return true;
    case 'f':
        *out = 0x0C;
        return true;
    case 'n':
        *out = 0x0A;
        return true;
    case 'r':
        *out = 0x0D;
        return true;
    case 't':
        *out = 0x09;
        return true;
    // Yields a single UTF-16 unit, so a character beyond U+FFFF takes two escapes and two calls.
    // Surrogates are not checked for pairing.
    case 'u': {
        if (end - p < 4)
            return false;
        char16_t code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(p[i]);
            if (digit < 0)
                return false;
            code = char16_t((code << 4) | digit);
        }
        p += 4;
        *out = code;
        return true;
    }
    // The escaped quote, backslash and slash end up here. Since one byte is taken, a multi-byte
    // character after a backslash leaves its continuation bytes behind, and string() then refuses
    // them as illegal UTF-8.
    default:
        *out = char16_t(uchar(c));
        return true;
    }
}

} // namespace

// A recursive descent parser over the bytes from p to end. Each value method starts with p at the
// first byte of its value and leaves p just past the last one; spaces around values are skipped by
// the callers. Errors leave by exception, so no method returns a status.
struct TreeParser {
    const char *begin;
    const char *p;
    const char *end;
    std::vector<Tree::Entry> &entries;
    int depth = 0;

    [[noreturn]] void fail(const char *what) const { malformed(what, p - begin); }

    void skipSpace()
    {
        while (p < end && isSpace(*p))
            ++p;
    }

    // Returns an index, not a reference, because a later push may move the entries. Apart from the
    // kind and the escaped flag, the caller fills in what the entry holds.
    quint32 push(Node::Kind kind)
    {
        if (entries.size() >= std::numeric_limits<quint32>::max())
            fail("too many values");
        Tree::Entry e;
        e.kind = kind;
        e.escaped = false;
        entries.push_back(e);
        return quint32(entries.size() - 1);
    }

    // P is at the opening quote.
    void string()
    {
        // Serves object keys as well as values. The scan only finds the closing quote and
        // validates the bytes before it.
        ++p;
        const char *start = p;
        bool escaped = false;
        while (true) {
            // The plain run: printable ASCII without quote or backslash.
            while (p < end && uchar(*p) < 0x80 && *p != '"' && *p != '\\')
                ++p;
            if (p >= end)
                fail("unterminated string");
            if (*p == '"')
                break;
            if (*p == '\\') {
                escaped = true;
                ++p;
                // The decoded character is dropped; the call checks the sequence and moves p past
                // it, so that an escaped quote does not end the string.
                char16_t ignored;
                if (!readEscape(p, end, &ignored))
                    fail("illegal escape sequence");
                continue;
            }
            const int length = utf8Length(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(end));
            if (length == 0)
                fail("illegal UTF-8 in a string");
            p += length;
        }
        // The range excludes the quotes and counts raw bytes: for "ab" with its opening quote at
        // byte 5, a is 6 and b is 2. The reference stays valid because nothing is pushed while it
        // is used.
        const quint32 at = push(Node::Kind::String);
        Tree::Entry &e = entries[at];
        e.escaped = escaped;
        e.a = quint32(start - begin);
        e.b = quint32(p - start);
        ++p;
    }

    void literal(const char *word, Node::Kind kind)
    {
        // What follows the word is not looked at: in [truex] the word matches and array() then
        // fails on the x.
        const size_t n = std::strlen(word);
        if (size_t(end - p) < n || std::memcmp(p, word, n) != 0)
            fail("illegal value");
        p += n;
        push(kind);
    }

    // The same loose scan and conversions as Qt's parser: an integer that fits in 64 bits stays whole.
    void number()
    {
        const char *start = p;
        bool whole = true;
        if (p < end && *p == '-')
            ++p;
        // A leading zero ends the integer part, so in [012] the number is 0 and array() fails on
        // the 1.
        if (p < end && *p == '0') {
            ++p;
        } else {
            while (p < end && isDigit(*p))
                ++p;
        }
        if (p < end && *p == '.') {
            ++p;
            while (p < end && isDigit(*p)) {
                whole = false;
                ++p;
            }
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            whole = false;
            ++p;
            if (p < end && (*p == '-' || *p == '+'))
                ++p;
            while (p < end && isDigit(*p))
                ++p;
        }
        // The outermost value is an object or array, so a number that reaches the end of the input
        // means a cut-off document.
        if (p >= end)
            fail("the input ends in a number");
        const QByteArrayView digits(start, p - start);
        if (whole) {
            bool ok = false;
            const qint64 n = digits.toLongLong(&ok);
            // A whole number too large for 64 bits, such as 9223372036854775808, falls through and
            // is kept as a double.
            if (ok) {
                entries[push(Node::Kind::Integer)].whole = n;
                return;
            }
        }
        bool ok = false;
        const double d = digits.toDouble(&ok);
        // Unexpected characters are caught here too: for [x] value() calls number(), no digit is
        // consumed, and the empty text converts neither way.
        if (!ok)
            fail("illegal number");
        entries[push(Node::Kind::Real)].real = d;
    }

    void value()
    {
        if (p >= end)
            fail("illegal value");
        switch (*p) {
        case '{':
            object();
            return;
        case '[':
            array();
            return;
        case '"':
            string();
            return;
        case 't':
            literal("true", Node::Kind::True);
            return;
        case 'f':
            literal("false", Node::Kind::False);
            return;
        case 'n':
            literal("null", Node::Kind::Null);
            return;
        default:
            // Like Qt's parser, anything else is read as a number (which accepts ".5").
            number();
            return;
        }
    }

    // Bounds the recursion through value(), and with it the stack: 1024 open containers pass, the
    // next one throws. Each enter() is paired with a close().
    void enter()
    {
        if (++depth > nestingLimit)
            fail("too deeply nested");
    }

    // Must run once all descendants are pushed and before the next sibling is, since the current
    // entry count becomes the index just past the container. For [1,[2],3] the inner array sits at
    // 2 and gets a = 4, b = 1; the outer one gets a = 5, b = 3.
    void close(quint32 at, quint32 children)
    {
        entries[at].a = quint32(entries.size());
        entries[at].b = children;
        --depth;
    }

    // P is at the opening bracket.
    void array()
    {
        enter();
        const quint32 at = push(Node::Kind::Array);
        quint32 children = 0;
        ++p;
        skipSpace();
        // The empty array is handled apart because the loop demands a value on each turn, which
        // also makes [1,] fail.
        if (p < end && *p == ']') {
            ++p;
            close(at, children);
            return;
        }
        while (true) {
            skipSpace();
            value();
            ++children;
            skipSpace();
            if (p >= end)
                fail("unterminated array");
            const char c = *p++;
            if (c == ']')
                break;
            if (c != ',')
                fail("missing comma in an array");
        }
        close(at, children);
    }

    // P is at the opening brace.
    void object()
    {
        enter();
        // Each member adds its key as a String entry directly followed by its value, an order
        // Child relies on. The count is of members, not entries: {"a":1} makes three entries with
        // b = 1 and a = 3.
        const quint32 at = push(Node::Kind::Object);
        quint32 children = 0;
        ++p;
        skipSpace();
        if (p < end && *p == '}') {
            ++p;
            close(at, children);
            return;
        }
        while (true) {
            skipSpace();
            if (p >= end || *p != '"')
                fail("unterminated object");
            string();
            skipSpace();
            if (p >= end || *p != ':')
                fail("missing colon in an object");
            ++p;
            skipSpace();
            value();
            ++children;
            skipSpace();
            if (p >= end)
                fail("unterminated object");
            const char c = *p++;
            if (c == '}')
                break;
            if (c != ',')
                fail("unterminated object");
        }
        close(at, children);
    }

    void document()
    {
        // A UTF-8 byte order mark before the document is skipped; p moves but begin does not, so
        // offsets still count from the start of the body.
        if (end - p >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
            p += 3;
        skipSpace();
        if (p >= end || (*p != '{' && *p != '['))
            fail("not an object or array");
        value();
        skipSpace();
        if (p < end)
            fail("garbage after the document");
    }
};

Tree::Tree(const QByteArray &body) : m_body(body)
{
    // Offsets and indices are stored in 32 bits, so a body whose positions might not fit is
    // refused before parsing.
    if (body.size() >= qsizetype(std::numeric_limits<quint32>::max()))
        malformed("answer too large", 0);
    // A compact answer holds at most one value for every two bytes or so; most hold far fewer.
    m_entries.reserve(size_t(body.size() / 12) + 4);
    // The parser reads the body given here, and its offsets are later applied to m_body.
    TreeParser parser{body.constData(), body.constData(), body.constData() + body.size(), m_entries};
    parser.document();
}

// ---- Node ------------------------------------------------------------------------------------------------

Node::Kind Node::kind() const
{
    // A default Node has no tree and reports Undefined. Other methods check the kind first, which
    // keeps them from following a null tree.
    return m_tree ? m_tree->m_entries[m_index].kind : Kind::Undefined;
}

double Node::toDouble() const
{
    switch (kind()) {
    case Kind::Integer:
        return double(m_tree->m_entries[m_index].whole);
    case Kind::Real:
        return m_tree->m_entries[m_index].real;
    default:
        return 0;
    }
}

// A number written with an exponent, such as 1e3, is stored as Real and still becomes whole if
// exactInteger accepts it. Other values give 0, so a caller that must tell them from a real 0
// checks the kind first.
qint64 Node::toInteger() const
{
    switch (kind()) {
    case Kind::Integer:
        return m_tree->m_entries[m_index].whole;
    case Kind::Real: {
        const double d = m_tree->m_entries[m_index].real;
        if (detail::exactInteger(d))
            return qint64(d);
        return 0;
    }
    default:
        return 0;
    }
}

QString Node::toString() const
{
    if (kind() != Kind::String)
        return {};
    const Tree::Entry &e = m_tree->m_entries[m_index];
    const char *p = m_tree->m_body.constData() + e.a;
    const char *end = p + e.b;
    // Like Qt's parser, this drops a byte order mark that begins a string without escapes.
    if (!e.escaped)
        return QString::fromUtf8(p, e.b);
    // Decoded character by character: converting the runs between escapes would drop a byte order mark
    // that begins one of them, where Qt's parser keeps it.
    QString out(qsizetype(e.b), Qt::Uninitialized);
    char16_t *to = reinterpret_cast<char16_t *>(out.data());
    char16_t *const first = to;
    while (p < end) {
        const uchar c = uchar(*p);
        if (c == '\\') {
            ++p;
            readEscape(p, end, to++); // checked when parsed
        } else if (c < 0x80) {
            *to++ = c;
            ++p;
        } else {
            const int length = utf8Length(reinterpret_cast<const uchar *>(p), reinterpret_cast<const uchar *>(end));
            // The shift leaves the payload bits of the lead byte: 0x1F for length 2, 0x0F for 3
            // and 0x07 for 4.
            char32_t code = c & (0x7F >> length);
            for (int i = 1; i < length; ++i)
                code = (code << 6) | (uchar(p[i]) & 0x3F);
            p += length;
            if (code >= 0x10000) {
                *to++ = QChar::highSurrogate(code);
                *to++ = QChar::lowSurrogate(code);
            } else {
                *to++ = char16_t(code);
            }
        }
    }
    // Cuts off the units left unused; without this the string would end in uninitialised
    // characters.
    out.truncate(to - first);
    return out;
}

bool Node::equals(QLatin1StringView key) const
{
    if (kind() != Kind::String)
        return false;
    const Tree::Entry &e = m_tree->m_entries[m_index];
    // Compared as written: Qt's lookups do not find a key that begins with a byte order mark under the
    // key without it, though its iteration shows the key without it.
    if (!e.escaped)
        return e.b == quint32(key.size()) && std::memcmp(m_tree->m_body.constData() + e.a, key.data(), e.b) == 0;
    return toString() == key;
}

qsizetype Node::size() const
{
    return isArray() || isObject() ? m_tree->m_entries[m_index].b : 0;
}

// Runs through all members instead of stopping at the first match, so the last duplicate wins:
// {"a":1,"a":2} gives 2. Without a match, or on a value that is not an object, the result is
// Undefined.
Node Node::member(QLatin1StringView key) const
{
    Node found;
    if (!isObject())
        return found;
    for (const Child &c : *this) {
        if (c.key().equals(key))
            found = c.value();
    }
    return found;
}

// The first child directly follows its container. In an empty container that is also the index
// end() uses, so the range is empty; for other kinds both return the same position.
Node::Child Node::begin() const
{
    if (!isArray() && !isObject())
        return Child(m_tree, 0, false);
    return Child(m_tree, m_index + 1, isObject());
}

Node::Child Node::end() const
{
    if (!isArray() && !isObject())
        return Child(m_tree, 0, false);
    return Child(m_tree, m_tree->m_entries[m_index].a, isObject());
}

Node Node::Child::key() const
{
    return m_object ? Node(m_tree, m_index) : Node();
}

Node Node::Child::value() const
{
    return Node(m_tree, m_object ? m_index + 1 : m_index);
}

// In an object the position is that of the key, so the step starts from the value after it. For
// {"a":[1,2],"b":3} the key "a" is at 1 and its array at 2 with a = 5, which is where "b" sits.
Node::Child &Node::Child::operator++()
{
    quint32 at = m_object ? m_index + 1 : m_index;
    const Tree::Entry &e = m_tree->m_entries[at];
    m_index = (e.kind == Kind::Array || e.kind == Kind::Object) ? e.a : at + 1;
    return *this;
}

// ---- typed reads -----------------------------------------------------------------------------------------

namespace {

// Gives TypedReads the same view of a Node that it needs of any JSON source. A Node can be
// iterated itself, so list() returns it unchanged.
struct TreeAccess {
    using Object = Node;
    using Value = Node;
    using List = Node;

    static Node member(const Node &o, const char *key) { return o.member(QLatin1StringView(key)); }
    static bool isNumber(const Node &v) { return v.isNumber(); }
    static Node list(const Node &v) { return v; }
    static Node element(const Node::Child &c) { return c.value(); }
};

using Reads = detail::TypedReads<TreeAccess>;
using Kind = Reads::Kind;

} // namespace

std::optional<QString> optionalText(const Node &o, const char *key)
{
    return Reads::optionalText(o, key);
}

QString text(const Node &o, const char *key, const QString &fallback)
{
    return Reads::text(o, key, fallback);
}

QString requiredText(const Node &o, const char *key)
{
    return Reads::requiredText(o, key);
}

bool boolean(const Node &o, const char *key, bool fallback)
{
    return Reads::boolean(o, key, fallback);
}

qint64 integer(const Node &o, const char *key, qint64 fallback)
{
    return Reads::integer(o, key, fallback);
}

Node requiredObject(const Node &o, const char *key)
{
    return Reads::required(o, key, Kind::Object);
}

Node requiredArray(const Node &o, const char *key)
{
    return Reads::required(o, key, Kind::Array);
}

QStringList strings(const Node &o, const char *key)
{
    return Reads::strings(o, key);
}

// The parser accepts an array as the outermost value, so callers that expect a record get their
// check here.
Node rootObject(const Tree &tree)
{
    const Node root = tree.root();
    if (!root.isObject())
        throw DecodeError(QStringLiteral("answer is not a JSON object"));
    return root;
}

} // namespace json

} // namespace murel
