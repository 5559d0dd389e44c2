/*
 * Carries out what a user can do with one message: react, edit, delete, forward, pin, save, copy
 * its link, read its history, and open its files. The toolbar and the edit box hold their own copy
 * of the message and send changes through AppState or its API. Requests run as coroutines that
 * keep a QPointer to the widget they report to and test it after the wait, since it may be gone by
 * then. Dialogs open without blocking and delete themselves on close; those that load data show a
 * spinner first. Downloaded files go through openSavedFile, which decides whether to ask before
 * opening.
 */
#include "conversation/message_actions.h"

#include "api/api.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "widgets/emoji_picker.h"
#include "widgets/icons.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/message_clock.h"
#include "widgets/notice.h"
#include "widgets/spinner.h"
#include "widgets/dialog_sheet.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"
#include "conversation/file_download.h"
#include "composer/composer_field.h"
#include "composer/mentions.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMetaMethod>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimeZone>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>

namespace murel {

Q_LOGGING_CATEGORY(lcConversation, "murel.conversation")

namespace {

// Looks the theme up on each call. Callers format its colours into style sheets and palettes, so a
// widget already built keeps the colours it was built with.
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Writes the alpha first, as style sheets read eight-digit colours: opaque rgb(0, 122, 90) becomes
// "#ff007a5a". The plain RGB form would turn translucent theme colours opaque.
QString hex(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

} // namespace

// ---- hover toolbar ----------------------------------------------------------------------------------------

HoverActions::HoverActions(MessageList &list, const Message &message, QWidget *parent)
    : QFrame(parent), m_list(list), m_message(message)
{
    setObjectName(QStringLiteral("hover-actions"));
    // Taken from the same message the buttons below are built from, so needsRebuild can later tell
    // whether they still match.
    m_signature = signatureFor(message);
    const MurelTheme &t = theme();
    // The multi-argument arg() fills all four places in one pass. The last rule matches on the
    // dynamic property "reacted", which the quick-reaction buttons set below.
    setStyleSheet(
        QStringLiteral(
            "#hover-actions { background: %1; border: 1px solid %2; border-radius: 10px; }"
            "#hover-actions QToolButton { border: none; border-radius: 6px; background: transparent; padding: 3px;"
            " min-width: 26px; min-height: 26px; font-size: 15px; font-family: Lato, 'Noto Color Emoji'; color: %3; }"
            "#hover-actions QToolButton:hover { background: %4; }"
            "#hover-actions QToolButton[reacted=\"true\"] { background: #E8F5FA; }")
            .arg(hex(t.popover), hex(t.border), hex(t.textPrimary), hex(t.raised)));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 3, 4, 3);
    row->setSpacing(1);

    // Lambdas that capture this reference with `&state` refer to the AppState itself, not to a
    // local of the constructor, so they stay usable after it returns.
    AppState &state = list.state();
    for (const QString &name : messagelist::oneClickReactions(state.frequentEmoji())) {
        // True only if the user's own reaction with this name is on the message; a reaction left
        // only by others still offers "React with".
        bool reacted = false;
        for (const Reaction &r : message.reactions)
            reacted = reacted || (r.name == name && r.reacted);
        auto *b = new QToolButton(this);
        b->setObjectName(QStringLiteral("quick-react-") + name);
        b->setText(buttonText(reactionGlyphOrName(name)));
        const QString tip = reacted ? QStringLiteral("Remove :%1: reaction").arg(name)
                                    : QStringLiteral("React with :%1:").arg(name);
        setPlainToolTip(b, tip);
        b->setAccessibleName(tip);
        // Set before the button is first polished, so the [reacted="true"] rule applies from the
        // start. Changing a dynamic property later would not restyle the button by itself.
        b->setProperty("reacted", reacted);
        b->setCursor(Qt::PointingHandCursor);
        // Both states call the same toggle; only the tooltip and the background differ. The
        // message and name are copied because the lambda runs long after this loop.
        connect(b, &QToolButton::clicked, this,
                [&state, message, name] { detachTask(state.toggleReaction(message, name)); });
        row->addWidget(b);
    }

