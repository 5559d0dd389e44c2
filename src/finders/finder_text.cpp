/*
 * Turns channel records, JSON filters, counts and error codes into the strings and lists that the
 * finders display. The functions keep no changing state and work independently, except that
 * headlinePieces unescapes through unescapeHeadline and filterChips formats through valueText.
 * Absent, empty or unknown input has an answer of its own, such as no chip, the whole channel list
 * or a general failure message.
 */
#include "finders/finder_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace finders {

QString unescapeHeadline(QString text)
{
    // In this order, so that an escaped ampersand sequence is unescaped once only.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The server's escaping also writes quotation marks as entities.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Last, so that an ampersand entity followed by "lt;" ends up as the literal text of an entity
    // and not as an angle bracket.
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

// Splitting comes before unescaping, so a mark tag that arrives escaped stays text and does not
// start a piece. For "see foo now" with mark tags round foo, the pieces are "see ", "foo" marked
// and " now". An opening tag with no closing one stays in the plain text.
QList<HeadlinePiece> headlinePieces(const QString &headline)
{
    static const QRegularExpression marks(QStringLiteral("<mark>(.*?)</mark>"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QList<HeadlinePiece> pieces;
    auto add = [&pieces](const QString &raw, bool marked) {
        if (!raw.isEmpty())
            pieces.append({unescapeHeadline(raw), marked});
    };
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = marks.globalMatch(headline); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        add(headline.mid(at, match.capturedStart() - at), false);
        add(match.captured(1), true);
        at = match.capturedEnd();
    }
    add(headline.mid(at), false);
    return pieces;
}

namespace {

// A filter value as text; none for an absent one.
std::optional<QString> valueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers take the integer route because QString::number keeps six significant
        // digits of a double by default: 1234567 would read 1.23457e+06.
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Object:
    case QJsonValue::Array:
    {
        // filterChips splits a list at the top level itself, so an array gets here only when
        // nested in one.
        const QJsonDocument document = value.isObject() ? QJsonDocument(value.toObject()) : QJsonDocument(value.toArray());
        return QString::fromUtf8(document.toJson(QJsonDocument::Compact));
    }
    }
    return std::nullopt;
}

} // namespace

QStringList filterChips(const QJsonObject &filters)
{
    QStringList chips;
    // With from holding the list ann, bob and has holding link, the chips are from:ann, from:bob
    // and has:link; an empty list gives no chip.
    for (auto it = filters.begin(); it != filters.end(); ++it) {
        if (it.key() == u"terms")
            continue;
        const QJsonValue value = it.value();
        if (value.isArray()) {
            for (const QJsonValue &element : value.toArray()) {
                if (const std::optional<QString> text = valueText(element))
                    chips.append(it.key() + u':' + *text);
            }
        } else if (const std::optional<QString> text = valueText(value)) {
            chips.append(it.key() + u':' + *text);
        }
    }
    return chips;
}

QString resultCountText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 result") : QStringLiteral("%1 results").arg(n);
}

QString tabLabel(const QString &word, qsizetype count)
{
    return count >= 1 ? word + QStringLiteral("  ") + QString::number(count) : word;
}

QList<Conversation> sortedChannels(QList<Conversation> channels)
{
    // The stable sort keeps names that differ only in case, such as Dev and dev, in the order they
    // came.
    std::stable_sort(channels.begin(), channels.end(), [](const Conversation &a, const Conversation &b) {
        return a.name.toLower() < b.name.toLower();
    });
    return channels;
}

QList<Conversation> visibleChannels(const QList<Conversation> &channels, const QString &filterText)
{
    // Trimming precedes the removal of one "#": "  #Dev " becomes "dev", a lone "#" becomes empty
    // and shows every channel, and "##dev" keeps its second "#".
    QString filter = filterText.trimmed().toLower();
    if (filter.startsWith(u'#'))
        filter.remove(0, 1);
    if (filter.isEmpty())
        return channels;
    QList<Conversation> shown;
    for (const Conversation &c : channels) {
        if (c.name.toLower().contains(filter) || c.topic.toLower().contains(filter))
            shown.append(c);
    }
    return shown;
}

QString channelCountText(qsizetype n)
{
    return n == 1 ? QStringLiteral("1 channel") : QStringLiteral("%1 channels").arg(n);
}

QString channelMetaText(const Conversation &channel)
{
    QString text = channel.memberCount == 1 ? QStringLiteral("1 member")
                                            : QStringLiteral("%1 members").arg(channel.memberCount);
    // The topic is appended after arg() has run, so a "%1" inside it is left as typed.
    if (!channel.topic.isEmpty())
        text += QStringLiteral(" \u00B7 ") + channel.topic;
    return text;
}

QString joinFailureText(const QString &code)
{
    if (code == u"channel_not_found")
        return QStringLiteral("That channel no longer exists.");
    if (code == u"is_archived")
        return QStringLiteral("That channel is archived.");
    return QStringLiteral("Could not join that channel.");
}

} // namespace finders
