// Message search over the SQLite full-text index, with the filters people type into the search box.
#include "database.h"
#include "workspace.h"

#include <QDate>
#include <QDateTime>
#include <QSqlQuery>

namespace {

// Quotes stay in the tokens, because search() looks at the leading one to recognise a phrase. For
// example, `big "red cat" x` gives `big`, `"red cat"` and `x`.
QStringList splitQuery(const QString &query)
{
    QStringList out;
    // The quoted alternative has to come first, or `\S+` would split a phrase at its space. A
    // quote with no partner falls through to `\S+`, so `"red cat` becomes two tokens.
    static const QRegularExpression token(QStringLiteral("(\\S*\"[^\"]*\"\\S*|\\S+)"));
    auto it = token.globalMatch(query);
    while (it.hasNext())
        out.append(it.next().captured(1));
    return out;
}

// Turns one token into an FTS5 string. Without phrase a `*` follows the closing quote, so `snap`
// becomes `"snap"*` and also finds "snapshot"; a phrase must match whole words.
QString ftsTerm(QString term, bool phrase)
{
    term.remove(QLatin1Char('"'));
    term = term.trimmed();
    // A token without a letter or digit, such as `--`, gives an empty string, which search()
    // leaves out of the MATCH expression.
    static const QRegularExpression wordy(QStringLiteral("[\\p{L}\\p{N}]"));
    if (!term.contains(wordy))
        return {};
    // Each term is quoted so that nothing a person types is read as query syntax.
    return QLatin1Char('"') + term + (phrase ? QStringLiteral("\"") : QStringLiteral("\"*"));
}

// Escaping must come before the markers are replaced, or the <mark> tags would be escaped too.
// Characters 1 and 2 are what search() passes to highlight(), and toHtmlEscaped() leaves them
// alone.
QString escapeMarked(const QString &highlighted)
{
    QString out = highlighted.toHtmlEscaped();
    out.replace(QChar(1), QStringLiteral("<mark>"));
    out.replace(QChar(2), QStringLiteral("</mark>"));
    return out;
}

// Returns midnight UTC in seconds, so `1970-01-02` gives 86400, and -1 for text that is no ISO
// date. Days before 1970 are negative as well, so the caller's `>= 0` test turns them away too.
qint64 dayStart(const QString &text)
{
    const QDate d = QDate::fromString(text, Qt::ISODate);
    return d.isValid() ? d.startOfDay(Qt::UTC).toSecsSinceEpoch() : -1;
}

} // namespace

