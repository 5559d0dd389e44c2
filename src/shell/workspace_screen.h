#pragma once

#include "shell/keyboard.h"
#include "api/models.h"
#include "finders/search_session.h"
#include "shell/shell_size.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <array>
#include <functional>
#include <chrono>
#include <optional>

class QLineEdit;
class QStackedWidget;
class QToolButton;

namespace murel {

class AppState;
class NoticeBar;
class PrimaryViewSizeScope;
class SearchSession;
class ShellRegionFrame;
class SidebarResizeHandle;

// The main screen after sign-in. It lays out the whole window — the announcement banner, the top bar,
// and the main row of rail, sidebar with its resize handle, primary view and secondary panel — and owns
// which top-level view is shown, the search state, one focus handle per keyboard region, the keyboard
// shortcuts and the small dialogs that start from the shell.
//
// Every hosted view sits in a slot (setSlotView). The screen decides which slots are visible and how wide
// they are; the views read AppState and the screen's own state (view(), query(), results(), …) and redraw
// on AppState::changed and screenChanged.
class WorkspaceScreen : public QWidget {
    Q_OBJECT
public:
    // The top-level view: home is the sidebar with the conversation (or the search panel).
    enum class View { home, threads, activity };

    enum class Slot {
        announcement, // the banner above the top bar, shown while AppState::announcement() is set
        topBar,       // inside the historyAndSearchToolbar region; places searchField()
        rail,         // 68 wide; places regionHandle(workspacesTablist) and regionHandle(tablist)
        sidebar,      // inside the navigationArea region, home view only, at the sidebar width
        conversation, // primary view, home view with the search panel closed
        searchPanel,  // primary view, home view with the search panel open
        threadsView,  // primary view, threads view
        activityView, // primary view, activity view
        threadPanel,  // secondary panel (400 wide) for an open thread
        profilePanel, // secondary panel for an open profile
    };
    static constexpr int slotCount = int(Slot::profilePanel) + 1;

    static constexpr int railWidth = 68;

    // STATE must outlive the screen.
    explicit WorkspaceScreen(AppState &state, QWidget *parent = nullptr);
    ~WorkspaceScreen() override;

    AppState &state() const { return m_state; }

    // ---- hosted views ----
    // Puts VIEW into SLOT (the screen takes it) and deletes the view that was there. Region handles and
    // the search field inside the old view are kept for the new one.
    void setSlotView(Slot slot, QWidget *view);
    QWidget *slotView(Slot slot) const;
    // The focus handle of REGION; the rail places the workspacesTablist and tablist handles itself.
    ShellRegionFrame *regionHandle(ShellRegion region) const;
    // The search field; the top bar places it. Enter runs the search.
    QLineEdit *searchField() const { return m_searchField; }

    // ---- screen state ----
    View view() const { return m_view; }
    bool searchOpen() const { return m_search->isOpen(); }
    bool searching() const { return m_search->searching(); }
    // The last search run, trimmed.
    const QString &query() const { return m_search->query(); }
    // The answer to the last search; none before the first answer and after closeSearch.
    const std::optional<SearchResults> &results() const { return m_search->results(); }
    // True only in the home view with the search panel closed and a thread or profile open.
    bool secondaryViewOpen() const;
    PrimaryViewSize primaryViewSize() const { return m_size; }
    // The selected conversation's messages can be seen: active window, home view, Messages tab, no search.
    bool conversationOnScreen() const;
    // The conversation pane is what the person sees: home view, no search panel, window visible and active.
    bool conversationPaneShown() const;

    // ---- operations ----
    void go(View view);
    // Goes to the N-th visible navigation item (1 … 9); nothing when there is none.
    void switchToTab(int n);
    QCoro::Task<> stepUnread(int direction);
    QCoro::Task<> stepConversation(int direction);
    void quickSwitch();
    QCoro::Task<> markCurrentRead();
    QCoro::Task<> markAllRead();
    // The add-channels menu near the sidebar's right edge.
    void addChannels();
    QCoro::Task<> newChannel();
    QCoro::Task<> promptForDisplayName();
    QCoro::Task<> runSearch(QString query);
    void closeSearch();
    void focusSearchField();
    // Gives the shown conversation's message box the focus (Home, no search panel over it).
    void focusMessageBox();
    // The keyboard shortcuts help and the preferences, over the screen (the top bar's buttons and
    // Ctrl+/ and Ctrl+, open them). A second request while one is open brings that one forward.
    void showShortcutsHelp();
    void showPreferences();
    void showNotice(const QString &text, std::chrono::milliseconds duration = std::chrono::milliseconds(2000));

    // ---- keyboard regions ----
    QList<ShellRegion> presentRegions() const;
    // The region whose handle holds focus or contains the focused element; none outside every region.
    std::optional<ShellRegion> currentRegion() const;
    // Moves focus to the next (previous) present region.
    void rotateRegion(bool backwards);

    // The chords the screen answers when nothing inside handled the key.
    const ShortcutBindings &shortcutBindings() const { return m_bindings; }

    // The workspace menu (the workspace's name or tile) and the avatar menu (right-click on the own
    // avatar); both offer "Sign out of Acme Inc", which asks first.
    void showWorkspaceMenu(QPoint globalPos);
    void showAvatarMenu(QPoint globalPos);
    QCoro::Task<> confirmSignOut();

signals:
    // The view or the search state changed.
    void screenChanged();
    // The person confirmed signing out; the application root does it.
    void signOutConfirmed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildLayout();
    void installDefaultViews();
    void installShortcuts();
    // Redraw after a change of AppState, the sidebar width or the window size.
    void onChange();
    // Tells the model whether the conversation pane shows, when something of the frame changed it.
    void reportPaneShown();
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The window the screen sits in, whose activation it follows.
    QPointer<QWidget> m_watchedWindow;
    // The conversation ids in the order the sidebar shows them, collapsed sections left out.
    QStringList sidebarOrder() const;
    QWidget *slotHost(Slot slot) const { return m_hosts[size_t(slot)]; }

    AppState &m_state;
    View m_view = View::home;
    SearchSession *m_search = nullptr;
    PrimaryViewSize m_size = PrimaryViewSize::large;
    bool m_shownOnce = false;

    std::array<QWidget *, slotCount> m_hosts{};
    std::array<QWidget *, slotCount> m_views{};
    // Views built the first time they are wanted (shown, or asked for by slotView), not at start.
    std::array<std::function<QWidget *()>, slotCount> m_makers{};
    // One handle per ShellRegion, in region order.
    std::array<ShellRegionFrame *, 7> m_regions{};
    QWidget *m_parking = nullptr;
    QLineEdit *m_searchField = nullptr;
    PrimaryViewSizeScope *m_scope = nullptr;
    QStackedWidget *m_primaryStack = nullptr;
    QStackedWidget *m_secondaryStack = nullptr;
    SidebarResizeHandle *m_resizeHandle = nullptr;
    QToolButton *m_sidebarToggle = nullptr; // "sidebar-toggle": shows the sidebar a narrow window hides
    static constexpr int sidebarToggleWidth = 36;
    NoticeBar *m_notice = nullptr;
    ShortcutBindings m_bindings;
    QPointer<QDialog> m_shortcutsHelp;
    QPointer<QDialog> m_preferences;
    // The conversation whose box last took the focus on a switch.
    std::optional<QString> m_boxFocusedFor;
};

} // namespace murel
