/*
 * Turns the raw bytes of a manifest into a checked offer and decides whether a version is ahead of
 * this client. Parsing is all or nothing: the first test that fails yields no offer, so a caller
 * never gets a half-filled one. Version comparison breaks both texts into lists of numbers and
 * walks them side by side. No state is kept between calls.
 */
#include "update/update_manifest.h"

#include "build_config.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QUrl>

#include <algorithm>

namespace murel {

namespace {

QList<qint64> versionParts(QStringView version)
{
    version = version.trimmed();
    if (version.startsWith(u'v') || version.startsWith(u'V'))
        version = version.mid(1);
    if (const qsizetype plus = version.indexOf(u'+'); plus >= 0)
        version = version.left(plus);
    if (const qsizetype minus = version.indexOf(u'-'); minus >= 0)
        version = version.left(minus);
    QList<qint64> parts;
    // Empty pieces are kept, so "1..2" reads as 1, 0, 2 and an empty text as a single 0. A number
    // too large for 64 bits also becomes 0.
    for (QStringView piece : version.split(u'.')) {
        bool ok = false;
        const qint64 number = piece.toLongLong(&ok);
        parts.append(ok ? number : 0);
    }
    return parts;
}

// The installer is downloaded and run, so only a well-formed https address with a host is accepted.
bool isHttpsAddress(const QString &address)
{
    if (!address.startsWith(QLatin1String("https://")))
        return false;
    // Strict mode rejects a malformed address, where the default mode would try to repair it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

// 32 bytes from 64 hexadecimal digits of either case; empty for anything else.
QByteArray digestFromHex(const QString &hex)
{
    if (hex.size() != 64)
        return {};
    // fromHex skips characters that are not hexadecimal, so without this loop a bad text would
    // give a shorter digest instead of a refusal.
    for (const QChar c : hex) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return {};
    }
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace

std::optional<UpdateInfo> parseUpdateManifest(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue entry = document.object().value(QLatin1String("murel"));
    if (!entry.isObject())
        return std::nullopt;
    const QJsonValue version = entry.toObject().value(QLatin1String("version"));
    const QJsonValue installer = entry.toObject().value(QLatin1String("installer"));
    const QJsonValue sha256 = entry.toObject().value(QLatin1String("sha256"));
    const QJsonValue size = entry.toObject().value(QLatin1String("size"));
    if (!version.isString() || !installer.isString() || !sha256.isString() || !size.isDouble())
        return std::nullopt;
    // The signed size bounds the download: a whole number of bytes, and not more than an installer takes.
    const double bytes = size.toDouble();
    // The range is tested first, so the cast to qint64 cannot overflow; the cast then exposes
    // fractions: 1000.5 becomes 1000, which differs, and is refused.
    if (!(bytes >= 1 && bytes <= double(maxInstallerSize)) || bytes != double(qint64(bytes)))
        return std::nullopt;
    const QString trimmed = version.toString().trimmed();
    const QByteArray digest = digestFromHex(sha256.toString());
    if (trimmed.isEmpty() || !isHttpsAddress(installer.toString()) || digest.isEmpty())
        return std::nullopt;
    return UpdateInfo{trimmed, installer.toString(), digest, qint64(bytes)};
}

int compareVersions(QStringView candidate, QStringView current)
{
    const QList<qint64> a = versionParts(candidate);
    const QList<qint64> b = versionParts(current);
    const qsizetype length = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < length; ++i) {
        // Past the end of the shorter list the value is 0, so "1.2" equals "1.2.0", while "1.10"
        // beats "1.9" because 10 > 9.
        const qint64 x = a.value(i, 0);
        const qint64 y = b.value(i, 0);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

int compareVersions(QStringView candidate)
{
    return compareVersions(candidate, QString::fromUtf8(buildconfig::version));
}

bool isNewerVersion(QStringView candidate)
{
    // Equal is not newer: with suffixes cut, "1.3.0-rc1" does not count as newer than a 1.3.0
    // client.
    return compareVersions(candidate) > 0;
}

} // namespace murel
