/*
 * Turns the workspace's conversations and users into filter options and runs the popup in which
 * one is chosen. The popup knows nothing of channels or people: it asks the function it was given
 * for the options of the field's text, keeps the answer in m_shown and rebuilds the list from it.
 * A list row is therefore also an index into m_shown. Keys caught from the field and clicks on the
 * list both end in pickRow(), which closes the popup and emits the option's token.
 */
#include "finders/search_filters.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "finders/finder_paint.h"
#include "state/app_controllers.h"
#include "state/app_state.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QScreen>
#include <QVBoxLayout>

namespace murel {

namespace finders {

namespace {

// The other member of a one-to-one conversation (oneself for a conversation with oneself).
std::optional<User> otherMember(const AppState &state, const Conversation &c)
{
    // The first member who is not oneself decides, even if the lookup finds no such user; an empty
    // member list falls through to oneself.
    for (const QString &id : c.memberIds) {
        if (id != state.me())
            return state.user(id);
    }
    return state.user(state.me());
}

} // namespace

QList<FilterOption> conversationOptions(const AppState &state, const QString &typed)
{
    QList<FilterOption> options;
    for (const Conversation &c : state.conversations()) {
        // The server searches one channel or one person's direct messages; a group has no filter word.
        if (c.kind == ConversationKind::mpim || (c.kind == ConversationKind::channel && !c.isMember))
            continue;
        const bool dm = c.kind == ConversationKind::im;
        const std::optional<User> other = dm ? otherMember(state, c) : std::nullopt;
        // A DM whose other member cannot be looked up is left out, since both its label and its
        // token stand for that person.
        if (dm && !other)
            continue;
        const QString label = dm ? state.sidebarLabel(c)
                                 : (c.isPrivate ? QStringLiteral("\U0001F512 ") : QStringLiteral("# ")) + c.name;
        options.append({label, dm ? QObject::tr("Direct messages") : c.topic, inToken(c, other), c.id});
    }
    // The prefix takes part in the comparison, so "# zebra" comes before a private "alpha" with
    // its lock sign. Equal labels keep the order of the state's list.
    std::stable_sort(options.begin(), options.end(), [](const FilterOption &a, const FilterOption &b) {
        return a.label.compare(b.label, Qt::CaseInsensitive) < 0;
    });
    return matchingOptions(options, typed);
}

QList<FilterOption> personOptions(const AppState &state, const QString &typed)
{
    QList<FilterOption> options;
    // Oneself stays in the list, marked "you" in place of the e-mail address.
    state.users().forEach([&](const User &u) {
        options.append({u.displayName, u.id == state.me() ? QObject::tr("you") : u.email, fromToken(u), u.id});
    });
    return matchingOptions(options, typed);
}

FilterPicker::FilterPicker(const QString &key, const QString &placeholder,
                           std::function<QList<FilterOption>(const QString &)> options, QWidget *parent)
    : QFrame(parent, Qt::Popup), m_options(std::move(options)), m_field(new QLineEdit(this)), m_list(new QListWidget(this))
{
    setObjectName(key);
    // Closing also destroys the picker, so each opening needs a new one and no pointer to it may
    // be kept past close().
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    const MurelTheme &t = appWorkspaceTheme().theme();
    QPalette p = palette();
    p.setColor(QPalette::Window, t.popover);
    p.setColor(QPalette::Base, t.popover);
    p.setColor(QPalette::Text, t.textPrimary);
    p.setColor(QPalette::WindowText, t.textPrimary);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("QListWidget { background: %1; border: none; }"
                                 "QListWidget::item { color: %2; border-radius: 4px; padding-left: 4px; }"
                                 "QListWidget::item:selected { background: %3; color: white; }")
                      .arg(t.popover.name(), t.textPrimary.name(), t.accent.name()));

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    m_field->setObjectName(key + QStringLiteral("-field"));
    m_field->setPlaceholderText(placeholder);
    m_field->setAccessibleName(placeholder);
    m_field->setFont(finders::font(14));
    // The focus stays in the field while the list takes none, so the keys that steer the list have
    // to be caught here.
    m_field->installEventFilter(this);
    m_list->setObjectName(key + QStringLiteral("-options"));
    m_list->setAccessibleName(placeholder);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFont(finders::font(14));
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    // Without tracking, itemEntered would come only while a mouse button is held.
    m_list->setMouseTracking(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_field);
    column->addWidget(m_list);
    setFixedWidth(300);

    connect(m_field, &QLineEdit::textChanged, this, &FilterPicker::refresh);
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { pickRow(m_list->row(item)); });
    // Hovering moves the current row, so Enter picks the row last pointed at.
    connect(m_list, &QListWidget::itemEntered, this, [this](QListWidgetItem *item) { m_list->setCurrentItem(item); });
    // Fills the list and sets the height before popUp() shows the widget.
    refresh();
}

void FilterPicker::popUp(QWidget *anchor)
{
    QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height() + 4));
    if (const QScreen *screen = anchor->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the popup inside the screen sideways: with an area from 0 to 1919 and a width of
        // 300, x is at most 1619. The inner max keeps the upper bound from falling below the lower
        // one, which clamp does not allow.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(at);
    show();
    m_field->setFocus(Qt::PopupFocusReason);
}

void FilterPicker::refresh()
{
    m_shown = m_options(m_field->text());
    m_list->clear();
    for (const FilterOption &o : m_shown) {
        auto *item = new QListWidgetItem(o.detail.isEmpty() ? o.label : o.label + QStringLiteral("  \u2014  ") + o.detail,
                                         m_list);
        item->setData(Qt::AccessibleTextRole, o.label);
        item->setData(Qt::UserRole, o.token);
        item->setSizeHint(QSize(0, 30));
    }
    if (!m_shown.isEmpty())
        m_list->setCurrentRow(0);
    // As tall as its options, up to eight of them.
    m_list->setFixedHeight(int(std::clamp<qsizetype>(m_shown.size(), 1, 8)) * 30 + 4);
    // The list's height has just changed with the number of options; the window around it has to
    // follow.
    adjustSize();
}

void FilterPicker::pickRow(int row)
{
    // The current row is -1 when nothing matches, so Enter then does nothing and leaves the popup
    // open.
    if (row < 0 || row >= m_shown.size())
        return;
    // Copied out before close(). The deletion that close() asks for waits for the event loop, so
    // the signal can still be emitted.
    const QString token = m_shown.at(row).token;
    close();
    emit picked(token);
}

bool FilterPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const int count = m_list->count();
        switch (key->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (count > 0) {
                const int step = key->key() == Qt::Key_Down ? 1 : -1;
                // Wraps at both ends. With 5 rows, Down on row 4 gives 10 % 5 = 0 and Up on row 0
                // gives 4 % 5 = 4; adding count keeps the left side from going negative.
                m_list->setCurrentRow((m_list->currentRow() + step + count) % count);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            pickRow(m_list->currentRow());
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace finders

} // namespace murel
