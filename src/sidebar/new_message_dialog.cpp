/*
 * Lets a person pick one or more people and opens the conversation with them. The picked ids in
 * m_picked drive everything shown: pickPerson and removePerson change them, then have refreshChips
 * rebuild the "To:" line and refreshOptions rebuild the list of candidates. The list takes no
 * focus, so the text field's event filter turns keys into highlight moves, picks, removals and
 * opening. openConversation closes the dialog before the request starts and hands openWith its own
 * copies, so the request does not depend on the dialog. showNewMessageDialog creates the dialog,
 * or focuses the one already visible, and its task ends when a new dialog finishes.
 */
#include "sidebar/new_message_dialog.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "finders/finder_paint.h"
#include "finders/flow_layout.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/notice.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace murel {

Q_LOGGING_CATEGORY(lcNewMessage, "murel.sidebar.newmessage")

namespace {

// Looked up on every call rather than stored, so code that runs after a theme change gets the new
// colours.
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Draws at twice the logical size for sharp high-density output: size 24 gives a 48 by 48 pixel
// pixmap with ratio 2, while the painter still works in 0 to 24 coordinates. The transparent fill
// is needed because a new pixmap's contents are undefined.
QIcon avatarIcon(const User &user, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    finders::paintAvatar(p, QRectF(0, 0, size, size), user.id, user.initials());
    return QIcon(pixmap);
}

// Opens the conversation once the dialog has gone; a failure says so on the screen's notice bar.
QCoro::Task<> openWith(AppState &state, QStringList ids, QPointer<QWidget> noticeHost)
{
    // The task runs detached, so no caller could receive an exception; it has to end here. The
    // guarded pointer turns null if the host widget is destroyed during the wait, and then the
    // failure is only logged. The ids are taken by value because the coroutine uses them after its
    // caller has returned.
    try {
        co_await state.openConversationWith(ids);
    } catch (const std::exception &e) {
        qCDebug(lcNewMessage) << "opening a conversation failed:" << e.what();
        if (noticeHost)
            showNotice(noticeHost, QObject::tr("Could not open that conversation."), std::chrono::seconds(4));
    }
}

} // namespace

