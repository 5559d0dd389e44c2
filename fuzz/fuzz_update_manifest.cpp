// Update manifests and version texts from the update site, over arbitrary input.
//
// Input: the whole input is tried as a manifest body; split at its first line feed, the two halves
// are also tried as an offer's version and installer address, and compared as versions.

#include "fuzz_check.h"
#include "update/update_manifest.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

namespace {

void checkOffer(const std::optional<UpdateInfo> &info)
{
    if (!info)
        return;
    FUZZ_CHECK(!info->version.isEmpty() && info->version == info->version.trimmed());
    FUZZ_CHECK(info->installer.startsWith(QLatin1String("https://")));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body(reinterpret_cast<const char *>(data), qsizetype(size));
    checkOffer(parseUpdateManifest(body));

    const qsizetype split = body.indexOf('\n');
    const QString version = QString::fromUtf8(split < 0 ? body : body.left(split));
    const QString installer = QString::fromUtf8(split < 0 ? QByteArray() : body.mid(split + 1));

    QJsonObject entry{{QStringLiteral("version"), version}, {QStringLiteral("installer"), installer}};
    const QByteArray manifest = QJsonDocument(QJsonObject{{QStringLiteral("murel"), entry}}).toJson();
    const std::optional<UpdateInfo> offer = parseUpdateManifest(manifest);
    checkOffer(offer);
    if (offer) {
        FUZZ_CHECK(offer->version == version.trimmed());
        FUZZ_CHECK(offer->installer == installer);
    }
    if (version.trimmed().isEmpty() || !installer.startsWith(QLatin1String("https://")))
        FUZZ_CHECK(!offer);

    const int forward = compareVersions(version, installer);
    FUZZ_CHECK(forward >= -1 && forward <= 1);
    FUZZ_CHECK(compareVersions(installer, version) == -forward);
    FUZZ_CHECK(compareVersions(version, version) == 0);
    FUZZ_CHECK(isNewerVersion(version) == (compareVersions(version) > 0));
    return 0;
}
