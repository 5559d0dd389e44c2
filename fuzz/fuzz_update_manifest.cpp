// Update manifests and version texts from the update site, over arbitrary input.
//
// Input: the whole input is tried as a manifest body; split at its first line feed, the two halves
// are also tried as an offer's version and installer address (with a well-formed SHA-256, and with the
// first 64 characters of the version as one), and compared as versions.

#include "fuzz_check.h"
#include "update/update_manifest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>

using namespace murel;

namespace {

void checkOffer(const std::optional<UpdateInfo> &info)
{
    if (!info)
        return;
    FUZZ_CHECK(!info->version.isEmpty() && info->version == info->version.trimmed());
    FUZZ_CHECK(info->installer.startsWith(QLatin1String("https://")));
    FUZZ_CHECK(info->sha256.size() == 32);
    FUZZ_CHECK(info->size >= 1 && info->size <= maxInstallerSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    checkOffer(parseUpdateManifest(body));

    const qsizetype split = body.indexOf('\n');
    const QString version = QString::fromUtf8(split < 0 ? body : body.left(split));
    const QString installer = QString::fromUtf8(split < 0 ? QByteArray() : body.mid(split + 1));

    const QString digest = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF");
    QJsonObject entry{{QStringLiteral("version"), version},
                      {QStringLiteral("installer"), installer},
                      {QStringLiteral("sha256"), digest},
                      {QStringLiteral("size"), 4096}};
    const QByteArray manifest = QJsonDocument(QJsonObject{{QStringLiteral("murel"), entry}}).toJson();
    const std::optional<UpdateInfo> offer = parseUpdateManifest(manifest);
    checkOffer(offer);
    if (offer) {
        FUZZ_CHECK(offer->version == version.trimmed());
        FUZZ_CHECK(offer->installer == installer);
        FUZZ_CHECK(offer->sha256 == QByteArray::fromHex(digest.toLatin1()));
        FUZZ_CHECK(offer->size == 4096);
    }
    if (version.trimmed().isEmpty() || !installer.startsWith(QLatin1String("https://")))
        FUZZ_CHECK(!offer);

    // The same offer with a hash made of the input: taken only when it is 64 hexadecimal digits.
    const QString typed = version.left(64);
    entry.insert(QStringLiteral("sha256"), typed);
    const std::optional<UpdateInfo> hashed = parseUpdateManifest(
        QJsonDocument(QJsonObject{{QStringLiteral("murel"), entry}}).toJson());
    checkOffer(hashed);
    const bool hex = typed.size() == 64 && std::all_of(typed.begin(), typed.end(), [](QChar c) {
                         return c.unicode() < 128 && std::isxdigit(c.toLatin1());
                     });
    FUZZ_CHECK(hashed.has_value() == (offer.has_value() && hex));
    if (hashed)
        FUZZ_CHECK(hashed->sha256.toHex() == typed.toLower().toLatin1());

    // The same offer with a size read from the input: taken only as a whole number of bytes an installer
    // can have.
    bool numeric = false;
    const double bytes = version.left(24).toDouble(&numeric);
    entry.insert(QStringLiteral("sha256"), digest);
    entry.insert(QStringLiteral("size"), numeric ? QJsonValue(bytes) : QJsonValue(version.left(24)));
    const std::optional<UpdateInfo> sized = parseUpdateManifest(
        QJsonDocument(QJsonObject{{QStringLiteral("murel"), entry}}).toJson());
    checkOffer(sized);
    if (sized)
        FUZZ_CHECK(numeric && sized->size >= 1 && sized->size <= maxInstallerSize && double(sized->size) == bytes);

    const int forward = compareVersions(version, installer);
    FUZZ_CHECK(forward >= -1 && forward <= 1);
    FUZZ_CHECK(compareVersions(installer, version) == -forward);
    FUZZ_CHECK(compareVersions(version, version) == 0);
    FUZZ_CHECK(isNewerVersion(version) == (compareVersions(version) > 0));
    return 0;
}
