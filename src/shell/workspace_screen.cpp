/*
 * Builds the main window's content and decides which parts of it show. Layout, hosts and region
 * frames are made once, and views are then put into named slots, some of them only when first
 * needed. The current view, the search session and the application state together determine the
 * picture, and onChange recomputes it from them whenever one changes. Navigation, shortcuts, menus
 * and dialogs end in calls on the state or in go(), and the screen also reports to the state
 * whether the conversation pane is in front of the person. Work that waits for a reply or a dialog
 * runs in coroutines, which check that the screen still exists before they touch it again.
 */
#include "shell/workspace_screen.h"

#include "api/api_error.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "conversation/conversation_region.h"
#include "threads/thread_panel.h"
#include "conversation/conversation_view.h"
#include "finders/channel_browser.h"
#include "finders/quick_switcher.h"
#include "finders/search_completion.h"
#include "finders/search_panel.h"
#include "sidebar/new_message_dialog.h"
#include "threads/activity_view.h"
#include "threads/profile_panel.h"
#include "threads/threads_view.h"
#include "state/detached_task.h"
#include "state/display_name.h"
#include "widgets/plain_text.h"
#include "widgets/notice.h"
#include "widgets/dialog_sheet.h"
#include "shell/preferences_dialog.h"
#include "shell/shortcuts_help.h"
#include "shell/shell_dialogs.h"
#include "finders/search_session.h"
#include "shell/shell_regions.h"
#include "widgets/view_size_scope.h"
#include "shell/top_bar.h"
#include "shell/workspace_rail.h"
#include "sidebar/sidebar_resize_handle.h"
#include "sidebar/sidebar_view.h"
#include "appearance/sidebar_width.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace murel {

// The info threshold keeps the qCDebug lines of this category silent unless a logging rule turns
// them on.
Q_LOGGING_CATEGORY(lcShell, "murel.shell", QtInfoMsg)

namespace {

// A host is the fixed place of a slot: layouts and stacks hold the host, so the view inside can be
// built late or replaced without touching them. It has no parent until a layout, stack or frame
// takes it.
QWidget *newHost(const QString &key)
{
    auto *host = new QWidget;
    host->setObjectName(QStringLiteral("slot-") + key);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return host;
}

// The key becomes part of the host's object name, so Slot::topBar gives "slot-topBar". There is no
// default case, which lets a compiler warn when a new slot is not named here.
QString slotKey(WorkspaceScreen::Slot slot)
{
    using S = WorkspaceScreen::Slot;
    switch (slot) {
    case S::announcement:
        return QStringLiteral("announcement");
    case S::topBar:
        return QStringLiteral("topBar");
    case S::rail:
        return QStringLiteral("rail");
    case S::sidebar:
        return QStringLiteral("sidebar");
    case S::conversation:
        return QStringLiteral("conversation");
    case S::searchPanel:
        return QStringLiteral("searchPanel");
    case S::threadsView:
        return QStringLiteral("threadsView");
    case S::activityView:
        return QStringLiteral("activityView");
    case S::threadPanel:
        return QStringLiteral("threadPanel");
    case S::profilePanel:
        return QStringLiteral("profilePanel");
    }
    return {};
}


} // namespace

// The order of the steps matters: buildLayout makes the hosts and the search field,
// installDefaultViews fills the hosts, and the closing onChange works on both. The search session
// comes first because the panel built later is handed a reference to it.
WorkspaceScreen::WorkspaceScreen(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("workspace-screen"));
    // A click on a part that takes no focus itself gives it to the screen, so keyPressEvent still
    // receives the shortcuts.
    setFocusPolicy(Qt::ClickFocus);
    m_search = new SearchSession(m_state.api(), this);
    connect(m_search, &SearchSession::started, this, [this] {
        // A search run from the panel (a saved search, a filter picked or removed) shows its query here.
        if (m_searchField->text().trimmed() != m_search->query())
            m_searchField->setText(m_search->query());
        // Opening the panel hides the conversation, so besides the new layout the state must learn
        // that the pane is no longer shown.
        onChange();
        reportPaneShown();
        emit screenChanged();
    });
    connect(m_search, &SearchSession::changed, this, &WorkspaceScreen::screenChanged);
    connect(m_search, &SearchSession::closeRequested, this, &WorkspaceScreen::closeSearch);
    buildLayout();
    installShortcuts();

    // The screen lays itself out first; the hosted views, connected after it, redraw into that layout.
    connect(&m_state, &AppState::changed, this, &WorkspaceScreen::onChange);
    // However a person goes to another conversation, what they type next goes into its box.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // Other scopes change while a person is typing, and so can the selection scope without a
        // new id. Comparing with the last id keeps the focus from being pulled away in those
        // cases.
        if (!scopes.testFlag(StateScope::selection) || m_state.currentId() == m_boxFocusedFor)
            return;
        // Recorded even while the screen is hidden, so a later selection change with the same id
        // does not count as a move to another conversation.
        m_boxFocusedFor = m_state.currentId();
        if (isVisible())
            focusMessageBox();
    });
    // Width and theme live in application-wide controllers. The screen keeps no copy of either,
    // and onChange reads both afresh.
    connect(&appSidebarWidth(), &SidebarWidthController::changed, this, &WorkspaceScreen::onChange);
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &WorkspaceScreen::onChange);

    installDefaultViews();
    onChange();
}

