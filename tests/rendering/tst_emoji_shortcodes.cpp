#include "rendering/emoji_shortcodes.h"

#include <QTest>

class TestEmojiShortcodes : public QObject
{
    Q_OBJECT

private slots:
    void statusGlyph_data()
    {
        QTest::addColumn<QString>("shortcode");
        QTest::addColumn<QString>("glyph");
        const QString balloon = QStringLiteral("\U0001F4AC");
        QTest::newRow("with colons") << ":tada:" << QStringLiteral("\U0001F389");
        QTest::newRow("with spaces") << " tada " << QStringLiteral("\U0001F389");
        QTest::newRow("case matters") << "Tada" << balloon;
        QTest::newRow("unknown") << "party_parrot" << balloon;
        QTest::newRow("only colons") << "::" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("only blanks") << "  " << "";
        QTest::newRow("plus one") << ":+1:" << QStringLiteral("\U0001F44D");
        QTest::newRow("minus one") << "-1" << QStringLiteral("\U0001F44E");
        QTest::newRow("heart has the emoji selector") << "heart" << QStringLiteral("\u2764\uFE0F");
        QTest::newRow("coffee") << "coffee" << QStringLiteral("\u2615");
        QTest::newRow("coffee break is coffee") << "coffee_break" << QStringLiteral("\u2615");
        QTest::newRow("calendar pad") << "spiral_calendar_pad" << QStringLiteral("\U0001F5D3\uFE0F");
        QTest::newRow("thermometer") << "face_with_thermometer" << QStringLiteral("\U0001F912");
        QTest::newRow("speech balloon") << "speech_balloon" << balloon;
        QTest::newRow("status table has no sparkles") << "sparkles" << balloon;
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
        QTest::newRow("unknown shortcode") << "party_parrot" << "F";
        QTest::newRow("empty") << "" << "F";
    }
    void emojiForDisplay()
    {
        QFETCH(QString, emoji);
        QFETCH(QString, shown);
        QCOMPARE(::emojiForDisplay(emoji, QStringLiteral("F")), shown);
    }

    void reactionTableInOrder()
    {
        QStringList names;
        for (const ReactionGlyph &entry : reactionGlyphs())
            names << entry.name;
        QCOMPARE(names, (QStringList{"thumbsup", "heart", "joy", "tada", "rocket", "eyes", "white_check_mark", "fire",
                                     "clap", "pray", "thinking_face", "sob", "100", "wave", "sparkles", "bug"}));
    }

    void reactionLookup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("heart without the emoji selector") << "heart" << QStringLiteral("\u2764");
        QTest::newRow("sparkles") << "sparkles" << QStringLiteral("\u2728");
        QTest::newRow("thumbsup") << "thumbsup" << QStringLiteral("\U0001F44D");
        QTest::newRow("not in the table") << "coffee" << ":coffee:";
        QTest::newRow("names are not trimmed") << " heart" << ": heart:";
        QTest::newRow("colons are not removed") << ":heart:" << "::heart::";
    }
    void reactionLookup()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QCOMPARE(reactionGlyphOrName(name), shown);
        QCOMPARE(reactionGlyph(name).has_value(), !shown.startsWith(u':'));
    }
};

QTEST_APPLESS_MAIN(TestEmojiShortcodes)
#include "tst_emoji_shortcodes.moc"
