/*
 * Checks how emoji shortcodes become glyphs along several routes that differ in what they accept
 * and what they fall back to. Status lookup drops colons and blanks around the name and answers an
 * unknown one with a speech balloon, display lookup falls back to text given by the caller, and
 * reaction lookup takes the name exactly as it comes and falls back to that name in colons. The
 * last test covers the ranking of completions for a typed query. Most tests read their rows from a
 * partner slot, and no state passes from one row to the next.
 */
#include "rendering/emoji_shortcodes.h"

#include <QSet>
#include <QTest>

using namespace murel;

// Qt Test finds the tests through the private slots. A slot named like another plus "_data" is not
// a test itself: it fills the rows for that other slot, which then runs once per row and reads the
// columns by the names given here.
class TestEmojiShortcodes : public QObject {
    Q_OBJECT

private slots:
    void statusGlyph_data()
    {
        QTest::addColumn<QString>("shortcode");
        QTest::addColumn<QString>("glyph");
        // The balloon is both the answer for an unknown name and the real glyph of
        // "speech_balloon", so those two cases look alike to a caller.
        const QString balloon = QStringLiteral("\U0001F4AC");
        QTest::newRow("with colons") << ":tada:" << QStringLiteral("\U0001F389");
        QTest::newRow("with spaces") << " tada " << QStringLiteral("\U0001F389");
        QTest::newRow("case matters") << "Tada" << balloon;
        QTest::newRow("unknown") << "party_parrot" << balloon;
        // Input with nothing left once colons and blanks are gone gives an empty string, not the
        // balloon, which keeps "no emoji" apart from "unknown emoji".
        QTest::newRow("only colons") << "::"
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only blanks") << "  "
                                     << "";
        QTest::newRow("plus one") << ":+1:" << QStringLiteral("\U0001F44D");
        QTest::newRow("minus one") << "-1" << QStringLiteral("\U0001F44E");
        // The status heart carries U+FE0F, while the reaction lookup below expects a bare U+2764,
        // so one table cannot stand in for the other.
        QTest::newRow("heart has the emoji selector") << "heart" << QStringLiteral("\u2764\uFE0F");
        QTest::newRow("coffee") << "coffee" << QStringLiteral("\u2615");
        QTest::newRow("coffee break is coffee") << "coffee_break" << QStringLiteral("\u2615");
        QTest::newRow("calendar pad") << "spiral_calendar_pad" << QStringLiteral("\U0001F5D3\uFE0F");
        QTest::newRow("thermometer") << "face_with_thermometer" << QStringLiteral("\U0001F912");
        QTest::newRow("speech balloon") << "speech_balloon" << balloon;
        // What the status table lacks comes from the standard set.
        QTest::newRow("sparkles from the standard set") << "sparkles" << QStringLiteral("\u2728");
        QTest::newRow("bulb from the standard set") << ":bulb:" << QStringLiteral("\U0001F4A1");
        // The outer colons go but the double colon before the tone must survive the trimming. Tone
        // numbers start at 2: skin-tone-2 is U+1F3FB, so skin-tone-4 is U+1F3FD, appended after
        // the hand.
        QTest::newRow("skin tone") << ":wave::skin-tone-4:" << QStringLiteral("\U0001F44B\U0001F3FD");
    }
    void statusGlyph()
    {
        QFETCH(QString, shortcode);
        QFETCH(QString, glyph);
        QCOMPARE(emojiGlyph(shortcode), glyph);
    }