NewMessageDialog::NewMessageDialog(QWidget *screen, AppState &state)
    : FinderOverlay(screen, tr("New message"), QSize(560, 0), QMargins(24, 48, 24, 48)), m_state(state)
{
    setObjectName(QStringLiteral("new-message-dialog"));

    auto *heading = new QWidget(card());
    auto *headingRow = new QHBoxLayout(heading);
    headingRow->setContentsMargins(20, 14, 12, 4);
    QLabel *title = plainLabel(tr("New message"), heading);
    title->setFont(finders::font(18, QFont::Black));
    auto *close = new QToolButton(heading);
    close->setObjectName(QStringLiteral("new-message-close"));
    close->setText(QStringLiteral("\u2715"));
    close->setAutoRaise(true);
    close->setAccessibleName(tr("Close"));
    setPlainToolTip(close, tr("Close"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headingRow->addWidget(title, 1);
    headingRow->addWidget(close);

    // "To:" then the chips of the people picked and the field, wrapping as they fill the line.
    auto *toRow = new QWidget(card());
    toRow->setObjectName(QStringLiteral("new-message-to"));
    auto *toLayout = new QHBoxLayout(toRow);
    toLayout->setContentsMargins(20, 6, 20, 6);
    toLayout->setSpacing(8);
    QLabel *to = plainLabel(tr("To:"), toRow);
    to->setFont(finders::font(15, QFont::Bold));
    toLayout->addWidget(to, 0, Qt::AlignTop);
    m_chips = new QWidget(toRow);
    m_chips->setObjectName(QStringLiteral("new-message-chips"));
    // Passing m_chips as parent installs this as its layout; refreshChips fetches it again through
    // m_chips->layout().
    new finders::FlowLayout(m_chips, 6);
    toLayout->addWidget(m_chips, 1);
    m_field = new QLineEdit(m_chips);
    m_field->setObjectName(QStringLiteral("new-message-field"));
    m_field->setPlaceholderText(tr("Type the name of a person"));
    m_field->setAccessibleName(tr("To"));
    m_field->setFrame(false);
    m_field->setFont(finders::font(15));
    m_field->setMinimumWidth(200);
    // The filter sees key presses before the line edit does, which is how Tab, Up and Down get
    // their meaning here.
    m_field->installEventFilter(this);

    m_options = new QListWidget(card());
    m_options->setObjectName(QStringLiteral("new-message-options"));
    m_options->setAccessibleName(tr("People"));
    m_options->setFrameShape(QFrame::NoFrame);
    m_options->setFocusPolicy(Qt::NoFocus);
    m_options->setUniformItemSizes(true);
    // itemEntered is only emitted with mouse tracking on; without it the highlight would not
    // follow a hovering pointer.
    m_options->setMouseTracking(true);
    m_options->setIconSize(QSize(24, 24));
    m_options->setFont(finders::font(14));
    m_options->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for seven rows of 36, the row height refreshOptions gives each item: 252 in all.
    // Further matches scroll.
    m_options->setFixedHeight(7 * 36);
    connect(m_options, &QListWidget::itemEntered, this,
            [this](QListWidgetItem *item) { m_options->setCurrentItem(item); });
    // A successful pick rebuilds the list and so deletes the clicked item, which must not be
    // touched after pickPerson returns. The id is copied out of it first.
    connect(m_options, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        pickPerson(item->data(Qt::UserRole).toString());
        m_field->setFocus(Qt::OtherFocusReason);
    });

    auto *footer = new QWidget(card());
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(20, 6, 20, 14);
    m_hint = plainLabel(QString(), footer);
    m_hint->setObjectName(QStringLiteral("new-message-hint"));
    m_hint->setFont(finders::font(12));
    m_hint->setWordWrap(true);
    m_open = new QPushButton(tr("Open conversation"), footer);
    m_open->setObjectName(QStringLiteral("new-message-open"));
    // Push buttons in a dialog are auto-default unless told otherwise, which would let Enter click
    // this one; Enter in the field is decided by eventFilter instead.
    m_open->setAutoDefault(false);
    m_open->setCursor(Qt::PointingHandCursor);
    connect(m_open, &QPushButton::clicked, this, &NewMessageDialog::openConversation);
    footerRow->addWidget(m_hint, 1);
    footerRow->addWidget(m_open);

    cardLayout()->addWidget(heading);
    cardLayout()->addWidget(toRow);
    cardLayout()->addWidget(m_options);
    cardLayout()->addWidget(footer);

    // Has to come after every widget above is built: it styles the field, list, hint and button,
    // and through refreshChips also fills the chip layout.
    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &NewMessageDialog::applyTheme);
    connect(m_field, &QLineEdit::textChanged, this, &NewMessageDialog::refreshOptions);
    // A rebuild puts the highlight back on the first row, so changes that do not touch the roster
    // leave the list alone.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & StateScope::roster)
            refreshOptions();
    });
    refreshChips();
}

void NewMessageDialog::applyTheme()
{
    const MurelTheme &t = theme();
    QPalette p = card()->palette();
    p.setColor(QPalette::Base, t.popover);
    p.setColor(QPalette::Text, t.textPrimary);
    p.setColor(QPalette::WindowText, t.textPrimary);
    p.setColor(QPalette::PlaceholderText, t.textSecondary);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    for (QWidget *w : {static_cast<QWidget *>(m_field), static_cast<QWidget *>(m_options)})
        w->setPalette(p);
    m_options->setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; padding: 0 12px; }"
                                            "QListWidget::item { color: %2; border-radius: 6px; padding-left: 8px; }"
                                            "QListWidget::item:selected { background: %3; color: white; }")
                                 .arg(t.popover.name(), t.textPrimary.name(), t.accent.name()));
    QPalette hint = m_hint->palette();
    hint.setColor(QPalette::WindowText, t.textSecondary);
    m_hint->setPalette(hint);
    m_open->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 4px;"
                                         " padding: 7px 16px; font-weight: bold; }"
                                         "QPushButton:disabled { background: %2; color: %3; }")
                              .arg(finders::confirmGreen().name(), t.subtle.name(), t.textSecondary.name()));
    // Chips carry their colours in style sheets and painted avatars fixed when they are made, so a
    // new theme reaches them only by making them again.
    refreshChips();
}

