#pragma once

// Records from compact JSON texts, and the model's fields set straight from a test.

#include "app_state_test_access.h"

#include <QJsonArray>
#include <QJsonDocument>

// Records from a JSON array text, for compact test tables.
template <typename T>
QList<T> recordsOf(const QByteArray &json)
{
    QList<T> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(T::fromJson(v.toObject()));
    return out;
}