    // A record's emoji as drawn: glyphs stay, shortcodes of either table become glyphs, the rest falls back.
    void emojiForDisplay_data()
    {
        QTest::addColumn<QString>("emoji");
        QTest::addColumn<QString>("shown");
        QTest::newRow("glyph") << QStringLiteral("\U0001F680") << QStringLiteral("\U0001F680");
        QTest::newRow("status shortcode") << "coffee" << QStringLiteral("\u2615");
        QTest::newRow("reaction shortcode with colons") << ":sparkles:" << QStringLiteral("\u2728");
        QTest::newRow("standard set shortcode") << ":wave:" << QStringLiteral("\U0001F44B");
        QTest::newRow("unknown shortcode") << "party_parrot"
                                           << "F";
        // Empty input takes the caller's fallback here, whereas emojiGlyph() returns an empty
        // string for it.
        QTest::newRow("empty") << ""
                               << "F";
    }
    void emojiForDisplay()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, shown);
        // The leading colons are needed because the slot has the same name and would hide the
        // function inside the class.
        QCOMPARE(::emojiForDisplay(emoji, QStringLiteral("F")), shown);
    }

    void reactionTableInOrder()
    {
        QStringList names;
        for (const ReactionGlyph &entry : reactionGlyphs())
            names << entry.name;
        // Comparing whole lists makes a moved, added or missing entry fail. The extra parentheses
        // keep the commas in the braces from splitting the macro's arguments.
        QCOMPARE(names, (QStringList{"thumbsup", "heart", "joy", "tada", "rocket", "eyes", "white_check_mark", "fire",
                                     "clap", "pray", "thinking_face", "sob", "100", "wave", "sparkles", "bug"}));
    }

    // Chips draw the reaction table's glyph, else the standard set's, else the name in colons.
    void reactionLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("inTable");
        QTest::newRow("heart without the emoji selector") << "heart" << QStringLiteral("\u2764") << true;
        QTest::newRow("sparkles") << "sparkles" << QStringLiteral("\u2728") << true;
        QTest::newRow("thumbsup") << "thumbsup" << QStringLiteral("\U0001F44D") << true;
        QTest::newRow("not in the table") << "coffee" << QStringLiteral("\u2615") << false;
        QTest::newRow("bulb") << "bulb" << QStringLiteral("\U0001F4A1") << false;
        // An alias still gets its glyph from the standard set, but the reaction table matches its
        // own names only, so "+1" is not found there although "thumbsup" is.
        QTest::newRow("alias") << "+1" << QStringLiteral("\U0001F44D") << false;
        QTest::newRow("toned") << "+1::skin-tone-2" << QStringLiteral("\U0001F44D\U0001F3FB") << false;
        QTest::newRow("unknown") << "party_parrot"
                                 << ":party_parrot:" << false;
        QTest::newRow("case matters") << "Bulb"
                                      << ":Bulb:" << false;
        QTest::newRow("names are not trimmed") << " heart"
                                               << ": heart:" << false;
        QTest::newRow("colons are not removed") << ":heart:"
                                                << "::heart::" << false;
    }
    void reactionLookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, inTable);
        QCOMPARE(reactionGlyphOrName(name), shown);
        QCOMPARE(reactionGlyph(name).has_value(), inTable);
        // The fallback is built by hand here, so shortcodeGlyph() must return no value for an
        // unknown name and must agree with reactionGlyphOrName() on the known ones, down to the
        // heart without its selector.
        QCOMPARE(shortcodeGlyph(name).value_or(u':' + name + u':'), shown);
    }

    void completions_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("first"); // the leading options, in order
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("reaction table first")
            << "ro" << QStringList{"rocket", "rolling_on_the_floor_laughing"} << QStringList{};
        // "thumbsup" and "+1" name the same emoji, and the option offered is the name that matches
        // the query. The next row shows the reverse.
        QTest::newRow("the alias that matches")
            << "thumbs" << QStringList{"thumbsup", "thumbsdown"} << QStringList{"+1", "-1"};
        QTest::newRow("an alias by itself") << "+1" << QStringList{"+1"} << QStringList{"thumbsup"};
        // Six names start with the query and come before "heart_on_fire", which merely contains
        // it. The seven fit within the limit of eight.
        QTest::newRow("prefix before inside")
            << "fire" << QStringList{"fire",        "firefighter",       "fire_engine",  "fireworks",
                                     "firecracker", "fire_extinguisher", "heart_on_fire"}
            << QStringList{};
        QTest::newRow("one emoji once") << "eyes" << QStringList{"eyes", "heart_eyes"} << QStringList{};
        QTest::newRow("inside a name") << "check_mark" << QStringList{"white_check_mark", "heavy_check_mark"}
                                       << QStringList{};
        QTest::newRow("no skin-tone swatches") << "skin-tone" << QStringList{} << QStringList{"skin-tone-2"};
        QTest::newRow("nothing") << "zzqq" << QStringList{} << QStringList{};
    }
    void completions()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, first);
        QFETCH(QStringList, absent);
        const QStringList options = shortcodeCompletions(query, 8);
        QVERIFY(options.size() <= 8);
        // mid() stops at the end of a short list, so too few options show up as a failed
        // comparison.
        QCOMPARE(options.mid(0, first.size()), first);
        // A row must leave both lists empty to demand no options at all. The skin-tone row names
        // an absent option, so other matches would be allowed there.
        if (first.isEmpty() && absent.isEmpty())
            QVERIFY(options.isEmpty());
        for (const QString &name : absent)
            QVERIFY2(!options.contains(name), qPrintable(options.join(u' ')));
        // Every option has a glyph and no emoji shows twice.
        QStringList glyphs;
        // A name without a glyph becomes an empty entry, which the check after the loop catches.
        // The set then drops repeats, so a smaller size means two names share one glyph.
        for (const QString &name : options)
            glyphs.append(shortcodeGlyph(name).value_or(QString()));
        QVERIFY(!glyphs.contains(QString()));
        QCOMPARE(QSet<QString>(glyphs.cbegin(), glyphs.cend()).size(), glyphs.size());
    }
};

QTEST_APPLESS_MAIN(TestEmojiShortcodes)
#include "tst_emoji_shortcodes.moc"
