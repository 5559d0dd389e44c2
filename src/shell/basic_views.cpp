/*
 * Draws the workspace shell with plain Qt widgets: a top bar, a navigation rail, an announcement
 * banner, a sidebar, and the message, search, thread, profile and activity pages. Data flows one
 * way: AppState or WorkspaceScreen emits a signal, a refresh function reads the current values
 * again, and labels and list rows are rewritten from them. User actions go back as calls on the
 * state or the screen, and the widgets change when the next signal arrives. Most pages share
 * BasicView, which connects the signals and supplies the heading, list and colour helpers.
 * Constructors create their widgets first and call refresh() last, because refresh() writes to
 * those widgets.
 */
#include "shell/basic_views.h"

#include "rendering/markup.h"

#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "shell/nav_layout.h"
#include "shell/shell_regions.h"
#include "appearance/theme.h"
#include "shell/workspace_screen.h"
#include "appearance/workspace_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Starts from the widget's own palette, so roles not set here, such as the highlight, keep their
// values. Child widgets inherit the result unless they set their own colours, which is how one
// call on a view also colours its labels, lists and buttons.
void fill(QWidget *w, const QColor &background, const QColor &text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, background);
    // Item views paint their background with Base rather than Window, so both get the same colour;
    // otherwise a list would show as a differently coloured box inside its view.
    p.setColor(QPalette::Base, background);
    // Three roles for one colour: labels draw with WindowText, lists with Text and buttons with
    // ButtonText.
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::ButtonText, text);
    w->setPalette(p);
    // A plain child QWidget does not paint its Window colour by itself; without this the
    // background would not show.
    w->setAutoFillBackground(true);
}

// The size is in pixels, not points, so it does not scale with the screen's font DPI. KEY becomes
// the object name.
QLabel *label(const QString &text, const QString &key, int pixelSize, bool bold, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(key);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setWeight(bold ? QFont::Bold : QFont::Normal);
    l->setFont(f);
    return l;
}

QPushButton *flatButton(const QString &text, const QString &key, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(key);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Markup read as plain text: mentions by name, links by label, entities decoded, one line.
QString plainMarkup(const AppState &state, const QString &markupText)
{
    // Only the text of each run is kept; style, link target and run kind are dropped.
    markup::InlineContext context;
    // An unknown id gives nullopt, which leaves the choice of a fallback to the markup code. The
    // lambda holds STATE by reference, which is enough because the context does not outlive this
    // call.
    context.displayName = [&state](const QString &id) -> std::optional<QString> {
        const auto u = state.user(id);
        return u ? std::optional<QString>(u->displayName) : std::nullopt;
    };
    // A swatch run is a coloured square with no text, so it would add nothing to the string.
    context.colorSwatches = false;
    QString text;
    for (const StyledRun &run : markup::inlineSpans(markupText, context))
        text += run.text;
    // Keeps a message to one paragraph in its row: "a", newline, "b" becomes "a b". Long rows can
    // still wrap in the list.
    return text.replace(u'\n', u' ');
}

// "name: text" for a message, in the name form the user chose.
QString messageLine(const AppState &state, const Message &m)
{
    // Tested before the text is touched, so a deleted message shows only the sender and the
    // marker, even if its text is still present.
    if (m.deletedAt)
        return state.nameFor(m.user) + QStringLiteral(": (deleted)");
    return state.nameFor(m.user) + QStringLiteral(": ") + plainMarkup(state, m.text);
}

// Used by both the sidebar and the conversation heading, so the two read the same. A channel
// labelled "general" becomes "# general"; a direct message keeps its label without a prefix.
QString conversationTitle(const AppState &state, const Conversation &c)
{
    return c.isDM() ? state.sidebarLabel(c) : QStringLiteral("# ") + state.sidebarLabel(c);
}

} // namespace

// ---- BasicView -------------------------------------------------------------------------------------------

