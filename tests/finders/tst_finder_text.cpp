/*
 * Checks the plain functions behind the search and channel finders, which turn server data into
 * display text and edit the query string. They need no server or widget: each test passes values
 * in and compares what comes out. Most tests are in pairs, where a _data function fills a table
 * and the function of the same name runs once per row. Structured results such as pieces, runs and
 * channel lists are first flattened into one string, so that a row can state its expectation as
 * text. The tests share no state and can run in any order.
 */
#include "finders/finder_text.h"
#include "rendering/markup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace murel;

using namespace finders;

class TestFinderText : public QObject {
    Q_OBJECT

private slots:
    void headline_data()
    {
        QTest::addColumn<QString>("headline");
        // The pieces are joined with | so that the boundaries between them are checked as well as
        // their text.
        QTest::addColumn<QString>("pieces"); // marked pieces in [brackets]
        QTest::newRow("plain") << "no marks here"
                               << "no marks here";
        QTest::newRow("two marks") << "say <mark>hello</mark> to <mark>Bob</mark>!"
                                   << "say |[hello]| to |[Bob]|!";
        // A greedy match would run from the first opening mark to the last closing one and give a
        // single piece; the text between the two pairs must stay unmarked.
        QTest::newRow("shortest match") << "<mark>a</mark> and <mark>b</mark>"
                                        << "[a]| and |[b]";
        QTest::newRow("across a line break") << "x <mark>two\nlines</mark>"
                                             << "x |[two\nlines]";
        // Entities are decoded in one pass: &amp;lt; becomes the text &lt; and must not go on to
        // become <. Decoding &amp; first and the others afterwards would break this row.
        QTest::newRow("unescaped once") << "&amp;lt;b&amp;gt; <mark>&lt;tag&gt;</mark> &amp;&amp;"
                                        << "&lt;b&gt; |[<tag>]| &&";
        QTest::newRow("quotation marks") << "say &quot;<mark>hi</mark>&quot; &amp;quot; it&#39;s"
                                         << "say \"|[hi]|\" &quot; it's";
        // Upper-case tags are not markers, so they stay in the text as ordinary characters.
        QTest::newRow("marks are case-sensitive") << "<MARK>x</MARK>"
                                                  << "<MARK>x</MARK>";
    }
    void headline()
    {
        QFETCH(QString, headline);
        QFETCH(QString, pieces);
        QStringList shown;
        for (const HeadlinePiece &piece : headlinePieces(headline))
            shown << (piece.marked ? u'[' + piece.text + u']' : piece.text);
        QCOMPARE(shown.join(u'|'), pieces);
    }

