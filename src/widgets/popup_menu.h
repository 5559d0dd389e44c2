#pragma once

// A pop-up menu whose entries can carry a caption line, a tick column and an icon — what the sidebar
// management menu and the rail's "More" menu need and QMenu cannot draw. Every entry is a focusable
// button with its element key as object name and its label as accessible name; Up and Down move
// between entries, Enter or Space chooses, Escape closes.

#include "widgets/icons.h"

#include <QAbstractButton>
#include <QFrame>

#include <optional>

namespace murel {

struct PopupMenuEntry {
    enum class Type { item, header, divider };
    Type type = Type::item;
    QString label;
    QString caption; // a second, smaller line; empty for none
    QString value;   // what chosen() reports
    QString key;     // element key of the entry
    QString tickKey; // element key of the tick; the tick column is drawn when this is set
    bool ticked = false;
    bool tickColumn = false; // keep the tick column empty (an entry in a menu of ticked entries)
    bool bold = false;
    std::optional<Glyph> icon;
    int height = 36;

    static PopupMenuEntry header(const QString &label);
    static PopupMenuEntry divider();
};

class PopupMenuItem : public QAbstractButton {
    Q_OBJECT
public:
    PopupMenuItem(const PopupMenuEntry &entry, QWidget *parent);
    const PopupMenuEntry &entry() const { return m_entry; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    PopupMenuEntry m_entry;
    bool m_hovered = false;
};

class PopupMenu : public QFrame {
    Q_OBJECT
public:
    PopupMenu(const QList<PopupMenuEntry> &entries, QWidget *parent);

    // Shows the menu with its top-left corner at GLOBALPOS, kept on the screen, and focuses the first entry.
    void popup(const QPoint &globalPos);
    QList<PopupMenuItem *> items() const { return m_items; }
    // The entry with element key KEY, or null.
    PopupMenuItem *item(const QString &key) const;
    // Chooses the entry with element key KEY as a click would.
    void choose(const QString &key);

signals:
    // An entry was chosen; the menu has closed by then.
    void chosen(const QString &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void activate(PopupMenuItem *item);
    void setCurrent(int index);
    QList<PopupMenuItem *> m_items;
    // The entry the keyboard is on; it holds focus whenever the menu has it.
    int m_current = -1;
};

} // namespace murel