BasicView::BasicView(AppState &state, WorkspaceScreen *screen, const QString &key, QWidget *parent)
    : QWidget(parent), m_state(state), m_screen(screen), m_layout(new QVBoxLayout(this))
{
    setObjectName(key);
    m_layout->setContentsMargins(16, 12, 16, 12);
    m_layout->setSpacing(8);
    // Only connects; it does not fill anything yet, since the subclass has not created its widgets
    // at this point. A subclass with changing content calls refresh() at the end of its own
    // constructor.
    connect(&state, &AppState::changed, this, [this] { refresh(); });
    // SCREEN may be null. Of the views here only BasicSearchPanel passes one, because its query
    // and results live on the screen and not in the state; in the other views m_screen is null and
    // must not be used.
    if (screen)
        connect(screen, &WorkspaceScreen::screenChanged, this, [this] { refresh(); });
}

// Replaces the rows only when their texts differ. AppState::changed fires for many reasons, and
// rebuilding each time would needlessly lose the scroll position and current row. A rebuild
// creates new items, so anything set on an item, such as the sidebar's bold font, has to be
// applied again afterwards.
void BasicView::setRows(QListWidget *list, const QStringList &rows)
{
    QStringList current;
    for (int i = 0; i < list->count(); ++i)
        current.append(list->item(i)->text());
    if (current == rows)
        return;
    list->clear();
    list->addItems(rows);
}

// Colours the view now and again on each theme change. Each call adds another connection, so call
// it once per view, from the constructor.
void BasicView::applyColors(bool sidebarColors)
{
    const MurelTheme &t = theme();
    if (sidebarColors)
        fill(this, t.sidebarBackground, t.sidebarText);
    else
        fill(this, t.contentBackground, t.textPrimary);
    // Captures the choice of palette, not the colours, and looks the theme up again when the
    // signal arrives. With the view as context object, the connection ends when the view is
    // destroyed.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this, sidebarColors] {
        const MurelTheme &now = theme();
        if (sidebarColors)
            fill(this, now.sidebarBackground, now.sidebarText);
        else
            fill(this, now.contentBackground, now.textPrimary);
    });
}

// Appends to the view's layout, as addList() does, so the order of the calls is the order from top
// to bottom. The heading starts empty and the caller sets its text.
QLabel *BasicView::addHeading(const QString &key)
{
    QLabel *heading = label(QString(), key, 18, true, this);
    m_layout->addWidget(heading);
    return heading;
}

QListWidget *BasicView::addList(const QString &key, bool selectable)
{
    auto *list = new QListWidget(this);
    list->setObjectName(key);
    list->setFrameShape(QFrame::NoFrame);
    list->setWordWrap(true);
    // Together with word wrap this breaks a long row over several lines instead of cutting it off
    // with an ellipsis.
    list->setTextElideMode(Qt::ElideNone);
    // Lists that are only read take neither selection nor keyboard focus, so tabbing through the
    // window skips them.
    if (!selectable) {
        list->setSelectionMode(QAbstractItemView::NoSelection);
        list->setFocusPolicy(Qt::NoFocus);
    }
    // The stretch of 1 gives the list the height left over by the heading, status line and
    // buttons.
    m_layout->addWidget(list, 1);
    return list;
}

// ---- top bar and rail ------------------------------------------------------------------------------------

BasicTopBar::BasicTopBar(WorkspaceScreen &screen, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("top-bar"));
    setFixedHeight(44);
    fill(this, theme().brand, Qt::white);

    QLabel *word = label(QStringLiteral("MUREL"), QStringLiteral("product-word"), 15, true, this);
    QFont f = word->font();
    f.setWeight(QFont::Black);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    word->setFont(f);

    // The field comes from the screen, which keeps the query; this bar only sizes and styles it.
    // Adding it to the layout below makes the bar its parent.
    QLineEdit *field = screen.searchField();
    field->setMaximumWidth(520);
    field->setFixedHeight(28);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: rgba(255,255,255,51); border: none; border-radius: 6px;"
                                        " color: white; font-size: 14px; padding: 0 8px; }"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(word);
    row->addStretch(1);
    // The field takes 4 of 6 stretch shares and the gaps on both sides one each: 600 free pixels
    // give it about 400. From 780 on it stays at its 520 maximum and the gaps take the rest.
    row->addWidget(field, 4);
    row->addStretch(1);
}

