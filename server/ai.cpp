// The built-in extractive summariser and reply suggestions. They run locally over the stored
// messages; no model and no network are involved.
#include "database.h"
#include "workspace.h"

#include <QSet>
#include <cmath>

namespace {

const QSet<QString> &stopWords()
{
    // The lambda fills the set on the first call and later calls share it, so wordsOf() can test
    // every word cheaply. Entries are lower case and at least three characters long, matching what
    // wordsOf() looks up; a shorter or capitalised entry would have no effect.
    static const QSet<QString> words = [] {
        QSet<QString> s;
        for (const char *w :
             {"the",    "and",   "for",   "that",  "this",  "with",  "you",  "are",   "was",   "but",   "not",
              "have",   "has",   "had",   "just",  "from",  "all",   "can",  "will",  "would", "could", "should",
              "our",    "out",   "about", "what",  "when",  "where", "who",  "how",   "why",   "there", "their",
              "they",   "them",  "then",  "than",  "its",   "it's",  "i'm",  "we're", "let",   "get",   "got",
              "also",   "any",   "some",  "been",  "one",   "into",  "more", "your",  "yes",   "yeah",  "okay",
              "thanks", "thank", "here",  "now",   "too",   "very",  "did",  "does",  "don't", "i'll",  "we'll",
              "like",   "know",  "see",   "think", "going", "want",  "need"})
            s.insert(QString::fromLatin1(w));
        return s;
    }();
    return words;
}

QStringList wordsOf(const QString &text)
{
    // The apostrophe counts as part of a word, so "don't" stays whole and can match its entry in
    // the stop list. Repeated words are kept in the result, which lets summarize() count every
    // occurrence.
    static const QRegularExpression split(QStringLiteral("[^\\p{L}\\p{N}']+"));
    QStringList out;
    for (const QString &w : text.toLower().split(split, Qt::SkipEmptyParts)) {
        if (w.size() >= 3 && !stopWords().contains(w))
            out.append(w);
    }
    return out;
}

} // namespace

// Picks sentences in two passes, because a sentence can only be scored once the word counts of all
// rows are known. Expects the rows oldest first, since that order becomes the order of the key
// points.
QString Workspace::summarize(const QString &conv, const QList<MessageRow> &rows)
{
    // The order field is the sentence's index at the time it was found, kept so that the text's
    // sequence can be restored after sorting by score.
    struct Sentence {
        int order;
        QString user, text;
        double score = 0;
    };
    QHash<QString, int> freq;
    QList<Sentence> sentences;
    QHash<QString, int> perUser;
    // The lookbehind leaves the punctuation with its sentence: "It broke. We fixed it." gives "It
    // broke." and "We fixed it.". A stop without white space after it, as in "1.2", does not
    // split.
    static const QRegularExpression splitter(QStringLiteral("(?<=[.!?])\\s+|\\n+"));
    for (const MessageRow &m : rows) {
        // Markup characters go first so that "*release*" and "release" count as one word. A
        // message left empty by this is skipped before its author is counted.
        const QString plain = searchText(m.text).remove(QRegularExpression(QStringLiteral("[*_~`>]"))).trimmed();
        if (plain.isEmpty())
            continue;
        ++perUser[m.user];
        for (const QString &s : plain.split(splitter, Qt::SkipEmptyParts)) {
            const QString t = s.trimmed();
            // Fragments under 12 characters, such as "On it.", give no sentence and no word
            // counts, but their author has already been credited with the message.
            if (t.size() < 12)
                continue;
            sentences.append(Sentence{int(sentences.size()), m.user, t});
            for (const QString &w : wordsOf(t))
                ++freq[w];
        }
    }
    for (Sentence &s : sentences) {
        const QStringList words = wordsOf(s.text);
        // A sentence made only of stop words keeps score 0, which also avoids dividing by zero
        // below. It can still be chosen when fewer than four others score higher.
        if (words.isEmpty())
            continue;
        double sum = 0;
        for (const QString &w : words)
            sum += freq.value(w);
        // The square root balances length. With every word counted 3 times, four words score 12 /
        // 2 = 6 and one word scores 3; a plain sum would give 12 against 3, an average 3 for both.
        s.score = sum / std::sqrt(double(words.size()));
    }
    QList<Sentence> best = sentences;
    // Being stable, the sort leaves the earlier sentence ahead when scores are equal, so it wins
    // the last of the four places.
    std::stable_sort(best.begin(), best.end(), [](const Sentence &a, const Sentence &b) { return a.score > b.score; });
    best = best.mid(0, 4);
    // Back to reading order, so the key points follow the conversation and not the ranking.
    std::sort(best.begin(), best.end(), [](const Sentence &a, const Sentence &b) { return a.order < b.order; });

    QList<QPair<QString, int>> people;
    for (auto it = perUser.cbegin(); it != perUser.cend(); ++it)
        people.append({it.key(), it.value()});
    std::sort(people.begin(), people.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList active;
    for (const auto &p : people.mid(0, 3))
        active.append(displayName(p.first));

    const std::optional<ConvInfo> info = conversation(conv);
    const QString place = info && !info->isDm() ? QLatin1Char('#') + info->name : QStringLiteral("this conversation");
    QString out = QStringLiteral("%1 messages from %2 %3 in %4. Most active: %5.\n")
                      .arg(rows.size())
                      .arg(perUser.size())
                      .arg(perUser.size() == 1 ? QStringLiteral("person") : QStringLiteral("people"), place,
                           active.join(QStringLiteral(", ")));
    if (!best.isEmpty())
        out += QStringLiteral("\nKey points:\n");
    for (const Sentence &s : best) {
        QString text = s.text;
        // 217 characters plus the three dots make exactly the limit of 220.
        if (text.size() > 220)
            text = text.left(217) + QStringLiteral("...");
        out += QStringLiteral("- %1: %2\n").arg(displayName(s.user), text);
    }
    return out.trimmed();
}

// The first matching rule wins, so the order of the tests matters: "Thanks, can you review this?"
// gets the replies to thanks, not those to a review or a question.
QStringList Workspace::suggestReplies(const QString &viewer, const QList<MessageRow> &rows)
{
    const MessageRow *last = nullptr;
    // Walks from the end because the rows come oldest first; this finds the newest message that
    // the viewer did not write.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        if (it->user != viewer) {
            last = &*it;
            break;
        }
    }
    if (!last)
        return {QStringLiteral("Any updates on this?"), QStringLiteral("Following up here."),
                QStringLiteral("Thanks, everyone!")};
    const QString name = displayName(last->user).section(QLatin1Char(' '), 0, 0);
    const QString text = searchText(last->text).toLower();
    if (text.contains(QLatin1String("thank")))
        return {QStringLiteral("You're welcome, %1!").arg(name), QStringLiteral("Happy to help."),
                QStringLiteral("Anytime :slightly_smiling_face:")};
    if (text.contains(QLatin1String("review")) || text.contains(QLatin1String(" pr"))
        || text.contains(QLatin1String("pull request")))
        return {QStringLiteral("Looking at it now."), QStringLiteral("I'll review it this afternoon."),
                QStringLiteral("Thanks %1, approved with a couple of small comments.").arg(name)};
    if (text.trimmed().endsWith(QLatin1Char('?')))
        return {QStringLiteral("Good question, %1. Let me check and get back to you.").arg(name),
                QStringLiteral("Yes, that works for me."), QStringLiteral("Not yet, I'll follow up today.")};
    return {QStringLiteral("Sounds good!"), QStringLiteral("Thanks for the update, %1.").arg(name),
            QStringLiteral("Let me take a look.")};
}

