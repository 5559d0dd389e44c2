// The update check, download, verification and launch against a loopback update site over TLS, with a
// certificate made for the run and a publisher key pair made for each test.

#include "update/update_dialogs.h"
#include "update/updater.h"

#include "run_task.h"
#include "stub_server.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

using namespace murel;

// Makes the type known to Qt's meta-object system, which Qt Test uses to store the offered column.
// The macro has to stand at global scope, so it comes before the unnamed namespace opens.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A self-signed certificate for 127.0.0.1, made once per run with openssl and trusted by this process only.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// The first call does the work and later calls return the same pair. That call also changes the
// process-wide default TLS configuration, so it has to happen before a client connects to the
// stub.
const TestCertificate &testCertificate()
{
    static const TestCertificate made = [] {
        QTemporaryDir dir;
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // The -nodes option leaves the key without a passphrase, so it can be loaded below without
        // one. The loopback address is repeated in subjectAltName because that is where TLS
        // clients look when they match an IP address.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                       QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                       QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1")});
        // waitForFinished() is also false when openssl could not be started or runs past 30
        // seconds. qFatal ends the whole run, since the tests that use a site cannot work without
        // a certificate.
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
            qFatal("openssl could not make a test certificate: %s", openssl.readAllStandardError().constData());
        QFile certFile(cert), keyFile(key);
        certFile.open(QIODevice::ReadOnly);
        keyFile.open(QIODevice::ReadOnly);
        // The algorithm given here has to match the ec key requested above; a key that does not
        // parse comes out null and is caught by the next check.
        TestCertificate out{QSslCertificate(certFile.readAll(), QSsl::Pem), QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
        if (out.certificate.isNull() || out.key.isNull())
            qFatal("the test certificate does not load");
        // Extends a copy of the default configuration and puts it back, so the certificates
        // already trusted stay trusted and connections that start from the default accept the stub
        // as well.
        QSslConfiguration trusted = QSslConfiguration::defaultConfiguration();
        trusted.addCaCertificate(out.certificate);
        QSslConfiguration::setDefaultConfiguration(trusted);
        return out;
    }();
    return made;
}

// Returns the 64-byte Ed25519 signature apart from the content. The secret key must have its full
// length, because libsodium gets a bare pointer and cannot check it. The length output is skipped
// with nullptr, as the size is fixed.
QByteArray sign(const QByteArray &content, const QByteArray &secretKey)
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(content.constData()), content.size(),
                         reinterpret_cast<const unsigned char *>(secretKey.constData()));
    return signature;
}

struct KeyPair {
    // Both arrays get their full size up front because crypto_sign_keypair writes through raw
    // pointers and cannot grow them.
    QByteArray publicKey{crypto_sign_PUBLICKEYBYTES, '\0'};
    QByteArray secretKey{crypto_sign_SECRETKEYBYTES, '\0'};
    // Each construction draws a new random pair, so a temporary KeyPair() in a test stands for a
    // signer the updater does not know. sodium_init() has to have run before.
    KeyPair()
    {
        crypto_sign_keypair(reinterpret_cast<unsigned char *>(publicKey.data()),
                            reinterpret_cast<unsigned char *>(secretKey.data()));
    }
};

// Gives the same 200000 bytes on each call, the alphabet over and over, so a test can rebuild the
// content instead of keeping a copy and its hash stays the same.
QByteArray installerBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 200000; ++i)
        bytes.append(char('a' + i % 26));
    return bytes;
}

// Every file below DIR.
QStringList filesUnder(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next());
    return out;
}

// The update site on loopback over TLS, the publisher's keys and an updater pointed at both.
struct UpdateSite {
    // Members are destroyed in reverse order, so the updater goes first, while the download
    // folder, the stub and the launch list it works with still exist.
    QTemporaryDir downloads;
    StubServer stub;
    KeyPair publisher;
    QList<InstallerLaunch> launches;
    Updater updater{UpdaterConfig{}};
    QByteArray installer = installerBytes();

    UpdateSite()
    {
        // The certificate comes first: the stub needs it to listen, and fetching it is what makes
        // the client side trust the stub.
        const TestCertificate &tls = testCertificate();
        if (!stub.listenTls(tls.certificate, tls.key))
            qFatal("the TLS stub cannot listen");
        // This is a reference into the updater, so a test can change the site, a key or a timeout
        // later and the next call works with the new value. Timeouts keep their defaults until a
        // test sets them.
        UpdaterConfig &config = updater.config();
        config.site = QUrl(stub.baseUrl());
        config.publicKey = publisher.publicKey;
        config.kind = InstallerKind::debianPackage;
        config.restartProgram = QStringLiteral("/usr/bin/murel");
        config.downloadRoot = downloads.path();
        // Records the launch instead of starting anything, so a test can count launches and
        // inspect them. The lambda holds this, so the site must stay in the place where it was
        // built.
        config.launch = [this](const InstallerLaunch &launch) { launches.append(launch); };
    }