    QToolButton *react = iconButton(QStringLiteral("act-react"), Glyph::addReaction, QStringLiteral("React"));
    connect(react, &QToolButton::clicked, this, [this] {
        // The picker opens 120 pixels below the window's top, 60 left of its right edge.
        QWidget *w = window();
        const QPoint at = w->mapToGlobal(QPoint(w->width() - 60, 120));
        // When a handler is present, the request goes out as a signal with the message and the
        // screen position, and no picker is opened here.
        if (m_list.hasReactHandler()) {
            emit m_list.reactRequested(m_message, at);
            return;
        }
        // The emoji picker; the chosen name toggles that reaction on the message.
        AppState &state = m_list.state();
        // The picker can outlive this toolbar. So it is parented to the list, its signal is
        // connected with the list as context, and the lambda holds a copy of the message instead
        // of reaching through `this`.
        const Message message = m_message;
        EmojiPicker *picker = EmojiPicker::popup(&state, &m_list, at - QPoint(EmojiPicker::pickerWidth, 0));
        connect(picker, &EmojiPicker::picked, &m_list,
                [&state, message](const QString &name) { detachTask(state.toggleReaction(message, name)); });
    });
    // A list that already shows a thread gets no thread button; buildMoreMenu leaves out "Mark
    // unread" by the same test.
    if (!list.inThread()) {
        QToolButton *thread = iconButton(QStringLiteral("act-thread"), Glyph::bubbles, QStringLiteral("Reply in thread"));
        connect(thread, &QToolButton::clicked, this, [&state, ts = message.ts] { detachTask(state.openThread(ts)); });
    }
    // Edit and Delete appear only on the user's own messages.
    if (message.user == state.me()) {
        QToolButton *edit = iconButton(QStringLiteral("act-edit"), Glyph::pencil, QStringLiteral("Edit"));
        // The row is looked up from the timestamp at click time, because a row number taken when
        // the toolbar was built could have shifted as messages came or went.
        connect(edit, &QToolButton::clicked, this, [this] { m_list.startEditing(m_list.model()->rowOf(m_message.ts)); });
        QToolButton *del = iconButton(QStringLiteral("act-delete"), Glyph::trash, QStringLiteral("Delete"));
        connect(del, &QToolButton::clicked, this,
                [this, &state, message] { confirmDeleteMessage(&m_list, state, message); });
    }
    QToolButton *more = iconButton(QStringLiteral("act-more"), Glyph::dotsVertical, QStringLiteral("More actions"));
    // popup() returns at once, unlike exec(), so the menu may still be open when this toolbar is
    // destroyed. It is placed at the button's lower left corner.
    connect(more, &QToolButton::clicked, this, [this, more] {
        QMenu *menu = buildMoreMenu();
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    // Comes last, since the size depends on how many buttons were added: own messages have two
    // more, threads one fewer.
    adjustSize();
}

// Appends to the toolbar's layout, so the order of calls is the order on screen and the layout
// must be installed before the first call. The button shows no text, so the tooltip also serves as
// its accessible name.
QToolButton *HoverActions::iconButton(const QString &key, Glyph icon, const QString &tooltip)
{
    auto *b = new QToolButton(this);
    b->setObjectName(key);
    b->setIcon(glyphIcon(icon, 17, theme().textSecondary));
    b->setIconSize(QSize(17, 17));
    setPlainToolTip(b, tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    layout()->addWidget(b);
    return b;
}

// Sums up what the toolbar and its menu depend on. With frequent emoji "a" and "b", no edit, and
// the user's own "tada", the result is "a,b|tada+"; someone else's "tada" would end in "-". The
// edit time matters because the stored message copy feeds the actions and decides whether "Edit
// history" is offered. Reaction counts are left out, as no button shows them. Anything new that
// the buttons depend on belongs here too.
QString HoverActions::signatureFor(const Message &message) const
{
    QString sig = m_list.state().frequentEmoji().join(u',') + u'|' + message.editedAt.value_or(QString());
    for (const Reaction &r : message.reactions)
        sig += r.name + (r.reacted ? u'+' : u'-');
    return sig;
}

// Lets the owner keep the existing toolbar when an update changed nothing it shows, so buttons are
// not replaced under the pointer needlessly.
bool HoverActions::needsRebuild(const Message &message) const
{
    return signatureFor(message) != m_signature;
}

// Builds a new menu for each opening, from the message copy held by the toolbar, and returns it
// unshown; the caller pops it up.
QMenu *HoverActions::buildMoreMenu()
{
    if (m_menu)
        m_menu->deleteLater();
    // The menu belongs to the list: the toolbar may go away while the menu is open.
    m_menu = new QMenu(&m_list);
    m_menu->setObjectName(QStringLiteral("more-actions"));
    // The menu frees itself once closed, so the caller must not delete it.
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu->setStyleSheet(QStringLiteral("QMenu::item { min-height: 36px; padding: 0 16px 0 10px; font-size: 14px; }"));
    AppState &state = m_list.state();
    const Message message = m_message;
    // The actions hold this guarded pointer and copies of the message, never the toolbar, because
    // they may run after the toolbar is gone.
    QPointer<MessageList> list(&m_list);
    const QColor muted = theme().textSecondary;
    // Captures locals by reference, so it may be called only inside this function; the `run`
    // callbacks it stores must own what they use. The list is the connection context, so an entry
    // still works without the toolbar and is disconnected when the list is destroyed.
    auto add = [&](const QString &key, Glyph icon, const QString &label, std::function<void()> run) {
        QAction *a = m_menu->addAction(glyphIcon(icon, 16, muted), label);
        a->setObjectName(key);
        connect(a, &QAction::triggered, &m_list, std::move(run));
    };
    add(QStringLiteral("more-forward"), Glyph::forward, QStringLiteral("Forward"), [list, &state, message] {
        if (list)
            openForwardDialog(list, state, message);
    });
    // The request is an argument of runReported, so it is started only when the list still exists
    // to show the outcome.
    add(QStringLiteral("more-pin"), Glyph::pin, QStringLiteral("Pin to channel"), [list, &state, message] {
        if (list)
            runReported(list, state.pinMessage(message), QStringLiteral("Pinned to channel"));
    });
    add(QStringLiteral("more-save"), Glyph::bookmark, QStringLiteral("Save for later"), [list, &state, message] {
        if (list)
            runReported(list, state.saveMessage(message), QStringLiteral("Saved for later"));
    });
    if (!m_list.inThread())
        add(QStringLiteral("more-unread"), Glyph::markUnread, QStringLiteral("Mark unread"),
            [&state, message] { detachTask(state.markUnreadFrom(message)); });
    // Needs no test of `list`: copyMessageLink accepts null and then copies without showing a
    // notice.
    add(QStringLiteral("more-copy"), Glyph::link, QStringLiteral("Copy link"),
        [list, message] { copyMessageLink(list, message); });
    // Offered only for a message with an edit time. The signature includes that time, so a first
    // edit makes needsRebuild answer true and the entry can appear.
    if (message.editedAt)
        add(QStringLiteral("more-edit-history"), Glyph::history, QStringLiteral("Edit history"), [list, &state, message] {
            if (list)
                openEditHistoryDialog(list, state, message);
        });
    return m_menu;
}

// ---- edit box ---------------------------------------------------------------------------------------------

EditBox::EditBox(MessageList &list, const Message &message, QWidget *parent)
    : QFrame(parent), m_list(list), m_message(message)
{
    setObjectName(QStringLiteral("edit-box"));
    const MurelTheme &t = theme();
    setStyleSheet(
        QStringLiteral(
            "#edit-frame { border: 1px solid %1; border-radius: 4px; background: %2; }"
            "#edit-field { border: none; background: transparent; font-family: Lato; font-size: 15px; color: %3; }"
            "#edit-cancel { border: 1px solid %1; border-radius: 4px; padding: 4px 12px; background: transparent; "
            "color: %3; font-weight: 700; }"
            "#edit-save { border: none; border-radius: 4px; padding: 4px 12px; background: #007A5A; color: white; "
            "font-weight: 700; }")
            .arg(hex(t.inputBorder), hex(t.contentBackground), hex(t.textPrimary)));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(6);
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("edit-frame"));
    auto *fl = new QHBoxLayout(frame);
    fl->setContentsMargins(8, 4, 8, 4);
    // The message box's own field, so misspelt words are marked here too; Enter saves.
    m_field = new ComposerField(frame);
    // Tells the field how long a typed mention at the start of the given text is. The users are
    // read from the state on each call, so people who become known during the edit are recognised.
    m_field->setMentionLength([&list](QStringView text) { return typedMentionLength(list.state().users(), text); });
    // The stored text is shown with mentions in their typed form; save() converts back with
    // toWire. The two conversions have to stay in step, or an edit that changes nothing else would
    // alter the mentions.
    m_field->setPlainText(mentionsAsTyped(list.state().users(), message.text));
    m_field->setObjectName(QStringLiteral("edit-field"));
    m_field->setAccessibleName(QStringLiteral("Edit message"));
    // Routes the field's events through eventFilter, which handles Escape; Enter goes through
    // keyHandler below.
    m_field->installEventFilter(this);
    fl->addWidget(m_field);
    column->addWidget(frame);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    auto *cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("edit-cancel"));
    auto *saveButton = new QPushButton(QStringLiteral("Save Changes"), this);
    saveButton->setObjectName(QStringLiteral("edit-save"));
    saveButton->setCursor(Qt::PointingHandCursor);
    cancelButton->setCursor(Qt::PointingHandCursor);
    buttons->addWidget(cancelButton);
    buttons->addWidget(saveButton);
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(cancelButton, &QPushButton::clicked, this, &EditBox::cancel);
    connect(saveButton, &QPushButton::clicked, this, &EditBox::save);
    // Returning true marks the key as handled. Return and the keypad's Enter save; with Shift
    // held, the handler answers false and leaves the key to the field.
    m_field->keyHandler = [this](QKeyEvent *key) {
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            save();
            return true;
        }
        return false;
    };
}

void EditBox::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
    m_field->moveCursor(QTextCursor::End);
}

