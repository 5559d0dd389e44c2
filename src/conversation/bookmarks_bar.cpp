/*
 * Shows the selected channel's bookmarks as a row of pill buttons and runs the adding, copying and
 * removing of them. Changes in the application state lead to a refresh, which compares a text
 * signature of the list with the one last built and recreates the pills only when they differ.
 * User actions go the other way: a pill's menu or the dialog starts a task on the state, and the
 * bar does not edit its own pills. Because tasks and menus can outlast a channel switch, they keep
 * the conversation id they started with.
 */
#include "conversation/bookmarks_bar.h"

#include "widgets/dialog_sheet.h"
#include "api/api_error.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "rendering/emoji_shortcodes.h"
#include "widgets/icons.h"
#include "widgets/notice.h"
#include "widgets/popup_menu.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcConversation)

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

} // namespace

// ---- AddBookmarkDialog -------------------------------------------------------------------------------------

AddBookmarkDialog::AddBookmarkDialog(QWidget *parent) : QDialog(parent)
{
    presentAsSheet(this);
    setObjectName(QStringLiteral("add-bookmark-dialog"));
    setWindowTitle(QStringLiteral("Add a bookmark"));
    auto *title = plainLabel(QStringLiteral("Add a bookmark"));
    QFont f = title->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Black);
    title->setFont(f);
    auto *titleLabel = plainLabel(QStringLiteral("Title"));
    m_title = new QLineEdit;
    m_title->setObjectName(QStringLiteral("bookmark-title-field"));
    m_title->setPlaceholderText(QStringLiteral("e.g. Roadmap"));
    m_title->setAccessibleName(QStringLiteral("Title"));
    titleLabel->setBuddy(m_title);
    auto *linkLabel = plainLabel(QStringLiteral("Link"));
    m_link = new QLineEdit;
    m_link->setObjectName(QStringLiteral("bookmark-link-field"));
    m_link->setPlaceholderText(QStringLiteral("https://..."));
    m_link->setAccessibleName(QStringLiteral("Link"));
    linkLabel->setBuddy(m_link);
    // Enter in the link field confirms, while Enter in the title field only moves on to the link.
    connect(m_link, &QLineEdit::returnPressed, this, &QDialog::accept);
    connect(m_title, &QLineEdit::returnPressed, m_link, [this] { m_link->setFocus(); });

    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("bookmark-add-cancel"));
    // Buttons in a dialog are auto-default unless told otherwise, and Enter in the title field
    // would then press one of them as well as moving the focus. The same holds for the Add button
    // below.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *add = new QPushButton(QStringLiteral("Add"));
    add->setObjectName(QStringLiteral("bookmark-add-confirm"));
    add->setAutoDefault(false);
    add->setStyleSheet(
        QStringLiteral("QPushButton { background: #007A5A; color: white; border: none; border-radius: 4px;"
                       " padding: 6px 16px; font-weight: bold; }"));
    // Accepts even with empty fields; addBookmark checks the texts after the dialog has closed.
    connect(add, &QPushButton::clicked, this, &QDialog::accept);

    // The labels, fields and buttons were created without a parent; adding them to this layout
    // makes the dialog own them.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(6);
    column->addWidget(title);
    column->addSpacing(8);
    column->addWidget(titleLabel);
    column->addWidget(m_title);
    column->addSpacing(10);
    column->addWidget(linkLabel);
    column->addWidget(m_link);
    column->addSpacing(12);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);
    setFixedWidth(400);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme().surface);
    setPalette(pal);
    m_title->setFocus();
}

// ---- BookmarksBar ------------------------------------------------------------------------------------------

BookmarksBar::BookmarksBar(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("bookmarks-bar"));
    setAccessibleName(QStringLiteral("Bookmarks"));
    setMinimumHeight(34);
    auto *icon = plainLabel(this);
    icon->setObjectName(QStringLiteral("bookmarks-icon"));
    icon->setPixmap(glyphIcon(Glyph::bookmark, 14, theme().textSecondary).pixmap(14, 14));

    m_pillBox = new QWidget;
    m_pills = new QHBoxLayout(m_pillBox);
    m_pills->setContentsMargins(0, 0, 0, 0);
    m_pills->setSpacing(6);
    // Has no parent until the first refresh puts it into the pill layout, which lives in
    // m_pillBox.
    m_add = new QToolButton;
    m_add->setObjectName(QStringLiteral("bookmark-add"));
    m_add->setText(QStringLiteral("Add"));
    m_add->setAccessibleName(QStringLiteral("Add a bookmark"));
    m_add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_add->setAutoRaise(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFocusPolicy(Qt::TabFocus);
    connect(m_add, &QToolButton::clicked, this, [this] { detachTask(addBookmark()); });

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the pill box grow to the full width of the bar, so the stretch after the last button
    // can keep the pills on the left.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // No bar that would cut the pills in a narrow window: what does not fit scrolls with the wheel.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(m_pillBox);
    scroll->setFixedHeight(30);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 4, 20, 5);
    row->setSpacing(8);
    row->addWidget(icon);
    row->addWidget(scroll, 1);

    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // A change of selection or conversation can alter which channel is shown or whether the
        // bar is visible, not just the list. Refreshing too often costs little, as an unchanged
        // signature ends it early.
        if (scopes & (StateScope::bookmarks | StateScope::selection | StateScope::conversations))
            refresh();
    });
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] {
        // The signature holds no colours, so without this the refresh would stop early and leave
        // the pills in the old theme.
        m_shown.clear();
        refresh();
    });
    refresh();
}

