#include "app/talvo_app.h"

#include "widgets/focus_return.h"

#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/external_url.h"
#include "app/first_frame.h"
#include "app/login_screen.h"
#include "appearance/theme.h"
#include "shell/workspace_screen.h"
#include "shell/notifications_host.h"
#include "shell/tray_icon.h"
#include "shell/unread_badge.h"
#include "appearance/device_tray.h"
#include "appearance/workspace_theme.h"
#include "appearance/device_color_mode.h"
#include "appearance/thread_drafts_store.h"
#include "state/cache_keeper.h"
#include "state/detached_task.h"
#include "state/local_cache.h"
#include "state/token_store.h"
#include "state/workspace.h"
#include "widgets/plain_text.h"
#include "widgets/tooltip_theme.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QHBoxLayout>
#include <QStackedLayout>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

#include <algorithm>

namespace murel {

UpdateGate::UpdateGate(QWidget *content, QWidget *parent) : QWidget(parent), m_content(content)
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
                            std::function<void(std::unique_ptr<Workspace>, QWidget *)> enter)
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

TalvoApp::TalvoApp() : TalvoApp(Options())
{
}

TalvoApp::TalvoApp(Options options)
    : m_trayAvailable(options.trayAvailable ? options.trayAvailable
                                            : [] { return QSystemTrayIcon::isSystemTrayAvailable(); })
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("talvo-app"));
    setWindowTitle(windowTitleFor(nullptr));
    resize(1280, 800);
    installFocusReturn(this);
    m_baseUrl = m_options.baseUrl.isEmpty() ? QString::fromLatin1(TalvoApi::defaultBaseUrl()) : m_options.baseUrl;
    if (m_options.deviceDir.isEmpty())
        m_options.deviceDir = deviceStorageDir();
    if (m_options.cacheDir.isEmpty())
        m_options.cacheDir = local_cache::directory();
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    if (!startWarm())
        showSignIn();

    // Every theme change (colour mode or workspace theme) redraws the whole interface.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &TalvoApp::applyTheme);
    applyTheme();
}

TalvoApp::~TalvoApp()
{
    delete m_tray;
    m_tray = nullptr;
    // The workspace screen reads the model: it goes first.
    delete m_screen;
    m_screen = nullptr;
    // The workspace goes with the window: its cache's last writes land first.
    m_workspace.reset();
}

AppState *TalvoApp::state() const
{
    return m_workspace ? &m_workspace->state() : nullptr;
}

CacheKeeper *TalvoApp::cacheKeeper() const
{
    return m_workspace ? m_workspace->cacheKeeper() : nullptr;
}

void TalvoApp::afterFirstFrame(std::function<void()> then)
{
    QPointer<TalvoApp> self(this);
    // The watcher goes away after its one call.
    new FirstFrameWatcher([self](QWidget *w) { return self && (w == self || self->isAncestorOf(w)); },
                          [then = std::move(then)](qint64) { then(); });
}

void TalvoApp::showSignIn(const QString &notice)
{
    QPointer<TalvoApp> self(this);
    m_gate = buildUpdateGate(
        m_options, [self](AppState &state) { return self ? self->prepareWorkspace(state) : nullptr; },
        [self](std::unique_ptr<Workspace> workspace, QWidget *prepared) {
            // Without the window, what was prepared went with it.
            if (self)
                self->enterWorkspace(std::move(workspace), prepared);
        });
    if (LoginScreen *login = loginScreen()) {
        login->setNotice(notice);
        // A kept token the server refused is forgotten with everything kept for it.
        auto tokens = m_options.tokens;
        const QString deviceDir = m_options.deviceDir;
        const QString cacheDir = m_options.cacheDir;
        const QString baseUrl = m_baseUrl;
        login->setRefusalHook([tokens, deviceDir, cacheDir, baseUrl](const QString &userId) {
            local_cache::remove(local_cache::fileFor(cacheDir, baseUrl, userId));
            SessionRecordFile(deviceDir).clear();
            if (tokens)
                detachTask(tokens->remove(baseUrl, userId));
        });
    }
    m_stack->addWidget(m_gate);
    m_stack->setCurrentWidget(m_gate);
    if (m_options.tokens) {
        // After the screen's first frame: nothing of the keyring (or the bus under it) holds it up.
        afterFirstFrame([self] {
            if (self)
                detachTask(self->lookForKeptSession());
        });
    }
}