    // A hit's text as a row shows it: the markers gone, names for mentions, blocks one per line.
    void hitText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("bold, code, strike") << "we are *blocked* on `deploy` and ~not~ _sure_"
                                            << "we are blocked on deploy and not sure";
        // The fence lines go, together with the language word after the opening fence; the code
        // between them keeps its own line.
        QTest::newRow("code block") << "before\n```js\nlet a = 1;\n```\nafter"
                                    << "before\nlet a = 1;\nafter";
        QTest::newRow("quote and list") << "> quoted *line*\n- one\n- two"
                                        << "\u258E quoted line\n\u2022 one\n\u2022 two";
        // The mention is replaced by the name that the context gives for the id, and the link by
        // its label, without the address.
        QTest::newRow("mention and link")
            << "ask <@abf1c51e-0000-4000-8000-000000000001> about <https://x.test|the page>"
            << "ask @Ada about the page";
        QTest::newRow("entities") << "a &lt;b&gt; &amp; c"
                                  << "a <b> & c";
    }
    void hitText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        SearchHit hit;
        hit.text = text;
        // The headline carries no marks here, so the expected text comes from the markup alone.
        hit.headline = text;
        markup::InlineContext context;
        // Knows a single id and answers nullopt for others, which is how a context says that it
        // has no name.
        context.displayName = [](const QString &id) {
            return id == u"abf1c51e-0000-4000-8000-000000000001" ? std::optional<QString>(QStringLiteral("Ada")) : std::nullopt;
        };
        QCOMPARE(plainText(hitRuns(hit, context)), shown);
    }

    // The words the server marked are found again in the text as shown, longest first, never overlapping.
    void markedWords()
    {
        const QString headline = QStringLiteral(
            "<mark>Deploy</mark> the <mark>deployment</mark> &amp; <mark>deploy</mark>");
        // Deploy and deploy count as one term, and the spelling met first is kept. The longer
        // deployment comes first although it appears second in the headline.
        QCOMPARE(markedTerms(headline), (QStringList{QStringLiteral("deployment"), QStringLiteral("Deploy")}));
        const QString shown = QStringLiteral("deployment: DEPLOY it");
        const QList<std::pair<qsizetype, qsizetype>> ranges = termRanges(shown, markedTerms(headline));
        // Each pair is a start and a length. deployment takes 0 to 9, so the Deploy inside it
        // gives no range of its own; DEPLOY starts at 12, after the colon and the space, and
        // matches despite its case.
        QCOMPARE(ranges, (QList<std::pair<qsizetype, qsizetype>>{{0, 10}, {12, 6}}));
        QVERIFY(termRanges(shown, {}).isEmpty());
    }

    // Filters picked from the chips edit the query the way a person would type it.
    void filterEdits_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("token");
        // From 0 upwards this is a position among the filters of the given key, not among all the
        // words of the query.
        QTest::addColumn<int>("remove"); // -1: add TOKEN instead
        QTest::addColumn<QString>("result");
        QTest::newRow("added") << "bugs"
                               << "from"
                               << "from:@ben" << -1 << "bugs from:@ben";
        // The old from: filter is taken out and the new one goes to the end, so in:#x moves ahead
        // of it.
        QTest::newRow("replaces its own kind") << "bugs from:@ada in:#x"
                                               << "from"
                                               << "from:@ben" << -1 << "bugs in:#x from:@ben";
        // The key date stands for before:, after: and on: together, so both old tokens go and a
        // single one remains.
        QTest::newRow("a date replaces every date") << "bugs before:2026-01-01 after:2025-01-01"
                                                    << "date"
                                                    << "on:2026-02-02" << -1 << "bugs on:2026-02-02";
        // The quoted phrase contains in: but is search text. Splitting the query at spaces without
        // regard to quotes would tear it apart or drop it as a filter.
        QTest::newRow("a phrase stays whole") << "\"in:the end\" x"
                                              << "in"
                                              << "in:#design" << -1 << "\"in:the end\" x in:#design";
        // Position 1 is the second in: filter. The word b between the two is not counted, and
        // in:#x at position 0 stays.
        QTest::newRow("removed by position") << "a in:#x b in:#y"
                                             << "in"
                                             << "" << 1 << "a in:#x b";
        QTest::newRow("removed, case of the key") << "a FROM:@ben"
                                                  << "from"
                                                  << "" << 0 << "a";
        // 3:2 has the shape key:value but no known key, so in:#x is still the filter at position
        // 0.
        QTest::newRow("a word with a colon is no filter") << "ratio 3:2 in:#x"
                                                          << "in"
                                                          << "" << 0 << "ratio 3:2";
    }
    void filterEdits()
    {
        QFETCH(QString, query);
        QFETCH(QString, key);
        QFETCH(QString, token);
        QFETCH(int, remove);
        QFETCH(QString, result);
        // One table serves both directions: a negative position adds the token, any other removes
        // a filter, and the token column is then unused.
        QCOMPARE(remove < 0 ? withFilter(query, key, token) : withoutFilter(query, key, remove), result);
    }

    void filterTokensAndDates()
    {
        User ben;
        ben.id = QStringLiteral("U2");
        ben.displayName = QStringLiteral("ben");
        QCOMPARE(fromToken(ben), QStringLiteral("from:@ben"));
        ben.displayName = QStringLiteral("Ben Okafor"); // a space: by id, which the server reads as one word
        QCOMPARE(fromToken(ben), QStringLiteral("from:<@U2>"));
        Conversation design;
        design.name = QStringLiteral("design");
        QCOMPARE(inToken(design, std::nullopt), QStringLiteral("in:#design"));

        // A fixed day keeps the expected tokens stable, and one early in January makes the week
        // reach back into the previous year.
        const QDate today(2027, 1, 5);
        const QList<FilterOption> offered = dateOptions(QString(), today);
        QCOMPARE(offered.size(), 4);
        QCOMPARE(offered[0].token, QStringLiteral("on:2027-01-05"));
        QCOMPARE(offered[1].token, QStringLiteral("on:2027-01-04"));
        // after: leaves out the day it names. Seven days ending on 5 January begin on 30 December,
        // so the token names the 29th.
        QCOMPARE(offered[2].token, QStringLiteral("after:2026-12-29")); // today and the 6 days before
        QCOMPARE(dateOptions(QStringLiteral("yest"), today).size(), 1);
        const QList<FilterOption> typed = dateOptions(QStringLiteral("2026-12-31"), today);
        // A complete date is offered in three forms, with before: as the second.
        QCOMPARE(typed.size(), 3);
        QCOMPARE(typed[1].token, QStringLiteral("before:2026-12-31"));
    }

    void filterChips_data()
    {
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("none") << "{}" << QStringList();
        // QJsonObject iterates its keys in sorted order, so from comes before in, whatever the
        // order in the text. A list gives one chip per element, and terms gives none because it
        // holds the searched words.
        QTest::newRow("terms, a list of two, one value") << R"({"terms":["hello"],"in":["#general","#random"],"from":"@bob"})"
                                                         << QStringList{"from:@bob", "in:#general", "in:#random"};
        // A null value gives no chip. The number must come out in plain digits, not in the
        // exponent form that QString::number uses by default for a double this large.
        QTest::newRow("absent and other values")
            << R"({"has":null,"before":20240101,"pinned":true})" << QStringList{"before:20240101", "pinned:true"};
    }
    void filterChips()
    {
        QFETCH(QString, filters);
        QFETCH(QStringList, chips);
        QCOMPARE(finders::filterChips(QJsonDocument::fromJson(filters.toUtf8()).object()), chips);
    }

    void counts()
    {
        QCOMPARE(resultCountText(0), QStringLiteral("0 results"));
        QCOMPARE(resultCountText(1), QStringLiteral("1 result"));
        QCOMPARE(resultCountText(12), QStringLiteral("12 results"));
        // A count of zero is left out of the label altogether, while resultCountText() and
        // channelCountText() do show 0.
        QCOMPARE(tabLabel(QStringLiteral("People"), 0), QStringLiteral("People"));
        QCOMPARE(tabLabel(QStringLiteral("Messages"), 3), QStringLiteral("Messages  3"));
        QCOMPARE(channelCountText(1), QStringLiteral("1 channel"));
        QCOMPARE(channelCountText(0), QStringLiteral("0 channels"));
    }

    void channelFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("names");
        // A filter of spaces counts as empty. Comparing with case would put Beta ahead of alpha.
        QTest::newRow("empty shows all, sorted ignoring case") << "  "
                                                               << "alpha Beta design-team";
        QTest::newRow("a leading # is not part of the name") << "#des"
                                                             << "design-team";
        // After one # is removed the filter is #des, which occurs in no name or topic.
        QTest::newRow("only one # is removed") << "##des"
                                               << "";
        QTest::newRow("topic matches") << "PIXELS"
                                       << "design-team";
        QTest::newRow("name or topic") << "a"
                                       << "alpha Beta design-team";
        QTest::newRow("nothing") << "zzz"
                                 << "";
    }
    void channelFilter()
    {
        QFETCH(QString, filter);
        QFETCH(QString, names);
        auto channel = [](const QString &name, const QString &topic) {
            Conversation c;
            c.id = name;
            c.name = name;
            c.topic = topic;
            return c;
        };
        // Sorting and filtering are separate steps: visibleChannels() gets the list already
        // sorted, and the expected names rely on it keeping that order.
        const QList<Conversation> sorted = sortedChannels(
            {channel("design-team", "pixels and type"), channel("Beta", ""), channel("alpha", "")});
        QStringList shown;
        for (const Conversation &c : visibleChannels(sorted, filter))
            shown << c.name;
        QCOMPARE(shown.join(u' '), names);
    }

    void channelMeta()
    {
        // With an empty topic the text ends after the count, without the separating dot.
        Conversation c;
        c.memberCount = 1;
        QCOMPARE(channelMetaText(c), QStringLiteral("1 member"));
        c.memberCount = 7;
        c.topic = QStringLiteral("launch plans");
        QCOMPARE(channelMetaText(c), QStringLiteral("7 members \u00B7 launch plans"));
        QCOMPARE(joinFailureText(QStringLiteral("is_archived")), QStringLiteral("That channel is archived."));
        QCOMPARE(joinFailureText(QStringLiteral("channel_not_found")),
                 QStringLiteral("That channel no longer exists."));
        // A code without a sentence of its own gets the general text, so the raw code does not
        // reach the user.
        QCOMPARE(joinFailureText(QStringLiteral("error")), QStringLiteral("Could not join that channel."));
    }
};

// Runs without creating an application object, so the functions tested here must not come to need
// one.
QTEST_APPLESS_MAIN(TestFinderText)
#include "tst_finder_text.moc"
