/*
 * Turns times and dates into the short texts that views display. Most formatters choose one of the
 * patterns below by the clock24h flag and pass it to format(), which converts to local time and
 * applies one shared US English locale. formatTimeInZone converts to the given zone instead, and
 * the 12-hour gutter form is put together without a pattern.
 */
#include "rendering/message_clock.h"

#include "api/models.h"

#include <QLocale>
#include <QTimeZone>

namespace murel {

namespace {

// Built on the first call and then shared, so the system locale has no influence on names or
// markers.
const QLocale &usEnglish()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString format(const QDateTime &time, const QString &pattern)
{
    return usEnglish().toString(time.toLocalTime(), pattern);
}

// Qt spells the day-period marker "AP" where other pattern dialects use "a".
const QString hourMinute24 = QStringLiteral("HH:mm");
const QString hourMinute12 = QStringLiteral("h:mm AP");
const QString absolute24 = QStringLiteral("MMM d, HH:mm");
const QString absolute12 = QStringLiteral("MMM d, h:mm AP");
const QString monthDay = QStringLiteral("MMM d");

} // namespace

std::optional<QString> formatTimeInZone(const QDateTime &now, const QString &zoneId, bool clock24h)
{
    const QByteArray id = zoneId.trimmed().toUtf8();
    // An empty or unknown id stops here, before a QTimeZone is built from it; surrounding blanks
    // have been trimmed already.
    if (id.isEmpty() || !QTimeZone::isTimeZoneIdAvailable(id))
        return std::nullopt;
    return usEnglish().toString(now.toTimeZone(QTimeZone(id)), clock24h ? hourMinute24 : hourMinute12);
}

QDateTime tsToTime(QStringView ts)
{
    return tsTime(ts.toString());
}

QString formatMessageTime(const QDateTime &time, bool clock24h)
{
    return format(time, clock24h ? hourMinute24 : hourMinute12);
}

QString formatGutterTime(const QDateTime &time, bool clock24h)
{
    if (clock24h)
        return format(time, hourMinute24);
    // Qt reads "h" as a 12-hour field only when the pattern also has a day-period marker, so the
    // marker-less 12-hour form is built by hand.
    const QTime clock = time.toLocalTime().time();
    // Hours 0 and 12 both show as 12, and 15 becomes 3. Minutes are padded to two digits, so five
    // past midnight reads "12:05".
    const int hour = clock.hour() % 12 == 0 ? 12 : clock.hour() % 12;
    return QStringLiteral("%1:%2").arg(hour).arg(clock.minute(), 2, 10, QLatin1Char('0'));
}

QString formatAbsoluteTime(const QDateTime &time, bool clock24h)
{
    return format(time, clock24h ? absolute24 : absolute12);
}

QString formatFullTime(const QDateTime &time, bool clock24h)
{
    const QDateTime local = time.toLocalTime();
    // The word "at" is joined as plain text, since inside a pattern its letters could be read as
    // format fields.
    return formatFullDate(local.date()) + QStringLiteral(" at ") + formatMessageTime(local, clock24h);
}

QString formatFullDate(const QDate &day)
{
    return usEnglish().toString(day, QStringLiteral("dddd, MMMM d, yyyy"));
}

QString formatDayLabel(const QDate &day, const QDate &today)
{
    if (day == today)
        return QStringLiteral("Today");
    // Tested before the years are compared, so on January 1 the day before is still "Yesterday"
    // and not a date with its year.
    if (day == today.addDays(-1))
        return QStringLiteral("Yesterday");
    return usEnglish().toString(day, day.year() == today.year() ? QStringLiteral("dddd, MMMM d")
                                                                : QStringLiteral("dddd, MMMM d, yyyy"));
}

QString formatListTime(const QDateTime &time, bool clock24h, const QDateTime &now)
{
    // Compares calendar days, not elapsed time: at 00:01 a message from 23:59 already shows its
    // date.
    if (time.toLocalTime().date() == now.toLocalTime().date())
        return formatMessageTime(time, clock24h);
    return format(time, monthDay);
}

QString formatListTime(const QDateTime &time, bool clock24h)
{
    return formatListTime(time, clock24h, QDateTime::currentDateTime());
}

} // namespace murel
