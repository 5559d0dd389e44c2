// The standard emoji set: shortcodes and aliases to glyphs, skin tones, and shortcodes in message text
// turned into glyphs except inside code and links.

#include "rendering/emoji_set.h"
#include "rendering/markup.h"

#include <QHash>
#include <QSet>
#include <QTest>

using namespace murel;

// Checks the emoji table, the lookup of glyphs by shortcode and the replacement of shortcodes in
// text, by comparing results with exact code points. A slot that has a partner ending in _data
// runs once for each row the partner adds, fetching the columns by name. The cases widen step by
// step: one shortcode, the whole table, plain text, then message markup and code blocks. The slots
// share no state, so one can run alone or in another order.
class TestEmojiSet : public QObject {
    Q_OBJECT

private slots:
    void glyphForShortcode_data()
    {
        QTest::addColumn<QString>("shortcode");
        QTest::addColumn<QString>("glyph"); // empty for none
        QTest::newRow("wave") << "wave" << QStringLiteral("\U0001F44B");
        QTest::newRow("bulb") << "bulb" << QStringLiteral("\U0001F4A1");
        QTest::newRow("plus one") << "+1" << QStringLiteral("\U0001F44D");
        QTest::newRow("its alias") << "thumbsup" << QStringLiteral("\U0001F44D");
        // The comparison is by code point, so the trailing U+FE0F must be in the result even where
        // a font draws both forms alike.
        QTest::newRow("selector kept") << "heart" << QStringLiteral("\u2764\uFE0F");
        // A flag is two regional indicator letters, here F and R, not one code point.
        QTest::newRow("flag") << "flag-fr" << QStringLiteral("\U0001F1EB\U0001F1F7");
        // Tone numbers start at 2: skin-tone-2 is U+1F3FB and skin-tone-6 is U+1F3FF, the last of
        // the five modifiers.
        QTest::newRow("toned") << "+1::skin-tone-6" << QStringLiteral("\U0001F44D\U0001F3FF");
        // The modifier replaces U+FE0F here; keeping both would give a different sequence.
        QTest::newRow("toned in place of the selector") << "point_up::skin-tone-2" << QStringLiteral("\u261D\U0001F3FB");
        // The modifier follows the person, before the U+200D joiner, and the U+FE0F at the end
        // stays. Appending the tone to the whole glyph would fail this row.
        QTest::newRow("toned sequence") << "man-raising-hand::skin-tone-3"
                                        << QStringLiteral("\U0001F64B\U0001F3FC\u200D\u2642\uFE0F");
        // A tone outside 2 to 6 yields no glyph at all, not the plain thumb.
        QTest::newRow("no such tone") << "+1::skin-tone-7"
                                      << "";
        QTest::newRow("untoned emoji keeps its glyph") << "rocket::skin-tone-3" << QStringLiteral("\U0001F680");
        QTest::newRow("case matters") << "Wave"
                                      << "";
        QTest::newRow("unknown") << "party_parrot"
                                 << "";
        // The lookup takes the bare name, so a caller strips the colons first.
        QTest::newRow("colons are not names") << ":wave:"
                                              << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("not ascii") << QStringLiteral("w\u00E4ve") << "";
    }
    void glyphForShortcode()
    {
        QFETCH(QString, shortcode);
        QFETCH(QString, glyph);
        // No result becomes a null QString, which compares equal to the empty glyph of the rows
        // that expect none.
        QCOMPARE(emoji::glyphForShortcode(shortcode).value_or(QString()), glyph);
    }

    // Every shortcode of the table finds an emoji, every emoji has a glyph, and the name of each record
    // leads back to it.
    void tableIsConsistent()
    {
        const auto all = emoji::all();
        // A lower bound notices a truncated table yet lets the set grow.
        QVERIFY(all.size() > 1500);
        QSet<QString> names;
        int toned = 0;
        for (const EmojiRecord &record : all) {
            QVERIFY(!QStringView(record.glyph).isEmpty());
            QVERIFY(record.category < emoji::categoryCount());
            // This compares addresses, so the lookup must return a pointer into the same table
            // that all() spans, and the loop must hold records by reference.
            QCOMPARE(emoji::byShortcode(QString(emoji::name(record))), &record);
            for (QLatin1String n : emoji::names(record)) {
                // A colon would end the shortcode early in text, and a space stops it from being
                // recognised.
                QVERIFY(!n.contains(u':') && !n.contains(u' '));
                names.insert(QString(n));
            }
            toned += record.skinTones ? 1 : 0;
        }
        // There can be more distinct names than records only if some records carry aliases.
        QVERIFY(names.size() > all.size());
        QVERIFY(toned > 100);
        // Every alias finds the first emoji that claims it.
        QHash<QString, const EmojiRecord *> first;
        // value() returns the pointer already stored, or this record if there is none, so
        // inserting again never replaces the earlier claim. If A and then B list the same name,
        // the entry stays A.
        for (const EmojiRecord &record : all) {
            for (QLatin1String n : emoji::names(record))
                first.insert(QString(n), first.value(QString(n), &record));
        }
        for (auto it = first.cbegin(); it != first.cend(); ++it)
            QCOMPARE(emoji::byShortcode(it.key()), it.value());
        QCOMPARE(emoji::byShortcode(u"no_such_emoji"), nullptr);
        QCOMPARE(emoji::categoryTitle(0), QStringLiteral("Smileys & Emotion"));
    }

