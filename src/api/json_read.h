#pragma once

// Typed reads of JSON members with the decoding rules shared by every record: a missing or null member
// takes the default, a member of another type raises DecodeError, a required member raises also when missing.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace murel {

// A server answer that is not of the expected JSON shape.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const QString &message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

namespace json {

// True when the member is missing or JSON null.
bool absent(const QJsonObject &o, const char *key);

QString text(const QJsonObject &o, const char *key, const QString &fallback = {});
QString requiredText(const QJsonObject &o, const char *key);
std::optional<QString> optionalText(const QJsonObject &o, const char *key);
bool boolean(const QJsonObject &o, const char *key, bool fallback = false);
qint64 integer(const QJsonObject &o, const char *key, qint64 fallback = 0);
QJsonObject object(const QJsonObject &o, const char *key);
std::optional<QJsonObject> optionalObject(const QJsonObject &o, const char *key);
QJsonObject requiredObject(const QJsonObject &o, const char *key);
QJsonArray array(const QJsonObject &o, const char *key);
QJsonArray requiredArray(const QJsonObject &o, const char *key);

// A list whose elements must all be strings.
QStringList strings(const QJsonObject &o, const char *key);
QStringList strings(const QJsonArray &a, const char *what);
// A list whose elements are turned into text with their plain text form (3 → "3", true → "true").
QStringList plainTexts(const QJsonArray &a);
QString plainText(const QJsonValue &v);

// Parses a whole body that must be one JSON object.
QJsonObject parseObject(const QByteArray &body);

// Decodes every element of a list of records; each element must be an object.
template <typename T>
QList<T> records(const QJsonArray &a, const char *what)
{
    QList<T> out;
    out.reserve(a.size());
    for (const QJsonValue &v : a) {
        if (!v.isObject())
            throw DecodeError(QStringLiteral("%1: list element is not an object").arg(QLatin1String(what)));
        out.append(T::fromJson(v.toObject()));
    }
    return out;
}

// The record under KEY, or none when the member is missing or null.
template <typename T>
std::optional<T> optionalRecord(const QJsonObject &o, const char *key)
{
    const std::optional<QJsonObject> object = optionalObject(o, key);
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

template <typename T>
QList<T> records(const QJsonObject &o, const char *key)
{
    return records<T>(array(o, key), key);
}

} // namespace json

} // namespace murel
