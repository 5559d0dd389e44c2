#pragma once

// The sign-in screen: opens the server's sign-in page in the browser, takes the one-time code shown
// there, exchanges it for a token, bootstraps the workspace and hands it to the application root.

#include "state/workspace_identity.h"

#include <QWidget>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;

namespace murel {

class AppState;
class Workspace;
class TalvoApi;
class Spinner;

// What the user reads when sign-in fails, for a failure raised by the exchange or the bootstrap.
QString explainSignInFailure(const std::exception &failure, const QString &baseUrl);
// What the sign-in screen says after the server refused a kept token.
QString signedOutNotice();
// What it says, once, where no keyring answers.
QString keyringMissingNotice();

class LoginScreen : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // The server address; the build-time one by default.
        QString baseUrl;
        // The workspace signed in to there.
        WorkspaceIdentity identity = WorkspaceIdentity::builtIn();
        // Opens an address in the browser; false when that could not be started.
        std::function<bool(const QString &url)> openUrl;
        // Builds the workspace screen, not shown, over a model whose answers are still on their way: the
        // building then overlaps the network. What it returns goes to enter(), or is deleted before the
        // model when the sign-in fails. Optional.
        std::function<QWidget *(AppState &state)> prepare;
        // Receives the bootstrapped workspace and what prepare() built, if anything; the screen is
        // replaced from there.
        std::function<void(std::unique_ptr<Workspace> workspace, QWidget *prepared)> enter;
    };

    explicit LoginScreen(Hooks hooks, QWidget *parent = nullptr);
    ~LoginScreen() override;

    bool busy() const { return m_busy; }
    QString error() const { return m_error; }
    QString signInPageUrl() const;

    // The Google button: opens the sign-in page.
    void openSignInPage();
    // Continue (button or Enter): validates the code and starts the exchange.
    void submit();
    // Signs in with a token kept from an earlier run, without a code: the screen is busy meanwhile, and a
    // refused token leaves it with the signed-out explanation.
    void resume(std::unique_ptr<TalvoApi> api);
    // A quiet line under the title ("You've been signed out…"); empty hides it.
    void setNotice(const QString &text);
    QString notice() const;
    // Called with the user id when the server refused a kept token (401), to forget it.
    void setRefusalHook(std::function<void(const QString &userId)> hook) { m_refused = std::move(hook); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // With a code, exchanges it first; with KEPT (a client holding a kept token) it goes straight on.
    QCoro::Task<> signIn(QString code, std::unique_ptr<TalvoApi> kept = nullptr);
    void refresh();
    void applyTheme();

    Hooks m_hooks;
    std::function<void(const QString &)> m_refused;
    bool m_busy = false;
    QString m_error;

    QLabel *m_wordmark;
    QWidget *m_card;
    QPushButton *m_google;
    QLineEdit *m_code;
    QPushButton *m_continue;
    Spinner *m_spinner;
    QLabel *m_errorLabel;
    QLabel *m_help = nullptr; // "login-help": what to do, and after the button the address to open by hand
    QLabel *m_notice;
};

} // namespace murel