// Finds the button by object name, so the name given in refresh must keep the same prefix and id.
QToolButton *BookmarksBar::pill(const QString &bookmarkId) const
{
    return m_pillBox->findChild<QToolButton *>(QStringLiteral("bookmark-") + bookmarkId);
}

void BookmarksBar::refresh()
{
    const MurelTheme &t = theme();
    const std::optional<Conversation> conv = m_state.currentConv();
    // A bar for channels only.
    const bool shown = conv && !conv->isDM();
    setVisible(shown);
    if (!shown) {
        // Forgetting the signature makes the next channel shown rebuild its pills, even if it is
        // the one shown before.
        m_shown.clear();
        return;
    }
    // Starting with the conversation id keeps two channels without bookmarks apart; otherwise
    // m_conversationId would not be updated on a switch between them. A channel c1 with one
    // bookmark b1 gives "c1", a line break, then b1 and its title, link and emoji separated by
    // tabs.
    QString signature = conv->id;
    // Passing all four values in one arg call matters: chained calls would replace a "%2" that
    // happened to stand in a title.
    for (const Bookmark &b : m_state.bookmarksFor(conv->id))
        signature += QStringLiteral("\n%1\t%2\t%3\t%4").arg(b.id, b.title, b.link, b.emoji);
    if (signature == m_shown)
        return;
    m_shown = signature;
    m_conversationId = conv->id;
    // Must come before the loop, which deletes the widget of each item it takes. The Add button is
    // kept across rebuilds, and m_add would otherwise dangle.
    m_pills->removeWidget(m_add);
    while (QLayoutItem *item = m_pills->takeAt(0)) {
        // The stretch from the previous build is an item without a widget, so this deletes null,
        // which does nothing. Removing it here keeps stretches from piling up.
        delete item->widget();
        delete item;
    }
    // HexArgb keeps the alpha of translucent theme colours, which the default colour name would
    // drop.
    const QString pillStyle = QStringLiteral(
                                  "QToolButton { background: %1; border: 1px solid %2; border-radius: 4px; color: %3;"
                                  " padding: 2px 8px; font-size: 13px; font-weight: bold; }"
                                  " QToolButton:hover, QToolButton:focus { background: %4; }")
                                  .arg(t.surface.name(QColor::HexArgb), t.subtle.name(QColor::HexArgb),
                                       t.textPrimary.name(QColor::HexArgb), t.rowHover.name(QColor::HexArgb));
    for (const Bookmark &b : m_state.bookmarksFor(conv->id)) {
        auto *pill = new QToolButton(m_pillBox);
        pill->setObjectName(QStringLiteral("bookmark-") + b.id);
        const QString emoji = emojiForDisplay(b.emoji, QStringLiteral("\U0001F517"));
        pill->setText(buttonText(emoji + QStringLiteral("  ") + b.title));
        // More than a hint: openPillMenu reads the link to copy back from this tooltip, so any
        // text added here would end up on the clipboard.
        setPlainToolTip(pill, b.link);
        pill->setAccessibleName(b.title);
        pill->setAccessibleDescription(b.link);
        pill->setCursor(Qt::PointingHandCursor);
        pill->setFocusPolicy(Qt::TabFocus);
        pill->setStyleSheet(pillStyle);
        // The click handler outlives the loop, so it captures its own copy of the id and not a
        // reference to the bookmark.
        const QString id = b.id;
        connect(pill, &QToolButton::clicked, this, [this, id] { openPillMenu(id); });
        m_pills->addWidget(pill);
    }
    // Icon and style are set on each rebuild, because the button itself survives a change of
    // theme.
    m_add->setIcon(glyphIcon(Glyph::plus, 12, t.textSecondary));
    m_add->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 13px; border: none; padding: 2px 6px; }"
                                        " QToolButton:hover, QToolButton:focus { background: %2; border-radius: 4px; }")
                             .arg(t.textSecondary.name(QColor::HexArgb), t.rowHover.name(QColor::HexArgb)));
    m_pills->addWidget(m_add);
    m_pills->addStretch(1);
    update();
}