WorkspaceScreen::~WorkspaceScreen() = default;

void WorkspaceScreen::buildLayout()
{
    // Handles and the search field wait here, hidden, until a view places them.
    m_parking = new QWidget(this);
    m_parking->setObjectName(QStringLiteral("unplaced"));
    m_parking->hide();

    // The arrays are indexed by the enum's value, so Slot has to run from 0 to slotCount - 1
    // without gaps.
    for (int i = 0; i < slotCount; ++i)
        m_hosts[size_t(i)] = newHost(slotKey(Slot(i)));
    // The bound is inclusive and relies on controlStrip being the last region: a region added
    // after it would get no frame. Frames start in the parking widget and leave it when a layout
    // or a view takes them.
    for (int i = 0; i <= int(ShellRegion::controlStrip); ++i)
        m_regions[size_t(i)] = new ShellRegionFrame(ShellRegion(i), m_parking);
    new RegionFocusRings(QList<ShellRegionFrame *>(m_regions.cbegin(), m_regions.cend()), this);

    m_searchField = new QLineEdit(m_parking);
    m_searchField->setObjectName(QStringLiteral("search-field"));
    const QString searchLabel = QStringLiteral("Search %1").arg(m_state.identity().name);
    m_searchField->setPlaceholderText(searchLabel);
    m_searchField->setAccessibleName(searchLabel);
    m_searchField->setClearButtonEnabled(false);
    // The key press does not wait for the results: the task is detached, and the panel appears
    // through the session's started signal.
    connect(m_searchField, &QLineEdit::returnPressed, this, [this] { detachTask(runSearch(m_searchField->text())); });
    finders::attachSearchCompletion(m_searchField, m_state);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(slotHost(Slot::announcement));

    ShellRegionFrame *toolbar = regionHandle(ShellRegion::historyAndSearchToolbar);
    toolbar->setContent(slotHost(Slot::topBar));
    column->addWidget(toolbar);

    auto *mainRow = new QWidget(this);
    mainRow->setObjectName(QStringLiteral("main-row"));
    auto *row = new QHBoxLayout(mainRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    column->addWidget(mainRow, 1);

    QWidget *rail = slotHost(Slot::rail);
    // onChange subtracts the same railWidth from the window's width to get the room left for the
    // sidebar, so the two must stay equal.
    rail->setFixedWidth(railWidth);
    row->addWidget(rail);

    ShellRegionFrame *navigation = regionHandle(ShellRegion::navigationArea);
    navigation->setContent(slotHost(Slot::sidebar));
    row->addWidget(navigation);

    // The handle does not resize anything itself. It talks to the shared width controller, whose
    // changed signal brings the new width back through onChange.
    m_resizeHandle = new SidebarResizeHandle([](double delta) { appSidebarWidth().nudge(delta); },
                                             [] { appSidebarWidth().commit(); }, mainRow);
    row->addWidget(m_resizeHandle);

    // In a window too narrow for the sidebar beside a usable view, the sidebar waits behind this button.
    m_sidebarToggle = new QToolButton(mainRow);
    m_sidebarToggle->setObjectName(QStringLiteral("sidebar-toggle"));
    m_sidebarToggle->setCheckable(true);
    m_sidebarToggle->setAutoRaise(true);
    m_sidebarToggle->setCursor(Qt::PointingHandCursor);
    m_sidebarToggle->setText(QStringLiteral("\u2630"));
    m_sidebarToggle->setFixedSize(sidebarToggleWidth, sidebarToggleWidth);
    m_sidebarToggle->hide();
    // The toggle's checked state is the only record of whether a collapsed sidebar is open, and
    // onChange reads it from the button.
    connect(m_sidebarToggle, &QToolButton::toggled, this, [this](bool open) {
        const QString tip = open ? tr("Hide the sidebar") : tr("Show the sidebar");
        setPlainToolTip(m_sidebarToggle, tip);
        m_sidebarToggle->setAccessibleName(tip);
        onChange();
    });
    // toggled fires only on a change, so the text for the initial, unchecked state is set by hand.
    setPlainToolTip(m_sidebarToggle, tr("Show the sidebar"));
    m_sidebarToggle->setAccessibleName(tr("Show the sidebar"));
    // Inserted at the navigation area's index, which puts the button between the rail and the
    // sidebar although it is created after both.
    row->insertWidget(row->indexOf(navigation), m_sidebarToggle, 0, Qt::AlignTop);

    m_primaryStack = new QStackedWidget;
    m_primaryStack->setObjectName(QStringLiteral("primary-stack"));
    m_primaryStack->setMinimumWidth(0);
    // The stacks get hosts and not views. A page therefore exists from the start, and its view can
    // be added when slotView builds it.
    for (Slot slot : {Slot::conversation, Slot::searchPanel, Slot::threadsView, Slot::activityView})
        m_primaryStack->addWidget(slotHost(slot));
    // The scope wraps the whole stack, so the size class that onChange sets on it covers whichever
    // page is current.
    m_scope = new PrimaryViewSizeScope;
    m_scope->layout()->addWidget(m_primaryStack);
    ShellRegionFrame *primary = regionHandle(ShellRegion::primaryView);
    primary->setContent(m_scope);
    row->addWidget(primary, 1);

    m_secondaryStack = new QStackedWidget;
    m_secondaryStack->setObjectName(QStringLiteral("secondary-stack"));
    for (Slot slot : {Slot::threadPanel, Slot::profilePanel})
        m_secondaryStack->addWidget(slotHost(slot));
    ShellRegionFrame *secondary = regionHandle(ShellRegion::secondaryView);
    secondary->setContent(m_secondaryStack);
    // The secondary panel has a fixed width, and the primary area, added with stretch 1, takes
    // what remains in the row.
    secondary->setFixedWidth(int(secondaryPanelWidth));
    row->addWidget(secondary);

    m_notice = new NoticeBar(this);
}

void WorkspaceScreen::installDefaultViews()
{
    // Views placed here exist from the start, while those given as makers wait for slotView. Each
    // slot owns its view: setSlotView deletes the one it replaces.
    setSlotView(Slot::announcement, new AnnouncementBanner(m_state));
    auto *topBar = new TopBar(*this);
    connect(topBar, &TopBar::helpRequested, this, &WorkspaceScreen::showShortcutsHelp);
    connect(topBar, &TopBar::preferencesRequested, this, &WorkspaceScreen::showPreferences);
    setSlotView(Slot::topBar, topBar);
    setSlotView(Slot::rail, new WorkspaceRail(*this));
    setSlotView(Slot::sidebar,
                new Sidebar(
                    m_state, [this] { addChannels(); }, [this] { detachTask(showNewMessageDialog(this, m_state)); }));
    setSlotView(Slot::conversation, makeConversationRegion(m_state));
    // The views not on screen at start are built when first shown: sign-in paints sooner.
    m_makers[size_t(Slot::searchPanel)] = [this] { return new SearchPanel(m_state, *m_search); };
    // The view does not know the screen. It gets a callback to go home, so closing it takes the
    // same path as other navigation.
    m_makers[size_t(Slot::threadsView)] = [this] { return new ThreadsView(m_state, [this] { go(View::home); }); };
    m_makers[size_t(Slot::activityView)] = [this] {
        auto *activity = new ActivityView(m_state, [this] { go(View::home); });
        // Views share the primary area: none may hold a narrow window wider than the one shown.
        activity->setMinimumWidth(1);
        return activity;
    };
    m_makers[size_t(Slot::threadPanel)] = [this] { return new ThreadPanel(m_state); };
    m_makers[size_t(Slot::profilePanel)] = [this] {
        return new ProfilePanel(m_state, [this](const QString &text) { showNotice(text); });
    };
}

void WorkspaceScreen::installShortcuts()
{
    // Callbacks are collected by action, and buildShortcutBindings turns them into a map from key
    // chord to callback, which keyPressEvent searches. An action missing here has no callback to
    // bind.
    QMap<ShortcutAction, ShortcutCallback> callbacks;
    callbacks.insert(ShortcutAction::quickSwitch, [this] { quickSwitch(); });
    callbacks.insert(ShortcutAction::threads, [this] { go(View::threads); });
    callbacks.insert(ShortcutAction::activity, [this] { go(View::activity); });
    callbacks.insert(ShortcutAction::nextChannel, [this] { detachTask(stepConversation(+1)); });
    callbacks.insert(ShortcutAction::prevChannel, [this] { detachTask(stepConversation(-1)); });
    callbacks.insert(ShortcutAction::nextUnread, [this] { detachTask(stepUnread(+1)); });
    callbacks.insert(ShortcutAction::prevUnread, [this] { detachTask(stepUnread(-1)); });
    callbacks.insert(ShortcutAction::search, [this] { focusSearchField(); });
    callbacks.insert(ShortcutAction::markRead, [this] { detachTask(markCurrentRead()); });
    callbacks.insert(ShortcutAction::markAllRead, [this] { detachTask(markAllRead()); });
    // The flag means backwards, so false moves on to the next region and true to the one before.
    callbacks.insert(ShortcutAction::nextRegion, [this] { rotateRegion(false); });
    callbacks.insert(ShortcutAction::prevRegion, [this] { rotateRegion(true); });
    callbacks.insert(ShortcutAction::toggleSecondaryView, [this] { m_state.toggleSecondaryView(); });
    callbacks.insert(ShortcutAction::showShortcuts, [this] { showShortcutsHelp(); });
    callbacks.insert(ShortcutAction::preferences, [this] { showPreferences(); });
    m_bindings = buildShortcutBindings(callbacks, [this](int n) { switchToTab(n); });
    // Text fields let these chords through to the screen.
    setWindowChords(m_bindings.keys());
}

// ---- hosted views ----------------------------------------------------------------------------------------

void WorkspaceScreen::setSlotView(Slot slot, QWidget *view)
{
    // Placing a view drops a maker still waiting for this slot. Otherwise, after a null view, the
    // next slotView call would build the default one again.
    m_makers[size_t(slot)] = nullptr;
    // A reference into the array, so the assignment to current further down is what stores the new
    // view.
    QWidget *&current = m_views[size_t(slot)];
    if (current == view)
        return;
    if (QWidget *old = current) {
        // The rail and top bar place widgets the screen owns; take them back before the old view goes.
        for (ShellRegionFrame *frame : m_regions) {
            if (old->isAncestorOf(frame))
                frame->setParent(m_parking);
        }
        if (old->isAncestorOf(m_searchField))
            m_searchField->setParent(m_parking);
        // Deleting a widget deletes its children too, which is why the shared frames and the
        // search field have to be out of it by now.
        delete old;
    }
    current = view;
    // A null view is allowed and leaves the host empty.
    if (view)
        slotHost(slot)->layout()->addWidget(view);
}

QWidget *WorkspaceScreen::slotView(Slot slot) const
{
    // Const for its callers, though the first call for a slot with a maker builds and installs the
    // view. Code that only needs the container should use slotHost, which does not lead to a build
    // here.
    if (!m_views[size_t(slot)] && m_makers[size_t(slot)]) {
        auto *self = const_cast<WorkspaceScreen *>(this);
        // The maker is taken out before it runs. If building the view asks for the same slot
        // again, that call gets null instead of starting a second build, and the local copy keeps
        // the function alive while it runs.
        const std::function<QWidget *()> make = std::exchange(self->m_makers[size_t(slot)], nullptr);
        self->setSlotView(slot, make());
    }
    return m_views[size_t(slot)];
}

ShellRegionFrame *WorkspaceScreen::regionHandle(ShellRegion region) const
{
    return m_regions[size_t(region)];
}

// ---- layout ----------------------------------------------------------------------------------------------

bool WorkspaceScreen::secondaryViewOpen() const
{
    // An open thread or profile is only covered by a search or another view. The state's choice is
    // not changed here, so the panel returns once Home shows without a search.
    return m_view == View::home && !m_search->isOpen() && m_state.secondaryView() != SecondaryView::none;
}

void WorkspaceScreen::onChange()
{
    // Derives the whole layout from the current view, search, state and width and keeps no steps
    // in between, so it can be called at any time after the views are installed and more than once
    // in a row.
    SidebarWidthController &sidebar = appSidebarWidth();
    const double total = width();
    sidebar.setViewport(total - railWidth);
    // Read after setViewport, so a limit the controller draws from the viewport is already part of
    // the value.
    const double sidebarWidth = sidebar.width();
    const bool home = m_view == View::home;
    const bool secondary = secondaryViewOpen();
    // Below the width where the sidebar would leave the view its smallest size, the sidebar collapses
    // behind the toggle, and shows only while the toggle is on.
    const bool narrow = home
                        && primaryViewSizeIn(secondary, sidebarAllowance(true, sidebarWidth), total) == PrimaryViewSize::xs
                        && primaryViewSizeIn(secondary, sidebarToggleWidth, total) != PrimaryViewSize::xs;
    const bool sidebarShown = home && (!narrow || m_sidebarToggle->isChecked());
    m_sidebarToggle->setVisible(narrow);
    // Once the window is wide enough, the toggle is reset, so the next time it becomes narrow the
    // sidebar starts out collapsed.
    if (!narrow && m_sidebarToggle->isChecked()) {
        // The toggled handler calls onChange, so without the blocker this reset would start a
        // second run inside the current one.
        const QSignalBlocker quiet(m_sidebarToggle);
        m_sidebarToggle->setChecked(false);
    }
    // Three cases: a sidebar on screen takes its own allowance, a collapsed one leaves just the
    // toggle's width, and in threads or activity, where neither shows, nothing is taken off.
    const double allowance = sidebarShown ? sidebarAllowance(true, sidebarWidth) : narrow ? sidebarToggleWidth : 0;
    m_size = primaryViewSizeIn(secondary, allowance, total);
    m_scope->setSizeClass(m_size);

    slotHost(Slot::announcement)->setVisible(m_state.announcement().has_value());

    ShellRegionFrame *navigation = regionHandle(ShellRegion::navigationArea);
    navigation->setFixedWidth(qRound(sidebarWidth));
    navigation->setVisible(sidebarShown);
    m_resizeHandle->setVisible(sidebarShown);
    m_resizeHandle->setDividerColor(appWorkspaceTheme().theme().sidebarDivider);

    // The view is tested before the search, so threads and activity win over an open search and
    // the panel can show only in Home.
    Slot primary = Slot::conversation;
    if (m_view == View::threads)
        primary = Slot::threadsView;
    else if (m_view == View::activity)
        primary = Slot::activityView;
    else if (m_search->isOpen())
        primary = Slot::searchPanel;
    slotView(primary); // built when first shown
    m_primaryStack->setCurrentWidget(slotHost(primary));

    regionHandle(ShellRegion::secondaryView)->setVisible(secondary);
    if (secondary) {
        // Anything open that is not the profile is shown as the thread panel. Only the panel
        // needed is built.
        const bool profile = m_state.secondaryView() == SecondaryView::profile;
        slotView(profile ? Slot::profilePanel : Slot::threadPanel);
        m_secondaryStack->setCurrentWidget(slotHost(profile ? Slot::profilePanel : Slot::threadPanel));
    }
}

bool WorkspaceScreen::conversationPaneShown() const
{
    // Being visible is not enough: with the window in the background nobody is taken to be
    // reading. Whatever changes one of these four conditions should be followed by
    // reportPaneShown, as go and closeSearch do.
    return m_view == View::home && !m_search->isOpen() && isVisible() && isActiveWindow();
}

void WorkspaceScreen::reportPaneShown()
{
    m_state.setConversationPaneShown(conversationPaneShown());
}

bool WorkspaceScreen::conversationOnScreen() const
{
    // The screen knows about view, search and window, the state adds its own condition, and both
    // must hold.
    return conversationPaneShown() && m_state.conversationOnScreen();
}

void WorkspaceScreen::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        reportPaneShown();
}

void WorkspaceScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A hidden screen cannot show the pane in any view, so false is sent without working it out.
    m_state.setConversationPaneShown(false);
}

bool WorkspaceScreen::eventFilter(QObject *watched, QEvent *event)
{
    // The window's activation reaches the window, not always the widgets inside it.
    if (watched == m_watchedWindow && event->type() == QEvent::ActivationChange)
        reportPaneShown();
    // The filter only listens. Passing the event on lets the window handle its activation as
    // usual.
    return QWidget::eventFilter(watched, event);
}

void WorkspaceScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screen can be moved into another window between two shows, so the filter follows it and
    // leaves the old window. When the screen is itself the window, changeEvent already receives
    // the activation and no filter is needed.
    if (window() != this && m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    reportPaneShown();
    // What follows belongs to the first show only. Later shows, such as after minimizing, report
    // the pane but leave focus and layout alone.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    onChange();
    // A person types first: the message box has the focus, and shortcuts still answer from there.
    focusMessageBox();
    if (m_state.api().displayNameAuto()) {
        // Once, after the first frame.
        QTimer::singleShot(0, this, [this] { detachTask(promptForDisplayName()); });
    }
}

void WorkspaceScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    onChange();
}

void WorkspaceScreen::keyPressEvent(QKeyEvent *event)
{
    // Escape is claimed only while there is a search to leave. Otherwise it goes on to the
    // bindings and then to the base class like other keys.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier
        && (m_search->isOpen() || m_searchField->hasFocus())) {
        // Escape leaves the search: the panel closes and typing goes back to the message box.
        event->accept();
        closeSearch();
        return;
    }
    // Reached only when the focused element and everything between it and the screen let the key pass.
    const auto binding = m_bindings.constFind(chordFor(event->key(), event->modifiers()));
    if (binding != m_bindings.cend()) {
        event->accept();
        // A copy, because the iterator points into m_bindings and the callback must stay valid
        // whatever it does to the screen.
        const ShortcutCallback callback = *binding;
        callback();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- navigation ------------------------------------------------------------------------------------------

void WorkspaceScreen::go(View view)
{
    // Set first, because onChange, reportPaneShown and focusMessageBox all decide by m_view.
    m_view = view;
    // Leaving for any view closes the search panel but keeps the query text and the last results.
    m_search->hide();
    onChange();
    reportPaneShown();
    if (view == View::home)
        focusMessageBox();
    emit screenChanged();
    // The threads are asked for on each visit, after the view is already on screen, so the switch
    // does not wait for the reply.
    if (view == View::threads)
        detachTask(m_state.loadThreads());
}

void WorkspaceScreen::switchToTab(int n)
{
    // The state maps the number to an item, and a number without one does nothing. Items other
    // than threads and activity all lead to Home.
    const std::optional<NavItem> item = m_state.navItemAt(n);
    if (!item)
        return;
    if (*item == NavItem::threads)
        go(View::threads);
    else if (*item == NavItem::activity)
        go(View::activity);
    else
        go(View::home);
}

QCoro::Task<> WorkspaceScreen::stepUnread(int direction)
{
    // Home comes first, so the conversation chosen next is visible. State and order are taken
    // before the wait, and nothing of the screen is used after it.
    go(View::home);
    AppState &state = m_state;
    const QStringList order = sidebarOrder();
    // Only the sign counts: -1 goes to the previous unread conversation, +1 to the next.
    if (direction < 0)
        co_await state.selectPrevUnread(order);
    else
        co_await state.selectNextUnread(order);
}

QCoro::Task<> WorkspaceScreen::stepConversation(int direction)
{
    // Works like stepUnread but steps through all conversations in the order, read or unread.
    go(View::home);
    AppState &state = m_state;
    const QStringList order = sidebarOrder();
    if (direction < 0)
        co_await state.selectPrevNavItem(order);
    else
        co_await state.selectNextNavItem(order);
}

QStringList WorkspaceScreen::sidebarOrder() const
{
    // The conversations as the sidebar lists them: its sections in their order, each sorted as chosen,
    // collapsed sections left out.
    QStringList order;
    const auto *sidebar = qobject_cast<Sidebar *>(slotView(Slot::sidebar));
    // A different view in the sidebar slot, or one without a model, gives an empty order.
    if (!sidebar || !sidebar->model())
        return order;
    SidebarModel *model = sidebar->model();
    // The model is brought up to date first, so the step follows the current state and not the
    // last painted list.
    model->refresh();
    for (const SidebarItem &item : model->items()) {
        // A conversation listed more than once keeps its first place: items A, B, A give the order
        // A, B. Without this, stepping on from A would have two possible positions.
        if (item.kind == SidebarItem::Kind::conversation && !model->isCollapsed(item.section)
            && !order.contains(item.conversationId))
            order.append(item.conversationId);
    }
    return order;
}

void WorkspaceScreen::quickSwitch()
{
    detachTask(showQuickSwitcher(this, m_state));
}

QCoro::Task<> WorkspaceScreen::markCurrentRead()
{
    co_await m_state.markCurrentRead();
}

QCoro::Task<> WorkspaceScreen::markAllRead()
{
    // The screen can be closed while the request runs, so a guarded pointer is taken before the
    // wait and tested before the notice.
    QPointer<WorkspaceScreen> self(this);
    AppState &state = m_state;
    QString notice;
    try {
        const int count = co_await state.markAllRead();
        // Only 1 takes the singular, so a count of 0 reads "Marked 0 conversations as read".
        notice = count == 1 ? QStringLiteral("Marked 1 conversation as read")
                            : QStringLiteral("Marked %1 conversations as read").arg(count);
    } catch (const std::exception &e) {
        qCDebug(lcShell) << "marking everything read failed:" << e.what();
        notice = QStringLiteral("Could not mark everything as read");
    }
    if (!self)
        co_return;
    showNotice(notice, std::chrono::seconds(2));
}

// ---- workspace and avatar menus --------------------------------------------------------------------------

namespace {
// Shared by both menus and the confirmation, so they name the workspace alike. For a workspace
// called Design it gives "Sign out of Design", and the dialog adds the question mark.
QString signOutLabel(const AppState &state)
{
    return QStringLiteral("Sign out of %1").arg(state.identity().name);
}
} // namespace

void WorkspaceScreen::mousePressEvent(QMouseEvent *event)
{
    // The workspace's name in the sidebar header and its tile in the rail open the workspace menu; the
    // labels leave the press to their parents.
    const QWidget *at = childAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at
        && (at->objectName() == u"workspace-name" || at->objectName() == u"workspace-tile")) {
        // The point is the label's lower left corner, so the menu opens directly below it.
        showWorkspaceMenu(at->mapToGlobal(QPoint(0, at->height())));
        return;
    }
    QWidget::mousePressEvent(event);
}

