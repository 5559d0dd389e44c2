// The bootstrap's own JSON reader against Qt's: every input is accepted by both or refused by both, every
// value reads the same, and the people, presence and conversation answers decode to the same records (or
// raise DecodeError in both).

#include "api/api.h"
#include "api/json_read.h"
#include "api/json_tree.h"
#include "fuzz_check.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QSet>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

using namespace murel;

namespace {

// Qt shows a key that begins with a byte order mark without the mark, and finds it only with the mark:
// such an object has no one reading to compare with, so only the lookups the records make are compared
// (by decoding them), not its members.
bool consistent(const QJsonObject &o)
{
    QSet<QString> shown;
    for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
        // Two keys that differ only in the mark are shown alike.
        if (!o.contains(it.key()) || shown.contains(it.key()))
            return false;
        shown.insert(it.key());
    }
    return true;
}

bool sameValue(const QJsonValue &expected, const json::Node &node)
{
    switch (expected.type()) {
    case QJsonValue::Null:
        return node.isNull();
    case QJsonValue::Bool:
        return node.isBool() && node.toBool() == expected.toBool();
    case QJsonValue::Double: {
        if (!node.isNumber())
            return false;
        const double d = expected.toDouble();
        if (!(d == node.toDouble() || (std::isnan(d) && std::isnan(node.toDouble()))))
            return false;
        // A whole number keeps all its digits.
        return node.kind() != json::Node::Kind::Integer || expected.toInteger(0) == node.toInteger();
    }
    case QJsonValue::String:
        return node.isString() && node.toString() == expected.toString();
    case QJsonValue::Array: {
        const QJsonArray a = expected.toArray();
        if (!node.isArray() || node.size() != a.size())
            return false;
        qsizetype i = 0;
        for (const json::Node::Child &element : node) {
            if (!sameValue(a.at(i++), element.value()))
                return false;
        }
        return true;
    }
    case QJsonValue::Object: {
        if (!node.isObject())
            return false;
        const QJsonObject o = expected.toObject();
        if (!consistent(o))
            return true;
        // The last of two equal keys wins.
        QMap<QString, json::Node> last;
        for (const json::Node::Child &member : node)
            last.insert(member.key().toString(), member.value());
        if (last.size() != o.size())
            return false;
        for (auto it = last.constBegin(); it != last.constEnd(); ++it) {
            if (!o.contains(it.key()) || !sameValue(o.value(it.key()), it.value()))
                return false;
            // Looking an ASCII key up finds the same member as walking them.
            bool ascii = true;
            for (QChar c : it.key())
                ascii = ascii && c.unicode() < 0x80;
            const QByteArray key = it.key().toLatin1();
            if (ascii && !sameValue(o.value(it.key()), node.member(QLatin1StringView(key))))
                return false;
        }
        return true;
    }
    case QJsonValue::Undefined:
        break;
    }
    return false;
}

// The same answers read through Qt's values and the shared decoding rules.
QList<User> referenceRoster(const QByteArray &answer)
{
    return json::records<User>(json::requiredArray(json::parseObject(answer), "users"), "users");
}

QList<Conversation> referenceConversations(const QByteArray &answer)
{
    return json::records<Conversation>(json::requiredArray(json::parseObject(answer), "conversations"),
                                       "conversations");
}

// Outside the comparison: a presence map whose keys Qt shows inconsistently (see consistent()).
struct Unreadable {};

QHash<QString, QString> referencePresence(const QByteArray &answer)
{
    const QJsonObject map = json::requiredObject(json::parseObject(answer), "presence");
    if (!consistent(map))
        throw Unreadable{};
    QHash<QString, QString> out;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (!it.value().isString())
            throw DecodeError(QStringLiteral("presence is not a string"));
        out.insert(it.key(), it.value().toString());
    }
    return out;
}

template <typename Result>
std::optional<Result> attempt(Result (*decode)(const QByteArray &), const QByteArray &input)
{
    try {
        return decode(input);
    } catch (const DecodeError &) {
        return std::nullopt;
    } catch (const std::exception &) {
        FUZZ_CHECK(false && "decoding raised something other than DecodeError");
    }
    return std::nullopt;
}

template <typename Result>
void sameDecoding(Result (*ours)(const QByteArray &), Result (*reference)(const QByteArray &), const QByteArray &input)
{
    std::optional<Result> b;
    try {
        b = attempt(reference, input);
    } catch (const Unreadable &) {
        return;
    }
    const std::optional<Result> a = attempt(ours, input);
    FUZZ_CHECK(a.has_value() == b.has_value());
    if (a)
        FUZZ_CHECK(*a == *b);
}

void sameAnswers(const QByteArray &input)
{
    sameDecoding(&TalvoApi::decodeRoster, &referenceRoster, input);
    sameDecoding(&TalvoApi::decodeConversations, &referenceConversations, input);
    sameDecoding(&TalvoApi::decodePresence, &referencePresence, input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(input, &error);
    std::optional<json::Tree> tree;
    try {
        tree.emplace(input);
    } catch (const DecodeError &) {
    }
    FUZZ_CHECK(tree.has_value() == (error.error == QJsonParseError::NoError));
    if (tree)
        FUZZ_CHECK(sameValue(doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array()), tree->root()));

    sameAnswers(input);
    // The input as the list of each answer, so that arbitrary values reach the record decoders.
    sameAnswers("{\"users\":" + input + ",\"conversations\":" + input + ",\"presence\":" + input + "}");
    return 0;
}
