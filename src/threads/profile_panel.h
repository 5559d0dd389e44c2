#pragma once

// The profile panel: one person's avatar, name, status, e-mail address and profile details, beside the
// conversation, with a button that opens (or starts) a DM with them.

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace murel {

class AppState;
class ProfileElidedLabel;
class Spinner;
class ProfileAvatar;

class ProfilePanel : public QWidget {
    Q_OBJECT
public:
    // NOTICE shows a short failure notice at the bottom of the window (a failed "Message").
    explicit ProfilePanel(AppState &state, std::function<void(const QString &)> notice = {}, QWidget *parent = nullptr);

    // Redraws from the model now (it otherwise waits for the next turn of the event loop).
    void refresh();
    // Opens the DM with the shown person.
    void messagePerson();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void markDirty();
    void applyTheme();

    AppState &m_state;
    std::function<void(const QString &)> m_notice;
    bool m_dirty = true;
    bool m_refreshQueued = false;

    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QScrollArea *m_scroll = nullptr;
    ProfileAvatar *m_avatar = nullptr;
    QLabel *m_name = nullptr;
    ProfileElidedLabel *m_status = nullptr;
    QWidget *m_emailRow = nullptr;
    QLabel *m_emailIcon = nullptr;
    QLabel *m_email = nullptr;
    QPushButton *m_message = nullptr;
    Spinner *m_loading = nullptr;
    QWidget *m_details = nullptr;
    QVBoxLayout *m_detailRows = nullptr;
    QLabel *m_noDetails = nullptr;
};

} // namespace murel
