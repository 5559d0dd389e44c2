#pragma once

// The text field of the message box: plain text with markers, painted as it is typed (markers dimmed,
// marked runs styled), one line tall when empty and growing to five lines before it scrolls.

#include <QPlainTextEdit>
#include <QSyntaxHighlighter>

#include <functional>

class QMenu;
class QMimeData;

namespace murel {


// Applies the box's formatting runs to the document. The runs of a line can depend on text on other
// lines (a marker pair may span a line break), so a change that moves any run repaints every line.
// Misspelt words outside code get a red wavy underline; only the lines a change touches are checked.
class ComposerHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit ComposerHighlighter(QTextDocument *document);

    // The length of the mention the given text starts with (at an "@"), 0 for none: its words are names,
    // not words of the dictionary.
    std::function<int(QStringView)> mentionLength;

protected:
    void highlightBlock(const QString &text) override;

private:
    void onContentsChange();
    void onSpellingChange();
    void refreshRuns();

    QString m_text;
    // Start, length and format of every styled piece, in document offsets.
    struct Piece {
        int start;
        int length;
        QTextCharFormat format;
    };
    QList<Piece> m_pieces;
    QList<QPair<int, int>> m_layout; // what m_pieces cover, to notice when runs move
    bool m_rehighlighting = false;
};

class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxVisibleLines = 5;

    explicit ComposerField(QWidget *parent = nullptr);

    // Sees every key press first; answering true keeps it from the field.
    std::function<bool(QKeyEvent *)> keyHandler;
    // Whether a key press would be taken by keyHandler, asked before window shortcuts run.
    std::function<bool(QKeyEvent *)> wantsKey;
    // Tells the spell checker where the mentions of the text are (see ComposerHighlighter).
    void setMentionLength(std::function<int(QStringView)> length);

    // The number of visual lines the text takes (at least one).
    int visualLines() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The context menu for a click at POS (viewport coordinates): on a word marked misspelt, up to five
    // replacements, "Add to dictionary" and "Ignore" come before the usual editing actions.
    QMenu *contextMenuAt(const QPoint &pos);

signals:
    // Files dropped or pasted onto the field, and images pasted from the clipboard.
    void filesDropped(const QStringList &paths);
    void imagePasted(const QImage &image);

protected:
    bool event(QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void updateHeight();
    int heightForLines(int lines) const;
    ComposerHighlighter *m_highlighter = nullptr;
};

} // namespace murel
