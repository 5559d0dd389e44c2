#pragma once

// "New message": picks one or more people from the roster, shown as chips in a "To:" field with
// completion as names are typed, and opens the direct message with them — the DM for one person, the
// group DM for several — creating it when there is none yet. The Direct messages "+" opens it.

#include "finders/finder_overlay.h"

#include <QStringList>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace murel {

class AppState;

class NewMessageDialog : public FinderOverlay {
    Q_OBJECT
public:
    // The server opens a conversation with at most this many other people.
    static constexpr int maxPeople = 8;

    NewMessageDialog(QWidget *screen, AppState &state);

    QLineEdit *field() const { return m_field; }
    QListWidget *options() const { return m_options; }
    // The ids of the people picked, in the order they were picked.
    const QStringList &picked() const { return m_picked; }

    // Adds the person with ID to the chips (once), clears the field.
    void pickPerson(const QString &id);
    void removePerson(const QString &id);
    // Closes the dialog and opens the conversation with the picked people.
    void openConversation();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refreshOptions();
    void refreshChips();
    void applyTheme();

    AppState &m_state;
    QStringList m_picked;
    QStringList m_shownIds;
    QWidget *m_chips;
    QLineEdit *m_field;
    QListWidget *m_options;
    QLabel *m_hint;
    QPushButton *m_open;
    bool m_opening = false;
};

// Opens the dialog over SCREEN and finishes when it closes.
QCoro::Task<> showNewMessageDialog(QWidget *screen, AppState &state);

} // namespace murel
