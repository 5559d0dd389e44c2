/*
 * Builds the exception for a failed server call: its code is read from the answer's JSON body,
 * once for what() and again on each code() call.
 */
#include "api/api_error.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace murel {

namespace {
QString codeOf(const QString &body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (doc.isObject()) {
        const QJsonValue error = doc.object().value(QLatin1String("error"));
        if (error.isString())
            return error.toString();
    }
    return QStringLiteral("error");
}
} // namespace

// The base is initialised before the members, so codeOf reads body before the move empties it.
ApiError::ApiError(int status, QString body)
    : std::runtime_error(QStringLiteral("ApiError(%1, %2)").arg(status).arg(codeOf(body)).toStdString())
    , m_status(status)
    , m_body(std::move(body))
{
}

QString ApiError::code() const
{
    return codeOf(m_body);
}

QString ApiError::toString() const
{
    return QString::fromStdString(what());
}

} // namespace murel