void WorkspaceScreen::contextMenuEvent(QContextMenuEvent *event)
{
    // The event's global position is mapped back, because childAt expects the screen's own
    // coordinates. The object names tested here and in mousePressEvent must match those the
    // sidebar and rail give their widgets.
    const QWidget *at = childAt(mapFromGlobal(event->globalPos()));
    if (at && at->objectName() == u"my-status-button") {
        showAvatarMenu(event->globalPos());
        return;
    }
    if (at && (at->objectName() == u"workspace-name" || at->objectName() == u"workspace-tile")) {
        showWorkspaceMenu(event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

void WorkspaceScreen::showWorkspaceMenu(QPoint globalPos)
{
    // popup returns at once, so the menu lives on the heap and deletes itself when it hides.
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("workspace-menu"));
    QAction *prefs = menu->addAction(QStringLiteral("Preferences"));
    prefs->setObjectName(QStringLiteral("menu-preferences"));
    menu->addSeparator();
    QAction *out = menu->addAction(signOutLabel(m_state));
    out->setObjectName(QStringLiteral("menu-sign-out"));
    connect(prefs, &QAction::triggered, this, &WorkspaceScreen::showPreferences);
    connect(out, &QAction::triggered, this, [this] { detachTask(confirmSignOut()); });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPos);
}

void WorkspaceScreen::showAvatarMenu(QPoint globalPos)
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("avatar-menu"));
    QAction *status = menu->addAction(QStringLiteral("Set a status"));
    status->setObjectName(QStringLiteral("menu-set-status"));
    menu->addSeparator();
    QAction *out = menu->addAction(signOutLabel(m_state));
    out->setObjectName(QStringLiteral("menu-sign-out"));
    connect(status, &QAction::triggered, this, [this] {
        // The button is looked up when the entry is chosen, since the sidebar's view may have been
        // replaced. Clicking it reuses its own way of setting a status, and without a button
        // nothing happens.
        if (auto *button = findChild<QAbstractButton *>(QStringLiteral("my-status-button")))
            button->click();
    });
    connect(out, &QAction::triggered, this, [this] { detachTask(confirmSignOut()); });
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(globalPos);
}