BasicRail::BasicRail(WorkspaceScreen &screen, QWidget *parent) : QWidget(parent), m_screen(screen), m_tabs(new QWidget)
{
    setObjectName(QStringLiteral("workspace-rail"));
    fill(this, theme().brand, Qt::white);

    auto *tile = new QWidget;
    auto *tileColumn = new QVBoxLayout(tile);
    tileColumn->setContentsMargins(0, 0, 0, 0);
    tileColumn->setSpacing(4);
    QLabel *letter = label(QStringLiteral("A"), QStringLiteral("workspace-tile"), 19, true, tile);
    letter->setFixedSize(40, 40);
    letter->setAlignment(Qt::AlignCenter);
    letter->setStyleSheet(QStringLiteral("background: white; border-radius: 8px; color: %1;").arg(theme().brand.name()));
    QLabel *caption = label(QStringLiteral("Acme"), QStringLiteral("workspace-caption"), 11, false, tile);
    caption->setAlignment(Qt::AlignCenter);
    caption->setStyleSheet(QStringLiteral("color: #D5C3D6;"));
    tileColumn->addWidget(letter, 0, Qt::AlignHCenter);
    tileColumn->addWidget(caption, 0, Qt::AlignHCenter);

    // Must exist before the refresh() at the end, which adds the buttons through m_tabs->layout().
    auto *tabsColumn = new QVBoxLayout(m_tabs);
    tabsColumn->setContentsMargins(0, 0, 0, 0);
    tabsColumn->setSpacing(4);

    // The tile and the tabs go into the screen's region frames, and it is the frames, not the
    // contents, that the rail places in its column.
    ShellRegionFrame *tileRegion = screen.regionHandle(ShellRegion::workspacesTablist);
    ShellRegionFrame *tabsRegion = screen.regionHandle(ShellRegion::tablist);
    tileRegion->setContent(tile);
    tabsRegion->setContent(m_tabs);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 12, 0, 16);
    column->setSpacing(0);
    column->addWidget(tileRegion);
    column->addSpacing(18);
    column->addWidget(tabsRegion);
    column->addStretch(1);

    connect(&screen.state(), &AppState::changed, this, &BasicRail::refresh);
    connect(&screen, &WorkspaceScreen::screenChanged, this, &BasicRail::refresh);
    refresh();
}

// Works in two steps: rebuild the buttons if the set of items changed, then move the check mark.
// The second step runs on each call, since the view can change while the items stay the same.
void BasicRail::refresh()
{
    const QStringList items = m_screen.state().visibleNavItems();
    if (items != m_items) {
        m_items = items;
        // Deletes at once rather than with deleteLater(), so the old buttons are gone from the
        // layout and from the findChildren() call at the end before new ones are added.
        qDeleteAll(m_tabs->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly));
        for (const QString &item : items) {
            auto *button = new QToolButton(m_tabs);
            // The name carries the item's key; the last loop uses it to find the button to check.
            button->setObjectName(QStringLiteral("nav-") + item);
            button->setText(navLabel(item));
            button->setCheckable(true);
            button->setFixedWidth(60);
            button->setAutoRaise(true);
            button->setStyleSheet(QStringLiteral("QToolButton { color: #CBB6CC; padding: 8px 0; }"
                                                 " QToolButton:checked { color: white; background: rgba(255,255,255,51);"
                                                 " border-radius: 6px; }"));
            connect(button, &QToolButton::clicked, this, [this, item] {
                // Any item other than "threads" and "activity" opens the home view.
                m_screen.go(item == u"threads"    ? WorkspaceScreen::View::threads
                            : item == u"activity" ? WorkspaceScreen::View::activity
                                                  : WorkspaceScreen::View::home);
            });
            m_tabs->layout()->addWidget(button);
            m_tabs->layout()->setAlignment(button, Qt::AlignHCenter);
        }
    }
    // The reverse mapping: any view other than threads and activity counts as home, so "nav-home"
    // is checked for it.
    const QString current = m_screen.view() == WorkspaceScreen::View::threads    ? QStringLiteral("threads")
                            : m_screen.view() == WorkspaceScreen::View::activity ? QStringLiteral("activity")
                                                                                 : QStringLiteral("home");
    // Sets every button, so at most the one matching the current view stays checked. setChecked()
    // does not emit clicked(), so this cannot call go() again.
    for (auto *button : m_tabs->findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
        button->setChecked(button->objectName() == QStringLiteral("nav-") + current);
}

