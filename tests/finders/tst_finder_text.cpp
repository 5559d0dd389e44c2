/*
 * Checks the plain functions that turn search and channel data into display text: headline pieces,
 * filter chips, counts, the channel list filter and join failures. Most cases are tables, where a
 * _data slot fills rows and the slot of the same name fetches one row, calls the function and
 * compares. Results that are lists of pieces or channels are joined into one string, so that order
 * and boundaries are compared along with the content.
 */
#include "finders/finder_text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace finders;

class TestFinderText : public QObject
{
    Q_OBJECT

private slots:
    void headline_data()
    {
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("pieces"); // marked pieces in [brackets]
        QTest::newRow("plain") << "no marks here" << "no marks here";
        QTest::newRow("two marks") << "say <mark>hello</mark> to <mark>Bob</mark>!" << "say |[hello]| to |[Bob]|!";
        // A greedy match would run from the first opening mark to the last closing one and give a
        // single piece.
        QTest::newRow("shortest match") << "<mark>a</mark> and <mark>b</mark>" << "[a]| and |[b]";
        QTest::newRow("across a line break") << "x <mark>two\nlines</mark>" << "x |[two\nlines]";
        // Entities are decoded in one pass: &amp;lt; becomes &lt; and stays that way. Decoding
        // again would turn it into a bare angle bracket. The escaped tag inside the mark comes out
        // as text.
        QTest::newRow("unescaped once") << "&amp;lt;b&amp;gt; <mark>&lt;tag&gt;</mark> &amp;&amp;" << "&lt;b&gt; |[<tag>]| &&";
        QTest::newRow("quotation marks") << "say &quot;<mark>hi</mark>&quot; &amp;quot; it&#39;s" << "say \"|[hi]|\" &quot; it's";
        QTest::newRow("marks are case-sensitive") << "<MARK>x</MARK>" << "<MARK>x</MARK>";
    }
    void headline()
    {
        QFETCH(QString, headline);
        QFETCH(QString, pieces);
        QStringList shown;
        // The bar between pieces shows where the split falls, so text that is right but cut in the
        // wrong place fails too.
        for (const HeadlinePiece &piece : headlinePieces(headline))
            shown << (piece.marked ? u'[' + piece.text + u']' : piece.text);
        QCOMPARE(shown.join(u'|'), pieces);
    }

    void filterChips_data()
    {
        QTest::addColumn<QString>("filters");
        QTest::addColumn<QStringList>("chips");
        QTest::newRow("none") << "{}" << QStringList();
        // Search terms give no chip, and a list gives one chip per value. QJsonObject iterates its
        // keys in sorted order, which is why from comes before in.
        QTest::newRow("terms, a list of two, one value")
            << R"({"terms":["hello"],"in":["#general","#random"],"from":"@bob"})"
            << QStringList{"from:@bob", "in:#general", "in:#random"};
        // A null filter is dropped, and the number must be written out in full, not in exponent
        // form.
        QTest::newRow("absent and other values") << R"({"has":null,"before":20240101,"pinned":true})"
                                                 << QStringList{"before:20240101", "pinned:true"};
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
        // A zero count is left off the tab label, while the result and channel counts do spell out
        // zero.
        QCOMPARE(tabLabel(QStringLiteral("People"), 0), QStringLiteral("People"));
        QCOMPARE(tabLabel(QStringLiteral("Messages"), 3), QStringLiteral("Messages  3"));
        QCOMPARE(channelCountText(1), QStringLiteral("1 channel"));
        QCOMPARE(channelCountText(0), QStringLiteral("0 channels"));
    }

    void channelFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("names");
        // A filter of blanks counts as empty. Plain code point order would put Beta before alpha,
        // since capitals sort first.
        QTest::newRow("empty shows all, sorted ignoring case") << "  " << "alpha Beta design-team";
        QTest::newRow("a leading # is not part of the name") << "#des" << "design-team";
        // What remains is #des, and no name or topic contains a #.
        QTest::newRow("only one # is removed") << "##des" << "";
        QTest::newRow("topic matches") << "PIXELS" << "design-team";
        QTest::newRow("name or topic") << "a" << "alpha Beta design-team";
        QTest::newRow("nothing") << "zzz" << "";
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
        // The channels go in out of order, so the expected order has to come from
        // sortedChannels(); visibleChannels() then has to keep it.
        const QList<Conversation> sorted =
            sortedChannels({channel("design-team", "pixels and type"), channel("Beta", ""), channel("alpha", "")});
        QStringList shown;
        for (const Conversation &c : visibleChannels(sorted, filter))
            shown << c.name;
        QCOMPARE(shown.join(u' '), names);
    }

    void channelMeta()
    {
        Conversation c;
        c.memberCount = 1;
        // Without a topic the separator is left out as well.
        QCOMPARE(channelMetaText(c), QStringLiteral("1 member"));
        c.memberCount = 7;
        c.topic = QStringLiteral("launch plans");
        QCOMPARE(channelMetaText(c), QStringLiteral("7 members \u00B7 launch plans"));
        QCOMPARE(joinFailureText(QStringLiteral("is_archived")), QStringLiteral("That channel is archived."));
        QCOMPARE(joinFailureText(QStringLiteral("channel_not_found")), QStringLiteral("That channel no longer exists."));
        // A code without a text of its own falls back to the general sentence.
        QCOMPARE(joinFailureText(QStringLiteral("error")), QStringLiteral("Could not join that channel."));
    }
};

// No application object is created; these functions need neither widgets nor an event loop.
QTEST_APPLESS_MAIN(TestFinderText)
#include "tst_finder_text.moc"