QCoro::Task<> WorkspaceScreen::confirmSignOut()
{
    QPointer<WorkspaceScreen> self(this);
    // A child of the screen, so it goes when the screen goes. The guarded pointer shows that after
    // the wait.
    QPointer<QDialog> box = new QDialog(this);
    box->setObjectName(QStringLiteral("sign-out-confirm"));
    presentAsSheet(box);
    box->setWindowTitle(signOutLabel(m_state));
    box->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    QLabel *question = plainLabel(signOutLabel(m_state) + u'?', box);
    QFont heading = question->font();
    heading.setPixelSize(16);
    heading.setBold(true);
    question->setFont(heading);
    layout->addWidget(question);
    QLabel *detail = plainLabel(QStringLiteral("You'll need a new code from the browser to sign in again."), box);
    detail->setWordWrap(true);
    layout->addWidget(detail);
    auto *buttons = new QDialogButtonBox(box);
    QPushButton *no = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    no->setObjectName(QStringLiteral("sign-out-cancel-button"));
    QPushButton *yes = buttons->addButton(QStringLiteral("Sign out"), QDialogButtonBox::AcceptRole);
    yes->setObjectName(QStringLiteral("sign-out-confirm-button"));
    connect(buttons, &QDialogButtonBox::accepted, box.get(), &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, box.get(), &QDialog::reject);
    layout->addWidget(buttons);
    box->setFixedWidth(400);
    // open returns immediately and leaves the event loop running; the coroutine waits for finished
    // instead.
    box->open();
    // Cancel is the default and has the focus, so pressing Enter right away does not sign out.
    no->setDefault(true);
    no->setFocus();
    co_await qCoro(box.get(), &QDialog::finished);
    if (!self || !box)
        co_return;
    // The result is read before the box is handed over for deletion. Cancel and Escape both count
    // as rejected.
    const bool confirmed = box->result() == QDialog::Accepted;
    box->deleteLater();
    // The screen only announces the decision; signing out is left to whoever listens.
    if (confirmed)
        emit signOutConfirmed();
}

