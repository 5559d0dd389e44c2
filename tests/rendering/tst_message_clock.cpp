/*
 * Checks the functions that turn a message timestamp into local time and write it out as clock
 * times, dates, day headings and list entries. Each table test is a pair: the _data slot adds
 * rows, and Qt Test runs the slot of the same name once per row, reading the columns back by name.
 * Rows build their times in the machine's own zone and expect fixed English text, so the outcome
 * does not hang on where the tests run. The label and list rows also pass in the current day or
 * moment, which keeps them valid on any date.
 */
#include "rendering/message_clock.h"

#include <QTest>

using namespace murel;

namespace {

// Without a time spec QDateTime means local time, so the formatters should give back exactly the
// hour and minute passed in here, in whatever zone the tests run.
QDateTime local(int year, int month, int day, int hour, int minute)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

} // namespace

class TestMessageClock : public QObject {
    Q_OBJECT

private slots:
    void timeOfTs_data()
    {
        QTest::addColumn<QString>("ts");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("seconds and microseconds") << "60.000200" << qint64(60);
        QTest::newRow("recent") << "1700000000.123456" << qint64(1700000000);
        QTest::newRow("no point") << "1700000000" << qint64(1700000000);
        // The text is cut at the first point, not the last, so this reads 12 and neither 1234 nor
        // 12.34.
        QTest::newRow("only up to the first point") << "12.34.56" << qint64(12);
        // A point at index 0 leaves nothing in front of it to read; the row expects 0, the same
        // answer as for text that is no number.
        QTest::newRow("leading point parses the whole text") << ".5" << qint64(0);
        QTest::newRow("not a number") << "yesterday" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void timeOfTs()
    {
        QFETCH(QString, ts);
        QFETCH(qint64, seconds);
        const QDateTime time = tsToTime(ts);
        // Only whole seconds are compared, so a row holds whatever becomes of the digits after the
        // point.
        QCOMPARE(time.toSecsSinceEpoch(), seconds);
        // Seconds since the epoch are the same in every zone, so the comparison above cannot tell
        // local time from UTC; the spec needs its own check.
        QCOMPARE(time.timeSpec(), Qt::LocalTime);
    }

    void formats_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("message24");
        QTest::addColumn<QString>("message12");
        QTest::addColumn<QString>("gutter12");
        QTest::addColumn<QString>("absolute24");
        QTest::addColumn<QString>("absolute12");
        QTest::newRow("afternoon") << local(2024, 1, 5, 15, 7) << "15:07"
                                   << "3:07 PM"
                                   << "3:07"
                                   << "Jan 5, 15:07"
                                   << "Jan 5, 3:07 PM";
        // Hour 0 is the edge of the 12-hour clock: it reads 12 AM, not 0, while the 24-hour form
        // keeps both zeros, 00:05.
        QTest::newRow("just after midnight") << local(2024, 6, 1, 0, 5) << "00:05"
                                             << "12:05 AM"
                                             << "12:05"
                                             << "Jun 1, 00:05"
                                             << "Jun 1, 12:05 AM";
        // Noon is the opposite edge: hour 12 stays 12 and already counts as PM.
        QTest::newRow("noon") << local(2023, 12, 31, 12, 0) << "12:00"
                              << "12:00 PM"
                              << "12:00"
                              << "Dec 31, 12:00"
                              << "Dec 31, 12:00 PM";
        // A single-digit hour is padded only in the 24-hour form: 09:30 against 9:30.
        QTest::newRow("morning") << local(2024, 9, 18, 9, 30) << "09:30"
                                 << "9:30 AM"
                                 << "9:30"
                                 << "Sep 18, 09:30"
                                 << "Sep 18, 9:30 AM";
    }
    void formats()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, message24);
        QFETCH(QString, message12);
        QFETCH(QString, gutter12);
        QFETCH(QString, absolute24);
        QFETCH(QString, absolute12);
        QCOMPARE(formatMessageTime(time, true), message24);
        QCOMPARE(formatMessageTime(time, false), message12);
        // The gutter differs from the message time only by dropping AM or PM. The 24-hour form has
        // neither, so it shares the message24 column.
        QCOMPARE(formatGutterTime(time, true), message24);
        QCOMPARE(formatGutterTime(time, false), gutter12);
        QCOMPARE(formatAbsoluteTime(time, true), absolute24);
        QCOMPARE(formatAbsoluteTime(time, false), absolute12);
    }

    void formatsIgnoreTheSystemLocale()
    {
        // A default-constructed QLocale copies the current default, which is what gets restored
        // below.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString absolute = formatAbsoluteTime(local(2024, 3, 5, 15, 7), false);
        // Restored before the comparison, because QCOMPARE leaves the function on failure and
        // later tests would then run under the German locale.
        QLocale::setDefault(saved);
        QCOMPARE(absolute, QStringLiteral("Mar 5, 3:07 PM"));
    }

    void dayLabels_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("label");
        const QDate today(2026, 12, 14);
        QTest::newRow("today") << today << today << "Today";
        QTest::newRow("yesterday") << QDate(2026, 12, 13) << today << "Yesterday";
        // Beyond yesterday the label is weekday and date, with no year as long as the day falls in
        // the same year as today.
        QTest::newRow("a week ago") << QDate(2026, 12, 7) << today << "Monday, December 7";
        QTest::newRow("another year") << QDate(2025, 12, 7) << today << "Sunday, December 7, 2025";
        // The one-day distance is what counts here, not the year: December 31 seen from January 1
        // is still Yesterday. The next row, two days back, falls through to the full date and
        // gains the year.
        QTest::newRow("yesterday across new year") << QDate(2026, 12, 31) << QDate(2027, 1, 1) << "Yesterday";
        QTest::newRow("two days across new year") << QDate(2026, 12, 30) << QDate(2027, 1, 1) << "Wednesday, December 30, 2026";
        // A day after today gets a plain date; there is no special word for it and it is not taken
        // for Today.
        QTest::newRow("a clock behind the server") << QDate(2026, 12, 15) << today << "Tuesday, December 15";
    }
    void dayLabels()
    {
        QFETCH(QDate, day);
        QFETCH(QDate, today);
        QFETCH(QString, label);
        QCOMPARE(formatDayLabel(day, today), label);
    }

    void fullTime()
    {
        // The year is written in full here although no current day is passed in to compare it
        // with.
        QCOMPARE(formatFullTime(local(2026, 12, 7, 15, 7), false),
                 QStringLiteral("Monday, December 7, 2026 at 3:07 PM"));
        QCOMPARE(formatFullTime(local(2026, 12, 7, 0, 5), true), QStringLiteral("Monday, December 7, 2026 at 00:05"));
    }

    void listTime_data()
    {
        const QDateTime now = local(2024, 1, 5, 15, 30);
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("list24");
        QTest::addColumn<QString>("list12");
        QTest::newRow("earlier today") << local(2024, 1, 5, 15, 7) << now << "15:07"
                                       << "3:07 PM";
        QTest::newRow("first minute of today") << local(2024, 1, 5, 0, 0) << now << "00:00"
                                               << "12:00 AM";
        // Exactly 24 hours back, so hour and minute match now; the calendar day alone decides that
        // a date is shown. Dates look the same in both clock settings.
        QTest::newRow("yesterday, same hour") << local(2024, 1, 4, 15, 30) << now << "Jan 4"
                                              << "Jan 4";
        // Month and day match today but the year does not, so the whole date has to be compared.
        // The entry still shows no year.
        QTest::newRow("same day a year ago") << local(2023, 1, 5, 15, 7) << now << "Jan 5"
                                             << "Jan 5";
        // Guards against comparing the day of the month alone: both are the 5th.
        QTest::newRow("same day next month") << local(2024, 2, 5, 15, 7) << now << "Feb 5"
                                             << "Feb 5";
    }
    void listTime()
    {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, list24);
        QFETCH(QString, list12);
        QCOMPARE(formatListTime(time, true, now), list24);
        QCOMPARE(formatListTime(time, false, now), list12);
    }

    void listTimeDefaultsToNow()
    {
        const QDateTime now = QDateTime::currentDateTime();
        // Close to midnight the two calls could straddle the day; one of them is still "today".
        const QString text = formatListTime(now, true);
        // If midnight passes between reading now and the call above, that call sees now as
        // yesterday and returns a date. Passing now plus one day reproduces that result.
        QVERIFY(text == formatMessageTime(now, true) || text == formatListTime(now, true, now.addDays(1)));
        // A moment a day back is never today, so both calls give the same date even if midnight
        // passes between them.
        QCOMPARE(formatListTime(now.addDays(-1), true), formatListTime(now.addDays(-1), true, now));
    }

    void utcTimesAreShownInLocalTime()
    {
        // This is 22:13:20 on November 14, 2023 in UTC. Two hours east of it the text must read
        // Nov 15, 00:13, so the day can change as well as the hour.
        const QDateTime utc = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        QCOMPARE(formatAbsoluteTime(utc, true), formatAbsoluteTime(utc.toLocalTime(), true));
    }
};

QTEST_APPLESS_MAIN(TestMessageClock)
#include "tst_message_clock.moc"