void NewMessageDialog::showEvent(QShowEvent *event)
{
    // The base class goes first, so the focus set here is the last word.
    FinderOverlay::showEvent(event);
    m_field->setFocus(Qt::PopupFocusReason);
}

// Ignores an empty id, someone already picked, an id the state does not know, and any pick once
// maxPeople is reached. The field keeps its text in those cases.
void NewMessageDialog::pickPerson(const QString &id)
{
    if (id.isEmpty() || m_picked.contains(id) || m_picked.size() >= maxPeople || !m_state.user(id))
        return;
    m_picked.append(id);
    // Clearing emits textChanged, and so refreshOptions, only if there was text. A person clicked
    // with the field empty would stay listed without the explicit refresh below; the id is
    // appended first so both passes leave it out.
    m_field->clear();
    refreshChips();
    refreshOptions();
}

void NewMessageDialog::removePerson(const QString &id)
{
    if (m_picked.removeAll(id) == 0)
        return;
    refreshChips();
    refreshOptions();
}

void NewMessageDialog::refreshChips()
{
    QLayout *layout = m_chips->layout();
    // The field stays; the chips before it are made again.
    while (QLayoutItem *item = layout->takeAt(0)) {
        // takeAt hands over the layout item but not its widget, so the two are deleted separately.
        // The field must survive, since it holds the typed text, the focus and the event filter;
        // it is added again after the last chip.
        if (item->widget() != m_field)
            delete item->widget();
        delete item;
    }
    const MurelTheme &t = theme();
    QColor back = t.accent;
    back.setAlphaF(0.14);
    for (const QString &id : m_picked) {
        // Someone who has since left the state still gets a chip, with an empty name, so the chips
        // keep matching m_picked.
        const User user = m_state.user(id).value_or(User{});
        auto *chip = new QFrame(m_chips);
        chip->setObjectName(QStringLiteral("new-message-chip-") + id);
        chip->setAccessibleName(user.displayName);
        // The object name in the selector keeps the background off the labels inside, which are
        // QFrames too.
        chip->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border-radius: 4px; }").arg(chip->objectName(), back.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(3, 2, 2, 2);
        row->setSpacing(5);
        QLabel *avatar = plainLabel(chip);
        avatar->setPixmap(avatarIcon(user, 20).pixmap(20, 20));
        QLabel *name = plainLabel(user.displayName, chip);
        name->setFont(finders::font(14, QFont::Bold));
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("new-message-remove-") + id);
        remove->setText(QStringLiteral("\u00D7"));
        remove->setAutoRaise(true);
        remove->setAccessibleName(tr("Remove %1").arg(user.displayName));
        setPlainToolTip(remove, tr("Remove"));
        connect(remove, &QToolButton::clicked, this, [this, id] {
            removePerson(id);
            m_field->setFocus(Qt::OtherFocusReason);
        });
        row->addWidget(avatar);
        row->addWidget(name);
        row->addWidget(remove);
        layout->addWidget(chip);
    }
    layout->addWidget(m_field);
    m_field->setPlaceholderText(m_picked.isEmpty() ? tr("Type the name of a person") : QString());
    m_open->setEnabled(!m_picked.isEmpty());
    // The limit is tested first because a full conversation would also match the group case. The
    // counts leave out the person writing: two picked reads "2 people and you".
    if (m_picked.size() >= maxPeople)
        m_hint->setText(tr("A conversation holds at most %1 other people.").arg(maxPeople));
    else if (m_picked.size() > 1)
        m_hint->setText(tr("A group conversation with %1 people and you.").arg(m_picked.size()));
    else
        m_hint->setText(tr("Pick one person for a direct message, or more for a group."));
    // Chips may now wrap onto more or fewer lines, so the card is placed again for its new height.
    m_chips->updateGeometry();
    placeCard();
}

