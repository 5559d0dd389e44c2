/*
 * Checks a typed sign-in code in two steps, tidying and then matching, and decodes the exchange
 * answer, where only the access token is required.
 */
#include "api/sso_code.h"

#include "api/json_read.h"

#include <QRegularExpression>

namespace murel {

QString normalizeSsoCode(const QString &text)
{
    return text.trimmed().toUpper();
}

bool isValidSsoCode(const QString &code)
{
    // Static, so the pattern is built once and shared by later calls.
    static const QRegularExpression pattern(QStringLiteral("^[A-Z2-9]{8}$"));
    return pattern.match(code).hasMatch();
}

SsoTokens parseSsoExchange(const QJsonObject &o)
{
    const QJsonValue token = o.value(QLatin1String("access_token"));
    if (!token.isString() || token.toString().isEmpty())
        throw DecodeError(QStringLiteral("sso-exchange response has no access_token"));
    // A missing member or one of another type reads as empty instead of failing the sign-in.
    const auto textOrEmpty = [&o](const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    SsoTokens t;
    t.accessToken = token.toString();
    t.userId = textOrEmpty("user_id");
    t.displayName = textOrEmpty("display_name");
    // Only a JSON true counts; a missing member, 1 or "true" gives false.
    t.displayNameAuto = o.value(QLatin1String("display_name_auto")) == QJsonValue(true);
    return t;
}

} // namespace murel