// Each recognised filter adds a clause to where and its values to params in the same step. The
// placeholders are positional, so both lists must grow in the same order.
QJsonObject Workspace::search(const QString &viewer, const QString &query, int limit)
{
    QStringList terms, match;
    QJsonArray inFilters, fromFilters;
    QJsonObject filters;
    QStringList where{QStringLiteral("m.deleted = 0"),
                      QStringLiteral("((c.kind = 'channel' AND c.is_private = 0) OR EXISTS (SELECT 1 FROM members x "
                                     "WHERE x.conv_id = c.id AND x.user_id = ?))")};
    // The viewer fills the placeholder of the membership check, which is the first one in where.
    // That check limits private channels and direct messages to their members, whatever filters
    // follow.
    QVariantList params{viewer};

    for (const QString &token : splitQuery(query)) {
        // The colon must come after at least one character to form a key, so `:wave:` has an empty
        // key and is searched as text.
        const int colon = token.indexOf(QLatin1Char(':'));
        const QString key = colon > 0 ? token.left(colon).toLower() : QString();
        const QString value = colon > 0 ? token.mid(colon + 1) : QString();
        if (key == QLatin1String("in") && !value.isEmpty()) {
            if (value.startsWith(QLatin1Char('@'))) {
                const QString other =
                    m_db.scalar(QStringLiteral("SELECT id FROM users WHERE lower(display_name) = lower(?) OR id = ?"),
                                {value.mid(1), value.mid(1)})
                        .toString();
                where.append(QStringLiteral(
                    "c.kind = 'im' AND EXISTS (SELECT 1 FROM members a WHERE a.conv_id = c.id AND a.user_id = ?)"
                    " AND EXISTS (SELECT 1 FROM members b WHERE b.conv_id = c.id AND b.user_id = ?)"));
                // The order follows the two EXISTS clauses: the viewer is member a, the named
                // person member b.
                params << viewer << other;
                inFilters.append(value);
            } else {
                const QString name = value.startsWith(QLatin1Char('#')) ? value.mid(1) : value;
                where.append(QStringLiteral("c.kind = 'channel' AND c.name = ? COLLATE NOCASE"));
                params << name;
                inFilters.append(QLatin1Char('#') + name.toLower());
            }
        } else if (key == QLatin1String("from") && !value.isEmpty()) {
            QString who = value;
            // A pasted mention loses its three wrapping characters: `<@U1>` has size 5, so mid(2,
            // 2) leaves `U1`.
            if (who.startsWith(QLatin1String("<@")) && who.endsWith(QLatin1Char('>')))
                who = who.mid(2, who.size() - 3);
            else if (who.startsWith(QLatin1Char('@')))
                who = who.mid(1);
            // This runs after the prefix is stripped, so `from:me` and `from:@me` both mean the
            // viewer.
            if (who.compare(QLatin1String("me"), Qt::CaseInsensitive) == 0)
                who = viewer;
            const QString id =
                m_db.scalar(
                        QStringLiteral("SELECT id FROM users WHERE id = ? OR lower(display_name) = lower(?)"
                                       " OR lower(email) = lower(?) OR lower(email) LIKE lower(?) || '@%' ESCAPE '\\'"
                                       " ORDER BY position LIMIT 1"),
                        {who, who, who,
                         QString(who).replace(QLatin1Char('%'), QLatin1String("\\%")).replace(QLatin1Char('_'), QLatin1String("\\_"))})
                    .toString();
            where.append(QStringLiteral("m.user_id = ?"));
            // The clause is added even when id is empty, so an unknown name does not quietly widen
            // the search to everyone.
            params << id;
            fromFilters.append(QLatin1Char('@') + (id.isEmpty() ? who : displayName(id)));
        } else if ((key == QLatin1String("before") || key == QLatin1String("after") || key == QLatin1String("on"))
                   && dayStart(value) >= 0) {
            const qint64 start = dayStart(value);
            if (key == QLatin1String("before")) {
                where.append(QStringLiteral("m.ts < ?"));
                params << formatTs(start * 1000000);
            } else if (key == QLatin1String("after")) {
                where.append(QStringLiteral("m.ts >= ?"));
                // The bound is the start of the next day, so `after:` leaves out the named day
                // itself: 1970-01-02 gives 172800 seconds, then scaled to microseconds.
                params << formatTs((start + 86400) * 1000000);
            } else {
                where.append(QStringLiteral("m.ts >= ? AND m.ts < ?"));
                params << formatTs(start * 1000000) << formatTs((start + 86400) * 1000000);
            }
            filters.insert(key, value);
        } else if (key == QLatin1String("has") && value.toLower() == QLatin1String("link")) {
            where.append(QStringLiteral(
                "(instr(m.text, '<http') > 0 OR instr(m.text, 'http://') > 0 OR instr(m.text, 'https://') > 0)"));
            filters.insert(key, QStringLiteral("link"));
        } else if (key == QLatin1String("is") && value.toLower() == QLatin1String("thread")) {
            where.append(QStringLiteral("(m.thread_ts <> '' OR m.reply_count > 0)"));
            filters.insert(key, QStringLiteral("thread"));
        } else {
            // Whatever no filter accepted lands here, including `before:soon` or `in:` without a
            // value, and is searched as words.
            const bool phrase = token.startsWith(QLatin1Char('"'));
            const QString t = ftsTerm(token, phrase);
            if (!t.isEmpty()) {
                match.append(t);
                terms.append(QString(token).remove(QLatin1Char('"')));
            }
        }
    }
    if (!inFilters.isEmpty())
        filters.insert(QStringLiteral("in"), inFilters);
    if (!fromFilters.isEmpty())
        filters.insert(QStringLiteral("from"), fromFilters);
    // The terms key is inserted even when empty. The check below relies on it: a size of 1 means
    // that no filter was recognised.
    filters.insert(QStringLiteral("terms"), QJsonArray::fromStringList(terms));

    BoundedArray hits;
    if (match.isEmpty() && filters.size() == 1)
        return QJsonObject{{"messages", QJsonArray()}, {"filters", filters}, {"total", 0}};

    QString sql;
    if (!match.isEmpty()) {
        sql =
            QStringLiteral(
                "SELECT m.conv_id, m.ts, m.user_id, m.text, highlight(messages_fts, 0, char(1), char(2)), m.thread_ts,"
                " c.kind, c.is_private FROM messages_fts JOIN messages m ON m.id = messages_fts.rowid"
                " JOIN conversations c ON c.id = m.conv_id WHERE messages_fts MATCH ? AND ")
            + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY bm25(messages_fts), m.ts DESC LIMIT ?");
        // MATCH comes before the where clauses in the SQL, so its value must go in front of the
        // viewer. The space between terms is an implicit AND in FTS5.
        params.prepend(match.join(QLatin1Char(' ')));
    } else {
        // NULL stands in for the highlight column so that both queries share column numbers; the
        // loop tests column 4 to choose the headline.
        sql = QStringLiteral("SELECT m.conv_id, m.ts, m.user_id, m.text, NULL, m.thread_ts, c.kind, c.is_private"
                             " FROM messages m JOIN conversations c ON c.id = m.conv_id WHERE ")
              + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY m.ts DESC LIMIT ?");
    }
    params << limit;
    QSqlQuery q = m_db.exec(sql, params);
    QHash<QString, QString> names;
    while (q.next()) {
        const QString conv = q.value(0).toString();
        // Labels are kept per conversation, so many hits in one channel cost a single lookup.
        if (!names.contains(conv)) {
            const std::optional<ConvInfo> info = conversation(conv);
            names.insert(conv, info ? conversationLabel(*info, viewer) : QString());
        }
        const QString text = q.value(3).toString();
        const QString headline = q.value(4).isNull() ? searchText(text).toHtmlEscaped()
                                                     : escapeMarked(q.value(4).toString());
        // Direct and group messages count as private here too, since their kind is not channel.
        // The first hit that append() refuses ends the loop.
        const bool fits = hits.append(
            QJsonObject{{"channel", conv},
                        {"channel_name", names.value(conv)},
                        {"ts", q.value(1).toString()},
                        {"user", q.value(2).toString()},
                        {"text", text},
                        {"headline", headline},
                        {"thread_ts", q.value(5).toString()},
                        {"is_private", q.value(7).toBool() || q.value(6).toString() != QLatin1String("channel")}});
        if (!fits)
            break;
    }
    const bool more = hits.cut();
    const QJsonArray found = hits.take();
    // The total counts the messages returned, not every match in the database.
    return QJsonObject{{"messages", found}, {"filters", filters}, {"total", found.size()}, {"has_more", more}};
}

void Workspace::addSearchRoutes()
{
    route("GET", QStringLiteral("/talvo/search"), [this](Ctx &c) {
        int limit = 20;
        const QString raw = c.param(QStringLiteral("limit"));
        if (!raw.isEmpty()) {
            bool ok = false;
            // A limit of 500 is lowered to 100, while 0 or `abc` is answered with an error.
            limit = raw.toInt(&ok);
            if (!ok || limit < 1)
                throw ApiFail{400, QStringLiteral("invalid_limit")};
            limit = qMin(limit, 100);
        }
        const QString query = c.param(QStringLiteral("q"));
        if (query.size() > 500)
            throw ApiFail{400, QStringLiteral("query_too_long")};
        QJsonObject result = search(c.user, query, limit);
        result.insert(QStringLiteral("ok"), true);
        result.insert(QStringLiteral("query"), query);
        return HttpResponse::json(result);
    });
}
