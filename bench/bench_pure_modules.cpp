// Costs of the pure modules on the paths that run per keystroke or per painted row: the composer
// re-parses its whole text on every paint, and the message list formats a time for every row.
// Run by hand: build/bench/bin/bench_pure_modules

#include "rendering/emoji_set.h"
#include "rendering/emoji_shortcodes.h"
#include "composer/formatting.h"
#include "rendering/message_clock.h"

#include <QTest>

using namespace murel;

namespace {

// A long draft with a mix of markup: about 4,000 characters.
QString longDraft()
{
    const QString line = QStringLiteral(
        "Ship *the build* to _staging_ before ~Friday~ and run `make check`; ping <!here> and "
        "<@00000000-0000-0000-0000-000000000b07> about <https://example.com/release|the notes> #ff8800\n");
    return line.repeated(4000 / line.size() + 1);
}

} // namespace

class BenchPureModules : public QObject {
    Q_OBJECT

private slots:
    void parseComposerSpansLongDraft()
    {
        const QString draft = longDraft();
        QBENCHMARK
        {
            const auto spans = parseComposerSpans(draft);
            Q_UNUSED(spans);
        }
    }

    void numberFiveHundredLines()
    {
        QStringList lines;
        for (int i = 0; i < 500; ++i)
            lines << QStringLiteral("item %1").arg(i);
        const QString text = lines.join(u'\n');
        const TextValue value{text, 0, int(text.size())};
        QBENCHMARK
        {
            const TextValue numbered = applyFormat(value, FormatChord::numberedList);
            Q_UNUSED(numbered);
        }
    }

    void wrapSelectionInLongDraft()
    {
        const QString draft = longDraft();
        const TextValue value{draft, 1000, 1200};
        QBENCHMARK
        {
            const TextValue bold = applyFormat(value, FormatChord::bold);
            Q_UNUSED(bold);
        }
    }

    // One screen of rows: 200 timestamps parsed and formatted in both places a row shows them.
    void rowTimes()
    {
        QStringList stamps;
        for (int i = 0; i < 200; ++i)
            stamps << QStringLiteral("%1.%2").arg(1700000000 + i * 97).arg(i, 6, 10, QLatin1Char('0'));
        QBENCHMARK
        {
            for (const QString &ts : std::as_const(stamps)) {
                const QDateTime time = tsToTime(ts);
                const QString message = formatMessageTime(time, false);
                const QString gutter = formatGutterTime(time, false);
                Q_UNUSED(message);
                Q_UNUSED(gutter);
            }
        }
    }

    void statusGlyphs()
    {
        const QStringList codes{":tada:", "coffee", " palm_tree ", "unknown_code", "+1", "house_with_garden"};
        QBENCHMARK
        {
            for (const QString &code : codes) {
                const QString glyph = emojiGlyph(code);
                Q_UNUSED(glyph);
            }
        }
    }

    // The ":" completion runs on every keystroke of a shortcode; one letter more than the minimum
    // matches the most names of the standard set.
    void shortcodeCompletionOverTheWholeSet()
    {
        QBENCHMARK
        {
            const QStringList options = shortcodeCompletions(u"sa", 8);
            Q_UNUSED(options);
        }
    }

    // Every painted message runs its plain text through the shortcode replacement.
    void shortcodesInALongMessage()
    {
        const QString text = QStringLiteral("Nice :wave: see 10:30 and :party_parrot: :+1::skin-tone-3: done. ").repeated(60);
        QBENCHMARK
        {
            const QString shown = emoji::withGlyphs(text);
            Q_UNUSED(shown);
        }
    }
};

QTEST_APPLESS_MAIN(BenchPureModules)
#include "bench_pure_modules.moc"