    // The file name stays at 1.12.0 whatever version a manifest offers, so an older or equal offer
    // still points at an installer that can be served.
    QString installerUrl() const { return stub.baseUrl() + QStringLiteral("/files/murel_1.12.0_amd64.deb"); }

    QByteArray installerHash() const { return QCryptographicHash::hash(installer, QCryptographicHash::Sha256); }

    // The three strings go in with one call, which fills %1 to %3 in a single pass; the size then
    // takes %4, the lowest marker left. With the default installer it is 200000.
    QByteArray manifestFor(const QString &version, const QByteArray &hash) const
    {
        return QStringLiteral("{\"murel\":{\"version\":\"%1\",\"installer\":\"%2\",\"sha256\":\"%3\",\"size\":%4}}")
            .arg(version, installerUrl(), QString::fromLatin1(hash.toHex()))
            .arg(installer.size())
            .toUtf8();
    }

    // MANIFEST as the manifest and SIGNATURE beside it (none when empty).
    void publish(const QByteArray &manifest, const QByteArray &signature)
    {
        stub.on("GET", QStringLiteral("/downloads/versions.json"), StubResponse::raw(200, manifest));
        // An empty signature is published as a file that is not there, not as a file with no
        // bytes.
        stub.on("GET", QStringLiteral("/downloads/versions.json.sig"),
                signature.isEmpty() ? StubResponse::raw(404, "{}")
                                    : StubResponse::raw(200, signature, "application/octet-stream"));
    }

    // VERSION offered with this site's installer, signed by the publisher.
    void offer(const QString &version)
    {
        // The signature covers exact bytes, so the one array that is signed is also the one that
        // is served.
        const QByteArray manifest = manifestFor(version, installerHash());
        publish(manifest, sign(manifest, publisher.secretKey));
    }

    // The installer as BODY and its signature as SIGNATURE.
    void serve(const QByteArray &body, const QByteArray &signature, bool declareLength = true, int bodyDelayMs = 0)
    {
        // Body and signature are taken as given and not checked against each other, which lets a
        // test pair a good installer with a bad signature or the reverse.
        StubResponse file = StubResponse::raw(200, body, "application/vnd.debian.binary-package");
        file.declareLength = declareLength;
        file.bodyDelayMs = bodyDelayMs;
        stub.on("GET", QStringLiteral("/files/murel_1.12.0_amd64.deb"), file);
        stub.on("GET", QStringLiteral("/files/murel_1.12.0_amd64.deb.sig"),
                StubResponse::raw(200, signature, "application/octet-stream"));
    }

    void serveSigned() { serve(installer, sign(installer, publisher.secretKey)); }

    // The offer as a good check would return it, built directly so that download tests need no
    // manifest. Hash and size come from the installer member, so serving other bytes makes the two
    // disagree. The values are matched to the fields by position.
    UpdateInfo info() const { return {QStringLiteral("1.12.0"), installerUrl(), installerHash(), installer.size()}; }
};

} // namespace

