/*
 * Turns a key press into a chord in two steps: it undoes the symbol Shift puts on a main-row
 * digit, then keeps just the modifiers that count. It also holds one list of chords for the whole
 * process, which setWindowChords replaces outright and isWindowChord searches. Until it is set,
 * the list is empty and nothing matches.
 */
#include "widgets/key_chord.h"

namespace murel {

Qt::Key logicalKey(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad has its own "*" key, so a press with the keypad flag keeps its key instead of
    // becoming 8.
    if (!modifiers.testFlag(Qt::ShiftModifier) || modifiers.testFlag(Qt::KeypadModifier))
        return Qt::Key(key);
    switch (key) {
    case Qt::Key_Exclam:
        return Qt::Key_1;
    case Qt::Key_At:
        return Qt::Key_2;
    case Qt::Key_NumberSign:
        return Qt::Key_3;
    case Qt::Key_Dollar:
        return Qt::Key_4;
    case Qt::Key_Percent:
        return Qt::Key_5;
    case Qt::Key_AsciiCircum:
        return Qt::Key_6;
    case Qt::Key_Ampersand:
        return Qt::Key_7;
    case Qt::Key_Asterisk:
        return Qt::Key_8;
    case Qt::Key_ParenLeft:
        return Qt::Key_9;
    case Qt::Key_ParenRight:
        return Qt::Key_0;
    default:
        return Qt::Key(key);
    }
}

QKeyCombination chordFor(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::Key logical = logicalKey(key, modifiers);
    Qt::KeyboardModifiers kept = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Keypad 5 keeps the flag and so differs from main-row 5, while keypad Enter loses it.
    if (modifiers.testFlag(Qt::KeypadModifier) && logical >= Qt::Key_0 && logical <= Qt::Key_9)
        kept |= Qt::KeypadModifier;
    return QKeyCombination(kept, logical);
}

namespace {
QList<QKeyCombination> &windowChords()
{
    static QList<QKeyCombination> chords;
    return chords;
}
} // namespace

void setWindowChords(const QList<QKeyCombination> &chords)
{
    windowChords() = chords;
}

bool isWindowChord(QKeyCombination chord)
{
    return windowChords().contains(chord);
}

} // namespace murel
