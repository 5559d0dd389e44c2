/*
 * Checks the path from raw message text to styled output: splitting into blocks, finding inline
 * tokens, decoding entities, reading colours, picking a language, highlighting code and painting
 * text in the composer. The results are lists of runs or blocks, so helpers at the top turn them
 * into short strings such as "(a )B(b)" that a data row can hold as one literal. They recognise a
 * style by comparing it with an expected one and print a question mark when nothing fits, so an
 * unexpected style fails a row just as wrong text does. A few tests check fields directly where
 * the short form would hide them.
 */
#include "composer/composer_styles.h"
#include "rendering/markup.h"

#include <QTest>

using namespace murel;

using namespace markup;

namespace {

// The id has 36 characters, and that length matters: rows below show that ids of 35 or 37
// characters are left as plain text.
const QString botId = QStringLiteral("00000000-0000-0000-0000-000000000b07");

InlineContext context(bool swatches = true)
{
    InlineContext c;
    // The resolver knows a single id and returns nothing for others, which is what leads to
    // "@unknown". The return type is spelled out because the two return statements have different
    // types and could not be deduced together.
    c.displayName = [](const QString &id) -> std::optional<QString> {
        if (id == botId)
            return QStringLiteral("MUREL");
        return std::nullopt;
    };
    c.colorSwatches = swatches;
    return c;
}

// The style is taken by value, so the caller's base stays unchanged and can be used for several
// colours.
RunStyle colored(RunStyle style, QRgb argb)
{
    style.color = RunColor::argb(argb);
    return style;
}

// Runs written compactly: "(text)" in the base style, "B(…)" bold, "I(…)" italic, "S(…)" struck,
// "C(…)" inline code, "M(…)" a mention, "L(label>target)" a link, "■#rrggbb@offset" a swatch.
QString show(const StyledRuns &runs, const RunStyle &base)
{
    // Each sample differs from the base in one property, so a bold run matches only if it kept the
    // size and colour of the base that was passed in.
    RunStyle bold = base;
    bold.weight = 700;
    RunStyle italic = base;
    italic.italic = true;
    RunStyle struck = base;
    struck.lineThrough = true;

    QString shown;
    for (const StyledRun &run : runs) {
        switch (run.kind) {
        case RunKind::swatch:
            // A swatch prints its colour and offset but no text. HexRgb gives lower-case digits
            // and leaves out alpha, so opacity is not visible in this form.
            shown += u'■' + run.swatch.name(QColor::HexRgb) + u'@' + QString::number(run.offset);
            continue;
        case RunKind::mention:
            // The run's kind picks the letter and its style decides only whether a question mark
            // goes in front, so a mention with the wrong look is told apart from a missing
            // mention.
            shown += QString::fromUtf16(run.style == mentionStyle() ? u"M(" : u"?M(") + run.text + u')';
            continue;
        case RunKind::link:
            shown += QString::fromUtf16(run.style == linkStyle() ? u"L(" : u"?L(") + run.text + u'>' + run.target + u')';
            continue;
        case RunKind::text:
            break;
        }
        // The base is tried first, so with a base that is already bold, bold runs would print as
        // plain ones. The code style is compared without regard to the base.
        const char16_t *tag = run.style == base                ? u""
                              : run.style == bold              ? u"B"
                              : run.style == italic            ? u"I"
                              : run.style == struck            ? u"S"
                              : run.style == inlineCodeStyle() ? u"C"
                                                               : u"?";
        shown += QString::fromUtf16(tag) + u'(' + run.text + u')';
    }
    return shown;
}

// Blocks written compactly: "P[…]", "Q[…]", "C(lang)[…]", "L[1:one|-:two]", separated by spaces.
QString show(const QList<Block> &blocks)
{
    QStringList shown;
    for (const Block &block : blocks) {
        if (const auto *para = std::get_if<Para>(&block)) {
            shown << QStringLiteral("P[") + para->text + u']';
        } else if (const auto *quote = std::get_if<Quote>(&block)) {
            shown << QStringLiteral("Q[") + quote->text + u']';
        } else if (const auto *code = std::get_if<Code>(&block)) {
            shown << QStringLiteral("C(") + code->lang + QStringLiteral(")[") + code->text + u']';
        } else {
            QStringList items;
            // Whatever is not a paragraph, quote or code block is taken to be a list; std::get
            // throws if the block holds another type, so a new block type needs its own branch
            // above. Items without a number print a dash.
            for (const Item &item : std::get<ListBlock>(block).items)
                items << item.number.value_or(QStringLiteral("-")) + u':' + item.text;
            shown << QStringLiteral("L[") + items.join(u'|') + u']';
        }
    }
    return shown.join(u' ');
}

// Highlighted runs: "(…)" unstyled, "K(…)" keyword, "S(…)" string, "N(…)" number, "#(…)" comment.
QString showHighlight(const StyledRuns &runs)
{
    // The colours below are the expected palette, written out on purpose instead of read from the
    // highlighter. Changing a colour there without changing it here turns the affected runs into
    // question marks. Comments are also italic and keywords also bold.
    const RunStyle base = RunStyle::codeBase();
    RunStyle comment = colored(base, 0xFF6E7781);
    comment.italic = true;
    RunStyle keyword = colored(base, 0xFF8250DF);
    keyword.weight = 700;
    QString shown;
    for (const StyledRun &run : runs) {
        const char16_t *tag = run.style == base                        ? u""
                              : run.style == keyword                   ? u"K"
                              : run.style == colored(base, 0xFF067D17) ? u"S"
                              : run.style == colored(base, 0xFF0550AE) ? u"N"
                              : run.style == comment                   ? u"#"
                                                                       : u"?";
        shown += QString::fromUtf16(tag) + u'(' + run.text + u')';
    }
    return shown;
}

} // namespace

