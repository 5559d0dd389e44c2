#pragma once

// The search panel's filter chips: "In", "From" and "Date" buttons that open a small picker with
// completion (conversations, people of the roster, dates), so that nobody needs to know the in:, from:
// and date words of the query, and the filters the server recognised, each with a cross that takes it
// out of the query again.

#include "finders/finder_text.h"

#include <QFrame>

#include <functional>

class QLineEdit;
class QListWidget;

namespace murel {

class AppState;

namespace finders {

// A popup under a filter button: a field and the options that match what is typed in it. Up and Down
// move through the options, Enter or a click picks one, Escape closes.
class FilterPicker : public QFrame {
    Q_OBJECT
public:
    // OPTIONS answers the options for what is typed (already filtered).
    FilterPicker(const QString &key, const QString &placeholder,
                 std::function<QList<FilterOption>(const QString &)> options, QWidget *parent);

    // Opens below ANCHOR with the focus in the field.
    void popUp(QWidget *anchor);
    QLineEdit *field() const { return m_field; }
    QListWidget *list() const { return m_list; }

signals:
    void picked(const QString &token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void pickRow(int row);

    std::function<QList<FilterOption>(const QString &)> m_options;
    QList<FilterOption> m_shown;
    QLineEdit *m_field;
    QListWidget *m_list;
};

// The options of the three pickers, from the workspace.
QList<FilterOption> conversationOptions(const AppState &state, const QString &typed);
QList<FilterOption> personOptions(const AppState &state, const QString &typed);

} // namespace finders

} // namespace murel