void Workspace::addAiRoutes()
{
    // Shared first step of both routes, copied into each handler because this local is gone when a
    // request arrives. It refuses a disabled feature before looking at the input, and calls
    // requireVisible() before any message is loaded.
    auto source = [this](Ctx &c) {
        if (!m_ai)
            throw ApiFail{503, QStringLiteral("ai_not_configured"), QStringLiteral("this server was started with --ai off")};
        const QString channel = c.text(QStringLiteral("channel"));
        if (channel.isEmpty())
            throw ApiFail{400, QStringLiteral("invalid_channel"), QStringLiteral("channel is required")};
        const ConvInfo conv = requireVisible(channel, c.user);
        // Takes top-level messages and broadcast replies. Sorting downwards makes the limit keep
        // the newest 200; the reversal after it restores the oldest-first order that summarize()
        // and suggestReplies() depend on.
        QList<MessageRow> rows = loadMessages(
            QStringLiteral("conv_id = ? AND deleted = 0 AND (thread_ts = '' OR is_broadcast = 1)"), {conv.id},
            QStringLiteral("ORDER BY ts DESC LIMIT 200"));
        std::reverse(rows.begin(), rows.end());
        if (rows.isEmpty())
            throw ApiFail{422, QStringLiteral("ai_no_messages"), QStringLiteral("there are no messages to work with yet")};
        return std::make_pair(conv, rows);
    };

    route("POST", QStringLiteral("/talvo/ai/summarize"), [this, source](Ctx &c) {
        const auto [conv, rows] = source(c);
        const QString summary = summarize(conv.id, rows);
        return HttpResponse::json(QJsonObject{{"ok", true}, {"summary", summary}, {"message_count", rows.size()}});
    });

    route("POST", QStringLiteral("/talvo/ai/replies"), [this, source](Ctx &c) {
        const auto [conv, rows] = source(c);
        return HttpResponse::json(
            QJsonObject{{"ok", true}, {"replies", QJsonArray::fromStringList(suggestReplies(c.user, rows))}});
    });
}