// ---- channels --------------------------------------------------------------------------------------------

void WorkspaceScreen::addChannels()
{
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("add-channels-menu"));
    QAction *create = menu->addAction(QStringLiteral("Create a new channel"));
    create->setObjectName(QStringLiteral("menu-create-channel"));
    create->setData(QStringLiteral("create"));
    QAction *browse = menu->addAction(QStringLiteral("Browse channels"));
    browse->setObjectName(QStringLiteral("menu-browse-channels"));
    browse->setData(QStringLiteral("browse"));
    connect(menu, &QMenu::triggered, this, [this](QAction *choice) {
        // The choice is told apart by the action's data and not by its label, so the wording can
        // change freely.
        if (choice->data().toString() == u"create")
            detachTask(newChannel());
        else
            detachTask(showChannelBrowser(this, m_state));
    });
    // A menu closes before it reports the choice; the deletion waits for the next turn of the loop.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    // Under the button that asked for it, its left edge on the button's.
    auto *button = findChild<QToolButton *>(QStringLiteral("new-channel-button"));
    if (button && button->isVisible()) {
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        return;
    }
    // Used when the button is missing or hidden. The menu then starts 40 pixels left of the
    // sidebar's right edge: with a sidebar 260 wide, that is 220 pixels past the rail.
    const int left = railWidth + qRound(appSidebarWidth().width()) - 40;
    menu->popup(mapToGlobal(QPoint(left, 84)));
}