// Returns null when no pill carries the id. Otherwise the menu opens just below the pill and
// replaces one that is still open.
PopupMenu *BookmarksBar::openPillMenu(const QString &bookmarkId)
{
    QToolButton *anchor = pill(bookmarkId);
    if (!anchor)
        return nullptr;
    PopupMenuEntry copy;
    copy.label = QStringLiteral("Copy link");
    copy.value = QStringLiteral("copy");
    copy.key = QStringLiteral("bookmark-copy-") + bookmarkId;
    PopupMenuEntry remove;
    remove.label = QStringLiteral("Remove");
    remove.value = QStringLiteral("remove");
    remove.key = QStringLiteral("bookmark-remove-") + bookmarkId;
    if (m_menu)
        m_menu->close();
    m_menu = new PopupMenu({copy, remove}, this);
    m_menu->setObjectName(QStringLiteral("bookmark-menu"));
    // Link and conversation are copied before the menu opens, since a refresh may delete the pill
    // or switch channels while it is up. Removal then still applies to the channel the menu was
    // opened in.
    const QString link = anchor->toolTip();
    const QString conversationId = m_conversationId;
    connect(m_menu, &PopupMenu::chosen, this, [this, link, conversationId, bookmarkId](const QString &value) {
        if (value == u"copy") {
            QGuiApplication::clipboard()->setText(link);
            showNotice(this, QStringLiteral("Bookmark link copied"), std::chrono::seconds(2));
        } else if (value == u"remove") {
            detachTask(m_state.removeBookmark(conversationId, bookmarkId));
        }
    });
    m_menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height() + 4)));
    return m_menu;
}

QCoro::Task<> BookmarksBar::addBookmark()
{
    // One dialog at a time. The guarded pointer becomes null once the dialog is destroyed, which
    // allows the next one.
    if (m_conversationId.isEmpty() || m_dialog)
        co_return;
    // The coroutine can be suspended while the bar is destroyed, so after each wait the bar is
    // reached only once this pointer has been checked.
    QPointer<BookmarksBar> self(this);
    // Copied now so that the bookmark goes to the channel in which Add was pressed, even if the
    // selection changes while the dialog is open.
    const QString conversationId = m_conversationId;
    m_dialog = new AddBookmarkDialog(window());
    QPointer<AddBookmarkDialog> dialog = m_dialog;
    // Returns at once, unlike exec, so no nested event loop runs; the coroutine waits for the
    // finished signal instead.
    dialog->open();
    const int result = co_await qCoro(dialog.get(), &QDialog::finished);
    // The dialog belongs to the window and may have been destroyed with it during the wait.
    if (!dialog)
        co_return;
    const QString title = dialog->titleField()->text().trimmed();
    const QString link = dialog->linkField()->text().trimmed();
    // Placed before the checks so that a cancelled or incomplete dialog is released too; the texts
    // have already been copied.
    dialog->deleteLater();
    // Trimming makes a field of spaces count as empty, and an empty field ends the command without
    // a message. The test of self has to pass before m_state is read below.
    if (result != QDialog::Accepted || title.isEmpty() || link.isEmpty() || !self)
        co_return;
    AppState &state = m_state;
    try {
        co_await state.addBookmark(conversationId, link, title);
    } catch (const ApiError &error) {
        qCDebug(lcConversation) << "adding a bookmark refused:" << error.what();
        // The request may finish after the bar has gone or been hidden, and then no notice is
        // shown. Status 409 gets the message about the limit, other refusals the general one.
        if (self && self->isVisible())
            showNotice(self,
                       error.status() == 409 ? QStringLiteral("This channel has reached the bookmark limit.")
                                             : QStringLiteral("Couldn't add that bookmark."),
                       std::chrono::seconds(3));
    } catch (const std::exception &e) {
        // Not reported.
        qCDebug(lcConversation) << "adding a bookmark failed:" << e.what();
    }
}

void BookmarksBar::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.fillRect(rect(), t.contentBackground);
    // A one-pixel line along the bottom edge, drawn after the background so that it is not
    // covered.
    p.fillRect(QRect(0, height() - 1, width(), 1), t.subtle);
}

} // namespace murel
