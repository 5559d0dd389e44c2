/*
 * Builds labels, tooltips and button texts that show a string exactly as given. The tooltip
 * setters share plainToolTip, and both label functions end in the same overload.
 */
#include "widgets/plain_text.h"

#include <QLabel>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QToolTip>

namespace murel {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The format is set before the text, so the label never guesses from the content whether it is
    // rich text.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

QLabel *plainLabel(QWidget *parent)
{
    // The explicit empty string selects the two-argument overload; passing just the parent would
    // call this function again.
    return plainLabel(QString(), parent);
}

QString plainToolTip(const QString &text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget *widget, const QString &text)
{
    widget->setToolTip(plainToolTip(text));
}

void setPlainToolTip(QSystemTrayIcon *icon, const QString &text)
{
    icon->setToolTip(plainToolTip(text));
}

void showPlainToolTip(const QPoint &globalPos, const QString &text, QWidget *widget)
{
    QToolTip::showText(globalPos, plainToolTip(text), widget);
}

QString buttonText(const QString &text)
{
    QString doubled = text;
    // "R&D" becomes "R&&D", which a button draws as "R&D".
    doubled.replace(u'&', QStringLiteral("&&"));
    return doubled;
}

} // namespace murel
