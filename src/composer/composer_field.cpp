/*
 * Provides a plain-text input that styles its formatting markers and misspelt words as they are
 * typed and grows with its text up to a maximum number of lines. The highlighter parses the whole
 * document into runs, keeps them until the text changes, and lays the part that falls on each line
 * over it before marking spelling. The context menu finds a misspelt word by the wavy underline
 * the highlighter left, so the two must agree on that style. Keys are offered to the owner's
 * callbacks before the editor sees them, and pasted or dropped files and images leave through
 * signals instead of entering the text.
 */
#include "composer/composer_field.h"

#include "widgets/key_chord.h"

#include "composer/composer_styles.h"
#include "composer/formatting.h"
#include "rendering/spell_checker.h"

#include <QAbstractTextDocumentLayout>
#include <algorithm>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

namespace murel {

namespace {

// Sets only what differs from BASE, so a plain run gives a format without properties, which
// refreshRuns uses to leave it out.
QTextCharFormat formatFor(const StyledRun &run, const RunStyle &base)
{
    QTextCharFormat f;
    const RunStyle &s = run.style;
    if (s.color.fixed.isValid())
        f.setForeground(s.color.fixed);
    if (s.background.fixed.isValid())
        f.setBackground(s.background.fixed);
    if (s.family != base.family) {
        f.setFontFamilies(QStringList{s.family});
        // More than a font hint: highlightBlock recognises code by this flag when it decides which
        // words to leave unmarked.
        f.setFontFixedPitch(true);
        f.setProperty(QTextFormat::FontPixelSize, int(qRound(s.size)));
    }
    if (s.weight != base.weight)
        f.setFontWeight(s.weight);
    if (s.italic)
        f.setFontItalic(true);
    if (s.lineThrough)
        f.setFontStrikeOut(true);
    return f;
}

// The misspelt word of BLOCK at POSITION_IN_BLOCK that the highlighter marked, if any.
std::optional<SpellWord> markedWordAt(const QTextBlock &block, int positionInBlock)
{
    SpellChecker *checker = appSpelling().checker();
    if (!checker || !block.layout())
        return std::nullopt;
    for (const SpellWord &w : checker->misspeltWords(block.text())) {
        // The end counts as part of the word, so a click just behind its last letter still finds
        // it: a word at 4 with length 5 matches positions 4 to 9.
        if (positionInBlock < w.start || positionInBlock > w.start + w.length)
            continue;
        // Being misspelt is not enough. Words in mentions and code are reported by the checker too
        // but carry no underline, and the menu should not offer corrections for them.
        for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
            if (r.format.underlineStyle() == QTextCharFormat::WaveUnderline && r.start <= w.start && w.start < r.start + r.length)
                return w;
        }
    }
    return std::nullopt;
}

} // namespace

ComposerHighlighter::ComposerHighlighter(QTextDocument *document) : QSyntaxHighlighter(document)
{
    // Connected after the base class, so this runs once the changed lines have been formatted.
    connect(document, &QTextDocument::contentsChanged, this, &ComposerHighlighter::onContentsChange);
    connect(&appSpelling(), &SpellSetting::changed, this, &ComposerHighlighter::onSpellingChange);
}

void ComposerHighlighter::onSpellingChange()
{
    // Makes onContentsChange return at once if the pass itself causes a contentsChanged; the text
    // is the same and only its marks are being redone.
    m_rehighlighting = true;
    rehighlight();
    m_rehighlighting = false;
}

// Parses the whole text, not one line, because a run may span several. Offsets count from the
// start of the document; toPlainText puts one newline between blocks, so they match block
// positions.
void ComposerHighlighter::refreshRuns()
{
    const QString text = document()->toPlainText();
    if (text == m_text && !m_layout.isEmpty())
        return;
    m_text = text;
    m_pieces.clear();
    m_layout.clear();
    RunStyle base;
    for (const StyledRun &run : styledSpan(parseComposerSpans(text), base)) {
        const QTextCharFormat f = formatFor(run, base);
        if (f.properties().isEmpty())
            continue;
        m_pieces.append({int(run.offset), int(run.text.size()), f});
        m_layout.append({int(run.offset), int(run.text.size())});
    }
    // A placeholder for text without styled runs. With an empty list the test at the top would
    // fail and plain text would be parsed again for every line.
    if (m_layout.isEmpty())
        m_layout.append({-1, -1});
}

