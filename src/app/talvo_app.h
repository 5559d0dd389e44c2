#pragma once

// The application root: one window that follows the current theme and shows the sign-in screen (inside
// the update gate) until sign-in succeeds, then the workspace screen until the person signs out (or the
// server refuses the token). Titled "MUREL" before sign-in, then after the selected conversation with the
// unread count; signed in, it also puts the client's icon in the desktop's tray.
//
// With a token store it keeps the session: a start with a kept session paints the workspace from the local
// cache at once, then asks the keyring for the token (after the first frame) and brings the workspace up to
// date; without a cache it signs in with the kept token behind the sign-in screen.

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QStackedLayout;
class QLabel;
class QPushButton;

namespace murel {

class AppState;
class Workspace;
class LoginScreen;
class TrayIcon;
class CacheKeeper;
class TokenStore;
struct CacheSnapshot;
struct SessionRecord;

// Shows its content at once; after the first frame it runs the start-up check it was given (the update
// check), which never delays or replaces the content.
class UpdateGate : public QWidget {
    Q_OBJECT
public:
    explicit UpdateGate(QWidget *content, QWidget *parent = nullptr);

    // Runs once, after the gate's first frame, with the gate itself (to show a dialog over it).
    void setStartupCheck(std::function<void(QWidget *view)> check) { m_check = std::move(check); }
    QWidget *content() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_content;
    std::function<void(QWidget *)> m_check;
    bool m_checked = false;
};

class TalvoApp : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QString baseUrl;                              // the build-time server when empty
        std::function<bool(const QString &)> openUrl; // the desktop's browser when empty
        // The update check: after the sign-in screen's first frame, or once a workspace painted from the
        // cache is current, with the view to show a dialog over; nothing when empty.
        std::function<void(QWidget *view)> startupCheck;
        // Whether the desktop has a tray; QSystemTrayIcon::isSystemTrayAvailable() when empty.
        std::function<bool()> trayAvailable;
        // Staying signed in: the token goes here after a sign-in and is asked for at start. Without a store
        // every run starts at the sign-in screen and nothing is kept.
        std::shared_ptr<TokenStore> tokens;
        QString deviceDir; // the last session's record; the device storage directory when empty
        QString cacheDir;  // the local cache; local_cache::directory() when empty
    };

    TalvoApp();
    explicit TalvoApp(Options options);
    ~TalvoApp() override;

    UpdateGate *gate() const { return m_gate; }
    LoginScreen *loginScreen() const;
    QWidget *workspaceScreen() const { return m_screen; }
    AppState *state() const;
    Workspace *workspace() const { return m_workspace.get(); }
    // The tray icon, once signed in on a desktop that has a tray.
    TrayIcon *tray() const { return m_tray; }
    // The local cache's keeper while a kept session is signed in.
    CacheKeeper *cacheKeeper() const;
    // True when this run opened straight into the workspace from the cache.
    bool startedWarm() const { return m_startedWarm; }

    // Signs out of the workspace without asking: tells the server (best effort), forgets the token and the
    // cache, closes the socket and shows the sign-in screen.
    QCoro::Task<> signOut();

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
    // Runs THEN once the window's next frame is on the display.
    void afterFirstFrame(std::function<void()> then);
    // The sign-in screen (in a fresh update gate), with NOTICE under its title.
    void showSignIn(const QString &notice = QString());
    // Paints the workspace of the last session from its cache; false when there is none to paint.
    bool startWarm();
    // After the warm start's first frame: the token from the keyring, then the bootstrap.
    QCoro::Task<> resumeWarm();
    // After the sign-in screen's first frame: a kept token signs in without a code; without a keyring the
    // screen says that nothing can be kept.
    QCoro::Task<> lookForKeptSession();
    // Keeps the session that just signed in: token in the keyring, record on the device, cache.
    QCoro::Task<> keepSession();
    // Leaves the workspace for the sign-in screen; FORGET drops token, cache and record.
    void endSession(bool forget, const QString &notice);
    void watchRefusals();
    void showConnecting();
    // The workspace screen over a model still loading, not shown yet.
    QWidget *prepareWorkspace(AppState &state);
    void enterWorkspace(std::unique_ptr<Workspace> workspace, QWidget *prepared);
    void applyTheme();
    // The window title and the tray badge follow the unread counts and the selection.
    void showUnread();

    QStackedLayout *m_stack;
    UpdateGate *m_gate = nullptr;
    QWidget *m_screen = nullptr;
    // The signed-in workspace: its model, API client, socket, cache keeper and stores.
    std::unique_ptr<Workspace> m_workspace;
    std::function<bool()> m_trayAvailable;
    TrayIcon *m_tray = nullptr;
    Options m_options;
    QString m_baseUrl;
    QWidget *m_page = nullptr; // the connecting line above the workspace screen
    QWidget *m_connectionBar = nullptr;
    QLabel *m_connecting = nullptr;
    QPushButton *m_retryNow = nullptr;
    bool m_startedWarm = false;
    bool m_keyringNoticeShown = false;
};

// The gate around a fresh sign-in screen, whose hooks build and enter the workspace.
UpdateGate *buildUpdateGate(const TalvoApp::Options &options, std::function<QWidget *(AppState &)> prepare,
                            std::function<void(std::unique_ptr<Workspace>, QWidget *)> enter);

} // namespace murel
