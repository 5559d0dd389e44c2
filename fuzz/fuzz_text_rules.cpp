// The small text rules: display names, status shortcodes, reaction names, message timestamps and key
// chords, over arbitrary input.
//
// Input: the whole input as UTF-8 text; its first bytes also serve as key codes and region sets.

#include "state/display_name.h"
#include "rendering/emoji_shortcodes.h"
#include "fuzz_check.h"
#include "shell/keyboard.h"
#include "rendering/message_clock.h"

#include <cstddef>
#include <cstdint>

using namespace murel;

namespace {

void checkDisplayName(const QString &text)
{
    const QString name = normalizeDisplayName(text);
    FUZZ_CHECK(normalizeDisplayName(name) == name);
    FUZZ_CHECK(!name.contains(QStringLiteral("  ")));
    FUZZ_CHECK(name.isEmpty() || (!name.front().isSpace() && !name.back().isSpace()));
    FUZZ_CHECK(isValidDisplayName(text) == isValidDisplayName(name));
    if (isValidDisplayName(text))
        FUZZ_CHECK(!name.isEmpty() && name.size() <= 2 * maxDisplayNameLength);
}

void checkGlyphs(const QString &text)
{
    const QString glyph = emojiGlyph(text);
    QString key = text.trimmed();
    key.remove(u':');
    FUZZ_CHECK(glyph.isEmpty() == key.isEmpty());
    const QString reaction = reactionGlyphOrName(text);
    // A reaction name is drawn from the reaction table, else from the whole emoji set, else as ":name:".
    FUZZ_CHECK(reaction == shortcodeGlyph(text).value_or(u':' + text + u':'));
    if (const std::optional<QString> own = reactionGlyph(text))
        FUZZ_CHECK(reaction == *own);
}

void checkTimes(const QString &text)
{
    const QDateTime time = tsToTime(text);
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1700000000);
    for (bool clock24h : {false, true}) {
        formatMessageTime(time, clock24h);
        formatGutterTime(time, clock24h);
        formatAbsoluteTime(time, clock24h);
        formatListTime(time, clock24h, now);
    }
}

void checkKeys(const uint8_t *data, size_t size)
{
    if (size < 5)
        return;
    const int key = int(data[0] | (data[1] << 8) | (data[2] << 16)) & 0x01ffffff;
    const auto modifiers = Qt::KeyboardModifiers::fromInt(int(quint32(data[3]) << 25));
    const QKeyCombination chord = chordFor(key, modifiers);
    FUZZ_CHECK(!(chord.keyboardModifiers()
                 & ~(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::KeypadModifier)));

    QList<ShellRegion> present;
    for (int i = 0; i <= int(ShellRegion::controlStrip); ++i) {
        if (data[4] & (1 << i))
            present.append(ShellRegion(i));
    }
    const auto current = (data[4] & 0x80) ? std::optional<ShellRegion>() : ShellRegion(data[3] % 7);
    const auto next = rotateRegion(data[0] & 1, current, present);
    FUZZ_CHECK(next.has_value() == !present.isEmpty());
    if (next)
        FUZZ_CHECK(present.contains(*next));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    checkDisplayName(text);
    checkGlyphs(text);
    checkTimes(text);
    checkKeys(data, size);
    return 0;
}
