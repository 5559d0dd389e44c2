/*
 * Feeds tables of version strings and manifest bodies to the updater's comparing and parsing
 * functions, with no network or event loop. Qt Test calls each slot ending in _data first, then
 * runs the slot of the matching name once per row, where QFETCH picks the columns by name. In the
 * manifest table one string column is both verdict and value: text means the manifest is accepted
 * with that version, an empty string means it is refused as a whole.
 */
#include "build_config.h"
#include "update/update_manifest.h"

#include <QTest>

using namespace murel;

class TestUpdateManifest : public QObject {
    Q_OBJECT

private slots:
    // The result is the sign of the candidate against the 1.11.2 that compare() holds fixed: 1
    // newer, 0 equal, -1 older.
    void compare_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("result");
        QTest::newRow("v prefix") << "v1.12.0" << 1;
        QTest::newRow("two parts") << "1.12" << 1;
        QTest::newRow("pre-release ignored") << "1.12.0-beta.1" << 1;
        QTest::newRow("build ignored") << "1.12.0+45" << 1;
        // As numbers 10 beats 2; as text "10" would sort before "2" and the result would be -1.
        QTest::newRow("numeric, not textual") << "1.11.10" << 1;
        QTest::newRow("leading zeros") << "1.011.3" << 1;
        QTest::newRow("blanks around") << " 2 " << 1;
        QTest::newRow("same") << "1.11.2" << 0;
        // A missing part counts as 0, so four parts can equal three.
        QTest::newRow("trailing zero part") << "1.11.2.0" << 0;
        QTest::newRow("V and release candidate") << "V1.11.2-rc1" << 0;
        // The suffix starts at whichever of + and - comes first. Cutting at the hyphen alone would
        // leave "2+b" as an unreadable last part.
        QTest::newRow("build before pre-release") << "1.11.2+b-7" << 0;
        // Read as 1.11.0, which is below 1.11.2.
        QTest::newRow("unreadable part is 0") << "1.11.x" << -1;
        QTest::newRow("older") << "1.9.9" << -1;
        // The first part left is "v1", which is unreadable, counts as 0 and loses to 1.
        QTest::newRow("only one v dropped") << "vv1.12" << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void compare()
    {
        QFETCH(QString, candidate);
        QFETCH(int, result);
        QCOMPARE(compareVersions(candidate, u"1.11.2"), result);
        // Swapping the arguments must flip the sign, which also sends the odd spellings through
        // the other parameter.
        QCOMPARE(compareVersions(u"1.11.2", candidate), -result);
    }

    void againstThisBuild()
    {
        // The literals below sit one above, at and one below this version, so a version bump fails
        // here until they are moved along with it.
        QCOMPARE(QString::fromUtf8(buildconfig::version), QStringLiteral("1.11.2"));
        QVERIFY(isNewerVersion(u"1.11.3"));
        QVERIFY(!isNewerVersion(u"1.11.2"));
        QVERIFY(!isNewerVersion(u"1.11.1"));
    }

