#pragma once

#include <QKeyCombination>
#include <QList>

namespace murel {

// The logical key of a key press. With Shift held, toolkits report the symbol printed above a digit
// ("*" for Shift+8); chords are written with the digit, so US-layout digit symbols map back to it.
Qt::Key logicalKey(int key, Qt::KeyboardModifiers modifiers);

// The chord a key press stands for, to look up in ShortcutBindings or compare with activators. Only
// Shift, Ctrl, Alt and Meta take part; the keypad flag is dropped except on digits, so that keypad
// digits never count as the main-row digits that chords name.
QKeyCombination chordFor(int key, Qt::KeyboardModifiers modifiers);

// Chords the window answers wherever the focus is (quick switcher, search, next conversation...). A text
// field lets these pass even where its platform's own key bindings would take them (Ctrl+K deletes to the
// end of the line in some desktops' text fields).
void setWindowChords(const QList<QKeyCombination> &chords);
bool isWindowChord(QKeyCombination chord);

} // namespace murel