// The filter runs before the field sees the key, and returning true keeps Escape from going
// further, for instance to a surrounding widget that closes on it. The event type is tested before
// the cast because only key events are QKeyEvents.
bool EditBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancel();
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

// Drops the draft by refilling the field from the message copy taken when the box was built.
// stopEditing comes last, so no member is used once the list has been told to end the edit.
void EditBox::cancel()
{
    m_field->setPlainText(mentionsAsTyped(m_list.state().users(), m_message.text));
    m_list.stopEditing();
}

void EditBox::save()
{
    // The lambda captures nothing and takes all it needs as parameters, because a coroutine copies
    // its by-value parameters into its frame, while captures would die with the temporary lambda.
    // The field's text is read and converted before the request starts, so the box may vanish
    // during the wait.
    [](QPointer<MessageList> list, AppState &state, Message message, QString text) -> QCoro::Task<> {
        try {
            co_await state.editMessage(message, text);
        } catch (const std::exception &e) {
            // A failed edit leaves the box open; nothing else is shown.
            qCDebug(lcConversation) << "edit failed:" << e.what();
            co_return;
        }
        // During the wait the user may have cancelled or begun editing another message. Comparing
        // timestamps keeps a late reply from closing that other editor.
        if (list && list->editingTs() == message.ts)
            list->stopEditing();
    }(QPointer<MessageList>(&m_list), m_list.state(), m_message, m_list.state().toWire(m_field->toPlainText()));
}