void ComposerHighlighter::onContentsChange()
{
    if (m_rehighlighting)
        return;
    const auto before = m_layout;
    refreshRuns();
    if (m_layout == before)
        return;
    // Runs moved: a marker typed on one line can open or close a run on another.
    m_rehighlighting = true;
    rehighlight();
    m_rehighlighting = false;
}

void ComposerHighlighter::highlightBlock(const QString &text)
{
    // The first line formatted after an edit pays for the parse; the lines after it reuse the
    // result.
    refreshRuns();
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    for (const Piece &piece : std::as_const(m_pieces)) {
        // Cuts the run to this line and shifts it to line positions. A run covering 10 to 18 on a
        // line that starts at 12 and has 20 characters becomes 12 to 18, set as start 0 and length
        // 6.
        const int s = qMax(piece.start, blockStart);
        const int e = qMin(piece.start + piece.length, blockEnd);
        if (s < e)
            setFormat(s - blockStart, e - s, piece.format);
    }
    SpellChecker *checker = appSpelling().checker();
    if (!checker)
        return;
    // A mention's words are a person's name: "@Ada Lovelace" marks neither name.
    QList<QPair<int, int>> mentions;
    if (mentionLength) {
        for (qsizetype at = text.indexOf(u'@'); at >= 0; at = text.indexOf(u'@', at + 1)) {
            // An @ inside a word, as in a mail address, does not start a mention.
            if (at > 0 && !text[at - 1].isSpace())
                continue;
            if (const int length = mentionLength(QStringView(text).mid(at)); length > 0) {
                mentions.append({int(at), int(at) + length});
                // Continues behind the mention. "@Ada Lovelace" at 0 has length 13, so AT becomes
                // 12 and the next search starts at 13.
                at += length - 1;
            }
        }
    }
    // Has to come after the runs are applied, because the test for code reads the format they set.
    for (const SpellWord &w : checker->misspeltWords(text)) {
        // Code keeps its words as typed: a word inside a monospace run is not marked.
        if (format(w.start).fontFixedPitch())
            continue;
        if (std::any_of(mentions.cbegin(), mentions.cend(),
                        [&](const QPair<int, int> &m) { return w.start < m.second && w.start + w.length > m.first; }))
            continue;
        // One character at a time, so that a word that is partly bold or struck out keeps each
        // character's own format under the underline.
        for (int i = w.start; i < w.start + w.length; ++i) {
            QTextCharFormat f = format(i);
            f.setUnderlineStyle(QTextCharFormat::WaveUnderline);
            f.setUnderlineColor(QColor(0xE0, 0x1E, 0x5A));
            setFormat(i, 1, f);
        }
    }
}

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("composer-field"));
    setFrameShape(QFrame::NoFrame);
    // Tab moves to the next control instead of typing a tab character.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    m_highlighter = new ComposerHighlighter(document());
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &ComposerField::updateHeight);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::updateHeight);
    updateHeight();
}

void ComposerField::setMentionLength(std::function<int(QStringView)> length)
{
    m_highlighter->mentionLength = std::move(length);
    // Lines already in the field were checked with the old function, or with none, and need their
    // marks redone.
    m_highlighter->rehighlight();
}

// Counts lines as wrapped on screen, not paragraphs. A block not laid out yet counts as one, and
// the result is at least 1.
int ComposerField::visualLines() const
{
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += (b.layout() && b.layout()->lineCount() > 0) ? b.layout()->lineCount() : 1;
    return qMax(1, lines);
}

// With a line spacing of 18, a document margin of 2 and no contents margins, three lines need 54 +
// 4 + 2 = 60 pixels.
int ComposerField::heightForLines(int lines) const
{
    const int margin = int(2 * document()->documentMargin()) + contentsMargins().top() + contentsMargins().bottom();
    return lines * fontMetrics().lineSpacing() + margin + 2;
}

QSize ComposerField::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), heightForLines(qMin(visualLines(), maxVisibleLines))};
}

QSize ComposerField::minimumSizeHint() const
{
    return {40, heightForLines(1)};
}