QCoro::Task<> TalvoApp::lookForKeptSession()
{
    QPointer<TalvoApp> self(this);
    const std::optional<SessionRecord> record = SessionRecordFile(m_options.deviceDir).read();
    const bool ours = record && record->baseUrl == m_baseUrl;
    std::shared_ptr<TokenStore> tokens = m_options.tokens;
    // Named before the wait (g++ 12 coroutine pitfalls: docs/engineering.md).
    QString userId;
    if (ours)
        userId = record->userId;
    const QString baseUrl = m_baseUrl;
    TokenStore::Read read = co_await tokens->read(baseUrl, userId);
    if (!self || !loginScreen() || loginScreen()->busy())
        co_return;
    if (read.outcome == TokenStore::Outcome::unavailable) {
        if (!m_keyringNoticeShown && loginScreen()->notice().isEmpty())
            loginScreen()->setNotice(keyringMissingNotice());
        m_keyringNoticeShown = true;
        co_return;
    }
    if (!ours || !read.stored)
        co_return;
    auto api = std::make_unique<TalvoApi>(m_baseUrl);
    api->restoreSession(read.stored->userId, read.stored->token);
    loginScreen()->resume(std::move(api));
}

bool TalvoApp::startWarm()
{
    if (!m_options.tokens)
        return false;
    const std::optional<SessionRecord> record = SessionRecordFile(m_options.deviceDir).read();
    if (!record || record->baseUrl != m_baseUrl)
        return false;
    const QString path = local_cache::fileFor(m_options.cacheDir, m_baseUrl, record->userId);
    QElapsedTimer clock;
    clock.start();
    const std::optional<CacheSnapshot> snapshot = local_cache::read(path, m_baseUrl, record->userId);
    if (!snapshot)
        return false;
    qCDebug(lcState) << "cache read in" << clock.elapsed() << "ms";

    auto api = std::make_unique<TalvoApi>(m_baseUrl);
    api->restoreSession(record->userId);
    const WorkspaceIdentity identity = WorkspaceIdentity::builtIn();
    appWorkspaceTheme().switchTo(ThemeKey{record->userId, identity.id});
    auto workspace = std::make_unique<Workspace>(std::move(api), identity);
    workspace->state().showCached(*snapshot);
    m_startedWarm = true;
    auto *screen = new WorkspaceScreen(workspace->state(), this);
    screen->hide();
    enterWorkspace(std::move(workspace), screen);
    qCDebug(lcState) << "cached workspace built in" << clock.elapsed() << "ms";
    m_workspace->keepCache(path, m_baseUrl, record->userId).seed(*snapshot);
    QPointer<TalvoApp> self(this);
    afterFirstFrame([self] {
        if (self)
            detachTask(self->resumeWarm());
    });
    return true;
}

QCoro::Task<> TalvoApp::resumeWarm()
{
    QPointer<TalvoApp> self(this);
    QPointer<AppState> model(state());
    const QString userId = state()->me();
    std::shared_ptr<TokenStore> tokens = m_options.tokens;
    const QString baseUrl = m_baseUrl;
    TokenStore::Read read = co_await tokens->read(baseUrl, userId);
    if (!self || !model || model != state())
        co_return;
    if (!read.stored) {
        // Nothing to sign in with: the sign-in screen, as on a first run.
        const bool noKeyring = read.outcome == TokenStore::Outcome::unavailable;
        m_keyringNoticeShown = m_keyringNoticeShown || noKeyring;
        endSession(false, noKeyring ? keyringMissingNotice() : QString());
        co_return;
    }
    model->api().restoreSession(userId, read.stored->token);
    watchRefusals();
    // The usual bootstrap, applied over what the cache painted; a server out of reach is asked again.
    std::chrono::milliseconds wait(1000);
    bool checkedForUpdates = false;
    while (true) {
        bool current = false;
        bool refused = false;
        try {
            co_await model->bootstrap();
            current = true;
        } catch (const ApiError &e) {
            refused = e.status() == 401; // watchRefusals signs out
            qCDebug(lcState) << "warm bootstrap failed:" << e.what();
        } catch (const std::exception &e) {
            qCDebug(lcState) << "warm bootstrap failed:" << e.what();
        }
        if (!self || !model || model != state())
            co_return;
        // A person who stays signed in never sees the sign-in screen, where updates are looked for: the
        // look happens here instead, once, after the first try (a refusal shows that screen, which looks).
        if (!refused && !checkedForUpdates && m_options.startupCheck) {
            checkedForUpdates = true;
            m_options.startupCheck(this);
        }
        if (current || refused)
            co_return;
        co_await QCoro::sleepFor(wait);
        wait = std::min(wait * 2, std::chrono::milliseconds(30000));
        if (!self || !model || model != state())
            co_return;
    }
}

void TalvoApp::watchRefusals()
{
    QPointer<TalvoApp> self(this);
    state()->api().setUnauthorizedHandler([self] {
        // Not from inside the request: the model it belongs to goes away.
        QTimer::singleShot(0, self, [self] {
            if (self && self->m_workspace)
                self->endSession(true, signedOutNotice());
        });
    });
}