QCoro::Task<> WorkspaceScreen::newChannel()
{
    QPointer<WorkspaceScreen> self(this);
    QPointer<NewChannelDialog> dialog = new NewChannelDialog(this);
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
    if (!self || !dialog)
        co_return;
    // The answer is copied out before the dialog is handed over for deletion.
    const std::optional<QString> answer = dialog->answer();
    dialog->deleteLater();
    // A cancelled dialog has no answer and becomes an empty string, so it ends as quietly as a
    // name made of spaces.
    const QString name = answer.value_or(QString()).trimmed();
    if (name.isEmpty())
        co_return;

    AppState &state = m_state;
    // Stays empty on success, which is what the test at the end relies on: only a failure produces
    // a notice.
    QString failure;
    try {
        co_await state.createChannel(name);
    } catch (const ApiError &error) {
        qCDebug(lcShell) << "creating a channel refused:" << error.what();
        // Two codes have a remedy the person can act on and get their own text. Others get the
        // general message, and the details go to the log.
        if (error.code() == u"name_taken")
            failure = QStringLiteral("That channel name is already taken.");
        else if (error.code() == u"invalid_name")
            failure = QStringLiteral("Names must be lowercase letters, numbers, hyphens or underscores (max 80).");
        else
            failure = QStringLiteral("Could not create the channel.");
    } catch (const std::exception &e) {
        qCDebug(lcShell) << "creating a channel failed:" << e.what();
        failure = QStringLiteral("Could not create the channel.");
    }
    if (!self || failure.isEmpty())
        co_return;
    showNotice(failure);
}

