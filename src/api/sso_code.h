#pragma once

// The one-time sign-in code and the answer of its exchange.

#include <QJsonObject>
#include <QString>

namespace murel {

// The code with surrounding white space removed, upper-cased.
QString normalizeSsoCode(const QString &text);
// True when the (normalised) code is exactly eight characters from A–Z and 2–9.
bool isValidSsoCode(const QString &code);

struct SsoTokens {
    QString accessToken;
    QString userId;
    QString displayName;
    bool displayNameAuto = false;
};

// Raises DecodeError "sso-exchange response has no access_token" when the token is missing or empty.
SsoTokens parseSsoExchange(const QJsonObject &o);

} // namespace murel