    void withGlyphs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString wave = QStringLiteral("\U0001F44B");
        QTest::newRow("alone") << ":wave:" << wave;
        QTest::newRow("in a sentence") << "hi :wave: there :rocket:!"
                                       << "hi " + wave + " there \U0001F680!";
        QTest::newRow("side by side") << ":wave::wave:" << wave + wave;
        QTest::newRow("aliases") << ":+1: :thumbsup:" << QStringLiteral("\U0001F44D \U0001F44D");
        QTest::newRow("skin tone") << ":wave::skin-tone-5:" << QStringLiteral("\U0001F44B\U0001F3FE");
        // Without its closing colon the tone is ordinary text: ":wave:" is replaced and
        // ":skin-tone-5" stays.
        QTest::newRow("skin tone cut off at the end") << ":wave::skin-tone-5" << wave + ":skin-tone-5";
        QTest::newRow("unknown stays") << ":party_parrot: :wave:"
                                       << ":party_parrot: " + wave;
        // The colon that ends the unknown ":zq:" must still be able to open ":wave:", so a failed
        // match may not consume it.
        QTest::newRow("unknown before a known one") << "a:zq:wave:"
                                                    << "a:zq" + wave;
        QTest::newRow("a time") << "at 10:30:45"
                                << "at 10:30:45";
        QTest::newRow("unclosed") << ":wave"
                                  << ":wave";
        QTest::newRow("a space inside") << ":wa ve:"
                                        << ":wa ve:";
        // Only the inner pair of colons is used up; one on each side remains.
        QTest::newRow("doubled colons") << "::wave::"
                                        << ":" + wave + ":";
        QTest::newRow("case matters") << ":Wave:"
                                      << ":Wave:";
        QTest::newRow("no colon") << "plain words"
                                  << "plain words";
    }
    void withGlyphs()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(emoji::withGlyphs(text), shown);
    }

    // In a message the plain, bold, italic and struck text show glyphs; code spans and links do not.
    void messageText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString wave = QStringLiteral("\U0001F44B");
        QTest::newRow("plain") << "hello :wave:"
                               << "hello " + wave;
        QTest::newRow("bold") << "*big :wave:*"
                              << "big " + wave;
        QTest::newRow("italic and struck") << "_a :wave:_ ~b :wave:~"
                                           << "a " + wave + " b " + wave;
        QTest::newRow("code span") << "run `:wave:` now"
                                   << "run :wave: now";
        QTest::newRow("link label") << "<https://x.test/:wave:|see :wave:>"
                                    << "see :wave:";
        // The address is itself the shown text, so a glyph here would misstate the link.
        QTest::newRow("bare link") << "<https://x.test/:wave:>"
                                   << "https://x.test/:wave:";
        // The entities are decoded as well, and the semicolon right before the shortcode doesn't
        // hide it.
        QTest::newRow("entities around") << "&lt;:wave:&gt;"
                                         << "<" + wave + ">";
    }
    void messageText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QString joined;
        // Styling splits a message into several runs, so their text is joined first; the styles
        // themselves are not compared.
        for (const StyledRun &run : markup::inlineSpans(text, markup::InlineContext{}))
            joined += run.text;
        QCOMPARE(joined, shown);
    }

    void codeBlocksKeepShortcodes()
    {
        const QList<markup::Block> blocks = markup::parse(QStringLiteral("```\n:wave:\n```"));
        QCOMPARE(blocks.size(), 1);
        // The fence lines and their line breaks are not part of the block's text. std::get throws
        // if the block is of another kind.
        QCOMPARE(std::get<markup::Code>(blocks.first()).text, QStringLiteral(":wave:"));
        QString joined;
        // Highlighting is a separate step from parsing, so it is checked on its own, with an empty
        // language name.
        for (const StyledRun &run : markup::highlight(QStringLiteral(":wave:"), markup::langFor(u"")))
            joined += run.text;
        QCOMPARE(joined, QStringLiteral(":wave:"));
    }
};

// No application object is created, so a slot added here can't rely on one, for example for
// widgets.
QTEST_APPLESS_MAIN(TestEmojiSet)
#include "tst_emoji_set.moc"
