#pragma once

// The network half of the self-update: asking the update site whether a newer version exists, and
// downloading, verifying and starting its installer.
//
// Both the manifest and the installer come over HTTPS only, and neither is trusted for coming from the
// update site. The manifest is read only after its detached Ed25519 signature ("versions.json.sig", over
// its exact bytes) checks out against the publisher key the client was built with; it names the
// installer's SHA-256, so the site cannot offer an older signed installer as newer nor swap the file.
// A download is kept only when its SHA-256 is the signed one and its own detached signature, fetched from
// "{installer}.sig", checks out too; anything else is deleted and never started.

#include "update/update_manifest.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcUpdate)

// What the manifest said.
struct UpdateCheckResult {
    bool reachable = false;           // fetched with status 200, its signature checked out, understood
    std::optional<UpdateInfo> update; // set only for a newer version
    bool unverified = false;          // fetched, but its signature is missing or does not check out
};

// A failed download, verification or start; the text goes to the log, never to the user.
struct UpdateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A download (or an offer) that does not match what the publisher signed. The user is told it could
// not be verified rather than to check the connection: trying again will not help.
struct UpdateVerificationError : UpdateError {
    using UpdateError::UpdateError;
};

// How a verified installer is started.
enum class InstallerKind {
    debianPackage, // handed to the system's package installer behind the desktop's privilege prompt
    windowsSetup,  // run silently; it closes the client, replaces it and starts it again
};

// The process that installs a verified download, described rather than started, so that a test can see
// exactly what would run.
struct InstallerLaunch {
    QString program;
    QStringList arguments;
    QString installer; // the verified file

    friend bool operator==(const InstallerLaunch &, const InstallerLaunch &) = default;
};

// Starts LAUNCH without waiting for it and ends this process with exit code 0 so that the installer can
// replace it; throws UpdateError when the process cannot be started (this process then carries on).
using InstallerLauncher = std::function<void(const InstallerLaunch &launch)>;

struct UpdaterConfig {
    // The update site: the manifest is "{site}/downloads/versions.json". Built in; must be https.
    QUrl site;
    // The publisher's 32-byte Ed25519 public key. Built in; empty when none was configured, and then no
    // download ever verifies.
    QByteArray publicKey;
    InstallerKind kind = InstallerKind::debianPackage;
    // What the package installer starts again once it is done (the installed client).
    QString restartProgram;
    // Where the private download folder is made; the system's temporary folder when empty.
    QString downloadRoot;
    std::chrono::milliseconds manifestTimeout{10000};
    std::chrono::milliseconds responseStartTimeout{30000};
    InstallerLauncher launch;

    // The settings the client was built with and the real launcher.
    static UpdaterConfig builtIn();
};

class Updater {
public:
    explicit Updater(UpdaterConfig config) : m_config(std::move(config)) {}

    const UpdaterConfig &config() const { return m_config; }
    UpdaterConfig &config() { return m_config; }

    QUrl manifestUrl() const;

    // Fetches the manifest and its signature, checks the signature and only then reads the manifest.
    // Never fails: every problem is logged and answered as "not reachable, no update" (and "unverified"
    // when the signature is the problem).
    QCoro::Task<UpdateCheckResult> checkForUpdate() const;

    // Downloads INFO's installer chunk by chunk into a private folder (ON_PROGRESS gets the share received
    // after each chunk, or none when the size is not declared), compares its SHA-256 with INFO's, fetches
    // and checks its signature, and hands the verified file to the launcher. Any failure deletes the
    // download and throws UpdateError: UpdateVerificationError when INFO is not newer than this client,
    // or the download is not what was signed.
    using Progress = std::function<void(std::optional<double> share)>;
    QCoro::Task<> downloadAndInstall(UpdateInfo info, Progress onProgress) const;

private:
    UpdaterConfig m_config;
};

// The updater the application uses, made from UpdaterConfig::builtIn() on first use.
Updater &appUpdater();

// ---- pure helpers ----------------------------------------------------------------------------------------

// "murel-setup-{version}.deb" (or ".exe" for a Windows setup). VERSION comes from the update site, so
// it is reduced to a plain name: only letters, digits, ".", "_", "+", "-" and "~" survive (others become
// "_") and it never starts with a dot.
QString installerFileName(const QString &version, InstallerKind kind);

// How to start the verified INSTALLER. A Windows setup runs itself silently. A Debian package goes to
// the system's package installer through the desktop's privilege prompt; once that is done the client
// named RESTART is started again (the old one when the install was refused).
InstallerLaunch installerLaunchFor(const QString &installer, InstallerKind kind, const QString &restart);

// Whether SIGNATURE (64 bytes) is a valid Ed25519 signature of CONTENT by PUBLIC_KEY (32 bytes). Any other
// size of either is a failure.
bool verifyDetachedSignature(const QByteArray &content, const QByteArray &signature, const QByteArray &publicKey);

// The 32-byte key from 64 hexadecimal digits; empty for anything else.
QByteArray publicKeyFromHex(const QString &hex);

} // namespace murel