QCoro::Task<> TalvoApp::keepSession()
{
    QPointer<TalvoApp> self(this);
    QPointer<AppState> model(state());
    const QString userId = state()->me();
    const std::optional<QString> token = state()->api().token();
    if (!token || userId.isEmpty())
        co_return;
    std::shared_ptr<TokenStore> tokens = m_options.tokens;
    StoredToken entry{m_baseUrl, userId, *token};
    const bool kept = co_await tokens->write(entry);
    if (!self || !model || model != state() || !kept)
        co_return;
    const SessionRecordFile records(m_options.deviceDir);
    const std::optional<SessionRecord> before = records.read();
    if (before && !(*before == SessionRecord{m_baseUrl, userId}))
        local_cache::remove(local_cache::fileFor(m_options.cacheDir, before->baseUrl, before->userId));
    records.write(SessionRecord{m_baseUrl, userId});
    if (!m_workspace->cacheKeeper())
        m_workspace->keepCache(local_cache::fileFor(m_options.cacheDir, m_baseUrl, userId), m_baseUrl, userId).markAll();
}

QCoro::Task<> TalvoApp::signOut()
{
    QPointer<TalvoApp> self(this);
    QPointer<AppState> model(state());
    if (!model)
        co_return;
    model->api().setUnauthorizedHandler({});
    m_workspace->discardCache();
    try {
        co_await model->api().signOut();
    } catch (const std::exception &e) {
        // A server without the route, or out of reach: signing out here goes on.
        qCDebug(lcState) << "sign-out request failed:" << e.what();
    }
    if (!self || !model || model != state())
        co_return;
    endSession(true, QString());
}

void TalvoApp::endSession(bool forget, const QString &notice)
{
    if (!m_workspace)
        return;
    const QString userId = state()->me();
    state()->api().setUnauthorizedHandler({});
    if (forget) {
        m_workspace->discardCache();
        local_cache::remove(local_cache::fileFor(m_options.cacheDir, m_baseUrl, userId));
        SessionRecordFile(m_options.deviceDir).clear();
        appThreadDraftStore()->clear(userId);
        if (m_options.tokens)
            detachTask(m_options.tokens->remove(m_baseUrl, userId));
    }
    delete m_tray;
    m_tray = nullptr;
    // The workspace screen reads the model: it goes first; the model closes the socket as it goes.
    m_stack->removeWidget(m_page);
    delete m_page;
    m_page = nullptr;
    m_screen = nullptr;
    m_connecting = nullptr;
    m_connectionBar = nullptr;
    m_retryNow = nullptr;
    m_workspace.reset(); // the cache's last writes land, the socket closes
    setWindowTitle(windowTitleFor(nullptr));
    showSignIn(notice);
}

void TalvoApp::showConnecting()
{
    if (!m_connecting || !m_workspace)
        return;
    const AppState &model = *state();
    const bool waiting = model.awaitingSession();
    // Lost: the socket went away after the session was up, and no attempt has brought it back yet.
    const bool lost = !waiting && model.reconnectAttempt() > 0 && model.connection() != AppState::Connection::connected;
    const bool offline = lost && model.connection() == AppState::Connection::offline;
    const int pending = waiting ? model.sendsAwaitingSession() : model.sendsWaitingForConnection();
    QString text = offline ? QStringLiteral("You're offline") : QStringLiteral("Connecting\u2026");
    if (pending == 1)
        text += QStringLiteral(" \u00b7 1 message waiting to send");
    else if (pending > 1)
        text += QStringLiteral(" \u00b7 %1 messages waiting to send").arg(pending);
    m_connecting->setText(text);
    m_connecting->setAlignment(offline ? (Qt::AlignRight | Qt::AlignVCenter) : Qt::AlignCenter);
    m_retryNow->setVisible(offline);
    // The words and the button stand together in the middle; alone, the words are centred across.
    static_cast<QHBoxLayout *>(m_connectionBar->layout())->setStretch(2, offline ? 1 : 0);
    m_connecting->setVisible(waiting || lost);
    m_connectionBar->setVisible(waiting || lost);
}

LoginScreen *TalvoApp::loginScreen() const
{
    return m_gate ? qobject_cast<LoginScreen *>(m_gate->content()) : nullptr;
}

void TalvoApp::applyTheme()
{
    applyMaterialTheme(appWorkspaceTheme().theme());
    applyTooltipTheme(appWorkspaceTheme().theme());
    update();
}

QWidget *TalvoApp::prepareWorkspace(AppState &state)
{
    if (m_screen || !m_gate)
        return nullptr;
    // Built hidden, with this window as its parent so that it never shows as a window of its own.
    auto *workspace = new WorkspaceScreen(state, this);
    workspace->hide();
    // Styling every widget is part of showing them; done now, it is off the path to the first frame.
    workspace->ensurePolished();
    return workspace;
}