// ---- announcement ----------------------------------------------------------------------------------------

BasicAnnouncementBanner::BasicAnnouncementBanner(AppState &state, QWidget *parent)
    : QWidget(parent), m_state(state), m_text(label(QString(), QStringLiteral("announcement-text"), 14, true, this))
{
    setObjectName(QStringLiteral("announcement-banner"));
    m_text->setWordWrap(true);
    QPushButton *dismiss = flatButton(QStringLiteral("Dismiss"), QStringLiteral("announcement-dismiss"), this);
    // The slot hands the task to detachTask instead of waiting for it. The banner itself changes
    // only through a later AppState::changed.
    connect(dismiss, &QPushButton::clicked, this, [this] { detachTask(m_state.dismissAnnouncement()); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(m_text, 1);
    row->addWidget(dismiss);
    connect(&state, &AppState::changed, this, &BasicAnnouncementBanner::refresh);
    refresh();
}

void BasicAnnouncementBanner::refresh()
{
    const std::optional<Announcement> &a = m_state.announcement();
    // With no announcement the last text and colours stay as they were; visibility is not handled
    // in this function.
    if (!a)
        return;
    m_text->setText(a->text);
    // Only the exact level "warning" gets dark text on yellow; any other level gets white on blue.
    const bool warning = a->level == u"warning";
    fill(this, warning ? QColor(0xFFECB22E) : QColor(0xFF1164A3), warning ? QColor(0xFF1D1C1D) : QColor(Qt::white));
}

// ---- sidebar ---------------------------------------------------------------------------------------------

BasicSidebar::BasicSidebar(WorkspaceScreen &screen, QWidget *parent)
    : BasicView(screen.state(), nullptr, QStringLiteral("sidebar"), parent)
{
    applyColors(true);
    addHeading(QStringLiteral("sidebar-title"))->setText(QStringLiteral("Acme Inc"));
    m_list = addList(QStringLiteral("sidebar-list"), true);
    // Turns a clicked row into a conversation id through m_ids, which refresh() keeps in the same
    // order as the rows. The range check covers an item that is no longer in the list, for which
    // row() gives -1.
    auto open = [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row >= 0 && row < m_ids.size())
            detachTask(m_state.select(m_ids[row]));
    };
    connect(m_list, &QListWidget::itemClicked, this, open);
    // Activation lets the keyboard open the current row too, where a click signal would not come.
    connect(m_list, &QListWidget::itemActivated, this, open);
    QPushButton *add = flatButton(QStringLiteral("Add channels"), QStringLiteral("new-channel-button"), this);
    connect(add, &QPushButton::clicked, &screen, &WorkspaceScreen::addChannels);
    m_layout->addWidget(add, 0, Qt::AlignLeft);
    refresh();
}

// Builds ids, titles and unread flags in one pass, so index i means the same conversation in all
// three. Two conversations with the same title are still told apart by their ids.
void BasicSidebar::refresh()
{
    QStringList ids;
    QStringList rows;
    QList<bool> unread;
    for (const Conversation &c : m_state.sidebarConversations()) {
        ids.append(c.id);
        rows.append(conversationTitle(m_state, c));
        unread.append(AppState::isUnread(c));
    }
    m_ids = ids;
    setRows(m_list, rows);
    // Silences the list widget's own signals while fonts and current row are set from the state.
    // The model's signals are not blocked, so the rows still repaint.
    const QSignalBlocker blocker(m_list);
    // Runs even when setRows() changed nothing, because a conversation can become read or unread
    // without its title changing. After setRows() the list has exactly as many rows as UNREAD has
    // entries.
    for (int i = 0; i < m_list->count(); ++i) {
        QFont f = m_list->font();
        f.setWeight(unread[i] ? QFont::Bold : QFont::Normal);
        m_list->item(i)->setFont(f);
    }
    // -1 means no current row: either nothing is open or the open conversation is not among the
    // sidebar's.
    const int current = m_state.currentId() ? int(ids.indexOf(*m_state.currentId())) : -1;
    m_list->setCurrentRow(current);
}

// ---- conversation ----------------------------------------------------------------------------------------

BasicConversationView::BasicConversationView(AppState &state, QWidget *parent)
    : BasicView(state, nullptr, QStringLiteral("conversation-view"), parent)
{
    applyColors(false);
    m_title = addHeading(QStringLiteral("conversation-title"));
    m_list = addList(QStringLiteral("message-list"), false);
    refresh();
}

void BasicConversationView::refresh()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    m_title->setText(conv ? conversationTitle(m_state, *conv) : QString());
    QStringList rows;
    for (const Message &m : m_state.currentMessages())
        rows.append(messageLine(m_state, m));
    // Taken before setRows() so that a change in the number of messages can be seen. Going from 20
    // rows to 21 scrolls to the newest; an edited message leaves the count at 21 and does not
    // trigger the scroll.
    const int before = m_list->count();
    setRows(m_list, rows);
    if (m_list->count() != before)
        m_list->scrollToBottom();
}