// ---- display name ----------------------------------------------------------------------------------------

QCoro::Task<> WorkspaceScreen::promptForDisplayName()
{
    // Started once from the first show. The guards serve the same purpose as in newChannel, with
    // two waits: one for the dialog and one for the request.
    QPointer<WorkspaceScreen> self(this);
    QPointer<DisplayNameDialog> dialog = new DisplayNameDialog(m_state.api().displayName(), this);
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
    if (!self || !dialog)
        co_return;
    const std::optional<QString> answer = dialog->answer();
    dialog->deleteLater();
    // No answer, or a name that breaks the rules: nothing more, and no message.
    if (!answer || !isValidDisplayName(*answer))
        co_return;

    AppState &state = m_state;
    // The name is normalized only after it passed the check, and the normalized form is what gets
    // saved.
    const QString name = normalizeDisplayName(*answer);
    QString failure;
    try {
        co_await state.setMyDisplayName(name);
    } catch (const std::exception &error) {
        failure = QStringLiteral("Could not save your name") + failureDetail(error)
                  + QStringLiteral(" -- you can retry from your profile later.");
    }
    if (!self || failure.isEmpty())
        co_return;
    showNotice(failure);
}

// ---- search ----------------------------------------------------------------------------------------------

QCoro::Task<> WorkspaceScreen::runSearch(QString query)
{
    // The results show in Home's primary area, wherever the search was started from.
    if (m_view != View::home) {
        // Set directly and not through go, which would hide the search and move the focus to the
        // message box.
        m_view = View::home;
        emit screenChanged();
    }
    // Not a coroutine itself: the switch to Home happens during the call, and the session's task
    // is handed to the caller to run.
    return m_search->run(std::move(query));
}

void WorkspaceScreen::closeSearch()
{
    // The session is closed first, because onChange, reportPaneShown and focusMessageBox each ask
    // whether it is open. Unlike go, this also empties the field.
    m_search->close();
    m_searchField->clear();
    onChange();
    reportPaneShown();
    focusMessageBox();
}

void WorkspaceScreen::focusMessageBox()
{
    // Does nothing when the conversation is covered, so callers need not check which view is
    // showing.
    if (m_view != View::home || m_search->isOpen())
        return;
    QWidget *conversation = slotView(Slot::conversation);
    if (!conversation)
        return;
    for (QWidget *box : conversation->findChildren<QWidget *>(QStringLiteral("composer"))) {
        // Several boxes may carry this name, and the first one not hidden itself gets the focus.
        // One whose parents are not on screen yet still counts.
        if (!box->isHidden()) {
            box->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void WorkspaceScreen::focusSearchField()
{
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    // An earlier query may still be in the field, and selecting it lets the next keystroke replace
    // it.
    m_searchField->selectAll();
}

void WorkspaceScreen::showShortcutsHelp()
{
    // One help window at a time: asking again brings the open one to the front.
    if (m_shortcutsHelp) {
        m_shortcutsHelp->raise();
        m_shortcutsHelp->activateWindow();
        return;
    }
    // The namespace is needed, because inside the class the plain name means this method.
    m_shortcutsHelp = murel::showShortcutsHelp(this).data();
}

void WorkspaceScreen::showPreferences()
{
    // As with the help, an open preferences window is raised instead of opening a second one.
    if (m_preferences) {
        m_preferences->raise();
        m_preferences->activateWindow();
        return;
    }
    m_preferences = murel::showPreferences(this, m_state).data();
}

void WorkspaceScreen::showNotice(const QString &text, std::chrono::milliseconds duration)
{
    m_notice->showNotice(text, duration);
}

// ---- keyboard regions ------------------------------------------------------------------------------------

QList<ShellRegion> WorkspaceScreen::presentRegions() const
{
    return murel::presentRegions(m_view == View::home, secondaryViewOpen());
}

std::optional<ShellRegion> WorkspaceScreen::currentRegion() const
{
    // Taken from the window and not the application, so the answer also holds while the window is
    // inactive.
    const QWidget *focused = window()->focusWidget();
    for (const ShellRegionFrame *frame : m_regions) {
        if (frame->holds(focused))
            return frame->region();
    }
    // The focus can lie outside all frames, or there may be none. The rotation then has no
    // starting region and has to cope with that.
    return std::nullopt;
}

void WorkspaceScreen::rotateRegion(bool backwards)
{
    // The free function picks the target from the regions present now, so a closed sidebar view or
    // secondary panel is not visited. Without a target the focus stays where it is.
    const std::optional<ShellRegion> target = murel::rotateRegion(backwards, currentRegion(), presentRegions());
    if (target)
        regionHandle(*target)->focusByKeyboard();
}

} // namespace murel
