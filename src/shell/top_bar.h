#pragma once

// The strips above the main row: the top bar with the product word, the search field and two buttons,
// and the announcement banner shown while an announcement is active.

#include <QWidget>

class QLabel;
class QToolButton;

namespace murel {

class AppState;
class WorkspaceScreen;

class TopBar : public QWidget {
    Q_OBJECT
public:
    // Places the screen's search field; Enter in it runs the screen's search.
    explicit TopBar(WorkspaceScreen &screen, QWidget *parent = nullptr);

signals:
    // The question-mark button: the keyboard shortcuts help.
    void helpRequested();
    // The tuning button: the preferences dialog.
    void preferencesRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
};

class AnnouncementBanner : public QWidget {
    Q_OBJECT
public:
    explicit AnnouncementBanner(AppState &state, QWidget *parent = nullptr);

    bool isWarning() const { return m_warning; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    QLabel *m_icon;
    QLabel *m_text;
    QToolButton *m_dismiss;
    bool m_warning = false;
};

} // namespace murel
