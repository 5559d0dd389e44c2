#pragma once

#include <QString>

class QLabel;
class QPoint;
class QSystemTrayIcon;
class QWidget;

namespace murel {


// Text from outside (names, status, titles, file names, topics, message text) is data, never markup. Every
// label, tooltip and button label of the product goes through these helpers, so a view cannot show someone's
// display name as HTML or turn an '&' in a bookmark title into a keyboard shortcut.

// A label that shows its text literally (Qt::PlainText). Rich text is set explicitly, and only on HTML we build
// ourselves from escaped parts.
QLabel *plainLabel(const QString &text = QString(), QWidget *parent = nullptr);
QLabel *plainLabel(QWidget *parent);

// TEXT as a tooltip that shows it literally. Tooltips guess rich text from their content; text that would be
// taken for markup is escaped with Qt::convertFromPlainText, other text is left as it is (it already shows
// literally).
QString plainToolTip(const QString &text);
void setPlainToolTip(QWidget *widget, const QString &text);
void setPlainToolTip(QSystemTrayIcon *icon, const QString &text);
void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget);

// TEXT for a button or action label: every '&' doubled, so it shows as itself instead of becoming a
// keyboard mnemonic.
QString buttonText(const QString &text);

} // namespace murel