// Follows the updater's path: check, download with verification, dialogs, then the pure helpers.
// Tests that need a site build their own UpdateSite, so keys, answers and recorded launches do not
// carry over from one to the next. What they share is the certificate and the default TLS
// configuration, both set up in initTestCase().
class TestUpdater : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // sodium_init() returns 0 the first time, 1 when it has already run and -1 on failure,
        // hence the comparison with 0. It has to come before the first KeyPair.
        QVERIFY(sodium_init() >= 0);
        // Made here so that the time openssl takes, or its failure, does not fall into a test that
        // measures timeouts.
        testCertificate();
    }

    void checkReadsTheManifestOverTls_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // False covers more than a failed connection: an answer that arrives but holds no usable
        // manifest, such as broken JSON, counts as unreachable too.
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<std::optional<QString>>("offered");

        const auto none = std::optional<QString>();
        // Nothing is downloaded in this table, so the hash needs to be well formed but does not
        // have to belong to a file.
        const QByteArray hash =
            "\"sha256\":\"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08\",\"size\":4096";
        QTest::newRow("newer, blanks trimmed")
            << 200 << "{\"murel\":{\"version\":\"  1.12.0 \",\"installer\":\"https://x.test/m.deb\"," + hash + "},\"other\":1}"
            << true << std::optional<QString>(QStringLiteral("1.12.0"));
        QTest::newRow("same version") << 200
                                      << "{\"murel\":{\"version\":\"1.11.2\",\"installer\":\"https://x.test/m.deb\"," + hash + "}}"
                                      << true << none;
        // The x counts as 0, so this is 1.11.0 against the running 1.11.2: the site is reachable
        // and offers nothing.
        QTest::newRow("older version") << 200
                                       << "{\"murel\":{\"version\":\"1.11.x\",\"installer\":\"https://x.test/m.deb\"," + hash + "}}"
                                       << true << none;
        QTest::newRow("plain http installer")
            << 200 << QByteArray("{\"murel\":{\"version\":\"2.0\",\"installer\":\"http://x.test/m.deb\"}}") << false << none;
        QTest::newRow("no murel entry") << 200 << QByteArray("{\"other\":{}}") << false << none;
        QTest::newRow("broken json") << 200 << QByteArray("{") << false << none;
        QTest::newRow("server error") << 500 << QByteArray("{}") << false << none;
        QTest::newRow("not found") << 404 << QByteArray("{}") << false << none;
    }

    void checkReadsTheManifestOverTls()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, reachable);
        QFETCH(std::optional<QString>, offered);

        UpdateSite site;
        // The body is correctly signed in each row, so a refusal comes from the status or the
        // content, and unverified must stay false below. publish() answers with 200; the call
        // after it replaces that with the row's status.
        site.publish(body, sign(body, site.publisher.secretKey));
        site.stub.on("GET", QStringLiteral("/downloads/versions.json"), StubResponse::raw(status, body));
        const UpdateCheckResult result = testing::run(site.updater.checkForUpdate());
        // One request also for the error rows: a failed check is not repeated by itself.
        QCOMPARE(site.stub.requestsTo(QStringLiteral("/downloads/versions.json")).size(), 1);
        QCOMPARE(result.reachable, reachable);
        QVERIFY(!result.unverified);
        // Comparing presence first ends the test on a mismatch, before the version is read from an
        // optional that may be empty.
        QCOMPARE(result.update.has_value(), offered.has_value());
        if (offered)
            QCOMPARE(result.update->version, *offered);
    }

    void checkFailsOpenOnADroppedOrSlowOrPlainSite()
    {
        UpdateSite site;
        site.stub.on("GET", QStringLiteral("/downloads/versions.json"), StubResponse::dropped());
        QVERIFY(!testing::run(site.updater.checkForUpdate()).reachable);

        StubResponse slow = StubResponse::raw(200,
                                              "{\"murel\":{\"version\":\"9\",\"installer\":\"https://x.test/m\"}}");
        slow.delayMs = 2000;
        site.stub.on("GET", QStringLiteral("/downloads/versions.json"), slow);
        site.updater.config().manifestTimeout = std::chrono::milliseconds(200);
        QVERIFY(!testing::run(site.updater.checkForUpdate()).reachable);

        // A site that is not https is never asked.
        StubServer plain;
        QVERIFY(plain.listen());
        site.updater.config().site = QUrl(plain.baseUrl());
        QVERIFY(!testing::run(site.updater.checkForUpdate()).reachable);
        // An unreachable result alone could also come from a request that failed; the empty list
        // shows that none was sent.
        QVERIFY(plain.requests().isEmpty());
    }

    void aVerifiedPackageReachesTheLauncher()
    {
        UpdateSite site;
        site.serveSigned();
        QList<std::optional<double>> progress;
        // The callback writes to a local by reference, which works because run() returns after the
        // task has ended.
        testing::run(site.updater.downloadAndInstall(site.info(), [&](std::optional<double> p) { progress.append(p); }));

        // Checked before at(0), which must not be called on an empty list; a failed QCOMPARE
        // leaves the test.
        QCOMPARE(site.launches.size(), 1);
        const InstallerLaunch &launch = site.launches.at(0);
        QFileInfo file(launch.installer);
        // The stored name is built from the version, not from the URL, whose last part is
        // murel_1.12.0_amd64.deb.
        QCOMPARE(file.fileName(), QStringLiteral("murel-setup-1.12.0.deb"));
        // In a folder of its own that only this user can enter.
        QVERIFY(file.absolutePath() != QDir(site.downloads.path()).absolutePath());
        // The mask keeps the three bits for other users and the expected value is the empty set,
        // so the owner's own bits do not affect the comparison.
        QCOMPARE(QFileInfo(file.absolutePath()).permissions() & (QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
                 QFile::Permissions());
        QFile stored(launch.installer);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), site.installer);
        QCOMPARE(launch, installerLaunchFor(launch.installer, InstallerKind::debianPackage, QStringLiteral("/usr/bin/murel")));
        QCOMPARE(launch.program, QStringLiteral("/bin/sh"));
        // The first two arguments are left out of the comparison. The installer path and the
        // program follow as separate arguments, so neither needs quoting for the shell.
        QCOMPARE(launch.arguments.mid(2), (QStringList{"murel-update", launch.installer, "/usr/bin/murel"}));

        // The share grows with each chunk up to the whole.
        QVERIFY(!progress.isEmpty());
        for (qsizetype i = 0; i < progress.size(); ++i) {
            // Comparing with the previous entry allows equal neighbours, so two reports of the
            // same share in a row are fine, but a step back is not.
            QVERIFY(progress[i].has_value());
            if (i > 0)
                QVERIFY(*progress[i] >= *progress[i - 1]);
        }
        QCOMPARE(*progress.last(), 1.0);
        const QList<StubRequest> sig = site.stub.requestsTo(QStringLiteral("/files/murel_1.12.0_amd64.deb.sig"));
        QCOMPARE(sig.size(), 1);
    }

    void anUnverifiedDownloadIsDeletedAndNeverStarted_data()
    {
        // The text selects a branch in the test below and has to match it exactly; an unmatched
        // one would leave the site without an installer. The two "larger" rows share a branch
        // through their common start and differ by their ending.
        QTest::addColumn<QString>("fault");
        QTest::newRow("signed by someone else") << "other key";
        QTest::newRow("signature of other content") << "other content";
        QTest::newRow("truncated download") << "truncated";
        QTest::newRow("no signature") << "no signature";
        QTest::newRow("signature too short") << "short signature";
        QTest::newRow("installer not found") << "404";
        QTest::newRow("no publisher key built in") << "no key";
        // The signed size bounds the download: past it the transfer stops, announced or not.
        QTest::newRow("larger than signed") << "larger";
        QTest::newRow("larger than signed, no length") << "larger, no length";
    }

    void anUnverifiedDownloadIsDeletedAndNeverStarted()
    {
        QFETCH(QString, fault);

        UpdateSite site;
        const QByteArray good = sign(site.installer, site.publisher.secretKey);
        if (fault == u"other key") {
            site.serve(site.installer, sign(site.installer, KeyPair().secretKey));
        } else if (fault == u"other content") {
            // The right key over content that is one byte longer. The served file still fits the
            // offered hash, so the signature has to be what refuses it.
            site.serve(site.installer, sign(site.installer + "x", site.publisher.secretKey));
        } else if (fault == u"truncated") {
            // 199000 of 200000 bytes arrive, while the signature and the offer describe the full
            // file.
            site.serve(site.installer.left(site.installer.size() - 1000), good);
        } else if (fault == u"no signature") {
            site.serve(site.installer, good);
            // Replaces the signature answer that serve() has just set up.
            site.stub.on("GET", QStringLiteral("/files/murel_1.12.0_amd64.deb.sig"), StubResponse::raw(404, "{}"));
        } else if (fault == u"short signature") {
            // One byte less than the 64 of an Ed25519 signature.
            site.serve(site.installer, good.left(63));
        } else if (fault == u"404") {
            site.serve(site.installer, good);
            site.stub.on("GET", QStringLiteral("/files/murel_1.12.0_amd64.deb"), StubResponse::raw(404, "{}"));
        } else if (fault == u"no key") {
            site.serve(site.installer, good);
            // What the site serves is in order here; the updater has nothing to check it with and
            // must refuse.
            site.updater.config().publicKey.clear();
        } else if (fault.startsWith(u"larger")) {
            // Adds 8 MiB to the 200000 bytes of the offer, 8588608 in total. In the row without a
            // length the excess shows only while the bytes come in.
            site.serve(site.installer + QByteArray(8 << 20, 'x'), good, !fault.endsWith(u"no length"));
        }

        // Stays empty when no UpdateError is thrown, which fails the check below. An exception of
        // another type is not caught here.
        QString failure;
        try {
            testing::run(site.updater.downloadAndInstall(site.info(), {}));
        } catch (const UpdateError &error) {
            failure = QString::fromUtf8(error.what());
        }
        QVERIFY(!failure.isEmpty());
        if (fault == u"404")
            QCOMPARE(failure, QStringLiteral("HTTP 404 downloading %1").arg(site.installerUrl()));
        if (fault.startsWith(u"larger"))
            QCOMPARE(failure,
                     QStringLiteral("%1 is larger than its signed size; the download was deleted").arg(site.installerUrl()));
        QVERIFY(site.launches.isEmpty());
        QCOMPARE(filesUnder(site.downloads.path()), QStringList());
        // filesUnder() does not see empty folders, so this second look makes sure the folder made
        // for the download is gone as well.
        QCOMPARE(QDir(site.downloads.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void aSlowStartFailsButASlowBodyDoesNot()
    {
        UpdateSite site;
        // The limit covers the wait for the answer to begin. A start after 1500 ms exceeds it,
        // while the 600 ms pause inside the body further down is twice the limit and still
        // allowed.
        site.updater.config().responseStartTimeout = std::chrono::milliseconds(300);
        site.serveSigned();
        StubResponse late = StubResponse::raw(200, site.installer);
        late.delayMs = 1500;
        // Replaces the file's answer alone; the good signature from serveSigned() stays in place.
        site.stub.on("GET", QStringLiteral("/files/murel_1.12.0_amd64.deb"), late);
        QVERIFY_THROWS_EXCEPTION(UpdateError, testing::run(site.updater.downloadAndInstall(site.info(), {})));
        QVERIFY(site.launches.isEmpty());

        // Started in time, the rest of the body may take longer than the limit.
        site.serve(site.installer, sign(site.installer, site.publisher.secretKey), true, 600);
        testing::run(site.updater.downloadAndInstall(site.info(), {}));
        QCOMPARE(site.launches.size(), 1);
    }

    void withoutADeclaredLengthProgressHasNoValue()
    {
        UpdateSite site;
        // The offer still carries the signed size of 200000, yet progress is not worked out from
        // it: without a declared length the reports have no value.
        site.serve(site.installer, sign(site.installer, site.publisher.secretKey), false);
        QList<std::optional<double>> progress;
        testing::run(site.updater.downloadAndInstall(site.info(), [&](std::optional<double> p) { progress.append(p); }));
        QVERIFY(!progress.isEmpty());
        for (const std::optional<double> &p : progress)
            QVERIFY(!p.has_value());
        QCOMPARE(site.launches.size(), 1);
    }

    // Whoever answers for the update site can serve any bytes: nothing but a newer version, signed by the
    // publisher together with its installer's hash, is ever installed, and the user is told why.
    void onlyASignedNewerOfferIsInstalled_data()
    {
        QTest::addColumn<QString>("fault");
        // The full text the user ends up reading, taken from whichever dialog the check opens.
        QTest::addColumn<QString>("said");

        const QString unverified = QStringLiteral("The update could not be verified and was not installed.");
        const QString latest = QStringLiteral("You are on the latest version (1.11.2).");
        QTest::newRow("unsigned manifest") << "unsigned" << unverified;
        QTest::newRow("manifest signed by another key") << "other key" << unverified;
        // A good signature on an older manifest is no verification failure, so the user gets the
        // ordinary answer for an up-to-date app.
        QTest::newRow("older version offered") << "older" << latest;
        QTest::newRow("version equal to this one") << "equal" << latest;
        QTest::newRow("download whose hash differs") << "hash differs" << unverified;
        QTest::newRow("manifest swapped after signing") << "swapped" << unverified;
        QTest::newRow("signature of an empty manifest") << "empty" << unverified;
    }

    void onlyASignedNewerOfferIsInstalled()
    {
        QFETCH(QString, fault);
        QFETCH(QString, said);

        UpdateSite site;
        // The installer itself always carries a good detached signature: the manifest is what must stop it.
        site.serveSigned();
        const QByteArray newer = site.manifestFor(QStringLiteral("1.12.0"), site.installerHash());
        const QByteArray signedNewer = sign(newer, site.publisher.secretKey);
        if (fault == u"unsigned") {
            site.publish(newer, {});
        } else if (fault == u"other key") {
            site.publish(newer, sign(newer, KeyPair().secretKey));
        } else if (fault == u"older" || fault == u"equal") {
            // An earlier release's manifest, genuinely signed, and its genuinely signed installer.
            const QByteArray old = site.manifestFor(fault == u"older" ? QStringLiteral("1.10.0") : QStringLiteral("1.11.2"),
                                                    site.installerHash());
            site.publish(old, sign(old, site.publisher.secretKey));
        } else if (fault == u"hash differs") {
            // Correctly signed and newer, so the check accepts it and the update dialog opens. The
            // refusal comes after the download, when the bytes do not give the hash in the
            // manifest.
            const QByteArray other = site.manifestFor(
                QStringLiteral("1.12.0"), QCryptographicHash::hash("another build", QCryptographicHash::Sha256));
            site.publish(other, sign(other, site.publisher.secretKey));
        } else if (fault == u"swapped") {
            // Works on a copy, since the signature has to stay that of the unchanged text. Both
            // places with 1.12.0 change, the version and the file name in the URL.
            const QByteArray swapped = QByteArray(newer).replace("1.12.0", "1.13.0");
            site.publish(swapped, signedNewer);
        } else if (fault == u"empty") {
            site.publish(newer, sign(QByteArray(), site.publisher.secretKey));
        }

        // Parent of the dialogs, which is how findChild() reaches them. Declared after the site,
        // so it and its dialogs are destroyed before the updater they use.
        QWidget view;
        view.show();
        testing::run(checkForUpdatesInteractively(&view, site.updater));
        QString shown;
        // An accepted offer opens an UpdateDialog; the other outcomes open a plain message. If
        // neither is found, shown stays empty and the comparison below fails.
        if (auto *dialog = view.findChild<UpdateDialog *>()) {
            dialog->findChild<QPushButton *>(QStringLiteral("update-now"))->click();
            QTRY_VERIFY(!dialog->downloading());
            shown = dialog->findChild<QLabel *>(QStringLiteral("update-status"))->text();
        } else if (auto *answer = view.findChild<QDialog *>(QStringLiteral("update-check"))) {
            shown = answer->findChild<QLabel *>(QStringLiteral("update-check-message"))->text();
        }
        QCOMPARE(shown, said);
        QVERIFY(site.launches.isEmpty());
        QCOMPARE(filesUnder(site.downloads.path()), QStringList());

        // Handed straight to the download, an offer that is not newer is refused before anything is fetched.
        if (fault == u"older" || fault == u"equal") {
            // Hash, size and URL are the site's true values, so the version alone is what can be
            // refused.
            UpdateInfo offer = site.info();
            offer.version = fault == u"older" ? QStringLiteral("1.10.0") : QStringLiteral("1.11.2");
            QVERIFY_THROWS_EXCEPTION(UpdateVerificationError, testing::run(site.updater.downloadAndInstall(offer, {})));
            // The list covers the whole test, so the check through the dialogs has not fetched the
            // installer either.
            QVERIFY(site.stub.requestsTo(QStringLiteral("/files/murel_1.12.0_amd64.deb")).isEmpty());
            QVERIFY(site.launches.isEmpty());
        }
    }

    // ---- what the user sees ----

    void manualCheckAnswers_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<QString>("text");

        QTest::newRow("up to date") << "1.11.2" << true << "You are on the latest version (1.11.2).";
        // The version is not used in this row, because nothing is published when reachable is
        // false.
        QTest::newRow("unreachable") << "" << false << "The update server could not be reached. Try again later.";
        QTest::newRow("newer") << "1.12.0" << true << "MUREL 1.12.0 is available. You are on 1.11.2.";
    }

    void manualCheckAnswers()
    {
        QFETCH(QString, version);
        QFETCH(bool, reachable);
        QFETCH(QString, text);

        UpdateSite site;
        // Otherwise the stub runs but has no manifest set up, which the user is told in the same
        // words as for a server that does not answer.
        if (reachable)
            site.offer(version);
        QWidget view;
        view.show();
        testing::run(checkForUpdatesInteractively(&view, site.updater));
        // A newer version opens the update dialog instead of the message box, so this row has its
        // own checks and leaves before those for the message.
        if (version == u"1.12.0") {
            auto *dialog = view.findChild<UpdateDialog *>();
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Update available"));
            QVERIFY(dialog->findChild<QWidget *>(QStringLiteral("update-dialog")));
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("update-headline"))->text(), text);
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("update-status"))->text(),
                     QStringLiteral("Updating closes the app, installs silently and relaunches it."));
            return;
        }
        auto *answer = view.findChild<QDialog *>(QStringLiteral("update-check"));
        QVERIFY(answer);
        QCOMPARE(answer->windowTitle(), QStringLiteral("Check for updates"));
        QCOMPARE(answer->findChild<QLabel *>(QStringLiteral("update-check-message"))->text(), text);
        // The pointer turns null once the dialog is destroyed. It is polled because deletion may
        // wait for the event loop after the click.
        QPointer<QDialog> guard(answer);
        answer->findChild<QPushButton *>(QStringLiteral("update-check-ok"))->click();
        QTRY_VERIFY(!guard);
    }

    void aBadSignatureDeletesTheFileAndOffersToTryAgain()
    {
        UpdateSite site;
        // The file matches the offered hash and size; the signer is the one thing that is wrong.
        site.serve(site.installer, sign(site.installer, KeyPair().secretKey));
        QWidget view;
        view.show();
        QPointer<UpdateDialog> dialog = showUpdateDialog(&view, site.info(), site.updater);
        auto *now = dialog->findChild<QPushButton *>(QStringLiteral("update-now"));
        QCOMPARE(now->text(), QStringLiteral("Update now"));
        now->click();
        // Checked before the event loop runs again, so the state has to change within the click
        // itself. Otherwise the wait on the next line could pass at once, before the download had
        // begun.
        QVERIFY(dialog->downloading());
        QTRY_VERIFY(!dialog->downloading());

        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("update-status"))->text(),
                 QStringLiteral("The update could not be verified and was not installed."));
        QCOMPARE(now->text(), QStringLiteral("Try again"));
        QVERIFY(now->isEnabled());
        QVERIFY(site.launches.isEmpty());
        QCOMPARE(filesUnder(site.downloads.path()), QStringList());

        // Fixed on the site, trying again goes through.
        site.serveSigned();
        // The same dialog and button are used again, so a failed attempt must leave both ready for
        // a complete new download.
        now->click();
        QTRY_COMPARE(site.launches.size(), 1);
        QCOMPARE(QFileInfo(site.launches.at(0).installer).fileName(), QStringLiteral("murel-setup-1.12.0.deb"));
    }

    void whileDownloadingTheBarRunsAndTheDialogStays_data()
    {
        QTest::addColumn<bool>("declareLength");
        QTest::newRow("declared size") << true;
        QTest::newRow("no declared size") << false;
    }

    void whileDownloadingTheBarRunsAndTheDialogStays()
    {
        QFETCH(bool, declareLength);

        UpdateSite site;
        // The pause of 800 ms in the body gives the checks below time to see the dialog in the
        // middle of a download.
        site.serve(site.installer, sign(site.installer, site.publisher.secretKey), declareLength, 800);
        QWidget view;
        view.show();
        QPointer<UpdateDialog> dialog = showUpdateDialog(&view, site.info(), site.updater);
        auto *bar = dialog->findChild<QProgressBar *>(QStringLiteral("update-progress"));
        QVERIFY(!bar->isVisible());
        dialog->findChild<QPushButton *>(QStringLiteral("update-now"))->click();

        // Half the body is in; the rest is held back by the site.
        QTRY_VERIFY(dialog->progress().has_value() || (!declareLength && bar->maximum() == 0 && dialog->downloading()));
        QVERIFY(bar->isVisible());
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("update-status"))->text(),
                 QStringLiteral("Downloading the installer. The app will close and relaunch itself."));
        if (declareLength) {
            // The bar runs up to 1000, so half the body puts it near 500; 400 leaves room for
            // bytes that are not yet counted.
            QTRY_VERIFY(bar->value() >= 400);
            QCOMPARE(bar->maximum(), 1000);
        } else {
            // No event announces that a value is missing, so the test lets some data come in, well
            // within the 800 ms pause, and then looks.
            QTest::qWait(200);
            QVERIFY(!dialog->progress().has_value());
            // With minimum and maximum both at 0, QProgressBar shows a busy indicator instead of a
            // share.
            QCOMPARE(bar->maximum(), 0);
        }
        auto *later = dialog->findChild<QPushButton *>(QStringLiteral("update-later"));
        QVERIFY(!later->isEnabled());
        QVERIFY(!dialog->findChild<QPushButton *>(QStringLiteral("update-now"))->isEnabled());
        // Escape ends in reject() too, so disabled buttons alone would not keep the dialog open.
        dialog->reject();
        QVERIFY(dialog->isVisible());

        // Shows that the refused reject() did not stop the download, and keeps the site alive
        // until the download is through.
        QTRY_COMPARE(site.launches.size(), 1);
    }

    void laterClosesTheDialog()
    {
        UpdateSite site;
        QWidget view;
        view.show();
        QPointer<UpdateDialog> dialog = showUpdateDialog(&view, site.info(), site.updater);
        dialog->findChild<QPushButton *>(QStringLiteral("update-later"))->click();
        // Closing also destroys the dialog, not just hides it, so the QPointer becomes null.
        QTRY_VERIFY(!dialog);
        // Neither opening the dialog nor putting it off contacts the site; the download waits for
        // the other button.
        QVERIFY(site.stub.requests().isEmpty());
    }

    void startupCheckShowsTheDialogOnlyOverAViewStillShown()
    {
        UpdateSite site;
        site.offer(QStringLiteral("1.12.0"));
        QWidget shown;
        shown.show();
        testing::run(runStartupUpdateCheck(&shown, site.updater));
        QVERIFY(shown.findChild<UpdateDialog *>());

        // Not shown, while the same offer is still published, so visibility is the one difference
        // from the case above.
        QWidget hidden;
        testing::run(runStartupUpdateCheck(&hidden, site.updater));
        QVERIFY(!hidden.findChild<UpdateDialog *>());

        // Nothing to offer: nothing shown.
        site.offer(QStringLiteral("1.11.2"));
        QWidget current;
        current.show();
        testing::run(runStartupUpdateCheck(&current, site.updater));
        // Looks for dialogs of any kind: unlike the manual check, the one at startup must not even
        // say that the version is the latest.
        QVERIFY(current.findChildren<QDialog *>().isEmpty());
    }

    // ---- pure helpers ----

    void installerNamesArePlain_data()
    {
        QTest::addColumn<QString>("version");
        // Stored as int and cast back in the test, so the enum needs no registration as a column
        // type.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("name");
        QTest::newRow("package") << "1.12.0" << int(InstallerKind::debianPackage) << "murel-setup-1.12.0.deb";
        QTest::newRow("windows") << "1.12.0" << int(InstallerKind::windowsSetup) << "murel-setup-1.12.0.exe";
        // The leading dot and the slashes become underscores, one for each character. The other
        // dots stay, as they cannot climb a folder without a slash.
        QTest::newRow("path in the version")
            << "../../etc/x" << int(InstallerKind::debianPackage) << "murel-setup-_._.._etc_x.deb";
        // Semicolon, blanks and dollar sign are replaced one for one and not merged, so the blank
        // and the $ before HOME give two underscores. The hyphen is kept.
        QTest::newRow("shell characters")
            << "1.2;rm -rf $HOME" << int(InstallerKind::debianPackage) << "murel-setup-1.2_rm_-rf__HOME.deb";
    }

    void installerNamesArePlain()
    {
        QFETCH(QString, version);
        QFETCH(int, kind);
        QFETCH(QString, name);
        QCOMPARE(installerFileName(version, InstallerKind(kind)), name);
    }

    void windowsSetupRunsSilently()
    {
        // The setup file is itself the program to run, with no shell between, and with an empty
        // restart program the arguments hold nothing but the switches.
        const InstallerLaunch launch = installerLaunchFor(QStringLiteral("C:/Temp/murel-setup-1.12.0.exe"),
                                                          InstallerKind::windowsSetup, QString());
        QCOMPARE(launch.program, QStringLiteral("C:/Temp/murel-setup-1.12.0.exe"));
        QCOMPARE(launch.arguments, (QStringList{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/FORCECLOSEAPPLICATIONS"}));
    }

    void aPackageSignedWithOpensslVerifies()
    {
        // The publisher's recipe: an Ed25519 key made and used by openssl, its raw public half built in.
        QTemporaryDir dir;
        auto run = [](const QStringList &arguments, const QString &stdoutFile = QString()) {
            QProcess openssl;
            if (!stdoutFile.isEmpty())
                openssl.setStandardOutputFile(stdoutFile);
            openssl.start(QStringLiteral("openssl"), arguments);
            return openssl.waitForFinished(30000) && openssl.exitCode() == 0;
        };
        const QString key = dir.filePath(QStringLiteral("publisher.pem"));
        const QString pub = dir.filePath(QStringLiteral("publisher.der"));
        const QString package = dir.filePath(QStringLiteral("murel.deb"));
        const QString signature = dir.filePath(QStringLiteral("murel.deb.sig"));
        QFile out(package);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(installerBytes());
        // Closing writes out what is still buffered, so openssl reads the complete package below.
        out.close();
        // The three steps build on each other: the key, its public half, then the signature made
        // with the key.
        QVERIFY(run({"genpkey", "-algorithm", "ed25519", "-out", key}));
        QVERIFY(run({"pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub}));
        // The -rawin option hands over the package itself instead of a digest, as Ed25519 signs
        // the whole message.
        QVERIFY(run({"pkeyutl", "-sign", "-rawin", "-inkey", key, "-in", package, "-out", signature}));
        QFile pubFile(pub), sigFile(signature);
        QVERIFY(pubFile.open(QIODevice::ReadOnly) && sigFile.open(QIODevice::ReadOnly));
        // The DER form is a short header followed by the raw key, so its last 32 bytes are what
        // libsodium expects.
        const QByteArray publicKey = pubFile.readAll().right(32);
        const QByteArray sig = sigFile.readAll();
        QVERIFY(verifyDetachedSignature(installerBytes(), sig, publicKey));
        // One extra byte must break the signature, which shows that the check above does not pass
        // for just any content.
        QVERIFY(!verifyDetachedSignature(installerBytes() + "x", sig, publicKey));
    }

    void aReleaseSignedByThePublishingScriptInstalls()
    {
        // What the publisher runs, end to end: scripts/sign-update with an openssl key, its three files on the
        // update site, the key's raw public half built in.
        UpdateSite site;
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("publisher.pem"));
        const QString package = dir.filePath(QStringLiteral("murel_1.12.0_amd64.deb"));
        QFile out(package);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(site.installer);
        out.close();
        // Returns success together with standard output, since the public key is read from there.
        // The exit code has meaning after a normal exit only, so the exit status is tested first.
        auto run = [](const QString &program, const QStringList &arguments) {
            QProcess process;
            process.start(program, arguments);
            const bool ok = process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
                            && process.exitCode() == 0;
            if (!ok)
                qWarning("%s", process.readAllStandardError().constData());
            return std::pair{ok, process.readAllStandardOutput()};
        };
        QVERIFY(run(QStringLiteral("openssl"), {"genpkey", "-algorithm", "ed25519", "-out", key}).first);
        const auto [keyOk, der] = run(QStringLiteral("openssl"), {"pkey", "-in", key, "-pubout", "-outform", "DER"});
        QVERIFY(keyOk);
        // The updater must know this key before the check, as the manifest from the script is
        // signed with it and not with the site's own publisher key.
        site.updater.config().publicKey = der.right(32);
        // The script takes key, package, version, installer URL and output folder. The manifest
        // and both signatures are read back from that folder below.
        QVERIFY(run(QStringLiteral(MUREL_SIGN_UPDATE), {key, package, "1.12.0", site.installerUrl(), dir.path()}).first);

        // A file the script did not write reads as empty. For the manifest signature publish()
        // then answers 404, and the check fails.
        auto read = [&dir](const QString &name) {
            QFile file(dir.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        site.publish(read(QStringLiteral("versions.json")), read(QStringLiteral("versions.json.sig")));
        site.serve(site.installer, read(QStringLiteral("murel_1.12.0_amd64.deb.sig")));

        const UpdateCheckResult result = testing::run(site.updater.checkForUpdate());
        QVERIFY(result.update);
        // Compares the whole offer, so the script's manifest has to agree with info() and not just
        // carry the right version.
        QCOMPARE(*result.update, site.info());
        // Takes the offer that came out of the check, so manifest, hash and signatures from the
        // script pass through one unbroken run.
        testing::run(site.updater.downloadAndInstall(*result.update, {}));
        QCOMPARE(site.launches.size(), 1);
    }

    void publicKeysAreReadFromHex()
    {
        const QByteArray key = KeyPair().publicKey;
        QCOMPARE(publicKeyFromHex(QString::fromLatin1(key.toHex())), key);
        QVERIFY(publicKeyFromHex(QString()).isEmpty());
        // 62 digits are 31 bytes, one short of a key. Wrong input gives an empty array, the same
        // as no key at all.
        QVERIFY(publicKeyFromHex(QString::fromLatin1(key.toHex()).left(62)).isEmpty());
        // The right length but no hex digits. QByteArray::fromHex() skips such characters instead
        // of failing, so decoding alone reports no error.
        QVERIFY(publicKeyFromHex(QString(64, u'g')).isEmpty());
    }
};

// Creates an application object and so an event loop, which the dialogs, the network access and
// the QTRY_ checks depend on.
QTEST_MAIN(TestUpdater)
#include "tst_updater.moc"
