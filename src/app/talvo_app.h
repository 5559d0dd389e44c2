#pragma once

// The application root: one window that follows the current theme and shows the sign-in screen (inside
// the update gate) until sign-in succeeds, then the workspace screen for good. Titled "MUREL" before
// sign-in, then after the selected conversation with the unread count; signed in, it also puts the
// client's icon in the desktop's tray.

#include <QWidget>

#include <functional>
#include <memory>

class AppState;
class LoginScreen;
class QStackedLayout;
class TrayIcon;

// Shows its content at once; after the first frame it runs the start-up check it was given (the update
// check), which never delays or replaces the content.
class UpdateGate : public QWidget {
    Q_OBJECT
public:
    explicit UpdateGate(QWidget *content, QWidget *parent = nullptr);

    // Runs once, after the gate's first frame, with the gate itself (to show a dialog over it).
    void setStartupCheck(std::function<void(UpdateGate *gate)> check) { m_check = std::move(check); }
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    std::function<void(UpdateGate *)> m_check;
    bool m_checked = false;
};

class TalvoApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString baseUrl;                                 // the build-time server when empty
        std::function<bool(const QString &)> openUrl;    // the desktop's browser when empty
        std::function<void(UpdateGate *)> startupCheck;  // nothing when empty
        // Whether the desktop has a tray; QSystemTrayIcon::isSystemTrayAvailable() when empty.
        std::function<bool()> trayAvailable;
    };

    TalvoApp();
    explicit TalvoApp(Options options);
    ~TalvoApp() override;

    UpdateGate *gate() const { return m_gate; }
    LoginScreen *loginScreen() const;
    QWidget *workspaceScreen() const { return m_workspace; }
    AppState *state() const { return m_state.get(); }
    // The tray icon, once signed in on a desktop that has a tray.
    TrayIcon *tray() const { return m_tray; }

signals:
    // Closing the window left the client running in the tray; WITHNOTICE the first time, when the
    // person is told so.
    void keptInTray(bool withNotice);

protected:
    // Where a tray is available and the person keeps the preference on, closing the signed-in window
    // hides it and the client keeps running; otherwise it closes and the client quits.
    void closeEvent(QCloseEvent *event) override;
    void quitWhenSettled();

private:
    // The workspace screen over a model still loading, not shown yet.
    QWidget *prepareWorkspace(AppState &state);
    void enterWorkspace(std::unique_ptr<AppState> state, QWidget *prepared);
    void applyTheme();
    // The window title and the tray badge follow the unread counts and the selection.
    void showUnread();

    QStackedLayout *m_stack;
    UpdateGate *m_gate = nullptr;
    QWidget *m_workspace = nullptr;
    std::unique_ptr<AppState> m_state;
    std::function<bool()> m_trayAvailable;
    TrayIcon *m_tray = nullptr;
};

// The gate around a fresh sign-in screen, whose hooks build and enter the workspace.
UpdateGate *buildUpdateGate(const TalvoApp::Options &options, std::function<QWidget *(AppState &)> prepare,
                            std::function<void(std::unique_ptr<AppState>, QWidget *)> enter);