class TestMarkup : public QObject {
    Q_OBJECT

private slots:
    void inlineTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("swatches");
        QTest::addColumn<QString>("runs");

        QTest::newRow("markers") << "a *b* _c_ ~d~ `e`" << true << "(a )B(b)( )I(c)( )S(d)( )C(e)";
        // A pair of underscores counts even in the middle of a word, so "_case_" turns italic and
        // both underscores vanish.
        QTest::newRow("underscores inside words") << "snake_case_name" << true << "(snake)I(case)(name)";
        QTest::newRow("unclosed marker stays") << "*a _" << true << "(*a _)";
        QTest::newRow("empty pair stays") << "a ** b" << true << "(a ** b)";
        // The first marker that closes takes everything up to its partner as flat text, so the
        // underscores inside stay visible.
        QTest::newRow("markers do not nest") << "*a _b_ c*" << true << "B(a _b_ c)";
        // Decoding happens once: "&amp;amp;" becomes "&amp;" and stops there. Text between
        // backquotes, two rows down, is not decoded at all.
        QTest::newRow("entities outside code, one level") << "&lt;b&gt; &amp;amp;" << true << "(<b> &amp;)";
        QTest::newRow("entities inside a marker run") << "*&lt;x&gt;*" << true << "B(<x>)";
        QTest::newRow("entities between backquotes stay") << "`&lt;b&gt;`" << true << "C(&lt;b&gt;)";
        QTest::newRow("known user") << "hi <@" + botId + ">!" << true << "(hi )M(@MUREL)(!)";
        // An id of the right length that the resolver does not know still becomes a mention,
        // whereas one of the wrong length stays text, brackets included.
        QTest::newRow("unknown user") << "<@11111111-2222-3333-4444-555555555555>" << true << "M(@unknown)";
        QTest::newRow("35-character id is text")
            << "<@1111111-2222-3333-4444-555555555555>" << true << "(<@1111111-2222-3333-4444-555555555555>)";
        QTest::newRow("37-character id is text")
            << "<@111111111-2222-3333-4444-555555555555>" << true << "(<@111111111-2222-3333-4444-555555555555>)";
        QTest::newRow("short id is text") << "<@U123>" << true << "(<@U123>)";
        QTest::newRow("group mentions") << "<!here> <!channel><!everyone>" << true << "M(@here)( )M(@channel)M(@everyone)";
        QTest::newRow("other group word is text") << "<!nobody>" << true << "(<!nobody>)";
        QTest::newRow("labelled link, label decoded") << "<https://x.io|a &amp; b>" << true << "L(a & b>https://x.io)";
        QTest::newRow("channel reference shows its label") << "<#C1|general>" << true << "L(general>#C1)";
        // A bare link in angle brackets keeps "&amp;" in both text and target, while an address
        // typed straight into the text has it decoded in both, as a later row shows.
        QTest::newRow("bare link as written")
            << "<https://x.io/?a=1&amp;b>" << true << "L(https://x.io/?a=1&amp;b>https://x.io/?a=1&amp;b)";
        // Addresses people type into the text are links as shown; www. ones open over https.
        QTest::newRow("address in the text") << "see https://x.io now" << true << "(see )L(https://x.io>https://x.io)( now)";
        // The final full stop belongs to the sentence, not the address. The text stays as typed
        // and only the target gains a scheme.
        QTest::newRow("www address") << "at www.x.io." << true << "(at )L(www.x.io>https://www.x.io)(.)";
        // Brackets are balanced within the address: "(b)" opens and closes inside it and stays,
        // while the next ")" has no partner there and goes back to the text with the full stop.
        QTest::newRow("address in brackets, sentence after")
            << "(see http://x.io/a_(b))." << true << "((see )L(http://x.io/a_(b)>http://x.io/a_(b))().)";
        QTest::newRow("address entities decoded")
            << "https://x.io/?a=1&amp;b=2" << true << "L(https://x.io/?a=1&b=2>https://x.io/?a=1&b=2)";
        QTest::newRow("address inside a word is text") << "xhttps://x.io" << true << "(xhttps://x.io)";
        QTest::newRow("a start alone is text") << "https:// and www. and http" << true << "(https:// and www. and http)";
        QTest::newRow("address ends at a bracket") << "https://x.io<b" << true << "L(https://x.io>https://x.io)(<b)";
        QTest::newRow("no scheme, no link") << "<x.io>" << true << "(<x.io>)";
        QTest::newRow("markers inside a link stay") << "<https://a.io|*x*>" << true << "L(*x*>https://a.io)";
        // The swatch is an extra run placed before the colour's own text and sharing its offset.
        // Three digits are doubled, so "#fff" prints as "#ffffff".
        QTest::newRow("short colour, swatches on") << "#fff" << true << "■#ffffff@0(#fff)";
        QTest::newRow("short colour, swatches off") << "#fff" << false << "(#fff)";
        // The offset is 2 because "x " comes first. The swatch prints in lower case, but the text
        // run keeps the capitals that were typed.
        QTest::newRow("long colour keeps its case") << "x #1264A3." << true << "(x )■#1264a3@2(#1264A3)(.)";
        // Three or six hex digits make a colour, and a run of four is not cut down to its first
        // three.
        QTest::newRow("four digits are no colour") << "#ffff" << true << "(#ffff)";
        QTest::newRow("digit after three is no colour") << "#abc1" << true << "(#abc1)";
        QTest::newRow("non-hex is no colour") << "#ggg" << true << "(#ggg)";
        // Decimal digits alone are read as a number even when there are six of them. This rule
        // belongs to the inline scan: swatchColor() itself accepts "000".
        QTest::newRow("digits alone are a number") << "see #118 and #123456" << true << "(see #118 and #123456)";
        QTest::newRow("empty") << "" << true << "";
        // Hostile text renders as written, read once (the cost is measured in bench/).
        QTest::newRow("40,000 \"<\" stay text") << QString(40000, u'<') << true << u'(' + QString(40000, u'<') + u')';
        QTest::newRow("20,000 \"w\" stay text") << QString(20000, u'w') << true << u'(' + QString(20000, u'w') + u')';
        QTest::newRow("a label that looks like links") << "<a|<a|<a|b> c" << true << "L(<a|<a|b>a)( c)";
        // The first opener takes the single closing bracket. Its target is "a", and the remaining
        // 4,999 openers plus "b" become the label.
        QTest::newRow("many unclosed links, one closed") << QStringLiteral("<a|").repeated(5000) + "b>" << true
                                                         << "L(" + QStringLiteral("<a|").repeated(4999) + "b>a)";
    }
    void inlineTokens()
    {
        QFETCH(QString, text);
        QFETCH(bool, swatches);
        QFETCH(QString, runs);
        // No base is passed to inlineSpans(), so its default must match the message body style;
        // otherwise plain runs would print with a question mark.
        QCOMPARE(show(inlineSpans(text, context(swatches)), RunStyle::messageBody()), runs);
    }

    // The row tests compare runs with mentionStyle() and inlineCodeStyle() themselves, so they
    // would not notice a change inside those functions. The literal values here do.
    void tokenStyles()
    {
        const RunStyle body = RunStyle::messageBody();
        QCOMPARE(body.color, RunColor::themed(QStringLiteral("textPrimary")));
        QCOMPARE(body.size, 15.0);
        QCOMPARE(body.lineHeight, 1.46);
        QCOMPARE(body.family, QStringLiteral("Lato"));

        const RunStyle mention = mentionStyle();
        QCOMPARE(mention.color, RunColor::themed(QStringLiteral("accent")));
        // The first byte is alpha: 0x1A is 26 of 255, so the accent tint is about a tenth opaque.
        QCOMPARE(mention.background.fixed.rgba(), QRgb(0x1A1264A3));
        QCOMPARE(mention.weight, 700);
        QCOMPARE(mention.size, 15.0);

        const RunStyle code = inlineCodeStyle();
        QCOMPARE(code.color.fixed.rgba(), QRgb(0xFFC0341D));
        QCOMPARE(code.background.fixed.rgba(), QRgb(0xFFF4F4F4));
        QCOMPARE(code.family, QStringLiteral("monospace"));
        QCOMPARE(code.size, 13.5);
    }

    // Styles made from the base follow it; mentions, links and code keep their own size and colour.
    void ownStylesIgnoreTheBase()
    {
        RunStyle quiet;
        quiet.color = RunColor::themed(QStringLiteral("textSecondary"));
        quiet.size = 12;
        const StyledRuns runs = inlineSpans(QStringLiteral("*b* <!here> <https://x.io> `c`"), context(), quiet);
        // The spaces between the four tokens are runs too, which puts the tokens at 0, 2, 4 and 6.
        // A failed QCOMPARE leaves the test, so a shorter list is not indexed past its end.
        QCOMPARE(runs.size(), 7);
        QCOMPARE(runs[0].style.size, 12.0);
        QCOMPARE(runs[0].style.color, quiet.color);
        QCOMPARE(runs[2].style, mentionStyle());
        QCOMPARE(runs[4].style, linkStyle());
        QCOMPARE(runs[6].style, inlineCodeStyle());
    }

    void markerOffsets()
    {
        const StyledRuns runs = inlineSpans(QStringLiteral("ab <!here> #fff"), context());
        QCOMPARE(runs.size(), 5);
        // Offsets count characters of the source, not of the shown text. The mention starts at 3
        // and takes seven source characters, though "@here" shows five, so the next space is at 10
        // and the colour at 11.
        QCOMPARE(runs[1].offset, 3);
        QCOMPARE(runs[1].target, QStringLiteral("here"));
        QCOMPARE(runs[2].offset, 10);
        QCOMPARE(runs[3].kind, RunKind::swatch);
        QCOMPARE(runs[3].offset, 11);
        QCOMPARE(runs[3].style.color, RunColor::themed(QStringLiteral("border")));
        QCOMPARE(runs[4].offset, 11);
    }

    void blocks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("blocks");

        // A single line break stays inside the paragraph; it takes a blank line to start a new
        // one.
        QTest::newRow("paragraphs") << "one\ntwo\n\nthree"
                                    << "P[one\ntwo] P[three]";
        QTest::newRow("only blank lines") << "\n  \n\t\n"
                                          << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("unclosed fence runs to the end") << "```py\nx = 1 # hi"
                                                        << "C(py)[x = 1 # hi]";
        // Whatever follows the opening backquotes on that line is the language, closing backquotes
        // included, so a fence cannot open and close on one line.
        QTest::newRow("one-line fence opens a block") << "```abc```\nline\n```\nafter"
                                                      << "C(abc```)[line] P[after]";
        // The closing fence may be indented and followed by words, which are dropped. The code
        // keeps its indentation and its blank line, hence the line break before the bracket.
        QTest::newRow("fence lines trimmed, code unchanged") << "  ```  js \n  x\n\n   ``` tail\nend"
                                                             << "C(js)[  x\n] P[end]";
        QTest::newRow("entities decoded inside a fence") << "```\n&lt;a&gt; &amp;amp;\n```"
                                                         << "C()[<a> &amp;]";
        QTest::newRow("empty fence") << "```\n```"
                                     << "C()[]";
        // One space after the quote sign is removed if present, so the third line keeps the second
        // of its two spaces.
        QTest::newRow("quote lines") << "> quoted\n>more\n>  two"
                                     << "Q[quoted\nmore\n two]";
        // Numbers are kept as written and not counted again, and numbered and bulleted lines next
        // to each other form one list.
        QTest::newRow("mixed list keeps numbers") << "1) one\n- two\n3. three"
                                                  << "L[1:one|-:two|3:three]";
        QTest::newRow("star bullets, indented") << "  * a\n\t- b"
                                                << "L[-:a|-:b]";
        QTest::newRow("marker needs a space") << "-a\n1.b"
                                              << "P[-a\n1.b]";
        QTest::newRow("paragraph ends at quote, list and fence") << "a\n> q\nb\n- i\nc\n```\nd"
                                                                 << "P[a] Q[q] P[b] L[-:i] P[c] C()[d]";
        // Lines are split at the line feed alone, so the carriage return remains on the first line
        // and stops it from being a list item. The second line has none and becomes a list.
        QTest::newRow("carriage return ends no list item") << "- a\r\n- b"
                                                           << "P[- a\r] L[-:b]";
        QTest::newRow("carriage returns stay in paragraphs") << "a\r\nb\r"
                                                             << "P[a\r\nb\r]";
        QTest::newRow("long blank run before a line break") << "- " + QString(20000, u' ') + "x\r y"
                                                            << "P[- " + QString(20000, u' ') + "x\r y]";
        QTest::newRow("wide spaces indent lists") << QString::fromUtf16(u"\u3000\u00a0- item") << "L[-:item]";
        // U+FEFF counts as leading space here although QChar::isSpace() says it is not, so that
        // function alone would fail this row. U+200B, in the next row, is ordinary text.
        QTest::newRow("byte order mark is space") << QString::fromUtf16(u"\ufeff> q") << "Q[q]";
        QTest::newRow("zero-width space is text") << QString::fromUtf16(u"\u200b> q") << QString::fromUtf16(u"P[\u200b> q]");
        QTest::newRow("fence lang trimmed of wide spaces") << QString::fromUtf16(u"```\u2003go\u3000\nx") << "C(go)[x]";
    }
    void blocks()
    {
        QFETCH(QString, text);
        QFETCH(QString, blocks);
        QCOMPARE(show(parse(text)), blocks);
    }

    void unescapeOrder_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("decoded");
        QTest::newRow("all three") << "&lt;&gt;&amp;"
                                   << "<>&";
        // The ampersand has to be decoded last. Done first, "&amp;lt;" would become "&lt;" and
        // then "<", two levels instead of one.
        QTest::newRow("ampersand last, so one level") << "&amp;lt; &amp;amp;"
                                                      << "&lt; &amp;";
        // An entity needs its semicolon, so "&lt" stays, and just one semicolon is used up, so the
        // second one remains.
        QTest::newRow("incomplete") << "&lt &gt;;"
                                    << "&lt >;";
    }
    void unescapeOrder()
    {
        QFETCH(QString, text);
        QFETCH(QString, decoded);
        QCOMPARE(unescape(text), decoded);
    }

    void swatches_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("colour"); // empty for none
        QTest::newRow("three digits doubled") << "abc"
                                              << "#aabbcc";
        QTest::newRow("six digits") << "1264A3"
                                    << "#1264a3";
        QTest::newRow("black") << "000"
                               << "#000000";
        QTest::newRow("two digits") << "ab"
                                    << "";
        QTest::newRow("not hex") << "12345g"
                                 << "";
        // This value and the next have six characters and could pass as numbers in a general
        // parser, so the length and a successful conversion are not enough: each character must be
        // a hex digit.
        QTest::newRow("hex prefix") << "0x1234"
                                    << "";
        QTest::newRow("sign") << "+12345"
                              << "";
    }
    void swatches()
    {
        QFETCH(QString, hex);
        QFETCH(QString, colour);
        const std::optional<QColor> result = swatchColor(hex);
        QCOMPARE(result ? result->name(QColor::HexRgb) : QString(), colour);
        // The name compared above leaves out alpha, so full opacity needs its own check. A missing
        // colour gives a null string, which equals the empty one in the row.
        if (result)
            QCOMPARE(result->alpha(), 255);
    }

    void languages_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("lineComment");
        QTest::addColumn<bool>("blockComments");
        QTest::addColumn<QString>("keyword");
        QTest::addColumn<QString>("notKeyword");
        QTest::newRow("tsx") << "tsx"
                             << "//" << true << "readonly"
                             << "def";
        // Tags are matched without regard to case, as "PY" below shows too. Keywords are
        // case-sensitive: Python's set must not contain "true".
        QTest::newRow("JavaScript") << "JavaScript"
                                    << "//" << true << "undefined"
                                    << "String";
        QTest::newRow("golang") << "golang"
                                << "//" << true << "fallthrough"
                                << "let";
        QTest::newRow("PY") << "PY"
                            << "#" << false << "elif"
                            << "true";
        QTest::newRow("zsh") << "zsh"
                             << "#" << false << "esac"
                             << "def";
        QTest::newRow("jsonc") << "jsonc"
                               << "//" << true << "null"
                               << "var";
        QTest::newRow("none") << ""
                              << "//" << true << "Widget"
                              << "let";
        // An unlisted tag still gets a usable language, with slash comments and a general keyword
        // set, but no words of its own such as "fn".
        QTest::newRow("unknown") << "rust"
                                 << "//" << true << "rethrow"
                                 << "fn";
    }
    void languages()
    {
        QFETCH(QString, tag);
        QFETCH(QString, lineComment);
        QFETCH(bool, blockComments);
        QFETCH(QString, keyword);
        QFETCH(QString, notKeyword);
        const Lang &lang = langFor(tag);
        QCOMPARE(lang.lineComment, lineComment);
        QCOMPARE(lang.blockComments, blockComments);
        QVERIFY(lang.keywords.contains(keyword));
        QVERIFY(!lang.keywords.contains(notKeyword));
    }

    void highlighting_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("runs");
        QTest::newRow("python comment and number") << "py"
                                                   << "x = 1 # hi"
                                                   << "(x = )N(1)( )#(# hi)";
        QTest::newRow("keywords are case-sensitive") << "python"
                                                     << "true True"
                                                     << "(true )K(True)";
        QTest::newRow("no block comments in python") << "py"
                                                     << "/* x */"
                                                     << "(/* x */)";
        QTest::newRow("block comment over lines") << "js"
                                                  << "/* a\nb */ x"
                                                  << "#(/* a\nb */)( x)";
        // Without the C++ escapes the string reads "a\"b". The backslash must carry the scan past
        // the middle quote, or the string would end early and the rest would open another.
        QTest::newRow("escaped quote in a string") << "js"
                                                   << "const s = \"a\\\"b\"; // c"
                                                   << "K(const)( s = )S(\"a\\\"b\")(; )#(// c)";
        // A quote that does not close on its line is plain text and joins the space before it in
        // one run.
        QTest::newRow("single quotes") << "ts"
                                       << "'it' 'x"
                                       << "S('it')( 'x)";
        QTest::newRow("strings stay on one line") << "js"
                                                  << "'a\nb'"
                                                  << "('a\nb')";
        // Digits inside a word are not a number, underscores within a number are, and a number
        // must start with a digit, so the dot of ".5" stays plain.
        QTest::newRow("numbers") << "go"
                                 << "x1 1_000 3.14 .5"
                                 << "(x1 )N(1_000)( )N(3.14)( .)N(5)";
        // The string starts first and consumes the hash inside it; the later hash lies outside any
        // string and opens the comment.
        QTest::newRow("comment marker inside a string") << "sh"
                                                        << "echo '#x' # c"
                                                        << "K(echo)( )S('#x')( )#(# c)";
        QTest::newRow("json") << "json"
                              << "{\"a\": true}"
                              << "({)S(\"a\")(: )K(true)(})";
        QTest::newRow("default set") << ""
                                     << "final String s;"
                                     << "K(final)( )K(String)( s;)";
        QTest::newRow("empty") << "go"
                               << ""
                               << "";
        QTest::newRow("13,333 unclosed block comments")
            << "js" << QStringLiteral("/* ").repeated(13333) << u'(' + QStringLiteral("/* ").repeated(13333) + u')';
        // Each quote after the first follows a backslash, so the string never closes and all
        // 40,000 characters must come back as one plain run.
        QTest::newRow("20,000 escaped quotes that never close")
            << "js" << QStringLiteral("\"\\").repeated(20000) << u'(' + QStringLiteral("\"\\").repeated(20000) + u')';
        // A string that fails to close must not swallow the rest of the line: the scan goes on
        // behind it and still finds the comment.
        QTest::newRow("a closed comment after unclosed strings") << "go"
                                                                 << "\"\\\"\\\" /* x */"
                                                                 << "(\"\\\"\\\" )#(/* x */)";
    }
    void highlighting()
    {
        QFETCH(QString, tag);
        QFETCH(QString, code);
        QFETCH(QString, runs);
        QCOMPARE(showHighlight(highlight(code, langFor(tag))), runs);
    }

    void composerRuns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("runs");
        // "m(…)" is a dimmed marker.
        QTest::newRow("plain") << "hello"
                               << "(hello)";
        // Unlike in a shown message, the markers stay in the text as dimmed runs of their own
        // around the styled part.
        QTest::newRow("each marker") << "a *b* _c_ ~d~ `e`"
                                     << "(a )m(*)B(b)m(*)( )m(_)I(c)m(_)( )m(~)S(d)m(~)( )m(`)C(e)m(`)";
        QTest::newRow("asterisks inside a link paint plain") << "<https://x.io|*a*>"
                                                             << "(<https://x.io|*a*>)";
        QTest::newRow("mention plain") << "<!here> *x*"
                                       << "(<!here>)( )m(*)B(x)m(*)";
    }
    void composerRuns()
    {
        QFETCH(QString, text);
        QFETCH(QString, runs);
        RunStyle base = RunStyle::messageBody();
        // The size differs from the message body's 15, so bold, italic and struck runs that
        // ignored the given base would print as question marks.
        base.size = 14;
        RunStyle marker = base;
        marker.color = RunColor::argb(0xFF9B9B9B);

        const StyledRuns painted = styledSpan(parseComposerSpans(text), base);
        QString shown = show(painted, base);
        QString rebuilt;
        for (const StyledRun &run : painted) {
            // Each run must begin where the previous ones end. Together with the comparison after
            // the loop, this proves that painting neither drops, repeats nor moves a character of
            // the typed text.
            QCOMPARE(run.offset, rebuilt.size());
            rebuilt += run.text;
            // A marker character in the base style is ordinary text, such as an asterisk without a
            // partner, so the dimmed style is required only when the run differs from the base.
            if (run.text.size() == 1 && QStringLiteral("*_~`").contains(run.text) && run.style != base)
                QCOMPARE(run.style, marker);
        }
        QCOMPARE(rebuilt, text);
        // show() does not know the dimmed style and prints such a run as "?(*)". Only runs made of
        // a single marker character are renamed, so any other unexpected style keeps its question
        // mark and fails the row.
        for (const QString &m : {QStringLiteral("*"), QStringLiteral("_"), QStringLiteral("~"), QStringLiteral("`")})
            shown.replace(QStringLiteral("?(") + m + u')', QStringLiteral("m(") + m + u')');
        QCOMPARE(shown, runs);
    }
};

QTEST_APPLESS_MAIN(TestMarkup)
#include "tst_markup.moc"
