/*
 * Checks the composer's text rules as plain functions, without a window: applying a format to a
 * text with a selection, mapping keys to formats, cutting a text into styled spans and finding
 * inline tokens. Most cases are rows of strings in a small notation. One helper turns a marked
 * string into a text with offsets, the other writes a result back with its marks, so a single
 * string comparison covers both the text and the selection. Span lists get a notation of their
 * own, with the marker in front of each bracketed piece.
 */
#include "composer/formatting.h"
#include "rendering/inline_markup.h"

#include <QRegularExpression>
#include <QTest>

using namespace murel;

using F = FormatChord;

namespace {

// Values written with their selection inline: "[" and "]" around a selection, "|" for a caret.
TextValue parse(const QString &marked)
{
    // Offsets count only the characters kept so far, so the marks themselves take no room: "a
    // *[bold]* b" gives the text "a *bold* b" with base 3 and extent 7. The three mark characters
    // therefore cannot be part of a tested text.
    TextValue value;
    for (QChar c : marked) {
        const int at = int(value.text.size());
        if (c == u'|')
            value.base = value.extent = at;
        else if (c == u'[')
            value.base = at;
        else if (c == u']')
            value.extent = at;
        else
            value.text.append(c);
    }
    return value;
}

QString show(const TextValue &value)
{
    QString marked = value.text;
    if (value.isCollapsed())
        return marked.insert(value.start(), u'|');
    // The end mark goes in first. Inserting at the start would shift every later character by one
    // and put the closing bracket in the wrong place.
    marked.insert(value.end(), u']');
    return marked.insert(value.start(), u'[');
}

QString show(const QList<ComposerSpan> &spans)
{
    // Only the opening marker is written, once, before the bracket: a bold "b" reads as *[b] and a
    // plain "b" as [b]. Neighbouring spans are joined without a separator, so the brackets alone
    // show where the text was cut.
    QString shown;
    for (const ComposerSpan &span : spans) {
        if (!span.isPlain())
            shown += span.marker;
        shown += u'[' + span.text + u']';
    }
    return shown;
}

} // namespace

class TestFormatting : public QObject {
    Q_OBJECT

private slots:
    void apply_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<FormatChord>("chord");
        QTest::addColumn<QString>("after");

        // Marker pairs.
        QTest::newRow("bold at a caret") << "he|llo world" << F::bold << "he*|*llo world";
        QTest::newRow("bold again removes the empty pair") << "he*|*llo world" << F::bold << "he|llo world";
        // Together with the next row: markers are found both inside the selection and just outside
        // it, and either way the chord takes them off instead of adding a second pair.
        QTest::newRow("selection with its markers") << "a [*bold*] b" << F::bold << "a [bold] b";
        QTest::newRow("markers just outside") << "a *[bold]* b" << F::bold << "a [bold] b";
        QTest::newRow("bold a selection") << "a [bold] b" << F::bold << "a *[bold]* b";
        QTest::newRow("italic") << "[word]" << F::italic << "_[word]_";
        QTest::newRow("strike") << "[word]" << F::strike << "~[word]~";
        QTest::newRow("code") << "[word]" << F::code << "`[word]`";
        QTest::newRow("italic leaves asterisks alone") << "*[word]*" << F::italic << "*_[word]_*";
        // One asterisk both begins and ends the selection, but it cannot serve as opening and
        // closing marker at once, so it is wrapped like any other text.
        QTest::newRow("a single marker selected is wrapped") << "[*]" << F::bold << "*[*]*";
        QTest::newRow("code block at a caret") << "|" << F::codeBlock << "```\n|\n```";
        // The line breaks belong to the markers: four characters go in before the selection and
        // four after it. The next row has to take away exactly the same eight.
        QTest::newRow("code block around a selection") << "x [y] z" << F::codeBlock << "x ```\n[y]\n``` z";
        QTest::newRow("code block removed") << "x ```\n[y]\n``` z" << F::codeBlock << "x [y] z";

