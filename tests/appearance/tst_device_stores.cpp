// The three device files: tolerant reads of missing, malformed and foreign files, whole-file writes,
// and where the files live.

#include "appearance/device_color_mode.h"
#include "appearance/device_sidebar_width.h"
#include "env_guard.h"
#include "appearance/file_workspace_theme_store.h"
#include "appearance/thread_drafts_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

// The optional types are table columns below, and QTest stores those as meta types.
Q_DECLARE_METATYPE(std::optional<MurelMode>)
Q_DECLARE_METATYPE(std::optional<MurelWorkspaceTheme>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

// Puts BYTES at DIR/NAME; a null BYTES leaves no file, "<dir>" puts a directory there instead.
void place(const QString &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = QDir(dir).filePath(name);
    // A null array differs from an empty one: QByteArray() writes nothing, while QByteArray("")
    // goes on to create a file of zero bytes.
    if (bytes.isNull())
        return;
    if (bytes == "<dir>") {
        QVERIFY(QDir().mkpath(path));
        return;
    }
    QFile f(path);
    // QVERIFY in a helper returns from the helper only: the test is marked as failed, but its
    // caller runs on.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that can't be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Stands in for a directory that cannot be created: a plain file sits where it should go.
QString blockedDir(const QTemporaryDir &tmp)
{
    const QString blocker = tmp.filePath(QStringLiteral("blocker"));
    QFile f(blocker);
    // Opening for writing creates the file. A path below a plain file can't be made into a
    // directory, so writes to the returned path have to fail.
    f.open(QIODevice::WriteOnly);
    return blocker + QStringLiteral("/settings");
}

// Shared rows of files that hold nothing usable, whatever the store.
void addUnusableRows()
{
    // The rows fill one QByteArray column, which the caller must have added first and which must
    // be the only one.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    // The member itself is complete and valid, but the object is never closed; nothing is salvaged
    // from such a file.
    QTest::newRow("broken json") << QByteArray("{\"color_mode\":\"dark\",");
    QTest::newRow("array") << QByteArray("[\"dark\", 300]");
    QTest::newRow("bare string") << QByteArray("\"dark\"");
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe{\x01", 5);
    QTest::newRow("directory") << QByteArray("<dir>");
}

} // namespace

class TestDeviceStores : public QObject {
    Q_OBJECT
private slots:
    void colorModeRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<MurelMode>>("expected");
        const std::optional<MurelMode> none;
        QTest::newRow("dark") << QByteArray(R"({"color_mode":"dark"})") << std::optional(MurelMode::dark);
        QTest::newRow("with foreign members") << QByteArray(R"( {"x":[1,2],"color_mode":"aubergineLight","y":null} )")
                                              << std::optional(MurelMode::aubergineLight);
        QTest::newRow("light is no stored name") << QByteArray(R"({"color_mode":"light"})") << none;
        QTest::newRow("wrong case") << QByteArray(R"({"color_mode":"Dark"})") << none;
        QTest::newRow("number") << QByteArray(R"({"color_mode":2})") << none;
        QTest::newRow("null") << QByteArray(R"({"color_mode":null})") << none;
        QTest::newRow("other program's object") << QByteArray(R"({"theme":"dark"})") << none;
        QTest::newRow("sidebar file") << QByteArray(R"({"sidebar_width":300.0})") << none;
    }
    void colorModeRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<MurelMode>, expected);
        QTemporaryDir tmp;
        place(tmp.path(), QStringLiteral("color_mode.json"), file);
        QCOMPARE(FileColorModeStore(tmp.path()).read(), expected);
    }

    void unusableFilesReadAsNothing_data()
    {
        QTest::addColumn<QByteArray>("file");
        addUnusableRows();
    }
    void unusableFilesReadAsNothing()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir tmp;
        // The same bytes go under all three names, so each store meets each kind of damage,
        // including a directory in the file's place.
        for (const char *name : {"color_mode.json", "workspace_themes.json", "sidebar_width.json"})
            place(tmp.path(), QString::fromLatin1(name), file);
        QCOMPARE(FileColorModeStore(tmp.path()).read(), std::nullopt);
        QCOMPARE(FileWorkspaceThemeStore(tmp.path()).read(ThemeKey{"U1", "acme"}), std::nullopt);
        QCOMPARE(FileSidebarWidthStore(tmp.path()).read(), std::nullopt);
    }

    void sidebarWidthRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<double>>("expected");
        const std::optional<double> none;
        QTest::newRow("integer") << QByteArray(R"({"sidebar_width":300})") << std::optional(300.0);
        QTest::newRow("real") << QByteArray(R"({"sidebar_width":312.5})") << std::optional(312.5);
        // Bounds are the controller's business: the store answers what the file says.
        QTest::newRow("out of bounds") << QByteArray(R"({"sidebar_width":-40})") << std::optional(-40.0);
        // Only a JSON number counts; text and booleans are not converted.
        QTest::newRow("text") << QByteArray(R"({"sidebar_width":"300"})") << none;
        QTest::newRow("bool") << QByteArray(R"({"sidebar_width":true})") << none;
        QTest::newRow("null") << QByteArray(R"({"sidebar_width":null})") << none;
        // 1e999 lies beyond the range of a double and must read as nothing, not as infinity.
        QTest::newRow("overflow") << QByteArray(R"({"sidebar_width":1e999})") << none;
        QTest::newRow("colour file") << QByteArray(R"({"color_mode":"dark"})") << none;
    }
    void sidebarWidthRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<double>, expected);
        QTemporaryDir tmp;
        place(tmp.path(), QStringLiteral("sidebar_width.json"), file);
        QCOMPARE(FileSidebarWidthStore(tmp.path()).read(), expected);
    }

    void workspaceThemeRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<MurelWorkspaceTheme>>("expected");
        const std::optional<MurelWorkspaceTheme> none;
        QTest::newRow("own entry among others") << QByteArray(
            "{\"[\\\"U0\\\",\\\"acme\\\"]\":\"aubergine\",\"[\\\"U1\\\",\\\"acme\\\"]\":\"aubergineLight\"}")
                                                << std::optional(MurelWorkspaceTheme::aubergineLight);
        QTest::newRow("only other users") << QByteArray(
            "{\"[\\\"U0\\\",\\\"acme\\\"]\":\"aubergineLight\",\"[\\\"U1\\\",\\\"other\\\"]\":\"aubergineLight\"}")
                                          << none;
        QTest::newRow("key spelled with spaces") << QByteArray("{\"[\\\"U1\\\", \\\"acme\\\"]\":\"aubergineLight\"}") << none;
        QTest::newRow("mode name, not a theme") << QByteArray("{\"[\\\"U1\\\",\\\"acme\\\"]\":\"aubergineDark\"}") << none;
        QTest::newRow("not text") << QByteArray("{\"[\\\"U1\\\",\\\"acme\\\"]\":{\"theme\":\"aubergine\"}}") << none;
    }
    void workspaceThemeRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<MurelWorkspaceTheme>, expected);
        QTemporaryDir tmp;
        place(tmp.path(), QStringLiteral("workspace_themes.json"), file);
        QCOMPARE(FileWorkspaceThemeStore(tmp.path()).read(ThemeKey{"U1", "acme"}), expected);
    }

    void storageKeyIsCompactJsonArray_data()
    {
        QTest::addColumn<QString>("userId");
        QTest::addColumn<QString>("storageKey");
        QTest::newRow("plain") << "U1"
                               << R"(["U1","acme"])";
        QTest::newRow("escaped") << "a\"b\\c\nd"
                                 << "[\"a\\\"b\\\\c\\nd\",\"acme\"]";
        QTest::newRow("non-ascii") << QStringLiteral("zoë") << QStringLiteral("[\"zoë\",\"acme\"]");
    }
    void storageKeyIsCompactJsonArray()
    {
        QFETCH(QString, userId);
        QFETCH(QString, storageKey);
        const ThemeKey key{userId, QStringLiteral("acme")};
        QCOMPARE(key.storageKey(), storageKey);
        QCOMPARE(ThemeKey({"U1", "acme"}).toString(), QStringLiteral("ThemeKey(U1, acme)"));
    }

    void writesCreateDirectoriesAndReplaceWholeFiles()
    {
        QTemporaryDir tmp;
        // None of these three levels exists yet, so the first write has to create them all.
        const QString dir = tmp.filePath(QStringLiteral("a/b/MUREL"));

        FileColorModeStore modes(dir);
        modes.write(MurelMode::aubergineLight);
        modes.write(MurelMode::dark);
        // The second write leaves no trace of the first: the file is replaced, not added to.
        QCOMPARE(contents(modes.filePath()), QByteArray(R"({"color_mode":"dark"})"));
        QCOMPARE(modes.read(), MurelMode::dark);

        FileSidebarWidthStore widths(dir);
        widths.write(332.8);
        // The number is written in its short form, without the digits of the binary value. A whole
        // width keeps its decimal point, so 312 is stored as 312.0.
        QCOMPARE(contents(widths.filePath()), QByteArray(R"({"sidebar_width":332.8})"));
        widths.write(312);
        QCOMPARE(contents(widths.filePath()), QByteArray(R"({"sidebar_width":312.0})"));
        QCOMPARE(widths.read(), 312.0);

        // Nothing but the three files is left behind (no temporary files from the replacing writes).
        FileWorkspaceThemeStore(dir).write(ThemeKey{"U1", "acme"}, MurelWorkspaceTheme::aubergine);
        // Hidden files are listed too, so that a leftover with a leading dot would be noticed;
        // sorting by name gives the list a fixed order.
        QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"color_mode.json", "sidebar_width.json", "workspace_themes.json"}));
    }

    // Reply drafts are kept per person, conversation and thread; an empty text removes one; a broken
    // file holds none and is replaced by the next write.
    void threadDrafts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("inMemory");
        QTest::newRow("in memory") << QByteArray() << true;
        QTest::newRow("new file") << QByteArray() << false;
        QTest::newRow("broken file") << QByteArray("{\"drafts\":{") << false;
        QTest::newRow("drafts of another shape") << QByteArray(R"({"drafts":["a"]})") << false;
    }
    void threadDrafts()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, inMemory);
        QTemporaryDir tmp;
        place(tmp.path(), QStringLiteral("thread_drafts.json"), file);
        std::unique_ptr<ThreadDraftStore> store;
        if (inMemory)
            store = std::make_unique<MemoryThreadDraftStore>();
        else
            store = std::make_unique<FileThreadDraftStore>(tmp.path());
        QCOMPARE(store->read("U1", "C1", "1.1"), QString());
        store->write("U1", "C1", "1.1", "first thread");
        store->write("U1", "C1", "1.2", "second thread");
        store->write("U2", "C1", "1.1", "someone else");
        QCOMPARE(store->read("U1", "C1", "1.1"), QStringLiteral("first thread"));
        QCOMPARE(store->read("U1", "C1", "1.2"), QStringLiteral("second thread"));
        QCOMPARE(store->read("U2", "C1", "1.1"), QStringLiteral("someone else"));
        QCOMPARE(store->read("U1", "C2", "1.1"), QString());
        store->write("U1", "C1", "1.1", QString());
        QCOMPARE(store->read("U1", "C1", "1.1"), QString());
        QCOMPARE(store->read("U1", "C1", "1.2"), QStringLiteral("second thread"));
        if (!inMemory) // what the next run finds
            QCOMPARE(FileThreadDraftStore(tmp.path()).read("U2", "C1", "1.1"), QStringLiteral("someone else"));

        // Signing out takes that person's drafts, and only theirs ("U1" is not "U10"'s start either).
        store->write("U10", "C1", "1.1", "a longer id");
        store->clear("U1");
        QCOMPARE(store->read("U1", "C1", "1.2"), QString());
        QCOMPARE(store->read("U2", "C1", "1.1"), QStringLiteral("someone else"));
        QCOMPARE(store->read("U10", "C1", "1.1"), QStringLiteral("a longer id"));
        store->clear("U2");
        store->clear("U10");
        QCOMPARE(store->read("U2", "C1", "1.1"), QString());
        if (!inMemory) // with nobody's drafts left, no file is
            QVERIFY(!QFile::exists(QDir(tmp.path()).filePath(QStringLiteral("thread_drafts.json"))));
    }

    // Device files are the user's alone: readable by them only, in folders only they can open, whatever the
    // folder and the file were before.
    void deviceFilesArePrivate_data()
    {
        QTest::addColumn<bool>("folderExisted");
        QTest::addColumn<bool>("fileExisted");
        QTest::newRow("new folder") << false << false;
        QTest::newRow("open folder, open file") << true << true;
    }
    void deviceFilesArePrivate()
    {
        QFETCH(bool, folderExisted);
        QFETCH(bool, fileExisted);
        QTemporaryDir tmp;
        const QString dir = tmp.filePath(QStringLiteral("config/MUREL"));
        const QString path = QDir(dir).filePath(QStringLiteral("thread_drafts.json"));
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther;
        if (folderExisted) {
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::setPermissions(dir, open));
        }
        if (fileExisted) {
            place(dir, QStringLiteral("thread_drafts.json"), "{}");
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                    | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        }
        FileThreadDraftStore(dir).write("U1", "C1", "1.1", "unsent words");
        const auto ownerOnly = [](QFileDevice::Permissions p) {
            return p & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        };
        QCOMPARE(ownerOnly(QFileInfo(path).permissions()), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QCOMPARE(ownerOnly(QFileInfo(dir).permissions()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        if (!folderExisted) // the folders made on the way are the user's too
            QCOMPARE(ownerOnly(QFileInfo(tmp.filePath(QStringLiteral("config"))).permissions()),
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void workspaceThemeWriteKeepsOtherEntries()
    {
        QTemporaryDir tmp;
        place(tmp.path(),
              QStringLiteral("workspace_themes.json"), "{\"[\\\"U0\\\",\\\"acme\\\"]\":\"aubergineLight\",\"[\\\"U1\\\",\\\"acme\\\"]\":\"aubergine\",\"note\":[1]}");
        FileWorkspaceThemeStore store(tmp.path());
        store.write(ThemeKey{"U1", "acme"}, MurelWorkspaceTheme::aubergineLight);
        store.write(ThemeKey{"U2", "acme"}, MurelWorkspaceTheme::aubergine);

        QCOMPARE(store.read(ThemeKey{"U0", "acme"}), MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(store.read(ThemeKey{"U1", "acme"}), MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(store.read(ThemeKey{"U2", "acme"}), MurelWorkspaceTheme::aubergine);
        QVERIFY(contents(store.filePath()).contains(R"("note":[1])"));
        QVERIFY(!contents(store.filePath()).contains(' '));
    }

    void workspaceThemeWriteReplacesMalformedFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("array") << QByteArray(R"(["aubergineLight"])");
        // The start of U0's key is readable, but the file doesn't parse, so the write begins from
        // an empty object and nothing of U0 remains.
        QTest::newRow("broken") << QByteArray("{\"[\\\"U0\\\",");
    }
    void workspaceThemeWriteReplacesMalformedFile()
    {
        QFETCH(QByteArray, file);
        QTemporaryDir tmp;
        place(tmp.path(), QStringLiteral("workspace_themes.json"), file);
        FileWorkspaceThemeStore store(tmp.path());
        store.write(ThemeKey{"U1", "acme"}, MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(contents(store.filePath()), QByteArray("{\"[\\\"U1\\\",\\\"acme\\\"]\":\"aubergineLight\"}"));
    }

    void failedWritesAreDropped()
    {
        QTemporaryDir tmp;
        const QString dir = blockedDir(tmp);
        // A failed write must come back quietly: there is no result to check, and the reads that
        // follow find nothing stored.
        FileColorModeStore(dir).write(MurelMode::dark);
        FileSidebarWidthStore(dir).write(300);
        FileWorkspaceThemeStore(dir).write(ThemeKey{"U1", "acme"}, MurelWorkspaceTheme::aubergineLight);
        QCOMPARE(FileColorModeStore(dir).read(), std::nullopt);
        QCOMPARE(FileSidebarWidthStore(dir).read(), std::nullopt);

        // A directory where the file should be: the write fails and the directory stays as it was.
        place(tmp.path(), QStringLiteral("color_mode.json"), "<dir>");
        FileColorModeStore(tmp.path()).write(MurelMode::dark);
        // A write that replaces its target must not remove the directory to make room for the
        // file.
        QVERIFY(QFileInfo(tmp.filePath(QStringLiteral("color_mode.json"))).isDir());
    }

    void deviceStorageDirFromEnvironment()
    {
        QTemporaryDir tmp;
        {
            // The inner scope ends this guard before the next one sets the same variable, so the
            // two settings don't overlap.
            EnvGuard device("MUREL_DEVICE_DIR", tmp.filePath(QStringLiteral("device")).toUtf8());
            // The variable names the directory itself and nothing is appended, unlike the fallback
            // below, which adds MUREL to the configuration directory.
            QCOMPARE(deviceStorageDir(), tmp.filePath(QStringLiteral("device")));
            openColorModeStore()->write(MurelMode::dark);
            openSidebarWidthStore()->write(200);
            openWorkspaceThemeStore()->write(ThemeKey{"U1", "acme"}, MurelWorkspaceTheme::aubergine);
            // The directory did not exist before; the three open functions must all have used it,
            // with one file each.
            QCOMPARE(QDir(tmp.filePath(QStringLiteral("device"))).entryList(QDir::Files).size(), 3);
        }
#ifndef Q_OS_WIN
        // Empty counts as unset: the user's configuration directory is used.
        EnvGuard device("MUREL_DEVICE_DIR", QByteArray(""));
        // Points the configuration directory into the temporary one, so the expected path doesn't
        // depend on the machine.
        EnvGuard config("XDG_CONFIG_HOME", tmp.filePath(QStringLiteral("config")).toUtf8());
        QCOMPARE(deviceStorageDir(), tmp.filePath(QStringLiteral("config/MUREL")));
#endif
    }
};

// The stores need no window system, so this runs with a core application and without a display.
QTEST_GUILESS_MAIN(TestDeviceStores)
#include "tst_device_stores.moc"
