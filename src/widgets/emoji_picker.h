#pragma once

// The emoji picker shared by the message box (insert an emoji) and the message row's "React" action
// (choose a reaction): a search field, the user's frequently used emoji, the reaction table in its own
// order, then the whole standard set by category. Search matches names and keywords. Arrow keys move
// the highlight, Enter picks, Escape closes. The few frequent and reaction-table emoji are buttons; the
// standard set is one painted grid, so the picker opens quickly however large the set.

#include <QFrame>
#include <QList>
#include <QPointer>

class QGridLayout;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;

namespace murel {

class AppState;
class EmojiGrid;

class EmojiPicker : public QFrame {
    Q_OBJECT
public:
    static constexpr int pickerWidth = 264;
    static constexpr int columns = 8;

    // STATE, when given, supplies the frequently used emoji; without it only the whole table shows.
    explicit EmojiPicker(AppState *state = nullptr, QWidget *parent = nullptr);

    // Opens a picker as a pop-up window near GLOBALPOS (above it when there is room, kept on the
    // screen). It deletes itself when it closes; ANCHOR's window is its parent.
    static EmojiPicker *popup(AppState *state, QWidget *anchor, const QPoint &globalPos);

    // The names shown, in order: frequent ones first (while not searching), then the reaction table and
    // the standard set by category, or the matches of the search (best first).
    QStringList shownNames() const;
    QString currentName() const;
    QLineEdit *searchField() const { return m_search; }
    // Typing goes on into TARGET (the message box it was opened from) while the picker is open; the search
    // takes the typing only once the person clicks into it.
    void setTypingTarget(QWidget *target) { m_typingTarget = target; }

signals:
    void picked(const QString &name);
    // The picker was hidden (picked, Escape, or a click elsewhere for a pop-up).
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Cell {
        QString name;
        QToolButton *button = nullptr; // none for a cell of the painted grid
        int gridIndex = -1;
    };
    void rebuild();
    void refreshFrequent();
    QToolButton *makeButton(const QString &name, const QString &key);
    void setCurrent(int index);
    // Moves the highlight by columns or cells; answers whether it handled the key.
    bool navigate(int key);
    void pick(const QString &name);

    QPointer<AppState> m_state;
    QLineEdit *m_search;
    QLabel *m_frequentHeading;
    QWidget *m_frequentGrid;
    QLabel *m_allHeading;
    QWidget *m_allGrid;
    EmojiGrid *m_setGrid;
    QScrollArea *m_scroll;
    QLabel *m_empty;
    QList<Cell> m_frequent;
    QList<Cell> m_all;
    QList<Cell> m_shown; // navigation order
    // Where each shown cell sits: section (0 frequent, 1 the reaction table, 2 and on the painted
    // grid's sections) and its place in the section.
    QList<QPoint> m_positions;
    int m_current = -1;
    QPointer<QWidget> m_typingTarget;
    bool m_searchOnPurpose = false;
};

} // namespace murel