        // Line prefixes.
        QTest::newRow("bullets skip a blank middle line") << "[a\n\nb]" << F::bulletList << "- [a\n\n- b]";
        QTest::newRow("bullets again remove both") << "- [a\n\n- b]" << F::bulletList << "[a\n\nb]";
        // The first line already has its number and keeps it; the count goes on from there with 2
        // and 3.
        QTest::newRow("numbers continue after a numbered line")
            << "[1. one\ntwo\nthree]" << F::numberedList << "[1. one\n2. two\n3. three]";
        QTest::newRow("blank lines use no number") << "[a\n\nb]" << F::numberedList << "1. [a\n\n2. b]";
        QTest::newRow("numbers removed, either style") << "[1. a\n2) b]" << F::numberedList << "[a\nb]";
        QTest::newRow("quote on empty text") << "|" << F::blockquote << "> |";
        // Goes are the two spaces in front, the sign and one of the two spaces behind it. The
        // other space belongs to the quoted text and stays.
        QTest::newRow("quote removal takes spaces, > and one space") << "  >  x|" << F::blockquote << " x|";
        QTest::newRow("ends at the start of line 3") << "[a\nb\n]c" << F::bulletList << "- [a\n- b\n]c";
        QTest::newRow("caret moves with the prefix") << "ab|c" << F::bulletList << "- ab|c";
        QTest::newRow("only the caret's line") << "a\nb|\nc" << F::blockquote << "a\n> b|\nc";
        // The caret stands at offset 1, inside the two characters being removed. Moving it back by
        // two would give -1, so it has to stop at the start of the line.
        QTest::newRow("caret inside a removed prefix") << "-| abc" << F::bulletList << "|abc";
        // Prefixes come off only when each line with text has one. Here the second lacks it, so it
        // is added there and the first line is not given another.
        QTest::newRow("a mixed range is completed") << "[- a\nb]" << F::bulletList << "[- a\n- b]";
        QTest::newRow("star bullets count as bullets") << "[* a\n* b]" << F::bulletList << "[a\nb]";
        // Blank lines are skipped only between lines with text. When the caret's own line is
        // blank, the prefix goes there, or the chord would do nothing.
        QTest::newRow("an empty line alone gets a prefix") << "a\n|\nb" << F::numberedList << "a\n1. |\nb";
    }
    void apply()
    {
        QFETCH(QString, before);
        QFETCH(FormatChord, chord);
        QFETCH(QString, after);
        QCOMPARE(show(applyFormat(parse(before), chord)), after);
    }

    void withoutSelectionActsAtTheEnd()
    {
        // Offsets of -1 mean that the text has no selection yet; the format then acts as if the
        // caret stood at the end.
        QCOMPARE(show(applyFormat({"hi", -1, -1}, F::bold)), QStringLiteral("hi*|*"));
        QCOMPARE(show(applyFormat({"a\nb", -1, 3}, F::blockquote)), QStringLiteral("a\n> b|"));
        // Offsets past the end read as the end.
        QCOMPARE(show(applyFormat({"ab", 5, 9}, F::code)), QStringLiteral("ab`|`"));
    }

    void backwardSelection()
    {
        // Base 3 and extent 1 mark the same "bc" as 1 and 3 would, so the markers have to go round
        // it whichever end was selected first.
        const TextValue result = applyFormat({"abc", 3, 1}, F::bold);
        QCOMPARE(show(result), QStringLiteral("a*[bc]*"));
    }

    void chords_data()
    {
        QTest::addColumn<bool>("alt");
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("control");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<int>("chord"); // -1 for none
        // The chord travels as an int so that -1 can stand for "no chord" in the same column.
        auto row = [](const char *name, bool alt, int key, bool control, bool shift, int chord) {
            QTest::newRow(name) << alt << key << control << shift << chord;
        };
        row("Ctrl+B", false, Qt::Key_B, true, false, int(F::bold));
        row("Ctrl+I", false, Qt::Key_I, true, false, int(F::italic));
        row("Ctrl+Shift+X", false, Qt::Key_X, true, true, int(F::strike));
        row("Ctrl+Shift+C", false, Qt::Key_C, true, true, int(F::code));
        row("Ctrl+Alt+Shift+C", true, Qt::Key_C, true, true, int(F::codeBlock));
        row("Ctrl+Shift+8", false, Qt::Key_8, true, true, int(F::bulletList));
        row("Ctrl+Shift+7", false, Qt::Key_7, true, true, int(F::numberedList));
        row("Ctrl+Shift+9", false, Qt::Key_9, true, true, int(F::blockquote));
        row("B without Control", false, Qt::Key_B, false, false, -1);
        // From here on one modifier is missing or too many are held. Each combination must be left
        // alone, so that copy and cut, for example, still reach the field.
        row("Ctrl+C stays copy", false, Qt::Key_C, true, false, -1);
        row("Ctrl+X stays cut", false, Qt::Key_X, true, false, -1);
        row("Ctrl+Shift+B", false, Qt::Key_B, true, true, -1);
        row("Ctrl+Alt+B", true, Qt::Key_B, true, false, -1);
        row("Ctrl+8 without Shift", false, Qt::Key_8, true, false, -1);
        row("Ctrl+Alt+Shift+8", true, Qt::Key_8, true, true, -1);
        row("Ctrl+Alt+Shift+X", true, Qt::Key_X, true, true, -1);
        row("Shift+C without Control", false, Qt::Key_C, false, true, -1);
    }
    void chords()
    {
        QFETCH(bool, alt);
        QFETCH(int, key);
        QFETCH(bool, control);
        QFETCH(bool, shift);
        QFETCH(int, chord);
        const std::optional<FormatChord> result = formatChordFor(alt, key, control, shift);
        QCOMPARE(result ? int(*result) : -1, chord);
    }

    void spans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("spans");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "hello"
                               << "[hello]";
        QTest::newRow("each marker") << "a *b* _c_ ~d~ `e`"
                                     << "[a ]*[b][ ]_[c][ ]~[d][ ]`[e]";
        // Markers pair up inside a word too, so the middle part comes out as italic.
        QTest::newRow("underscores inside a word") << "snake_case_name"
                                                   << "[snake]_[case][name]";
        // The first marker opens a span that runs to its partner; the underscores in between
        // remain ordinary text.
        QTest::newRow("markers do not nest") << "*a _b_ c*"
                                             << "*[a _b_ c]";
        QTest::newRow("no content, no pair") << "** and __"
                                             << "[** and __]";
        // The link is taken as one piece before markers are looked for, so the asterisks in its
        // label do not make anything bold.
        QTest::newRow("labelled link is taken whole") << "<http://x.io|*not bold*> *yes*"
                                                      << "[<http://x.io|*not bold*>][ ]*[yes]";
        QTest::newRow("bare link") << "<https://a.io/_x_>"
                                   << "[<https://a.io/_x_>]";
        QTest::newRow("broadcast") << "<!here> hi"
                                   << "[<!here>][ hi]";
        QTest::newRow("mention") << "<@00000000-0000-0000-0000-000000000b07>_x_"
                                 << "[<@00000000-0000-0000-0000-000000000b07>]_[x]";
        QTest::newRow("colour code") << "#fff*x*"
                                     << "[#fff]*[x]";
        // Three hex digits are taken as a piece of their own in the row above. Four are not a
        // colour, and cutting after the third would show as [#fff][f].
        QTest::newRow("not a colour code") << "#ffff"
                                           << "[#ffff]";
        QTest::newRow("code keeps other markers") << "`*not bold*`"
                                                  << "`[*not bold*]";
        QTest::newRow("a pair may span lines") << "*a\nb*"
                                               << "*[a\nb]";
    }
    void spans()
    {
        QFETCH(QString, text);
        QFETCH(QString, spans);
        QCOMPARE(show(parseComposerSpans(text)), spans);
    }

    void spanGetters()
    {
        // The five pieces touch each other, so each closing marker must end its span without using
        // up the opening marker behind it.
        const QList<ComposerSpan> spans = parseComposerSpans(QStringLiteral("*b*_i_~s~`c`x"));
        QCOMPARE(spans.size(), 5);
        QVERIFY(spans[0].bold() && !spans[0].italic());
        QVERIFY(spans[1].italic() && !spans[1].strike());
        QVERIFY(spans[2].strike() && !spans[2].code());
        QVERIFY(spans[3].code() && !spans[3].bold());
        QVERIFY(spans[4].isPlain() && !spans[4].bold());
    }

    void inlinePatternGroups()
    {
        const QString text = QStringLiteral("see <#C1|general>");
        const QList<InlineToken> link = inlineMarkupTokens(text);
        QCOMPARE(link.size(), 1);
        QCOMPARE(link[0].kind, inlineLinkTarget);
        // The value of a link keeps its leading "#", while the value of a colour, checked below,
        // comes without it.
        QCOMPARE(link[0].value(text), QStringLiteral("#C1"));
        QCOMPARE(link[0].label(text), QStringLiteral("general"));
        const QString colour = QStringLiteral("#a1B2c3");
        const QList<InlineToken> swatch = inlineMarkupTokens(colour);
        QCOMPARE(swatch.size(), 1);
        QCOMPARE(swatch[0].kind, inlineColour);
        QCOMPARE(swatch[0].value(colour), QStringLiteral("a1B2c3"));
    }
};

// This main creates no application object, so a test that needs widgets or an event loop cannot be
// added here without changing it.
QTEST_APPLESS_MAIN(TestFormatting)
#include "tst_formatting.moc"
