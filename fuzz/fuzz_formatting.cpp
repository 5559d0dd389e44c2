// Formatting commands and span parsing over arbitrary text and selections.
//
// Input: byte 0 picks the command, bytes 1 and 2 the selection's base and extent (scaled to the
// text, -1 included, so invalid and backward selections occur), the rest is the text as UTF-8.

#include "composer/formatting.h"
#include "fuzz_check.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace murel;

namespace {

constexpr int chordCount = int(FormatChord::blockquote) + 1;

bool isWrapChord(FormatChord chord)
{
    return chord <= FormatChord::codeBlock;
}

QString selected(const TextValue &value)
{
    return value.text.mid(value.start(), value.end() - value.start());
}

void checkSpans(const QString &text)
{
    QString rebuilt;
    for (const ComposerSpan &span : parseComposerSpans(text)) {
        FUZZ_CHECK(!span.text.isEmpty());
        if (span.isPlain()) {
            rebuilt += span.text;
        } else {
            // The content never holds its own marker.
            FUZZ_CHECK(!span.text.contains(span.marker));
            rebuilt += span.marker + span.text + span.marker;
        }
    }
    FUZZ_CHECK(rebuilt == text);
}

void checkCommand(const TextValue &value, FormatChord chord)
{
    const TextValue result = applyFormat(value, chord);
    FUZZ_CHECK(result.hasSelection());
    FUZZ_CHECK(result.base <= result.text.size() && result.extent <= result.text.size());

    if (isWrapChord(chord)) {
        const qsizetype markers = chord == FormatChord::codeBlock ? 8 : 2;
        const qsizetype grown = result.text.size() - value.text.size();
        FUZZ_CHECK(grown == markers || grown == -markers);
        if (grown > 0) {
            // Inserted: the same text stays selected, and the command undoes itself.
            FUZZ_CHECK(selected(result) == selected(value));
            const TextValue again = applyFormat(result, chord);
            FUZZ_CHECK(again.text == value.text);
            FUZZ_CHECK(again.start() == value.start() && again.end() == value.end());
        }
        return;
    }

    // Prefixes only change lines the selection touches; the line count never changes.
    const QStringList before = value.text.split(u'\n');
    const QStringList after = result.text.split(u'\n');
    FUZZ_CHECK(before.size() == after.size());
    const qsizetype firstTouched = value.text.left(value.start()).count(u'\n');
    const qsizetype lastTouched = value.text.left(value.end()).count(u'\n');
    for (qsizetype i = 0; i < before.size(); ++i) {
        if (i < firstTouched || i > lastTouched)
            FUZZ_CHECK(before[i] == after[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const auto chord = FormatChord(data[0] % chordCount);
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));
    const int span = int(text.size()) + 2;
    const TextValue value{text, data[1] % span - 1, data[2] % span - 1};

    checkSpans(text);
    checkCommand(value, chord);
    formatChordFor(data[0] & 1, data[1] | (data[2] << 8), data[0] & 2, data[0] & 4);
    return 0;
}
