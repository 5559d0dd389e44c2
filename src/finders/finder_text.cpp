/*
 * Turns search hits, filters and channel records into the text that finders show, and edits a
 * search query token by token. A headline is split at its mark tags; hitRuns() falls back on the
 * pieces when a hit has no text, and markedTerms() collects the marked ones in the order that
 * termRanges() needs. Query editing rests on queryTokens() and filterKey(): withFilter() and
 * withoutFilter() split the query, drop tokens by key and join the rest with single spaces. No
 * results are kept between calls.
 */
#include "finders/finder_text.h"

#include "rendering/markup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QObject>
#include <QRegularExpression>

#include <algorithm>

namespace murel {

namespace finders {

QString unescapeHeadline(QString text)
{
    // In this order, so that an escaped ampersand sequence is unescaped once only.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    // The server's escaping also writes quotation marks as entities.
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    text.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    // Taken last, "&amp;lt;" ends as the "&lt;" that was escaped; taken first, it would go on to
    // become "<".
    text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

QList<HeadlinePiece> headlinePieces(const QString &headline)
{
    // The lazy match stops at the nearest closing tag, so two marked words give two matches
    // instead of one running from the first opening tag to the last closing one. An opening tag
    // without a closing one stays in the text.
    static const QRegularExpression marks(QStringLiteral("<mark>(.*?)</mark>"), QRegularExpression::DotMatchesEverythingOption);
    QList<HeadlinePiece> pieces;
    auto add = [&pieces](const QString &raw, bool marked) {
        // Unescaping waits until the split is done, so a mark tag that the message itself
        // contains, in escaped form, is not taken for a marker.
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

StyledRun plainRun(const QString &text, const RunStyle &style)
{
    StyledRun run;
    run.text = text;
    run.style = style;
    return run;
}

} // namespace

StyledRuns hitRuns(const SearchHit &hit, const markup::InlineContext &context)
{
    StyledRuns runs;
    const RunStyle body = RunStyle::messageBody();
    // A hit with blank text shows its headline instead, unescaped and with the marks dropped.
    if (hit.text.trimmed().isEmpty()) {
        QString plain;
        for (const HeadlinePiece &piece : headlinePieces(hit.headline))
            plain += piece.text;
        runs.append(plainRun(plain, body));
        return runs;
    }
    RunStyle quoted = body;
    quoted.color = RunColor::themed(QStringLiteral("textSecondary"));
    const QList<markup::Block> blocks = markup::parse(hit.text);
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        if (i > 0)
            runs.append(plainRun(QStringLiteral("\n"), body));
        const markup::Block &block = blocks[i];
        if (const auto *para = std::get_if<markup::Para>(&block)) {
            runs += markup::inlineSpans(para->text, context);
        } else if (const auto *quote = std::get_if<markup::Quote>(&block)) {
            runs.append(plainRun(QStringLiteral("\u258E "), quoted));
            runs += markup::inlineSpans(quote->text, context, quoted);
        } else if (const auto *code = std::get_if<markup::Code>(&block)) {
            RunStyle face = RunStyle::codeBase();
            face.background = RunColor::argb(0xFFF6F6F6);
            runs += markup::highlight(code->text, markup::langFor(code->lang), face);
        } else if (const auto *list = std::get_if<markup::ListBlock>(&block)) {
            for (qsizetype j = 0; j < list->items.size(); ++j) {
                const markup::Item &item = list->items[j];
                if (j > 0)
                    runs.append(plainRun(QStringLiteral("\n"), body));
                runs.append(plainRun(item.number ? *item.number + QStringLiteral(". ") : QStringLiteral("\u2022 "), body));
                runs += markup::inlineSpans(item.text, context);
            }
        }
    }
    return runs;
}

QString plainText(const StyledRuns &runs)
{
    QString text;
    for (const StyledRun &run : runs)
        text += run.text;
    return text;
}

QStringList markedTerms(const QString &headline)
{
    QStringList terms;
    for (const HeadlinePiece &piece : headlinePieces(headline)) {
        const QString term = piece.text.trimmed();
        if (piece.marked && !term.isEmpty() && !terms.contains(term, Qt::CaseInsensitive))
            terms.append(term);
    }
    // termRanges() takes the first term that fits, so with "cat" ahead of "category" the longer
    // one would never match. Marked pieces "cat", "Category" and "Cat" give "Category", "cat":
    // repeats are dropped whatever their case, and the first spelling stays.
    std::stable_sort(terms.begin(), terms.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return terms;
}

QList<std::pair<qsizetype, qsizetype>> termRanges(const QString &text, const QStringList &terms)
{
    QList<std::pair<qsizetype, qsizetype>> ranges;
    if (terms.isEmpty())
        return ranges;
    // One pass: at each place the longest term that starts there (the terms come longest first).
    for (qsizetype at = 0; at < text.size();) {
        qsizetype length = 0;
        for (const QString &term : terms) {
            // Near the end mid() gives fewer characters than the term has, so the comparison fails
            // instead of reading past the text. Terms also match inside words: "cat" in
            // "Categories" gives {0, 3}.
            if (QStringView(text).mid(at, term.size()).compare(term, Qt::CaseInsensitive) == 0) {
                length = term.size();
                break;
            }
        }
        if (length > 0) {
            ranges.append({at, length});
            at += length;
        } else {
            ++at;
        }
    }
    return ranges;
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
        // Whole numbers go through qint64 because QString::number(double) keeps six significant
        // digits: 1234567 would read "1.23457e+06".
        if (d == double(qint64(d)))
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Object:
    case QJsonValue::Array: {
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
    // A list gives one chip for each element that is not null: "from" with "a" and "b" becomes
    // "from:a" and "from:b", and an empty list gives none. The chips follow QJsonObject's order,
    // which is sorted by key.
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

QStringList queryTokens(const QString &query)
{
    QStringList tokens;
    QString current;
    bool quoted = false;
    for (const QChar c : query) {
        // The quotation mark flips the state and also stays in the token, so joining the tokens
        // restores the phrase: plan "big day" splits into plan and "big day". A quote left open
        // takes in the rest of the query, spaces included.
        if (c == u'"')
            quoted = !quoted;
        if (c.isSpace() && !quoted) {
            if (!current.isEmpty())
                tokens.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens.append(current);
    return tokens;
}

QString filterKey(const QString &token)
{
    // A token is a filter when text stands on both sides of its first colon: "From:@ann" gives
    // "from", while "from:", ":x" and a quoted phrase give an empty key. The key is not checked
    // against a list, so "12:30" gives "12".
    const qsizetype colon = token.indexOf(u':');
    if (colon <= 0 || colon == token.size() - 1 || token.startsWith(u'"'))
        return {};
    return token.left(colon).toLower();
}

namespace {

bool ofKey(const QString &token, const QString &key)
{
    // "date" stands for the three keys that set a day, so choosing a new day replaces whichever of
    // them was there. Other keys must be passed in lower case, as filterKey() returns them.
    const QString k = filterKey(token);
    if (key == u"date")
        return k == u"before" || k == u"after" || k == u"on";
    return !k.isEmpty() && k == key;
}

} // namespace

QString withFilter(const QString &query, const QString &key, const QString &token)
{
    // Replaces instead of adding: from:@ann plan, with key from and token from:@bob, becomes plan
    // from:@bob. An empty token only removes.
    QStringList kept;
    for (const QString &t : queryTokens(query)) {
        if (!ofKey(t, key))
            kept.append(t);
    }
    if (!token.isEmpty())
        kept.append(token);
    return kept.join(u' ');
}

QString withoutFilter(const QString &query, const QString &key, int index)
{
    QStringList kept;
    int seen = 0;
    for (const QString &t : queryTokens(query)) {
        // SEEN counts just the tokens of this key, since && skips the increment for the others. In
        // from:@ann plan from:@bob, index 1 drops from:@bob; an index past the last match drops
        // nothing.
        if (ofKey(t, key) && seen++ == index)
            continue;
        kept.append(t);
    }
    return kept.join(u' ');
}

namespace {

bool oneWord(const QString &text)
{
    // A space would split the name into two tokens, and a quotation mark would change how the rest
    // of the query is split; a user with such a name is written by id.
    if (text.isEmpty() || text.contains(u'"'))
        return false;
    for (const QChar c : text) {
        if (c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QString fromToken(const User &user)
{
    if (oneWord(user.displayName))
        return QStringLiteral("from:@") + user.displayName;
    return QStringLiteral("from:<@") + user.id + u'>';
}

QString inToken(const Conversation &conversation, const std::optional<User> &otherMember)
{
    if (!conversation.isDM())
        return QStringLiteral("in:#") + conversation.name;
    if (otherMember && oneWord(otherMember->displayName))
        return QStringLiteral("in:@") + otherMember->displayName;
    return QStringLiteral("in:@") + (otherMember ? otherMember->id : QString());
}

QList<FilterOption> dateOptions(const QString &typed, const QDate &today)
{
    const QString day = typed.trimmed();
    const QDate date = QDate::fromString(day, Qt::ISODate);
    QList<FilterOption> options;
    // A complete ISO day is offered in three ways; anything else, an unfinished day included,
    // filters the ready-made choices below.
    if (date.isValid()) {
        const QString shown = QLocale().toString(date, QLocale::LongFormat);
        options.append({QObject::tr("On %1").arg(shown), day, QStringLiteral("on:") + day, {}});
        options.append({QObject::tr("Before %1").arg(shown), day, QStringLiteral("before:") + day, {}});
        options.append({QObject::tr("After %1").arg(shown), day, QStringLiteral("after:") + day, {}});
        return options;
    }
    auto iso = [](const QDate &d) { return d.toString(Qt::ISODate); };
    options.append({QObject::tr("Today"), iso(today), QStringLiteral("on:") + iso(today), {}});
    options.append({QObject::tr("Yesterday"), iso(today.addDays(-1)), QStringLiteral("on:") + iso(today.addDays(-1)), {}});
    // "after:" a day starts the day after it: the last 7 days are today and the 6 before.
    options.append({QObject::tr("Last 7 days"),
                    QObject::tr("since %1").arg(iso(today.addDays(-6))),
                    QStringLiteral("after:") + iso(today.addDays(-7)),
                    {}});
    // Thirty days are today and the 29 before it, and "after:" leaves out its own day: on the 31st
    // the detail shows the 2nd and the token holds the 1st.
    options.append({QObject::tr("Last 30 days"),
                    QObject::tr("since %1").arg(iso(today.addDays(-29))),
                    QStringLiteral("after:") + iso(today.addDays(-30)),
                    {}});
    return matchingOptions(options, typed);
}

QList<FilterOption> matchingOptions(const QList<FilterOption> &options, const QString &typed, int limit)
{
    // Labels that begin with the text go ahead of those that merely contain it, each group in its
    // given order: typing "y" moves Yesterday ahead of Today. Empty text passes the first test for
    // every option, and the limit cuts the weaker matches first.
    const QString q = typed.trimmed();
    QList<FilterOption> starts, contains;
    for (const FilterOption &o : options) {
        if (q.isEmpty() || o.label.startsWith(q, Qt::CaseInsensitive))
            starts.append(o);
        else if (o.label.contains(q, Qt::CaseInsensitive) || o.detail.contains(q, Qt::CaseInsensitive))
            contains.append(o);
    }
    QList<FilterOption> out = starts + contains;
    if (out.size() > limit)
        out.resize(limit);
    return out;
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
    // Sorts the by-value copy, so the caller's list is untouched. Being stable, it keeps names
    // that differ only in case in the order they came.
    std::stable_sort(channels.begin(), channels.end(),
                     [](const Conversation &a, const Conversation &b) { return a.name.toLower() < b.name.toLower(); });
    return channels;
}

QList<Conversation> visibleChannels(const QList<Conversation> &channels, const QString &filterText)
{
    QString filter = filterText.trimmed().toLower();
    // "#dev" filters as "dev", and a lone "#" as no filter at all, which shows every channel.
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
    // Three members and the topic News read "3 members · News"; without a topic the dot goes too.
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
    // Any other code ends here, so a failure always has some text to show.
    return QStringLiteral("Could not join that channel.");
}

} // namespace finders

} // namespace murel
