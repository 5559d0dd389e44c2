#include "update/updater.h"

#include "build_config.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <sodium.h>

#include <cctype>
#include <memory>

namespace murel {

Q_LOGGING_CATEGORY(lcUpdate, "murel.update")

namespace {

// The HTTP client lives for one operation and goes when it ends. It is released on the next turn of the
// event loop: the operation resumes inside its reply's finished signal.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};
using Network = std::unique_ptr<QNetworkAccessManager, LaterDeleter>;

Network newNetwork()
{
    return Network(new QNetworkAccessManager);
}

int statusOf(const QNetworkReply *reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

bool isHttps(const QUrl &url)
{
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty();
}

// The private folder a download is written to, and its removal unless the download is kept for the
// installer. A folder of its own (readable only by this user) means no other account can plant or swap
// the file between its check and its installation.
class DownloadFolder {
public:
    explicit DownloadFolder(const QString &root)
        : m_dir(QDir(root.isEmpty() ? QDir::tempPath() : root).filePath(QStringLiteral("murel-update-XXXXXX")))
    {
        m_dir.setAutoRemove(true);
    }
    bool isValid() const { return m_dir.isValid(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString errorString() const { return m_dir.errorString(); }
    void keep() { m_dir.setAutoRemove(false); }

private:
    QTemporaryDir m_dir;
};

void startInstallerAndQuit(const InstallerLaunch &launch)
{
    if (!QProcess::startDetached(launch.program, launch.arguments))
        throw UpdateError(QStringLiteral("could not start %1").arg(launch.program).toStdString());
    qCDebug(lcUpdate, "murel update: started the installer; closing");
    // On the next turn, so that the caller's stack unwinds first.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

} // namespace

// ---- configuration ---------------------------------------------------------------------------------------

UpdaterConfig UpdaterConfig::builtIn()
{
    UpdaterConfig config;
    config.site = QUrl(QString::fromUtf8(buildconfig::updateSite));
    config.publicKey = publicKeyFromHex(QString::fromLatin1(buildconfig::updatePublicKey));
#ifdef Q_OS_WIN
    config.kind = InstallerKind::windowsSetup;
#else
    config.kind = InstallerKind::debianPackage;
#endif
    config.restartProgram = QString::fromUtf8(buildconfig::installedClient);
    config.launch = startInstallerAndQuit;
    return config;
}

Updater &appUpdater()
{
    static Updater updater(UpdaterConfig::builtIn());
    return updater;
}

QUrl Updater::manifestUrl() const
{
    QUrl url = m_config.site;
    QString path = url.path();
    while (path.endsWith(u'/'))
        path.chop(1);
    url.setPath(path + QStringLiteral("/downloads/versions.json"));
    return url;
}

// ---- check -----------------------------------------------------------------------------------------------

namespace {

// A small answer read whole: its status and body, or why there is none.
struct SmallAnswer {
    int status = 0;
    QByteArray body;
    QString failure; // set when no complete answer came
};

// GET URL whose whole answer must come within LIMIT and be at most CAP bytes.
QCoro::Task<SmallAnswer> getSmall(QNetworkAccessManager &network, const QUrl &url, std::chrono::milliseconds limit, qint64 cap)
{
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(QNetworkRequest(url)));
    QNetworkReply *raw = reply.get();
    QObject context;
    bool timedOut = false;
    bool tooLarge = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &context, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::readyRead, &context, [raw, cap, &tooLarge] {
        if (raw->bytesAvailable() > cap) {
            tooLarge = true;
            raw->abort();
        }
    });
    timer.start(limit);
    co_await raw;
    timer.stop();

    SmallAnswer answer;
    answer.status = statusOf(raw);
    if (timedOut)
        answer.failure = QStringLiteral("no answer within %1 ms").arg(limit.count());
    else if (tooLarge)
        answer.failure = QStringLiteral("the answer from %1 is larger than %2 bytes").arg(url.path()).arg(cap);
    else if (answer.status == 0 && raw->error() != QNetworkReply::NoError)
        answer.failure = raw->errorString();
    else
        answer.body = raw->readAll();
    co_return answer;
}

} // namespace

QCoro::Task<UpdateCheckResult> Updater::checkForUpdate() const
{
    const QUrl url = manifestUrl();
    if (!isHttps(url)) {
        qCDebug(lcUpdate).noquote() << "murel update check failed (fail-open): the update site is not an https address";
        co_return UpdateCheckResult{};
    }
    Network network = newNetwork();
    const SmallAnswer manifest = co_await getSmall(*network, url, m_config.manifestTimeout, 256 * 1024);
    if (!manifest.failure.isEmpty()) {
        qCDebug(lcUpdate).noquote() << QStringLiteral("murel update check failed (fail-open): %1").arg(manifest.failure);
        co_return UpdateCheckResult{};
    }
    if (manifest.status != 200) {
        qCDebug(lcUpdate).noquote() << QStringLiteral("murel update check: HTTP %1 from manifest").arg(manifest.status);
        co_return UpdateCheckResult{};
    }

    // Nothing in the manifest is read before its signature checks out.
    QUrl signatureUrl = url;
    signatureUrl.setPath(url.path() + QStringLiteral(".sig"));
    const SmallAnswer signature = co_await getSmall(*network, signatureUrl, m_config.manifestTimeout, 4096);
    if (!signature.failure.isEmpty()) {
        qCDebug(lcUpdate).noquote() << QStringLiteral("murel update check failed (fail-open): %1").arg(signature.failure);
        co_return UpdateCheckResult{};
    }
    if (signature.status != 200 || !verifyDetachedSignature(manifest.body, signature.body, m_config.publicKey)) {
        const QString why = signature.status != 200 ? QStringLiteral("HTTP %1 from its signature").arg(signature.status)
                                                    : QStringLiteral("its signature does not check out");
        qCDebug(lcUpdate).noquote() << QStringLiteral("murel update check: manifest not verified (%1)").arg(why);
        UpdateCheckResult unverified;
        unverified.unverified = true;
        co_return unverified;
    }

    const std::optional<UpdateInfo> info = parseUpdateManifest(manifest.body);
    if (!info) {
        qCDebug(lcUpdate).noquote() << "murel update check: malformed manifest or no \"murel\" entry";
        co_return UpdateCheckResult{};
    }
    if (!isNewerVersion(info->version))
        co_return UpdateCheckResult{true, std::nullopt};
    co_return UpdateCheckResult{true, info};
}

// ---- download --------------------------------------------------------------------------------------------

namespace {

// One GET whose response must begin within START_LIMIT (the body then has all the time it needs). Each
// chunk goes to ON_CHUNK as it arrives, but only from a 200 answer. Throws on time-out, a status other
// than 200 and a broken transfer.
QCoro::Task<> fetch(QNetworkAccessManager &network, const QUrl &url, std::chrono::milliseconds startLimit,
                    std::function<bool(const QByteArray &chunk, qint64 declared)> onChunk)
{
    QNetworkRequest request(url);
    // The body is counted against its declared length, so it must arrive as it is stored.
    request.setRawHeader("Accept-Encoding", "identity");
    std::unique_ptr<QNetworkReply, LaterDeleter> reply(network.get(request));
    QNetworkReply *raw = reply.get();

    QObject context;
    bool timedOut = false;
    bool refused = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &context, [raw, &timedOut] {
        timedOut = true;
        raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, &context, [raw, &limit, &refused, &onChunk] {
        limit.stop();
        // A declared length the receiver refuses ends the transfer before its body comes.
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (!refused && statusOf(raw) == 200 && length.isValid() && !onChunk(QByteArray(), length.toLongLong())) {
            refused = true;
            raw->abort();
        }
    });
    auto drain = [raw, &refused, &limit, &onChunk] {
        limit.stop();
        if (refused || statusOf(raw) != 200)
            return;
        const QByteArray chunk = raw->readAll();
        if (chunk.isEmpty())
            return;
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        const qint64 declared = length.isValid() ? length.toLongLong() : -1;
        if (!onChunk(chunk, declared)) {
            refused = true;
            raw->abort();
        }
    };
    QObject::connect(raw, &QNetworkReply::readyRead, &context, drain);
    limit.start(startLimit);
    co_await raw;
    drain();

    const int status = statusOf(raw);
    const QString address = url.toString(QUrl::RemoveUserInfo);
    if (timedOut)
        throw UpdateError(
            QStringLiteral("no response from %1 within %2 s").arg(address).arg(startLimit.count() / 1000).toStdString());
    if (refused)
        throw UpdateError(QStringLiteral("could not store %1").arg(address).toStdString());
    if (status != 0 && status != 200)
        throw UpdateError(QStringLiteral("HTTP %1 downloading %2").arg(status).arg(address).toStdString());
    if (raw->error() != QNetworkReply::NoError)
        throw UpdateError(QStringLiteral("%1 downloading %2").arg(raw->errorString(), address).toStdString());
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.size() == 0)
        return verifyDetachedSignature(QByteArray(), signature, publicKey);
    const uchar *data = file.map(0, file.size());
    if (!data)
        return verifyDetachedSignature(file.readAll(), signature, publicKey);
    const bool ok = verifyDetachedSignature(QByteArray::fromRawData(reinterpret_cast<const char *>(data), file.size()),
                                            signature, publicKey);
    file.unmap(const_cast<uchar *>(data));
    return ok;
}

} // namespace

QCoro::Task<> Updater::downloadAndInstall(UpdateInfo info, Progress onProgress) const
{
    const QUrl url(info.installer, QUrl::StrictMode);
    if (!isHttps(url))
        throw UpdateError("the installer address is not https");
    // A signed manifest of an earlier release is still signed: what is not newer is never installed.
    if (!isNewerVersion(info.version))
        throw UpdateVerificationError(QStringLiteral("%1 is not newer than this client").arg(info.version).toStdString());
    if (info.sha256.size() != 32 || info.size <= 0)
        throw UpdateVerificationError("the offer names no SHA-256 or size of its installer");
    DownloadFolder folder(m_config.downloadRoot);
    if (!folder.isValid())
        throw UpdateError(QStringLiteral("cannot make a download folder: %1").arg(folder.errorString()).toStdString());
    const QString path = folder.filePath(installerFileName(info.version, m_config.kind));
    const UpdaterConfig config = m_config;
    Network network = newNetwork();
    // Taken over the bytes as they are written, so that what is compared is what was stored.
    QCryptographicHash digest(QCryptographicHash::Sha256);

    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw UpdateError(QStringLiteral("cannot create %1: %2").arg(path, file.errorString()).toStdString());
        qint64 received = 0;
        bool overSize = false;
        const qint64 signedSize = info.size;
        std::function<bool(const QByteArray &, qint64)> store = [&file, &received, &digest, &onProgress, &overSize,
                                                                 signedSize](const QByteArray &chunk, qint64 declared) {
            // Not a byte past the signed size is kept: a larger file is not the one that was signed.
            if (received + chunk.size() > signedSize || declared > signedSize) {
                overSize = true;
                return false;
            }
            if (chunk.isEmpty())
                return true;
            if (file.write(chunk) != chunk.size())
                return false;
            digest.addData(chunk);
            received += chunk.size();
            if (onProgress) {
                if (declared > 0)
                    onProgress(std::min(1.0, double(received) / double(declared)));
                else
                    onProgress(std::nullopt);
            }
            return true;
        };
        try {
            co_await fetch(*network, url, config.responseStartTimeout, store);
        } catch (...) {
            // Closed before the failure goes on; the folder and the partial file go with it.
            file.close();
            if (overSize)
                throw UpdateVerificationError(
                    QStringLiteral("%1 is larger than its signed size; the download was deleted")
                        .arg(url.toString(QUrl::RemoveUserInfo))
                        .toStdString());
            throw;
        }
        const bool flushed = file.flush();
        file.close();
        if (!flushed || file.error() != QFileDevice::NoError)
            throw UpdateError(QStringLiteral("cannot write %1").arg(path).toStdString());
    }

