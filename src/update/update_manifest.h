#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

// The pure half of the self-update: reading the update site's manifest and comparing versions.

// What the manifest offers.
struct UpdateInfo {
    QString version;   // trimmed, never blank
    QString installer; // an absolute "https://" address
    QByteArray sha256; // the installer's SHA-256, 32 bytes
    qint64 size = 0;   // the installer's size in bytes: a download stops as soon as it passes it

    friend bool operator==(const UpdateInfo &, const UpdateInfo &) = default;
};

// The offer in the manifest's "murel" entry, or none for anything but a JSON object whose "murel"
// member is an object with a non-blank text "version", a text "installer" that is an absolute
// address starting with "https://", a text "sha256" of 64 hexadecimal digits (the installer's
// SHA-256) and a whole number "size" from 1 to maxInstallerSize (the installer's bytes). Other members are ignored. The caller checks the manifest's signature before this reads it.
std::optional<UpdateInfo> parseUpdateManifest(const QByteArray &json);
inline constexpr qint64 maxInstallerSize = qint64(4) << 30;

// −1, 0 or 1: `candidate` against `current`. Both are read as dot-separated whole numbers after
// trimming, dropping one leading "v" or "V" and cutting off any "+build" and then any "-pre-release"
// suffix; a piece that is not a number counts as 0, a missing piece as 0. Suffixes never decide.
int compareVersions(QStringView candidate, QStringView current);
// Against the version this client was built as.
int compareVersions(QStringView candidate);

// Whether `candidate` is newer than this client.
bool isNewerVersion(QStringView candidate);

} // namespace murel
