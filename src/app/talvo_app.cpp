#include "app/talvo_app.h"

#include "widgets/focus_return.h"

#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/external_url.h"
#include "app/login_screen.h"
#include "appearance/theme.h"
#include "shell/workspace_screen.h"
#include "shell/notifications_host.h"
#include "shell/tray_icon.h"
#include "shell/unread_badge.h"
#include "appearance/device_tray.h"
#include "appearance/workspace_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPointer>
#include <QStackedLayout>
#include <QSystemTrayIcon>
#include <QTimer>

UpdateGate::UpdateGate(QWidget *content, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    setObjectName(QStringLiteral("update-gate"));
    auto *layout = new QStackedLayout(this);
    layout->addWidget(content);
}

void UpdateGate::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_checked)
        return;
    m_checked = true;
    // After the first frame: a zero timer runs once the pending paint has been handled.
    QTimer::singleShot(0, this, [this] {
        if (m_check)
            m_check(this);
    });
}

UpdateGate *buildUpdateGate(const TalvoApp::Options &options, std::function<QWidget *(AppState &)> prepare,
                            std::function<void(std::unique_ptr<AppState>, QWidget *)> enter)
{
    LoginScreen::Hooks hooks;
    hooks.baseUrl = options.baseUrl;
    hooks.openUrl = options.openUrl ? options.openUrl : openExternalUrl;
    hooks.prepare = std::move(prepare);
    hooks.enter = std::move(enter);
    auto *gate = new UpdateGate(new LoginScreen(std::move(hooks)));
    gate->setStartupCheck(options.startupCheck);
    return gate;
}

TalvoApp::TalvoApp()
    : TalvoApp(Options())
{
}

TalvoApp::TalvoApp(Options options)
    : m_trayAvailable(options.trayAvailable ? options.trayAvailable : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
{
    setObjectName(QStringLiteral("talvo-app"));
    setWindowTitle(windowTitleFor(nullptr));
    resize(1280, 800);
    installFocusReturn(this);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    QPointer<TalvoApp> self(this);
    m_gate = buildUpdateGate(
        options, [self](AppState &state) { return self ? self->prepareWorkspace(state) : nullptr; },
        [self](std::unique_ptr<AppState> state, QWidget *prepared) {
            // Without the window, what was prepared went with it.
            if (self)
                self->enterWorkspace(std::move(state), prepared);
        });
    m_stack->addWidget(m_gate);

    // Every theme change (colour mode or workspace theme) redraws the whole interface.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &TalvoApp::applyTheme);
    applyTheme();
}

TalvoApp::~TalvoApp()
{
    delete m_tray;
    m_tray = nullptr;
    // The workspace screen reads the model: it goes first.
    delete m_workspace;
    m_workspace = nullptr;
}

LoginScreen *TalvoApp::loginScreen() const
{
    return m_gate ? qobject_cast<LoginScreen *>(m_gate->content()) : nullptr;
}

void TalvoApp::applyTheme()
{
    applyMaterialTheme(appWorkspaceTheme().theme());
    update();
}

QWidget *TalvoApp::prepareWorkspace(AppState &state)
{
    if (m_workspace || !m_gate)
        return nullptr;
    // Built hidden, with this window as its parent so that it never shows as a window of its own.
    auto *workspace = new WorkspaceScreen(state, this);
    workspace->hide();
    // Styling every widget is part of showing them; done now, it is off the path to the first frame.
    workspace->ensurePolished();
    return workspace;
}

void TalvoApp::enterWorkspace(std::unique_ptr<AppState> state, QWidget *prepared)
{
    // Only the first successful sign-in enters; there is no way back to the sign-in screen.
    if (m_workspace || !m_gate) {
        delete prepared;
        return;
    }
    auto *workspace = qobject_cast<WorkspaceScreen *>(prepared);
    m_state = std::move(state);
    if (!workspace)
        workspace = new WorkspaceScreen(*m_state);
    installDesktopNotifications(*workspace);
    m_workspace = workspace;
    m_stack->addWidget(m_workspace);
    m_stack->setCurrentWidget(m_workspace);
    m_stack->removeWidget(m_gate);
    m_gate->deleteLater();
    m_gate = nullptr;

    if (m_trayAvailable()) {
        AppState *model = m_state.get();
        m_tray = new TrayIcon(this, [model] { return model->now(); }, this);
        connect(m_tray, &TrayIcon::quitRequested, this, &TalvoApp::quitWhenSettled, Qt::QueuedConnection);
        m_tray->show();
    }
    constexpr StateScopes shown = StateScope::conversations | StateScope::selection | StateScope::roster;
    connect(m_state.get(), &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & shown)
            showUnread();
    });
    showUnread();
}

void TalvoApp::showUnread()
{
    setWindowTitle(windowTitleFor(m_state.get()));
    if (m_tray && m_state)
        m_tray->setSummary(unreadSummary(*m_state));
}

void TalvoApp::quitWhenSettled()
{
    // The newest read marks go out before the client ends; an unanswered one holds it up a second at most.
    if (m_state)
        m_state->flushReadMarks();
    if (!m_state || !m_state->readMarksPending()) {
        QCoreApplication::quit();
        return;
    }
    auto *wait = new QTimer(this);
    auto *clock = new QElapsedTimer;
    clock->start();
    connect(wait, &QTimer::timeout, this, [this, wait, clock] {
        if (m_state && m_state->readMarksPending() && clock->elapsed() < 1000)
            return;
        wait->stop();
        delete clock;
        QCoreApplication::quit();
    });
    wait->start(20);
}

void TalvoApp::closeEvent(QCloseEvent *event)
{
    if ((!m_tray || !appTray().closeToTray()) && m_state && m_state->readMarksPending()) {
        // Closing ends the client: hidden at once, it ends when the newest read marks are out.
        event->ignore();
        hide();
        quitWhenSettled();
        return;
    }
    if (!m_tray || !appTray().closeToTray()) {
        // As without a tray: the window closes and, being the last one, ends the client.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    // A dialog closed while the window is away must not end the client; "Quit" in the tray does.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    hide();
    const bool notice = !appTray().closeNoticeShown();
    if (notice) {
        appTray().markCloseNoticeShown();
        m_tray->showCloseNotice();
    }
    emit keptInTray(notice);
}
