#pragma once

#include <QChar>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace murel {

// The text logic behind the message box: the formatting commands as edits of text plus selection,
// the key chords that trigger them, and the split of the box's text into marked runs for painting.
// The box shows the same markup that messages carry; markers are never hidden while editing.

enum class FormatChord { bold, italic, strike, code, codeBlock, bulletList, numberedList, blockquote };

// The box's text and selection. Offsets are UTF-16 positions; base is where the selection was
// started, extent where it ends (either may be the smaller). A negative offset means there is no
// valid selection, and every command then acts as if the caret were at the end of the text.
// Offsets past the end are read as the end.
struct TextValue {
    QString text;
    int base = -1;
    int extent = -1;

    bool hasSelection() const { return base >= 0 && extent >= 0; }
    // The smaller and larger offset, both the text's length without a valid selection.
    int start() const;
    int end() const;
    bool isCollapsed() const { return start() == end(); }

    friend bool operator==(const TextValue &, const TextValue &) = default;
};

// Runs the command for `chord`: marker pairs for the inline styles and code blocks, line prefixes
// for lists and quotes. Each is a toggle.
TextValue applyFormat(const TextValue &value, FormatChord chord);

// Toggles `open`/`close` around the selection: unwraps a selection that includes both markers, or
// removes markers that sit just outside it, or else inserts them and keeps the same text selected
// (a caret lands between them).
TextValue wrap(const TextValue &value, QStringView open, QStringView close);

// Toggles the list or quote prefix of `chord` on every line the selection touches. A selection that
// ends at the very start of a line leaves that line out. Blank lines inside a longer range are left
// alone; a single empty line still gets the prefix. Other chords leave the value unchanged.
TextValue linePrefix(const TextValue &value, FormatChord chord);

// The command a key press asks for, or none. Only with Control or Meta held; `key` is a logical key
// (Qt::Key_B, Qt::Key_8; see logicalKey in widgets/key_chord.h for digits typed with Shift). Plain Ctrl+C and
// Ctrl+X give none so that copy and cut keep working.
std::optional<FormatChord> formatChordFor(bool alt, int key, bool controlOrMeta, bool shift);

// One run of the box's text: plain, or the content between a pair of markers.
struct ComposerSpan {
    QString text;
    // '*', '_', '~' or '`'; null for plain text.
    QChar marker;

    bool isPlain() const { return marker.isNull(); }
    bool bold() const { return marker == u'*'; }
    bool italic() const { return marker == u'_'; }
    bool strike() const { return marker == u'~'; }
    bool code() const { return marker == u'`'; }

    friend bool operator==(const ComposerSpan &, const ComposerSpan &) = default;
};

// The box's text as runs, in order, covering all of it: writing each plain run as it is and each
// marked run between its markers gives the text back. Mentions, links and colour codes are consumed
// whole as plain runs, so markers inside them do not style anything. Markers do not nest.
QList<ComposerSpan> parseComposerSpans(const QString &text);

} // namespace murel