    void manifest_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("version"); // empty when rejected
        const QByteArray hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
        const QByteArray installer = "\"installer\": \"https://dl.test/murel-setup.exe\", \"sha256\": \"" + hash
                                     + "\", \"size\": 4096";
        // Lacks the hash and both closing braces, so a row can append its own sha256 member or
        // close the object at once.
        const QByteArray offer =
            "{\"murel\": {\"version\": \"1.12.0\", \"size\": 4096, \"installer\": \"https://dl.test/murel-setup.exe\"";
        const QByteArray signedOffer =
            "{\"murel\": {\"version\": \"1.12.0\", \"installer\": \"https://dl.test/murel-setup.exe\", \"sha256\": \""
            + hash + "\"";
        QTest::newRow("offer") << "{\"murel\": {\"version\": \"1.12.0\", " + installer + "}}"
                               << "1.12.0";
        // The JSON escape decodes to a real tab, so trimming has to cover tabs as well as blanks.
        QTest::newRow("version trimmed") << "{\"murel\": {\"version\": \" 1.12.0\\t\", " + installer + "}}"
                                         << "1.12.0";
        QTest::newRow("other members ignored")
            << "{\"other\": 1, \"murel\": {\"version\": \"2\", \"notes\": [], " + installer + "}}"
            << "2";
        QTest::newRow("http installer") << QByteArray(
            "{\"murel\": {\"version\": \"1.12.0\", \"installer\": \"http://dl.test/murel-setup.exe\"}}")
                                        << "";
        QTest::newRow("upper-case scheme")
            << QByteArray("{\"murel\": {\"version\": \"1.12.0\", \"installer\": \"HTTPS://dl.test/murel-setup.exe\"}}")
            << "";
        QTest::newRow("no host") << QByteArray("{\"murel\": {\"version\": \"1.12.0\", \"installer\": \"https://\"}}") << "";
        QTest::newRow("blank version") << "{\"murel\": {\"version\": \"  \", " + installer + "}}"
                                       << "";
        QTest::newRow("version not text") << "{\"murel\": {\"version\": 1.12, " + installer + "}}"
                                          << "";
        QTest::newRow("hash in capitals") << offer + ", \"sha256\": \"" + hash.toUpper() + "\"}}"
                                          << "1.12.0";
        QTest::newRow("no hash") << offer + "}}"
                                 << "";
        QTest::newRow("hash cut short") << offer + ", \"sha256\": \"" + hash.left(63) + "\"}}"
                                        << "";
        // The length is right at 64 digits, so the g alone causes the refusal.
        QTest::newRow("hash not hexadecimal") << offer + ", \"sha256\": \"" + hash.left(63) + "g\"}}"
                                              << "";
        QTest::newRow("hash not text") << offer + ", \"sha256\": 1}}"
                                       << "";
        // The signed size bounds the download, so it must be there and be a plausible number of bytes.
        QTest::newRow("no size") << signedOffer + "}}"
                                 << "";
        QTest::newRow("size zero") << signedOffer + ", \"size\": 0}}"
                                   << "";
        QTest::newRow("size negative") << signedOffer + ", \"size\": -5}}"
                                       << "";
        QTest::newRow("size not whole") << signedOffer + ", \"size\": 10.5}}"
                                        << "";
        QTest::newRow("size as text") << signedOffer + ", \"size\": \"4096\"}}"
                                      << "";
        // A whole, positive number, so it takes an upper limit to refuse it.
        QTest::newRow("size over any installer") << signedOffer + ", \"size\": 1e12}}"
                                                 << "";
        QTest::newRow("no installer") << QByteArray("{\"murel\": {\"version\": \"1.12.0\"}}") << "";
        QTest::newRow("entry not an object") << QByteArray("{\"murel\": \"1.12.0\"}") << "";
        QTest::newRow("no entry") << "{\"app\": {\"version\": \"1.12.0\", " + installer + "}}"
                                  << "";
        QTest::newRow("top level not an object") << "[{\"murel\": {\"version\": \"1\", " + installer + "}}]"
                                                 << "";
        // One brace closes the entry and none closes the document.
        QTest::newRow("broken json") << "{\"murel\": {\"version\": \"1.12.0\", " + installer + "}"
                                     << "";
        QTest::newRow("empty body") << QByteArray() << "";
    }
    void manifest()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, version);
        const std::optional<UpdateInfo> info = parseUpdateManifest(json);
        QCOMPARE(info ? info->version : QString(), version);
        if (info) {
            QCOMPARE(info->installer, QStringLiteral("https://dl.test/murel-setup.exe"));
            // toHex() writes lower case, so the row with the hash in capitals matches here too
            // once it is decoded to bytes.
            QCOMPARE(info->sha256.toHex(),
                     QByteArray("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"));
            QCOMPARE(info->size, 4096);
        }
    }
};

QTEST_APPLESS_MAIN(TestUpdateManifest)
#include "tst_update_manifest.moc"
