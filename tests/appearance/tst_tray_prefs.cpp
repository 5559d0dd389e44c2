// The tray's device file "tray.json" (tolerant reads, whole-file writes) and when a pause of desktop
// notifications ends.

#include "appearance/device_tray.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

// The test table stores its cells as QVariants, so a column type that Qt does not know has to be
// declared as a metatype, at global scope and ahead of the first addColumn() that names it.
Q_DECLARE_METATYPE(std::optional<TrayPrefs>)
Q_DECLARE_METATYPE(NotificationPause)

namespace {

// Given in UTC so that it is the same moment as the "Z" time in the test file below, whatever time
// zone the machine is set to.
const QDateTime pauseTime = QDateTime(QDate(2026, 3, 4), QTime(10, 30), Qt::UTC);

// Leaving out the last argument gives a null QDateTime, which is how these tests spell "no pause".
TrayPrefs prefs(bool close, bool notice, const QDateTime &until = {})
{
    return TrayPrefs{close, notice, until};
}

} // namespace

class TrayPrefsTest : public QObject {
    Q_OBJECT
private slots:
    // Two levels of tolerance are told apart: content that is not a JSON object yields no prefs at
    // all, while inside an object each unusable member falls back to its default on its own.
    void read_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<std::optional<TrayPrefs>>("expected");

        // A null array, not merely an empty one: read() checks isNull() and then creates no file.
        QTest::newRow("no file") << QByteArray() << std::optional<TrayPrefs>();
        QTest::newRow("not JSON") << QByteArray("close_to_tray") << std::optional<TrayPrefs>();
        QTest::newRow("an array") << QByteArray("[true]") << std::optional<TrayPrefs>();
        QTest::newRow("empty object keeps the defaults") << QByteArray("{}") << std::optional(prefs(true, false));
        QTest::newRow("all members") << QByteArray(
            R"({"close_to_tray":false,"close_notice_shown":true,"notifications_paused_until":"2026-03-04T10:30:00Z"})")
                                     << std::optional(prefs(false, true, pauseTime));
        // Nothing is converted: the number 1 is not taken as true, so the notice flag stays false,
        // and 12 is not taken as a time.
        QTest::newRow("wrong types keep the defaults")
            << QByteArray(R"({"close_to_tray":"no","close_notice_shown":1,"notifications_paused_until":12})")
            << std::optional(prefs(true, false));
        // One bad member does not spoil its neighbour: close_to_tray is still read as false.
        QTest::newRow("unreadable pause time is no pause")
            << QByteArray(R"({"close_to_tray":false,"notifications_paused_until":"soon"})")
            << std::optional(prefs(false, false));
    }

    void read()
    {
        QFETCH(QByteArray, file);
        QFETCH(std::optional<TrayPrefs>, expected);
        QTemporaryDir dir;
        if (!file.isNull()) {
            // The QFile lives only in this block; leaving it closes the file, so the bytes are on
            // disk before the store reads them.
            QFile f(QDir(dir.path()).filePath(QStringLiteral("tray.json")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        const std::optional<TrayPrefs> read = FileTrayStore(dir.path()).read();
        // Presence is compared first because a failed QCOMPARE leaves the test, so *expected below
        // is reached only when both sides hold a value.
        QCOMPARE(read.has_value(), expected.has_value());
        if (read)
            QCOMPARE(*read, *expected);
    }

    // Every change is saved, and a new process reads back what the last one left.
    void settingSavesEachChange()
    {
        QTemporaryDir dir;
        // Neither directory exists yet, so the first save has to create the whole path.
        const QString sub = QDir(dir.path()).filePath(QStringLiteral("not/yet"));
        TraySetting setting;
        setting.setStore(std::make_shared<FileTrayStore>(sub));
        QSignalSpy changed(&setting, &TraySetting::changed);
        setting.setCloseToTray(true); // the default already: nothing changes
        QCOMPARE(changed.size(), 0);
        setting.setCloseToTray(false);
        setting.markCloseNoticeShown();
        setting.pauseUntil(pauseTime);
        QCOMPARE(changed.size(), 3);

        // This second setting shares nothing with the first but the file, so what load() brings in
        // must have been written there.
        TraySetting next;
        next.setStore(std::make_shared<FileTrayStore>(sub));
        next.load();
        QCOMPARE(next.prefs(), prefs(false, true, pauseTime));
        // Ending the pause is saved like the other changes, and since the file is written whole,
        // the two flags must survive it.
        next.resume();
        QCOMPARE(FileTrayStore(sub).read(), std::optional(prefs(false, true)));
    }

    void pauseEnds_data()
    {
        QTest::addColumn<NotificationPause>("kind");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QDateTime>("end");

        // These times carry no time zone and so are local: nine o'clock tomorrow means the clock
        // on the person's wall.
        const QDateTime morning(QDate(2026, 3, 4), QTime(8, 15));
        const QDateTime lateNight(QDate(2026, 3, 4), QTime(23, 45));
        const QDateTime newYearsEve(QDate(2026, 12, 31), QTime(18, 0));
        QTest::newRow("an hour") << NotificationPause::hour << morning << QDateTime(QDate(2026, 3, 4), QTime(9, 15));
        QTest::newRow("an hour over midnight")
            << NotificationPause::hour << lateNight << QDateTime(QDate(2026, 3, 5), QTime(0, 45));
        // From 08:15 the next nine o'clock is 45 minutes away, yet the expected end is on 5 March:
        // the calendar day counts, not the next 09:00.
        QTest::newRow("tomorrow morning")
            << NotificationPause::untilTomorrow << morning << QDateTime(QDate(2026, 3, 5), QTime(9, 0));
        QTest::newRow("tomorrow from late at night")
            << NotificationPause::untilTomorrow << lateNight << QDateTime(QDate(2026, 3, 5), QTime(9, 0));
        QTest::newRow("tomorrow is next year")
            << NotificationPause::untilTomorrow << newYearsEve << QDateTime(QDate(2027, 1, 1), QTime(9, 0));
    }

    void pauseEnds()
    {
        QFETCH(NotificationPause, kind);
        QFETCH(QDateTime, now);
        QFETCH(QDateTime, end);
        QCOMPARE(pauseEnd(kind, now), end);
    }

    void paused_data()
    {
        QTest::addColumn<QDateTime>("until");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("paused");

        QTest::newRow("no pause") << QDateTime() << pauseTime << false;
        QTest::newRow("before the end") << pauseTime << pauseTime.addSecs(-1) << true;
        // The end itself is outside the pause, so notifications are back at exactly 10:30:00.
        QTest::newRow("at the end") << pauseTime << pauseTime << false;
        QTest::newRow("after the end") << pauseTime << pauseTime.addSecs(60) << false;
        // In the +01:00 zone the end reads 11:30, and a minute less is 11:29. That is 10:29 UTC,
        // so the pause still holds although the clock shows a later hour than 10:30.
        QTest::newRow("other time zone, same moment") << pauseTime << pauseTime.toOffsetFromUtc(3600).addSecs(-60) << true;
    }

    void paused()
    {
        QFETCH(QDateTime, until);
        QFETCH(QDateTime, now);
        QFETCH(bool, paused);
        QCOMPARE(pausedAt(until, now), paused);
    }
};

QTEST_MAIN(TrayPrefsTest)
#include "tst_tray_prefs.moc"