void ComposerField::updateHeight()
{
    const int lines = qMin(visualLines(), maxVisibleLines);
    const int h = heightForLines(lines);
    // Acting only on a real change ends the cycle in which a new height causes a resize event,
    // which schedules this method again.
    if (height() != h || minimumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
    // Keep the caret in view once the field stops growing.
    ensureCursorVisible();
}

// Builds the menu without showing it; the caller has to show and delete it. Away from a marked
// word it is the standard menu alone.
QMenu *ComposerField::contextMenuAt(const QPoint &pos)
{
    QMenu *menu = createStandardContextMenu(pos);
    const QTextCursor at = cursorForPosition(pos);
    const QTextBlock block = at.block();
    const std::optional<SpellWord> word = markedWordAt(block, at.positionInBlock());
    if (!word)
        return menu;
    const QString text = block.text().mid(word->start, word->length);
    // Everything below is inserted before this same action, so the entries appear above the
    // standard ones in the order they are added here.
    QAction *first = menu->actions().value(0);
    // Turned into a document position, since the replacement works on the document: a block at 40
    // with the word at 5 gives 45.
    const int start = block.position() + word->start;
    const int length = word->length;
    const QStringList suggestions = appSpelling().checker()->suggestions(text, 5);
    for (const QString &s : suggestions) {
        auto *replace = new QAction(QString(s).replace(u'&', QStringLiteral("&&")), menu); // no accelerators
        replace->setObjectName(QStringLiteral("spell-suggestion"));
        connect(replace, &QAction::triggered, this, [this, start, length, s] {
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(start + length, QTextCursor::KeepAnchor);
            c.insertText(s);
            setTextCursor(c);
        });
        menu->insertAction(first, replace);
    }
    if (suggestions.isEmpty()) {
        auto *none = new QAction(QStringLiteral("No suggestions"), menu);
        none->setEnabled(false);
        menu->insertAction(first, none);
    }
    menu->insertSeparator(first);
    auto *add = new QAction(QStringLiteral("Add to dictionary"), menu);
    add->setObjectName(QStringLiteral("spell-add"));
    connect(add, &QAction::triggered, this, [text] { appSpelling().addToDictionary(text); });
    menu->insertAction(first, add);
    auto *ignore = new QAction(QStringLiteral("Ignore"), menu);
    ignore->setObjectName(QStringLiteral("spell-ignore"));
    connect(ignore, &QAction::triggered, this, [text] { appSpelling().ignore(text); });
    menu->insertAction(first, ignore);
    menu->insertSeparator(first);
    return menu;
}

void ComposerField::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = contextMenuAt(event->pos());
    // popup() returns while the menu is still open, so the menu has to delete itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void ComposerField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width rewraps the text; measure again once the layout has caught up.
    QTimer::singleShot(0, this, &ComposerField::updateHeight);
}

bool ComposerField::event(QEvent *event)
{
    // Qt asks here whether the field wants a key that may also be a shortcut. Accepting makes it
    // arrive as an ordinary key press, where keyHandler can take it, instead of triggering the
    // shortcut.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (wantsKey && wantsKey(key)) {
            event->accept();
            return true;
        }
    } else if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (keyHandler && keyHandler(key)) {
            event->accept();
            return true;
        }
        // A chord with Meta or Alt is never text, and the window's own chords win over the text field's
        // built-in key bindings: both go on to the window's shortcuts.
        if ((key->modifiers() & (Qt::MetaModifier | Qt::AltModifier))
            || isWindowChord(chordFor(key->key(), key->modifiers()))) {
            event->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(event);
}

bool ComposerField::canInsertFromMimeData(const QMimeData *source) const
{
    // Plain text editors refuse images by default; without this a paste or drop of one would not
    // reach insertFromMimeData.
    return source->hasImage() || source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerField::insertFromMimeData(const QMimeData *source)
{
    QStringList files;
    // Files come first because a copied file often brings its path as text or an image along.
    // Folders and remote addresses are left out, and if nothing else remains the data is tried as
    // an image and then as text.
    if (source->hasUrls()) {
        for (const QUrl &url : source->urls()) {
            if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
                files.append(url.toLocalFile());
        }
    }
    if (!files.isEmpty()) {
        emit filesDropped(files);
        return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull()) {
            emit imagePasted(image);
            return;
        }
    }
    // Text only: formatting from elsewhere is dropped, the box holds plain text with markers.
    if (source->hasText())
        insertPlainText(source->text());
}

} // namespace murel