// ---- reported operations, files ---------------------------------------------------------------------------

void runReported(QWidget *from, QCoro::Task<QJsonObject> task, const QString &success)
{
    // The guard and the text are held in the coroutine's frame, as the caller returns at the first
    // suspension. If the widget is destroyed meanwhile, the operation still finishes but its
    // outcome is not shown.
    [](QPointer<QWidget> guard, QCoro::Task<QJsonObject> t, QString text) -> QCoro::Task<> {
        std::exception_ptr failure;
        try {
            co_await std::move(t);
        } catch (...) {
            // Catches everything, not just std::exception, so that whatever was thrown reaches
            // failureNotice. A null pointer afterwards means success.
            failure = std::current_exception();
        }
        if (!guard)
            co_return;
        showNotice(guard, failure ? messagelist::failureNotice(failure) : text);
    }(QPointer<QWidget>(from), std::move(task), success);
}

// The link is copied even when FROM is null; only the notice needs a widget.
void copyMessageLink(QWidget *from, const Message &message)
{
    QApplication::clipboard()->setText(AppState::permalink(message));
    if (from)
        showNotice(from, QObject::tr("Link copied"));
}

// Opens the containing folder without selecting the file: "/home/me/a.pdf" opens "/home/me".
void showInFolder(const QString &path)
{
    desktopOpener()(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

// Downloads into a new file in the download folder, then passes it to openSavedFile. A failure to
// create the file and a failed transfer give different notices.
void openFileWithDesktop(QWidget *from, AppState &state, const TalvoFile &file)
{
    // Through the API like every request (its cap, timeout and refusal of redirects), straight to the file.
    [](QPointer<QWidget> guard, TalvoApi &api, TalvoFile f) -> QCoro::Task<> {
        // Created before the request, so a folder that cannot be written to is reported without
        // downloading anything. The coroutine's frame owns the QFile until it ends.
        std::unique_ptr<QFile> out = createNewFile(downloadFolder(), f.name);
        if (!out) {
            qCDebug(lcConversation) << "cannot create a file for a download";
            if (guard)
                showNotice(guard, QStringLiteral("Couldn't save %1 to Downloads").arg(cleanFileName(f.name)));
            co_return;
        }
        // Becomes true only when the transfer ended without an exception and the flush succeeded.
        // Buffered writes may fail only at the flush, for example on a full disk, and that has to
        // count as a failed download.
        bool done = false;
        try {
            co_await api.downloadFile(f.id, f.size, out.get());
            done = out->flush();
        } catch (const std::exception &e) {
            qCDebug(lcConversation) << "file download failed:" << e.what();
        }
        // Closed on both paths: before removing a partial file, and before another program is
        // given its path.
        out->close();
        if (!done) {
            out->remove();
            if (guard)
                showNotice(guard, QStringLiteral("Couldn't download %1").arg(cleanFileName(f.name)));
            co_return;
        }
        // If the widget is gone by now, the finished file stays in the folder but is not opened.
        if (guard)
            openSavedFile(guard, out->fileName());
    }(QPointer<QWidget>(from), state.api(), file);
}

// For content already in memory. An empty path from saveNewFile means nothing was saved, so there
// is nothing to open.
void openDownloadedFile(QWidget *from, const QString &name, const QByteArray &bytes)
{
    const QString path = saveNewFile(downloadFolder(), name, bytes);
    if (path.isEmpty()) {
        qCDebug(lcConversation) << "cannot write a downloaded file";
        showNotice(from, QStringLiteral("Couldn't save %1 to Downloads").arg(cleanFileName(name)));
        return;
    }
    openSavedFile(from, path);
}

// Opens a file at once, or asks first when runsWhenOpened says the system could run it. The dialog
// does not block, so the function returns before the user has chosen.
void openSavedFile(QWidget *from, const QString &path)
{
    const QFileInfo saved(path);
    QFile file(path);
    // The check gets the path and up to the first 4096 bytes. A file that cannot be read gives an
    // empty head, which leaves the check only the path to go on.
    const QByteArray head = file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
    if (!runsWhenOpened(path, head)) {
        desktopOpener()(QUrl::fromLocalFile(path));
        return;
    }
    // Something the system could run asks first, and offers the folder instead.
    auto *dialog = new QDialog(from ? from->window() : nullptr);
    dialog->setObjectName(QStringLiteral("open-file-confirm"));
    presentAsSheet(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Open this file?"));
    auto *layout = new QVBoxLayout(dialog);
    QLabel *text = plainLabel(QStringLiteral("\u201C%1\u201D could run a program on this computer. Open it only if you "
                                             "trust the person who shared it.")
                                  .arg(saved.fileName()),
                              dialog);
    text->setObjectName(QStringLiteral("open-file-confirm-text"));
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    layout->addWidget(text);
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *show = box->addButton(QStringLiteral("Show in folder"), QDialogButtonBox::AcceptRole);
    show->setObjectName(QStringLiteral("open-file-show-folder"));
    // Enter picks the folder, not the file. The other two buttons have autoDefault off, since a
    // focused auto-default button would otherwise take over Enter.
    show->setDefault(true);
    QPushButton *open = box->addButton(QStringLiteral("Open"), QDialogButtonBox::DestructiveRole);
    open->setObjectName(QStringLiteral("open-file-open"));
    open->setAutoDefault(false);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("open-file-cancel"));
    cancel->setAutoDefault(false);
    layout->addWidget(box);
    // Each button is connected on its own because a DestructiveRole button makes the box emit
    // neither accepted nor rejected. The lambdas can still use `path` after accept(), as a dialog
    // that deletes itself on close is deleted only later, from the event loop.
    QObject::connect(show, &QPushButton::clicked, dialog, [dialog, path] {
        dialog->accept();
        showInFolder(path);
    });
    QObject::connect(open, &QPushButton::clicked, dialog, [dialog, path] {
        dialog->accept();
        desktopOpener()(QUrl::fromLocalFile(path));
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
}

// ---- dialogs ----------------------------------------------------------------------------------------------

namespace {

// Shared start of the dialogs below. The caller fills the dialog and calls open(); after that Qt
// owns its lifetime. Since closing deletes it, code that runs later must hold a QPointer, which
// then reads null.
QDialog *newDialog(QWidget *parent, const QString &key, const QString &title)
{
    auto *dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(key);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    presentAsSheet(dialog);
    dialog->setWindowTitle(title);
    return dialog;
}

// SIZE is in pixels and WEIGHT is on the QFont scale, where 400 is Normal, 700 Bold and 900 Black.
// Wrapping is on by default; a caller that needs a single line turns it off.
QLabel *label(const QString &text, int size, int weight, const QColor &color, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    QFont f = l->font();
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->setWordWrap(true);
    return l;
}

// Call after the rest has been added, as the button goes to the end of LAYOUT. The reject role
// makes the box emit rejected, which closes the dialog.
void addClose(QDialog *dialog, QVBoxLayout *layout)
{
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *close = box->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("dialog-close"));
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
}

// Two is a minimum width: 5 gives "05", 42 stays "42" and 123 stays "123".
QString twoDigits(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

// Shows the dialog with a spinner right away, then fills `content` when the transcript arrives.
// Closing the dialog early does not cancel the request; its result is dropped.
void openTranscriptDialog(QWidget *parent, AppState &state, const TalvoFile &file)
{
    QDialog *dialog = newDialog(parent, QStringLiteral("clip-transcript-dialog-") + file.id, file.name);
    const MurelTheme &t = theme();
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label(file.name, 15, 700, t.textPrimary, dialog));
    auto *content = new QWidget(dialog);
    content->setFixedWidth(420);
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(20, content);
    spinner->setColor(t.textSecondary);
    spinner->setMinimumHeight(60);
    cl->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addWidget(content, 1);
    addClose(dialog, layout);
    dialog->open();

    // `content` and `spinner` may be plain pointers because both are children of the dialog: as
    // long as `guard` is not null they exist too. Neither may be touched before that test.
    [](QPointer<QDialog> guard, QWidget *content, Spinner *spinner, TalvoApi &api, QString id) -> QCoro::Task<> {
        std::optional<ClipTranscript> transcript;
        try {
            transcript = co_await api.clipTranscript(id);
        } catch (const std::exception &e) {
            qCDebug(lcConversation) << "transcript failed:" << e.what();
        }
        if (!guard)
            co_return;
        // Deleted directly, not with deleteLater, so it has left the layout before the result is
        // added.
        delete spinner;
        // Read afresh after the wait; the caller's local reference is out of reach here, and the
        // theme may have changed.
        const MurelTheme &t = theme();
        auto *cl = static_cast<QVBoxLayout *>(content->layout());
        // A failed request and a transcript without content look the same to the user; only the
        // failure is logged.
        if (!transcript || !transcript->hasTranscript()) {
            cl->addWidget(label(QStringLiteral("No transcript"), 15, 400, t.textPrimary, content));
            co_return;
        }
        auto *scroll = new QScrollArea(content);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *inner = new QWidget(scroll);
        auto *il = new QVBoxLayout(inner);
        il->setContentsMargins(0, 0, 0, 0);
        il->setSpacing(0);
        il->addWidget(label(transcript->summary(), 12, 400, t.textSecondary, inner));
        il->addSpacing(8);
        QLabel *full = label(transcript->text, 15, 400, t.textPrimary, inner);
        full->setTextInteractionFlags(Qt::TextSelectableByMouse);
        il->addWidget(full);
        if (!transcript->captions.isEmpty())
            il->addSpacing(12);
        for (const Caption &c : transcript->captions) {
            auto *row = new QHBoxLayout;
            // Whole seconds, rounded down. 65400 ms gives 65 and shows as "1:05". There is no
            // hours part: 3725000 ms shows as "62:05".
            const qint64 secs = c.startMs / 1000;
            QLabel *at = label(QStringLiteral("%1:%2").arg(secs / 60).arg(twoDigits(secs % 60)), 12, 400, t.brand, inner);
            // A fixed width without wrapping lines the caption texts up in one column, whatever
            // the length of the time.
            at->setFixedWidth(44);
            at->setWordWrap(false);
            row->addWidget(at, 0, Qt::AlignTop);
            row->addWidget(label(c.text, 15, 400, t.textPrimary, inner), 1);
            il->addLayout(row);
            il->addSpacing(4);
        }
        il->addStretch(1);
        scroll->setWidget(inner);
        // Short transcripts get a small dialog and long ones scroll: content 150 pixels high asks
        // for 154, content 900 high is held at 400.
        scroll->setMinimumHeight(std::min(400, inner->sizeHint().height() + 4));
        cl->addWidget(scroll);
    }(QPointer<QDialog>(dialog), content, spinner, state.api(), file.id);
}

// Lists the current text first, then the text before each edit, in the order the state returns
// them. Loading follows the same pattern as openTranscriptDialog.
void openEditHistoryDialog(QWidget *parent, AppState &state, const Message &message)
{
    QDialog *dialog = newDialog(parent, QStringLiteral("edit-history-dialog"), QStringLiteral("Edit history"));
    const MurelTheme &t = theme();
    auto *layout = new QVBoxLayout(dialog);
    auto *title = new QHBoxLayout;
    auto *icon = plainLabel(dialog);
    icon->setPixmap(glyphIcon(Glyph::history, 18, t.textPrimary).pixmap(18, 18));
    title->addWidget(icon);
    title->addSpacing(8);
    title->addWidget(label(QStringLiteral("Edit history"), 16, 900, t.textPrimary, dialog), 1);
    layout->addLayout(title);
    auto *content = new QWidget(dialog);
    content->setFixedWidth(440);
    auto *cl = new QVBoxLayout(content);
    cl->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(20, content);
    spinner->setColor(t.textSecondary);
    cl->addWidget(spinner, 0, Qt::AlignCenter);
    layout->addWidget(content, 1);
    addClose(dialog, layout);
    dialog->open();

    [](QPointer<QDialog> guard, QWidget *content, Spinner *spinner, AppState &state, Message message,
       bool clock24h) -> QCoro::Task<> {
        // The optional keeps a failed load apart from an empty history. No value shows the error
        // line; an empty list still shows the current version alone.
        std::optional<QList<MessageEdit>> edits;
        try {
            edits = co_await state.editHistory(message.channel, message.ts);
        } catch (const std::exception &e) {
            qCDebug(lcConversation) << "edit history failed:" << e.what();
        }
        if (!guard)
            co_return;
        delete spinner;
        const MurelTheme &t = theme();
        auto *cl = static_cast<QVBoxLayout *>(content->layout());
        if (!edits) {
            cl->addWidget(label(QStringLiteral("Couldn't load the edit history."), 14, 400, t.textSecondary, content));
            co_return;
        }
        // Captures by reference, which holds because it is called only below, with no wait in
        // between.
        auto addVersion = [&](const QString &title, const QString &text) {
            cl->addWidget(label(title, 12, 700, t.textSecondary, content));
            cl->addSpacing(4);
            auto *box = new QFrame(content);
            box->setObjectName(QStringLiteral("edit-version"));
            box->setStyleSheet(
                QStringLiteral("#edit-version { background: %1; border: 1px solid %2; border-radius: 6px; }")
                    .arg(hex(t.raised), hex(t.subtle)));
            auto *bl = new QVBoxLayout(box);
            bl->setContentsMargins(10, 8, 10, 8);
            // An empty text gets a placeholder, so its box does not look like a missing version.
            QLabel *body = label(text.isEmpty() ? QStringLiteral("(empty)") : text, 15, 400, t.textPrimary, box);
            body->setTextFormat(Qt::PlainText);
            body->setTextInteractionFlags(Qt::TextSelectableByMouse);
            bl->addWidget(body);
            cl->addWidget(box);
            cl->addSpacing(12);
        };
        addVersion(QStringLiteral("Current version"), message.text);
        // Each entry holds the text that its edit replaced, so the edit time marks when that text
        // stopped being current; hence "Before".
        for (const MessageEdit &e : *edits) {
            // Tries the format with milliseconds first, then the one without. If neither parses,
            // the version is still listed, under "Earlier version".
            QDateTime when = QDateTime::fromString(e.editedAt, Qt::ISODateWithMs);
            if (!when.isValid())
                when = QDateTime::fromString(e.editedAt, Qt::ISODate);
            addVersion(when.isValid() ? QStringLiteral("Before ") + formatAbsoluteTime(when.toLocalTime(), clock24h)
                                      : QStringLiteral("Earlier version"),
                       e.prevText);
        }
    }(QPointer<QDialog>(dialog), content, spinner, state, message, state.displayPrefs().clock24h);
}

// Lists every conversation except the message's own as a button; clicking one closes the dialog
// and forwards at once, without a further question.
void openForwardDialog(QWidget *parent, AppState &state, const Message &message)
{
    QDialog *dialog = newDialog(parent, QStringLiteral("forward-dialog"), QStringLiteral("Forward to..."));
    const MurelTheme &t = theme();
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(label(QStringLiteral("Forward to..."), 16, 900, t.textPrimary, dialog));
    auto *scroll = new QScrollArea(dialog);
    scroll->setFixedSize(320, 360);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    auto *il = new QVBoxLayout(inner);
    il->setContentsMargins(0, 0, 0, 0);
    il->setSpacing(0);
    // The notice belongs on the widget that opened the dialog, because the dialog itself is
    // closing by then. If that widget is gone, nothing is forwarded either.
    QPointer<QWidget> origin(parent);
    for (const Conversation &c : state.conversations()) {
        if (c.id == message.channel)
            continue;
        auto *option = new QPushButton(inner);
        option->setObjectName(QStringLiteral("forward-to-") + c.id);
        option->setFlat(true);
        option->setCursor(Qt::PointingHandCursor);
        option->setStyleSheet(
            QStringLiteral(
                "QPushButton { text-align: left; padding: 8px 10px; border: none; font-size: 15px; color: %1; }"
                "QPushButton:hover { background: %2; border-radius: 6px; }")
                .arg(hex(t.textPrimary), hex(t.rowHover)));
        // Your own DM has no other member to name.
        const bool noteToSelf = c.kind == ConversationKind::im && !c.memberIds.isEmpty()
                                && std::all_of(c.memberIds.cbegin(), c.memberIds.cend(),
                                               [&](const QString &id) { return id == state.me(); });
        // The emptiness test above matters because all_of answers true for an empty range: without
        // it, a direct conversation with no listed members would be labelled as your own.
        const QString text = noteToSelf ? QStringLiteral("\U0001F4AC You (note to self)")
                                        : messagelist::forwardLabel(c, state);
        // The button shows at most 290 pixels of text, within the 320 wide list less 20 of
        // padding. The tooltip and accessible name keep the full label.
        option->setText(buttonText(option->fontMetrics().elidedText(text, Qt::ElideRight, 290)));
        setPlainToolTip(option, text);
        option->setAccessibleName(text);
        // The id is copied, since `c` is a loop variable that no longer exists when the button is
        // clicked.
        QObject::connect(option, &QPushButton::clicked, dialog, [dialog, origin, &state, message, id = c.id] {
            dialog->accept();
            if (origin)
                runReported(origin, state.api().forward(id, message.channel, message.ts), QStringLiteral("Message forwarded"));
        });
        il->addWidget(option);
    }
    il->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    addClose(dialog, layout);
    dialog->open();
}

// Returns while the dialog is still open; the deletion happens only if it is accepted. The
// returned pointer dangles once the dialog has closed, so a caller that keeps it needs a QPointer.
QDialog *confirmDeleteMessage(QWidget *parent, AppState &state, const Message &message)
{
    QDialog *dialog = newDialog(parent, QStringLiteral("delete-message-dialog"), QStringLiteral("Delete message?"));
    dialog->setWindowModality(Qt::WindowModal);
    const MurelTheme &t = theme();
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(8);
    layout->addWidget(label(QStringLiteral("Delete message?"), 16, 900, t.textPrimary, dialog));
    layout->addWidget(
        label(QStringLiteral("It will be removed for everyone in the conversation. This can't be undone."), 14, 400,
              t.textSecondary, dialog));
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("delete-message-cancel"));
    QPushButton *remove = box->addButton(QStringLiteral("Delete"), QDialogButtonBox::AcceptRole);
    remove->setObjectName(QStringLiteral("delete-message-confirm"));
    remove->setStyleSheet(
        QStringLiteral("QPushButton { background: #E01E5A; color: white; border: none; border-radius: 4px;"
                       " padding: 6px 16px; font-weight: bold; }"));
    // Being the default button, and focused once the dialog is open, Delete answers to Enter;
    // Escape and Cancel both reject.
    remove->setDefault(true);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(box);
    // The dialog may stay open for any length of time, so the state is held through a QPointer and
    // the request is skipped if it is gone.
    QPointer<AppState> alive(&state);
    // Connected to the dialog's own accepted signal, so every way of accepting leads here and
    // rejecting sends nothing.
    QObject::connect(dialog, &QDialog::accepted, dialog, [alive, message] {
        if (alive)
            detachTask(alive->deleteMessage(message));
    });
    dialog->setFixedWidth(400);
    dialog->open();
    remove->setFocus();
    return dialog;
}

} // namespace murel
