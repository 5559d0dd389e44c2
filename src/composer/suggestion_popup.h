#pragma once

// The floating list the message box shows above itself while a mention or an emoji shortcode is being
// typed. It never takes focus: the text field keeps the keyboard, and the box moves the highlight.

#include <QColor>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QRect>

namespace murel {

struct SuggestionRow {
    enum class Lead { avatar, badge, glyph };
    Lead lead = Lead::badge;
    QString key;      // element key of the row
    QString label;    // drawn bold
    QString detail;   // cut with an ellipsis
    QString leadText; // initials, "@" or the emoji glyph
    QColor leadColor; // avatar fill
};

class SuggestionPopup : public QFrame {
    Q_OBJECT
public:
    static constexpr int maxHeight = 260;
    static constexpr int rowHeight = 32;
    static constexpr int headingHeight = 28;

    explicit SuggestionPopup(const QString &key, const QString &heading, QWidget *parent = nullptr);

    void setRows(const QList<SuggestionRow> &rows);
    const QList<SuggestionRow> &rows() const { return m_rows; }
    void setCurrent(int index);
    int current() const { return m_current; }
    // Element key → rectangle of every row, in the popup's coordinates.
    QHash<QString, QRect> elementRects() const;

    // Places the popup over its parent with its bottom-left at BOTTOMLEFT (parent coordinates).
    void placeAbove(const QPoint &bottomLeft, int width);

signals:
    void activated(int index);
    // The pointer moved the highlight to INDEX: what Enter picks follows it.
    void highlighted(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QRect rowRect(int index) const;
    int rowAt(const QPoint &pos) const;
    void ensureVisible(int index);
    int visibleRows() const;

    QString m_heading;
    QList<SuggestionRow> m_rows;
    int m_current = 0;
    int m_scroll = 0; // first row shown
};

} // namespace murel
