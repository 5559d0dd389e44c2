#pragma once

// The typed reads of json_read.h written once for both readers: Qt's objects and the flat tree. A reader
// plugs in through an access type that names its object and value types and says how to find a member,
// whether a value is a number and how to reach a list's elements; everything else (what counts as absent,
// which type each read wants, the error texts) lives here, so both readers decode every record alike.
//
// An access type provides:
//   using Object; using Value; using List;
//   static Value member(const Object &, const char *key);   // an undefined value when the key is missing
//   static bool isNumber(const Value &);
//   static List list(const Value &);                        // a value that is an array, as a list
//   static Value element(<what iterating a List yields>);

#include "api/json_read.h"

#include <QString>
#include <QStringList>

#include <cmath>
#include <optional>
#include <utility>

namespace murel {

namespace json::detail {

// True when D is a whole number that a JSON number holds exactly: 2^53 bounds those, so a larger one may
// already have lost digits on its way here.
inline bool exactInteger(double d)
{
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) <= 9007199254740992.0;
}

[[noreturn]] inline void wrongType(const char *key, const char *expected)
{
    throw DecodeError(QStringLiteral("member \"%1\" is not %2").arg(QLatin1String(key), QLatin1String(expected)));
}

[[noreturn]] inline void missing(const char *key)
{
    throw DecodeError(QStringLiteral("required member \"%1\" is missing").arg(QLatin1String(key)));
}

template <typename Access>
struct TypedReads {
    using Object = typename Access::Object;
    using Value = typename Access::Value;
    using List = typename Access::List;

    // The types a member may be asked to have; each names itself in the error for a member of another type.
    enum class Kind { String, Boolean, Integer, Object, Array };

    static bool is(const Value &v, Kind kind)
    {
        switch (kind) {
        case Kind::String:
            return v.isString();
        case Kind::Boolean:
            return v.isBool();
        case Kind::Integer:
            return Access::isNumber(v);
        case Kind::Object:
            return v.isObject();
        case Kind::Array:
            return v.isArray();
        }
        return false;
    }

    static const char *name(Kind kind)
    {
        switch (kind) {
        case Kind::String:
            return "a string";
        case Kind::Boolean:
            return "a boolean";
        case Kind::Integer:
            return "an integer";
        case Kind::Object:
            return "an object";
        case Kind::Array:
            return "an array";
        }
        return "";
    }

    static bool absent(const Value &v) { return v.isUndefined() || v.isNull(); }

    // The member under KEY, or none when it is missing or null; one of another kind raises.
    static std::optional<Value> present(const Object &o, const char *key, Kind kind)
    {
        Value v = Access::member(o, key);
        if (absent(v))
            return std::nullopt;
        if (!is(v, kind))
            wrongType(key, name(kind));
        return v;
    }

    // The member under KEY, which must be there and of KIND.
    static Value required(const Object &o, const char *key, Kind kind)
    {
        std::optional<Value> v = present(o, key, kind);
        if (!v)
            missing(key);
        return std::move(*v);
    }

    static std::optional<QString> optionalText(const Object &o, const char *key)
    {
        if (const std::optional<Value> v = present(o, key, Kind::String))
            return v->toString();
        return std::nullopt;
    }

    static QString text(const Object &o, const char *key, const QString &fallback)
    {
        return optionalText(o, key).value_or(fallback);
    }

    static QString requiredText(const Object &o, const char *key) { return required(o, key, Kind::String).toString(); }

    static bool boolean(const Object &o, const char *key, bool fallback)
    {
        if (const std::optional<Value> v = present(o, key, Kind::Boolean))
            return v->toBool();
        return fallback;
    }

    static qint64 integer(const Object &o, const char *key, qint64 fallback)
    {
        const std::optional<Value> v = present(o, key, Kind::Integer);
        if (!v)
            return fallback;
        if (!exactInteger(v->toDouble()))
            wrongType(key, name(Kind::Integer));
        return v->toInteger();
    }

    // A list whose elements must all be strings; WHAT names the list in the error.
    static QStringList stringsIn(const List &list, const char *what)
    {
        QStringList out;
        out.reserve(list.size());
        for (const auto &element : list) {
            const Value v = Access::element(element);
            if (!v.isString())
                throw DecodeError(QStringLiteral("%1: list element is not a string").arg(QLatin1String(what)));
            out.append(v.toString());
        }
        return out;
    }

    static QStringList strings(const Object &o, const char *key)
    {
        const std::optional<Value> v = present(o, key, Kind::Array);
        if (!v)
            return {};
        return stringsIn(Access::list(*v), key);
    }
};

} // namespace json::detail

} // namespace murel