// Rebuilds the candidates from the trimmed text, leaving out the person signed in and those
// already picked. At maxPeople the list stays empty, so Enter on typed text then has nothing to
// pick.
void NewMessageDialog::refreshOptions()
{
    const QString typed = m_field->text().trimmed();
    m_options->clear();
    m_shownIds.clear();
    if (m_picked.size() >= maxPeople)
        return;
    // Names that begin with the text rank above those that merely contain it: "an" puts Anna
    // before Joanna. An email match always counts as the weaker kind. Empty text puts everyone in
    // the first group, and the joined list is cut to 50.
    QList<User> starts, contains;
    m_state.users().forEach([&](const User &u) {
        if (u.id == m_state.me() || m_picked.contains(u.id))
            return;
        if (typed.isEmpty() || u.displayName.startsWith(typed, Qt::CaseInsensitive)
            || u.realName.startsWith(typed, Qt::CaseInsensitive))
            starts.append(u);
        else if (u.displayName.contains(typed, Qt::CaseInsensitive) || u.realName.contains(typed, Qt::CaseInsensitive)
                 || u.email.contains(typed, Qt::CaseInsensitive))
            contains.append(u);
    });
    const QList<User> shown = (starts + contains).mid(0, 50);
    for (const User &u : shown) {
        // The second text tells similar names apart: the real name if it differs from the display
        // name, otherwise the email, and nothing extra when that is empty.
        const QString detail = !u.realName.isEmpty() && u.realName != u.displayName ? u.realName : u.email;
        auto *item = new QListWidgetItem(
            avatarIcon(u, 24), detail.isEmpty() ? u.displayName : u.displayName + QStringLiteral("   ") + detail, m_options);
        item->setData(Qt::UserRole, u.id);
        item->setData(Qt::AccessibleTextRole, u.displayName);
        item->setSizeHint(QSize(0, 36));
        m_shownIds.append(u.id);
    }
    // Gives Enter and Tab a person to complete to without an arrow key being pressed first.
    if (!shown.isEmpty())
        m_options->setCurrentRow(0);
}

void NewMessageDialog::openConversation()
{
    if (m_opening || m_picked.isEmpty())
        return;
    // Never reset, as the dialog closes right after; it stops a second click or Enter from opening
    // twice.
    m_opening = true;
    // Everything the task needs is taken from the dialog before accept(), because finishing
    // schedules the dialog's deletion. The notice goes to the parent, which stays on screen.
    AppState &state = m_state;
    const QStringList ids = m_picked;
    QPointer<QWidget> noticeHost = parentWidget();
    accept();
    detachTask(openWith(state, ids, noticeHost));
}

bool NewMessageDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int count = m_options->count();
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (count > 0) {
                // Wraps at both ends. With 5 rows, Down on row 4 gives (4 + 1 + 5) % 5 = 0 and Up
                // on row 0 gives (0 - 1 + 5) % 5 = 4; adding count keeps the remainder from going
                // negative.
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                m_options->setCurrentRow((m_options->currentRow() + step + count) % count);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            // A name being typed completes to the highlighted person; Enter on an empty field opens.
            if (!m_field->text().trimmed().isEmpty()) {
                if (QListWidgetItem *item = m_options->currentItem())
                    pickPerson(item->data(Qt::UserRole).toString());
            } else if (key->key() != Qt::Key_Tab) {
                openConversation();
            }
            // Consumed in every case, so Tab on an empty field neither opens the conversation nor
            // moves the focus away.
            return true;
        case Qt::Key_Backspace:
            // Tests the untrimmed text, so a field holding only spaces loses a space first,
            // although Enter already treats it as empty.
            if (m_field->text().isEmpty() && !m_picked.isEmpty()) {
                removePerson(m_picked.last());
                return true;
            }
            break;
        case Qt::Key_Escape:
            reject();
            return true;
        default:
            break;
        }
    }
    return FinderOverlay::eventFilter(watched, event);
}

QCoro::Task<> showNewMessageDialog(QWidget *screen, AppState &state)
{
    // A finished dialog remains a child until its deferred deletion runs, so visibility is checked
    // as well; a hidden one does not block a new dialog.
    if (auto *open = screen->findChild<NewMessageDialog *>(QString(), Qt::FindDirectChildrenOnly); open && open->isVisible()) {
        open->field()->setFocus();
        co_return;
    }
    QPointer<NewMessageDialog> dialog = new NewMessageDialog(screen, state);
    // Deletion waits for the event loop, so the dialog still exists while the other handlers of
    // finished run, including the one that resumes the wait below.
    QObject::connect(dialog.get(), &QDialog::finished, dialog.get(), &QObject::deleteLater);
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
}

} // namespace murel
