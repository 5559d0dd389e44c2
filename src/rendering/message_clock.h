#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

// Message times as the views show them, in a 24-hour and a 12-hour form (the clock24h display
// preference picks one). Always English (United States) month names and AM/PM markers, whatever the
// system locale says. The functions convert the time to local time before formatting.

// The instant of a message timestamp: its whole seconds since the epoch, in local time. The fraction
// after the point is ignored; a text that does not parse is the epoch itself.
QDateTime tsToTime(QStringView ts);

// Beside the sender's name: "15:07" / "3:07 PM".
QString formatMessageTime(const QDateTime &time, bool clock24h);

// In the left gutter of grouped and compact rows, without a day-period marker: "15:07" / "3:07".
QString formatGutterTime(const QDateTime &time, bool clock24h);

// Edit history and search hits: "Jan 5, 15:07" / "Jan 5, 3:07 PM".
QString formatAbsoluteTime(const QDateTime &time, bool clock24h);

// The tooltip of a message's time, the whole date with the year: "Monday, December 7, 2026 at 15:07" /
// "Monday, December 7, 2026 at 3:07 PM".
QString formatFullTime(const QDateTime &time, bool clock24h);
// The date alone, "Monday, December 7, 2026".
QString formatFullDate(const QDate &day);

// The day divider of the message lists: "Today", "Yesterday", "Monday, December 7", and
// "Monday, December 7, 2025" for a day of another year than TODAY's.
QString formatDayLabel(const QDate &day, const QDate &today);

// What a person's clock says at NOW in their time zone ZONEID (an IANA name such as "Europe/Paris"),
// "15:07" / "3:07 PM"; none when the zone is unknown. The profile shows it as their local time.
std::optional<QString> formatTimeInZone(const QDateTime &now, const QString &zoneId, bool clock24h);

// Activity and thread lists: the message time on the same local day as `now`, else "Jan 5".
// `now` is a parameter so that tests can fix "today".
QString formatListTime(const QDateTime &time, bool clock24h, const QDateTime &now);
QString formatListTime(const QDateTime &time, bool clock24h);

} // namespace murel
