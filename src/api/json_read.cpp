/*
 * Reads typed members out of Qt's JSON objects. QtAccess tells the shared TypedReads template how
 * to reach a Qt member, list or number, and the readers here pass through to it, so the rules for
 * missing, null and mistyped members stay in one place. parseObject turns a whole body into the
 * object such reads start from, while plainText and plainTexts go the other way, from values to
 * text.
 */
#include "api/json_read.h"

#include "api/json_typed_reads.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace murel {

namespace json {

namespace {

struct QtAccess {
    using Object = QJsonObject;
    using Value = QJsonValue;
    using List = QJsonArray;

    static QJsonValue member(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)); }
    // Qt calls every number a double, the whole ones too.
    static bool isNumber(const QJsonValue &v) { return v.isDouble(); }
    static QJsonArray list(const QJsonValue &v) { return v.toArray(); }
    // Iterating a const QJsonArray yields reference proxies; returning a QJsonValue hands the
    // template a value of its own.
    static QJsonValue element(QJsonValueConstRef v) { return v; }
};

using Reads = detail::TypedReads<QtAccess>;
using Kind = Reads::Kind;

} // namespace

bool absent(const QJsonObject &o, const char *key)
{
    return Reads::absent(QtAccess::member(o, key));
}

QString text(const QJsonObject &o, const char *key, const QString &fallback)
{
    return Reads::text(o, key, fallback);
}

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    return Reads::optionalText(o, key);
}

QString requiredText(const QJsonObject &o, const char *key)
{
    return Reads::requiredText(o, key);
}

bool boolean(const QJsonObject &o, const char *key, bool fallback)
{
    return Reads::boolean(o, key, fallback);
}

qint64 integer(const QJsonObject &o, const char *key, qint64 fallback)
{
    return Reads::integer(o, key, fallback);
}

std::optional<QJsonObject> optionalObject(const QJsonObject &o, const char *key)
{
    if (const std::optional<QJsonValue> v = Reads::present(o, key, Kind::Object))
        return v->toObject();
    return std::nullopt;
}

QJsonObject object(const QJsonObject &o, const char *key)
{
    // A missing member and an empty object look the same here; optionalObject keeps them apart.
    return optionalObject(o, key).value_or(QJsonObject{});
}

QJsonObject requiredObject(const QJsonObject &o, const char *key)
{
    return Reads::required(o, key, Kind::Object).toObject();
}

QJsonArray array(const QJsonObject &o, const char *key)
{
    if (const std::optional<QJsonValue> v = Reads::present(o, key, Kind::Array))
        return v->toArray();
    return {};
}

QJsonArray requiredArray(const QJsonObject &o, const char *key)
{
    return Reads::required(o, key, Kind::Array).toArray();
}

QStringList strings(const QJsonArray &a, const char *what)
{
    return Reads::stringsIn(a, what);
}

QStringList strings(const QJsonObject &o, const char *key)
{
    return Reads::strings(o, key);
}

QString plainText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Below 1e15 a double holds whole numbers exactly and the cast cannot overflow, so 3.0
        // comes out as "3".
        if (std::trunc(d) == d && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        // Seventeen significant digits are enough to read the same double back, so 0.1 becomes
        // "0.10000000000000001".
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    // Undefined yields an empty string, unlike null, which yields the word "null".
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

QStringList plainTexts(const QJsonArray &a)
{
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue &v : a)
        out.append(plainText(v));
    return out;
}

QJsonObject parseObject(const QByteArray &body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // Checked before the shape, because a failed parse also leaves a document that is not an
    // object and would get the wrong message.
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("answer is not JSON: %1").arg(error.errorString()));
    if (!doc.isObject())
        throw DecodeError(QStringLiteral("answer is not a JSON object"));
    return doc.object();
}

} // namespace json

} // namespace murel
