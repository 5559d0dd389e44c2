#include "api/json_read.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace json {

namespace {

[[noreturn]] void wrongType(const char *key, const char *expected)
{
    throw DecodeError(QStringLiteral("member \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

QJsonValue member(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key));
}

} // namespace

bool absent(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    return v.isUndefined() || v.isNull();
}

QString text(const QJsonObject &o, const char *key, const QString &fallback)
{
    return optionalText(o, key).value_or(fallback);
}

std::optional<QString> optionalText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        wrongType(key, "a string");
    return v.toString();
}

QString requiredText(const QJsonObject &o, const char *key)
{
    auto v = optionalText(o, key);
    if (!v)
        throw DecodeError(QStringLiteral("required member \"%1\" is missing").arg(QLatin1String(key)));
    return *v;
}

bool boolean(const QJsonObject &o, const char *key, bool fallback)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isBool())
        wrongType(key, "a boolean");
    return v.toBool();
}

qint64 integer(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return fallback;
    if (!v.isDouble())
        wrongType(key, "an integer");
    const double d = v.toDouble();
    // 2^53 bounds the integers a JSON number holds exactly.
    if (!std::isfinite(d) || std::trunc(d) != d || std::fabs(d) > 9007199254740992.0)
        wrongType(key, "an integer");
    return v.toInteger();
}

std::optional<QJsonObject> optionalObject(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isObject())
        wrongType(key, "an object");
    return v.toObject();
}

QJsonObject object(const QJsonObject &o, const char *key)
{
    return optionalObject(o, key).value_or(QJsonObject{});
}

QJsonObject requiredObject(const QJsonObject &o, const char *key)
{
    auto v = optionalObject(o, key);
    if (!v)
        throw DecodeError(QStringLiteral("required member \"%1\" is missing").arg(QLatin1String(key)));
    return *v;
}

QJsonArray array(const QJsonObject &o, const char *key)
{
    const QJsonValue v = member(o, key);
    if (v.isUndefined() || v.isNull())
        return {};
    if (!v.isArray())
        wrongType(key, "an array");
    return v.toArray();
}

QJsonArray requiredArray(const QJsonObject &o, const char *key)
{
    if (absent(o, key))
        throw DecodeError(QStringLiteral("required member \"%1\" is missing").arg(QLatin1String(key)));
    return array(o, key);
}

QStringList strings(const QJsonArray &a, const char *what)
{
    QStringList out;
    out.reserve(a.size());
    for (const QJsonValue &v : a) {
        if (!v.isString())
            throw DecodeError(QStringLiteral("%1: list element is not a string").arg(QLatin1String(what)));
        out.append(v.toString());
    }
    return out;
}

QStringList strings(const QJsonObject &o, const char *key)
{
    return strings(array(o, key), key);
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
        if (std::trunc(d) == d && std::fabs(d) < 1e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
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
    if (error.error != QJsonParseError::NoError)
        throw DecodeError(QStringLiteral("answer is not JSON: %1").arg(error.errorString()));
    if (!doc.isObject())
        throw DecodeError(QStringLiteral("answer is not a JSON object"));
    return doc.object();
}

} // namespace json