    if (digest.result() != info.sha256 || QFileInfo(path).size() != info.size)
        throw UpdateVerificationError(
            QStringLiteral("the SHA-256 of %1 is not the signed one; the download was deleted")
                .arg(url.toString(QUrl::RemoveUserInfo))
                .toStdString());

    QByteArray signature;
    const QUrl signatureUrl(info.installer + QStringLiteral(".sig"), QUrl::StrictMode);
    std::function<bool(const QByteArray &, qint64)> collect = [&signature](const QByteArray &chunk, qint64) {
        signature += chunk;
        // A signature is 64 bytes; anything much longer is not one.
        return signature.size() <= 4096;
    };
    co_await fetch(*network, signatureUrl, config.responseStartTimeout, collect);
    if (!verifyFile(path, signature, config.publicKey))
        throw UpdateVerificationError(QStringLiteral("the signature of %1 does not check out; the download was deleted")
                                          .arg(url.toString(QUrl::RemoveUserInfo))
                                          .toStdString());

    qCDebug(lcUpdate).noquote() << QStringLiteral("murel update: verified %1").arg(QFileInfo(path).fileName());
    if (!config.launch)
        throw UpdateError("no way to start the installer");
    config.launch(installerLaunchFor(path, config.kind, config.restartProgram));
    // Started: the installer needs the file, so the folder stays.
    folder.keep();
}

// ---- pure helpers ----------------------------------------------------------------------------------------

QString installerFileName(const QString &version, InstallerKind kind)
{
    QString plain;
    for (const QChar c : version) {
        const bool allowed = (c.unicode() < 128 && c.isLetterOrNumber()) || c == u'.' || c == u'_' || c == u'+'
                             || c == u'-' || c == u'~';
        plain += allowed ? c : u'_';
    }
    while (plain.startsWith(u'.'))
        plain[0] = u'_';
    const QString suffix = kind == InstallerKind::windowsSetup ? QStringLiteral(".exe") : QStringLiteral(".deb");
    return QStringLiteral("murel-setup-") + plain + suffix;
}

InstallerLaunch installerLaunchFor(const QString &installer, InstallerKind kind, const QString &restart)
{
    if (kind == InstallerKind::windowsSetup) {
        return {installer,
                {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/FORCECLOSEAPPLICATIONS")},
                installer};
    }
    // The package and the client are passed as arguments, never spliced into the script. pkexec asks for
    // the administrator's consent in the desktop's own prompt; apt resolves the package's dependencies.
    // Whatever the outcome, the client comes back: the new one, or the old one when the install was
    // refused.
    const QString script = QStringLiteral(
        "pkexec /usr/bin/apt-get install -y -- \"$1\" || echo \"murel update: the package was not installed\" >&2; "
        "exec \"$2\"");
    return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script, QStringLiteral("murel-update"), installer, restart}, installer};
}

bool verifyDetachedSignature(const QByteArray &content, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
        return false;
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                       reinterpret_cast<const unsigned char *>(content.constData()),
                                       static_cast<unsigned long long>(content.size()),
                                       reinterpret_cast<const unsigned char *>(publicKey.constData()))
           == 0;
}

QByteArray publicKeyFromHex(const QString &hex)
{
    const QString trimmed = hex.trimmed();
    if (trimmed.size() != 2 * crypto_sign_PUBLICKEYBYTES)
        return {};
    for (const QChar c : trimmed) {
        if (!std::isxdigit(c.toLatin1()))
            return {};
    }
    return QByteArray::fromHex(trimmed.toLatin1());
}

} // namespace murel