// ---- search ----------------------------------------------------------------------------------------------

BasicSearchPanel::BasicSearchPanel(WorkspaceScreen &screen, QWidget *parent)
    : BasicView(screen.state(), &screen, QStringLiteral("search-panel"), parent)
{
    applyColors(false);
    auto *header = new QHBoxLayout;
    m_status = label(QString(), QStringLiteral("search-status"), 18, true, this);
    QPushButton *close = flatButton(QStringLiteral("Close"), QStringLiteral("search-close"), this);
    connect(close, &QPushButton::clicked, &screen, &WorkspaceScreen::closeSearch);
    header->addWidget(m_status, 1);
    header->addWidget(close);
    m_layout->addLayout(header);
    m_list = addList(QStringLiteral("search-hits"), false);
    refresh();
}

void BasicSearchPanel::refresh()
{
    const QString quoted = QStringLiteral("\u201c") + m_screen->query() + QStringLiteral("\u201d");
    const std::optional<SearchResults> &results = m_screen->results();
    QStringList rows;
    // Checked first, because results of an earlier search may still be set while a new one runs.
    if (m_screen->searching()) {
        m_status->setText(QStringLiteral("Searching for ") + quoted + QStringLiteral("\u2026"));
    } else if (!results || results->messages.isEmpty()) {
        m_status->setText(QStringLiteral("No results for ") + quoted);
    } else {
        const qsizetype n = results->messages.size();
        // One hit reads "1 result for", three read "3 results for", each followed by the quoted
        // query.
        m_status->setText((n == 1 ? QStringLiteral("1 result for ") : QStringLiteral("%1 results for ").arg(n)) + quoted);
    }
    // While a search runs ROWS stays empty, so setRows() below clears the hits of the previous
    // query.
    if (results && !m_screen->searching()) {
        for (const SearchHit &hit : results->messages) {
            // The headline is escaped text with the matches marked; show it as plain text.
            const QString text = QTextDocumentFragment::fromHtml(hit.headline).toPlainText();
            rows.append(QStringLiteral("#") + hit.channelName + QStringLiteral("  ") + m_state.nameFor(hit.user)
                        + QStringLiteral(": ") + text);
        }
    }
    setRows(m_list, rows);
}

// ---- secondary panels ------------------------------------------------------------------------------------

BasicThreadPanel::BasicThreadPanel(AppState &state, QWidget *parent)
    : BasicView(state, nullptr, QStringLiteral("thread-panel"), parent)
{
    applyColors(false);
    auto *header = new QHBoxLayout;
    header->addWidget(label(QStringLiteral("Thread"), QStringLiteral("thread-title"), 18, true, this), 1);
    QPushButton *close = flatButton(QStringLiteral("Close"), QStringLiteral("thread-close"), this);
    // Changes only the state; the panel does not hide itself here.
    connect(close, &QPushButton::clicked, this, [this] { m_state.closeThread(); });
    header->addWidget(close);
    m_layout->addLayout(header);
    m_list = addList(QStringLiteral("thread-replies"), false);
    refresh();
}

void BasicThreadPanel::refresh()
{
    QStringList rows;
    for (const Message &m : m_state.threadReplies())
        rows.append(messageLine(m_state, m));
    setRows(m_list, rows);
}