void TalvoApp::enterWorkspace(std::unique_ptr<Workspace> workspace, QWidget *prepared)
{
    // Only one workspace at a time; signing out leaves it for the sign-in screen.
    if (m_screen) {
        delete prepared;
        return;
    }
    auto *screen = qobject_cast<WorkspaceScreen *>(prepared);
    m_workspace = std::move(workspace);
    if (!screen)
        screen = new WorkspaceScreen(m_workspace->state());
    installDesktopNotifications(*screen);
    m_screen = screen;
    // A slim line above the workspace while it shows what the cache held and the server has not answered, and
    // while the connection is lost ("Retry now" skips the wait for the next attempt).
    m_page = new QWidget(this);
    m_page->setObjectName(QStringLiteral("workspace-page"));
    auto *column = new QVBoxLayout(m_page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_connectionBar = new QWidget(m_page);
    m_connectionBar->setObjectName(QStringLiteral("connection-bar"));
    m_connectionBar->setAttribute(Qt::WA_StyledBackground);
    m_connectionBar->setStyleSheet(
        QStringLiteral("#connection-bar { background: #FFF4D6; }"
                       " QLabel { color: #1D1C1D; font-size: 12px; }"
                       " QPushButton { color: #1264A3; font-size: 12px; font-weight: 700; border: none;"
                       " background: transparent; padding: 0 6px; }"
                       " QPushButton:hover { text-decoration: underline; }"));
    m_connectionBar->setFixedHeight(20);
    auto *bar = new QHBoxLayout(m_connectionBar);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(0);
    m_connecting = plainLabel(QString(), m_connectionBar);
    m_connecting->setObjectName(QStringLiteral("connecting-line"));
    m_connecting->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    bar->addWidget(m_connecting, 1);
    m_retryNow = new QPushButton(QStringLiteral("Retry now"), m_connectionBar);
    m_retryNow->setObjectName(QStringLiteral("retry-now"));
    m_retryNow->setCursor(Qt::PointingHandCursor);
    m_retryNow->setFocusPolicy(Qt::TabFocus);
    connect(m_retryNow, &QPushButton::clicked, this, [this] {
        if (m_workspace)
            m_workspace->state().retryNow();
    });
    bar->addWidget(m_retryNow);
    bar->addStretch(1);
    column->addWidget(m_connectionBar);
    column->addWidget(m_screen, 1);
    m_screen->show();
    showConnecting();
    connect(state(), &AppState::scopesChanged, m_connecting, [this](StateScopes scopes) {
        if (scopes & StateScope::connection)
            showConnecting();
    });
    connect(screen, &WorkspaceScreen::signOutConfirmed, this, [this] { detachTask(signOut()); });
    m_stack->addWidget(m_page);
    m_stack->setCurrentWidget(m_page);
    if (m_gate) {
        m_stack->removeWidget(m_gate);
        m_gate->deleteLater();
        m_gate = nullptr;
    }
    if (!state()->awaitingSession() && m_options.tokens) {
        watchRefusals();
        detachTask(keepSession());
    }

    if (m_trayAvailable()) {
        AppState *model = state();
        m_tray = new TrayIcon(
            this, [model] { return model->now(); }, this);
        connect(m_tray, &TrayIcon::quitRequested, this, &TalvoApp::quitWhenSettled, Qt::QueuedConnection);
        m_tray->show();
    }
    constexpr StateScopes shown = StateScope::conversations | StateScope::selection | StateScope::roster;
    connect(state(), &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & shown)
            showUnread();
    });
    showUnread();
}

void TalvoApp::showUnread()
{
    setWindowTitle(windowTitleFor(state()));
    if (m_tray && m_workspace)
        m_tray->setSummary(unreadSummary(*state()));
}

void TalvoApp::quitWhenSettled()
{
    // The newest read marks go out before the client ends; an unanswered one holds it up a second at most.
    if (m_workspace)
        state()->flushReadMarks();
    if (!m_workspace || !state()->readMarksPending()) {
        QCoreApplication::quit();
        return;
    }
    auto *wait = new QTimer(this);
    connect(wait, &QTimer::timeout, this, [this, wait, deadline = QDeadlineTimer(1000)] {
        if (m_workspace && state()->readMarksPending() && !deadline.hasExpired())
            return;
        wait->stop();
        QCoreApplication::quit();
    });
    wait->start(20);
}

void TalvoApp::closeEvent(QCloseEvent *event)
{
    if ((!m_tray || !appTray().closeToTray()) && m_workspace && state()->readMarksPending()) {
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

} // namespace murel
