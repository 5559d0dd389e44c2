#include "composer/composer_field.h"

#include "widgets/key_chord.h"

#include "composer/composer_styles.h"
#include "composer/formatting.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QUrl>

namespace {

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

} // namespace

ComposerHighlighter::ComposerHighlighter(QTextDocument *document)
    : QSyntaxHighlighter(document)
{
    // Connected after the base class, so this runs once the changed lines have been formatted.
    connect(document, &QTextDocument::contentsChanged, this, &ComposerHighlighter::onContentsChange);
}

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
    refreshRuns();
    const int blockStart = currentBlock().position();
    const int blockEnd = blockStart + int(text.size());
    for (const Piece &piece : std::as_const(m_pieces)) {
        const int s = qMax(piece.start, blockStart);
        const int e = qMin(piece.start + piece.length, blockEnd);
        if (s < e)
            setFormat(s - blockStart, e - s, piece.format);
    }
}

ComposerField::ComposerField(QWidget *parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("composer-field"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    new ComposerHighlighter(document());
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, &ComposerField::updateHeight);
    connect(this, &QPlainTextEdit::textChanged, this, &ComposerField::updateHeight);
    updateHeight();
}

int ComposerField::visualLines() const
{
    int lines = 0;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += (b.layout() && b.layout()->lineCount() > 0) ? b.layout()->lineCount() : 1;
    return qMax(1, lines);
}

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
    if (height() != h || minimumHeight() != h) {
        setFixedHeight(h);
        updateGeometry();
    }
    // Keep the caret in view once the field stops growing.
    ensureCursorVisible();
}

void ComposerField::resizeEvent(QResizeEvent *event)
{
    QPlainTextEdit::resizeEvent(event);
    // A new width rewraps the text; measure again once the layout has caught up.
    QTimer::singleShot(0, this, &ComposerField::updateHeight);
}

bool ComposerField::event(QEvent *event)
{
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
        if ((key->modifiers() & (Qt::MetaModifier | Qt::AltModifier)) || isWindowChord(chordFor(key->key(), key->modifiers()))) {
            event->ignore();
            return false;
        }
    }
    return QPlainTextEdit::event(event);
}

bool ComposerField::canInsertFromMimeData(const QMimeData *source) const
{
    return source->hasImage() || source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerField::insertFromMimeData(const QMimeData *source)
{
    QStringList files;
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