BasicProfilePanel::BasicProfilePanel(AppState &state, QWidget *parent)
    : BasicView(state, nullptr, QStringLiteral("profile-panel"), parent)
{
    applyColors(false);
    auto *header = new QHBoxLayout;
    m_name = label(QString(), QStringLiteral("profile-name"), 18, true, this);
    QPushButton *close = flatButton(QStringLiteral("Close"), QStringLiteral("profile-close"), this);
    connect(close, &QPushButton::clicked, this, [this] { m_state.closeProfile(); });
    header->addWidget(m_name, 1);
    header->addWidget(close);
    m_layout->addLayout(header);
    m_details = label(QString(), QStringLiteral("profile-details"), 14, false, this);
    m_details->setWordWrap(true);
    m_layout->addWidget(m_details);
    m_layout->addStretch(1);
    refresh();
}

void BasicProfilePanel::refresh()
{
    const std::optional<QString> &id = m_state.profileUserId();
    const std::optional<Profile> &profile = m_state.profile();
    // Without a selected user both labels are emptied, so the previous person's details do not
    // linger.
    if (!id) {
        m_name->clear();
        m_details->clear();
        return;
    }
    // The id can be set while the profile is not; until then, or if the profile has no display
    // name, the name known to the state is shown and the heading is not blank.
    m_name->setText(profile && !profile->displayName.isEmpty() ? profile->displayName : m_state.nameFor(*id));
    QStringList details;
    if (profile) {
        // Empty parts are skipped, so they leave no blank lines: a title and a timezone without
        // pronouns give two lines.
        for (const QString &part : {profile->title, profile->pronouns, profile->timezone}) {
            if (!part.isEmpty())
                details.append(part);
        }
    }
    m_details->setText(details.join(u'\n'));
}

// ---- threads and activity --------------------------------------------------------------------------------

BasicThreadsView::BasicThreadsView(WorkspaceScreen &screen, QWidget *parent)
    : BasicView(screen.state(), nullptr, QStringLiteral("threads-view"), parent)
{
    applyColors(false);
    addHeading(QStringLiteral("threads-title"))->setText(QStringLiteral("Threads"));
    m_status = label(QString(), QStringLiteral("threads-status"), 14, false, this);
    m_layout->addWidget(m_status);
    m_list = addList(QStringLiteral("threads-list"), false);
    refresh();
}

// Tells three cases apart: no value means the list has not arrived, an empty list means there are
// no threads, and otherwise the status is cleared and the rows are built. In the first two ROWS
// stays empty and the list is cleared. The view only displays what the state holds and does not
// request the threads itself.
void BasicThreadsView::refresh()
{
    const std::optional<QList<ThreadRow>> &threads = m_state.threads();
    QStringList rows;
    if (!threads) {
        m_status->setText(QStringLiteral("Loading threads\u2026"));
    } else if (threads->isEmpty()) {
        m_status->setText(QStringLiteral("No threads you follow yet."));
    } else {
        m_status->clear();
        for (const ThreadRow &t : *threads) {
            // Only channels get the "#". A thread in "general" with one reply reads "#general
            // Ana: hello (1 reply)"; with two it ends in "(2 replies)".
            const QString where = t.kind == u"channel" ? QStringLiteral("#") + t.name : t.name;
            const QString replies = t.replyCount == 1 ? QStringLiteral("1 reply") : QStringLiteral("%1 replies").arg(t.replyCount);
            rows.append(where + QStringLiteral("  ") + m_state.nameFor(t.user) + QStringLiteral(": ") + plainMarkup(m_state, t.text)
                        + QStringLiteral(" (") + replies + u')');
        }
    }
    setRows(m_list, rows);
}

// Consists of fixed text set once, so unlike the other pages the constructor does not end with
// refresh().
BasicActivityView::BasicActivityView(WorkspaceScreen &screen, QWidget *parent)
    : BasicView(screen.state(), nullptr, QStringLiteral("activity-view"), parent)
{
    applyColors(false);
    addHeading(QStringLiteral("activity-title"))->setText(QStringLiteral("Activity"));
    QLabel *line = label(QStringLiteral("Mentions, reactions and thread replies are not listed in this version yet."),
                         QStringLiteral("activity-status"), 14, false, this);
    line->setWordWrap(true);
    m_layout->addWidget(line);
    m_layout->addStretch(1);
}
