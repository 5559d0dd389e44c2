/*
 * Turns conversations and apps into one flat list of rows: section headers, their entries and the
 * spacing between them. AppState reports what changed; a structural change schedules a rebuild
 * through a zero timer, while presence and selection are patched into the existing rows. A rebuild
 * makes a complete new list, which apply() compares with the old one by key, choosing between
 * changed rows, a single moved row and a full reset. The keys must therefore be unique and stay
 * the same for the same item. Collapsed sections are remembered here and written to the store when
 * there is one.
 */
#include "sidebar/sidebar_model.h"

#include "rendering/emoji_shortcodes.h"

#include <QSize>

#include <algorithm>

namespace murel {

QString sidebarSectionTitle(const QString &section)
{
    if (section == u"starred")
        return QStringLiteral("Starred");
    if (section == u"channels")
        return QStringLiteral("Channels");
    if (section == u"dms")
        return QStringLiteral("Direct messages");
    if (section == u"apps")
        return QStringLiteral("Apps");
    // An unknown section is shown under its own name.
    return section;
}

// ---- SidebarItem -------------------------------------------------------------------------------------------

int SidebarItem::height() const
{
    switch (kind) {
    case Kind::topSpace:
        return 8;
    case Kind::header:
        return 30;
    case Kind::conversation:
        return 28;
    case Kind::app:
        return 26;
    case Kind::spacer:
        return 12;
    case Kind::bottomSpace:
        return 16;
    }
    // Reached only for a value outside the enum; the switch has no default, so compilers can warn
    // about a kind without a height.
    return 0;
}

QString SidebarItem::badgeText() const
{
    if (badgeCount < 1)
        return {};
    // 99 is shown as "99" and 100 as "99+".
    return badgeCount >= 100 ? QStringLiteral("99+") : QString::number(badgeCount);
}

QString SidebarItem::groupCountText() const
{
    // 9 is shown as "9" and 10 as "9+".
    return otherMembers >= 10 ? QStringLiteral("9+") : QString::number(otherMembers);
}

QString SidebarItem::accessibleText() const
{
    switch (kind) {
    case Kind::header:
        return title + (collapsed ? QStringLiteral(", collapsed") : QStringLiteral(", expanded"));
    case Kind::app:
        return label;
    case Kind::conversation: {
        QString text = isChannel ? QStringLiteral("#") + label : label;
        // Mentions take the place of the unread count. A channel "general" with 2 mentions and 5
        // unread, muted, reads "#general, 2 mentions, muted".
        if (badgeCount > 0)
            text += badgeCount == 1 ? QStringLiteral(", 1 mention") : QStringLiteral(", %1 mentions").arg(badgeCount);
        else if (bold && unreadCount > 0)
            text += QStringLiteral(", %1 unread").arg(unreadCount);
        if (muted)
            text += QStringLiteral(", muted");
        return text;
    }
    // Spacing rows have nothing to say.
    default:
        return {};
    }
}

// ---- SidebarModel ------------------------------------------------------------------------------------------

SidebarModel::SidebarModel(AppState &state, std::shared_ptr<SidebarSectionsStore> store, QObject *parent)
    : QAbstractListModel(parent), m_state(state), m_store(store ? std::move(store) : state.sidebarSections())
{
    // Without a store the collapsed sections last only as long as the model.
    if (m_store) {
        for (const QString &section : m_store->readCollapsed())
            m_collapsed.insert(section);
    }
    // With an interval of 0 the timer fires when control returns to the event loop, so several
    // changes reported in one go cost a single rebuild.
    m_coalesce.setSingleShot(true);
    m_coalesce.setInterval(0);
    connect(&m_coalesce, &QTimer::timeout, this, [this] { apply(build()); });
    connect(&m_state, &AppState::scopesChanged, this, &SidebarModel::onScopes);
    // Comes after the collapsed sections are read, because build() leaves out the rows of those.
    // No view is attached yet, so no signals are needed.
    m_items = build();
}

void SidebarModel::onScopes(StateScopes scopes)
{
    // What the rows are made of: the list itself, names, stars, sidebar settings, section order, apps.
    const StateScopes structure = StateScope::conversations | StateScope::roster | StateScope::starred
                                  | StateScope::sidebarSettings | StateScope::displayPrefs | StateScope::apps;
    // A rebuild reads presence and selection anew as well, so the lighter updates below are not
    // needed after it.
    if (scopes & structure) {
        scheduleRefresh();
        return;
    }
    if (scopes & StateScope::presence)
        refreshPresence();
    if (scopes & StateScope::selection)
        refreshSelection();
}

void SidebarModel::scheduleRefresh()
{
    m_coalesce.start();
}

void SidebarModel::refresh()
{
    // Drops a rebuild still waiting, since this one already covers it.
    m_coalesce.stop();
    apply(build());
}

QString SidebarModel::dmOtherUser(const Conversation &c, const QString &me)
{
    for (const QString &id : c.memberIds) {
        if (id != me)
            return id;
    }
    // With nobody else among the members it is a conversation with oneself.
    return me;
}

int SidebarModel::groupDMOthers(const Conversation &c, const QString &me)
{
    int others = 0;
    for (const QString &id : c.memberIds) {
        if (id != me)
            ++others;
    }
    // When the member list names nobody else, the count is used, less oneself: 4 members give 3,
    // while 1 or 0 gives 0.
    if (others == 0)
        return c.memberCount >= 2 ? c.memberCount - 1 : 0;
    return others;
}

SidebarItem SidebarModel::conversationItem(const Conversation &c, const QString &section) const
{
    SidebarItem item;
    item.kind = SidebarItem::Kind::conversation;
    item.section = section;
    item.key = QStringLiteral("conv-") + c.id;
    item.conversationId = c.id;
    item.isChannel = !c.isDM();
    item.isPrivate = c.isPrivate;
    item.isGroupDM = c.isGroupDM();
    item.label = c.isDM() ? m_state.sidebarLabel(c) : c.name;
    // Muting silences plain unread messages but not a badge: 5 unread in a muted conversation is
    // not bold, yet with a badge count of 1 it is.
    item.bold = (c.unreadDisplay > 0 && !c.isMuted) || c.badgeCount > 0;
    item.selected = m_state.currentId() == c.id;
    item.muted = c.isMuted;
    item.badgeCount = c.badgeCount;
    item.unreadCount = c.unreadDisplay;
    item.badgeDot = c.hasBadgeDot();
    if (c.kind == ConversationKind::im) {
        // Filled for one-to-one conversations alone; refreshPresence() uses it to tell which rows
        // have a presence to update.
        item.dmUserId = dmOtherUser(c, m_state.me());
        const std::optional<User> user = m_state.user(item.dmUserId);
        // The user may not be known, in which case a question mark stands in for the initials.
        item.initials = user ? user->initials() : QStringLiteral("?");
        item.presenceActive = m_state.presenceOf(item.dmUserId) == u"active";
    } else if (c.isGroupDM()) {
        item.otherMembers = groupDMOthers(c, m_state.me());
    }
    return item;
}

QList<SidebarItem> SidebarModel::build() const
{
    QList<Conversation> starred, channels, dms;
    for (const Conversation &c : m_state.sidebarConversations()) {
        // Stars are tested first, so a starred conversation appears in the starred section and not
        // a second time under its own kind. The incoming order is kept within each group.
        if (m_state.isStarred(c.id))
            starred.append(c);
        else if (c.isDM())
            dms.append(c);
        else
            channels.append(c);
    }

    QList<SidebarItem> items;
    items.reserve(starred.size() + channels.size() + dms.size() + 16);
    SidebarItem top;
    top.kind = SidebarItem::Kind::topSpace;
    top.key = QStringLiteral("sidebar-top");
    items.append(top);

    // The preferences decide both the order of the sections and which ones appear.
    for (const QString &section : m_state.displayPrefs().sectionOrder) {
        const QList<Conversation> *rows = nullptr;
        SidebarItem header;
        header.kind = SidebarItem::Kind::header;
        header.section = section;
        header.title = sidebarSectionTitle(section);
        header.key = section + QStringLiteral("-section");
        header.collapsed = m_collapsed.contains(section);
        if (section == u"starred") {
            // Starred and apps vanish when empty. Channels and direct messages keep their header,
            // which carries the button for adding one.
            if (starred.isEmpty())
                continue;
            rows = &starred;
        } else if (section == u"channels") {
            rows = &channels;
            header.actionKey = QStringLiteral("new-channel-button");
            header.actionTooltip = QStringLiteral("Add channels");
        } else if (section == u"dms") {
            rows = &dms;
            header.actionKey = QStringLiteral("new-dm-button");
            header.actionTooltip = QStringLiteral("New message");
        } else if (section == u"apps") {
            if (m_state.apps().isEmpty())
                continue;
        } else {
            // A section name not handled above gets no header and no spacer.
            continue;
        }
        items.append(header);
        // A collapsed section still contributes its header and spacer, so it can be opened again.
        if (!header.collapsed) {
            // rows is null just for the apps section, whose entries come from a different list.
            if (rows) {
                for (const Conversation &c : *rows)
                    items.append(conversationItem(c, section));
            } else {
                for (const App &app : m_state.apps()) {
                    SidebarItem line;
                    line.kind = SidebarItem::Kind::app;
                    line.section = section;
                    line.key = QStringLiteral("app-") + app.id;
                    line.label = app.name;
                    line.glyph = emojiGlyph(app.iconEmoji.isEmpty() ? QStringLiteral("robot_face") : app.iconEmoji);
                    items.append(line);
                }
            }
        }
        SidebarItem spacer;
        spacer.kind = SidebarItem::Kind::spacer;
        spacer.section = section;
        spacer.key = section + QStringLiteral("-end");
        items.append(spacer);
    }

    SidebarItem bottom;
    bottom.kind = SidebarItem::Kind::bottomSpace;
    bottom.key = QStringLiteral("sidebar-bottom");
    items.append(bottom);
    return items;
}

// Callers must pass a list with the same length and key order as the current rows, since both are
// read by the same index.
void SidebarModel::emitChanged(const QList<SidebarItem> &next)
{
    // Same keys in the same order: only rows whose look changed are reported, in runs.
    int start = -1;
    // Goes one step past the end so that a run reaching the last row is also closed. If rows 1, 2
    // and 4 of 5 differ, the signals cover 1 to 2 and then 4 to 4.
    for (int i = 0; i <= int(next.size()); ++i) {
        const bool differs = i < int(next.size()) && !(m_items[i] == next[i]);
        if (differs && start < 0)
            start = i;
        if (!differs && start >= 0) {
            // The new values are stored before the signal, because views read the data in response
            // to it.
            for (int r = start; r < i; ++r)
                m_items[r] = next[r];
            emit dataChanged(index(start), index(i - 1));
            start = -1;
        }
    }
}

// Avoids a reset where it can, since a reset makes views drop their selection and current row.
void SidebarModel::apply(QList<SidebarItem> next)
{
    const int n = int(m_items.size());
    if (next.size() == n) {
        // Matching keys are trimmed from both ends, leaving first to last as the stretch that
        // differs. Equal keys throughout mean only contents can have changed.
        int first = 0;
        while (first < n && m_items[first].key == next[first].key)
            ++first;
        if (first == n) {
            emitChanged(next);
            return;
        }
        int last = n - 1;
        while (last > first && m_items[last].key == next[last].key)
            --last;
        // Tests whether the old rows from..to reappear in the new list moved by shift places.
        const auto sameKeys = [&](int from, int to, int shift) {
            for (int i = from; i <= to; ++i) {
                if (m_items[i].key != next[i + shift].key)
                    return false;
            }
            return true;
        };
        // One row moved up (a conversation with a new message rising under the recent sort) ...
        if (m_items[last].key == next[first].key && sameKeys(first, last - 1, 1)) {
            // For old keys A B C D and new A D B C, first is 1 and last is 3: D goes to row 1, and
            // B and C each shift down by one.
            beginMoveRows({}, last, last, {}, first);
            m_items.move(last, first);
            endMoveRows();
            // The keys now line up, so changes of content, such as a new badge on the moved row,
            // can be reported.
            emitChanged(next);
            return;
        }
        // ... or down.
        if (m_items[first].key == next[last].key && sameKeys(first + 1, last, -1)) {
            // Qt counts the destination before the row is taken out, hence last + 1, while
            // QList::move takes the final position. From A B C D to A C D B that is destination 4
            // but move(1, 3).
            beginMoveRows({}, first, first, {}, last + 1);
            m_items.move(first, last);
            endMoveRows();
            emitChanged(next);
            return;
        }
    }
    // Rows added or removed, or more than one row moved.
    beginResetModel();
    m_items = std::move(next);
    endResetModel();
}

void SidebarModel::refreshPresence()
{
    for (int i = 0; i < int(m_items.size()); ++i) {
        SidebarItem &item = m_items[i];
        // Headers, channels, group conversations, apps and spacing have no user to look up.
        if (item.dmUserId.isEmpty())
            continue;
        const bool active = m_state.presenceOf(item.dmUserId) == u"active";
        if (active != item.presenceActive) {
            item.presenceActive = active;
            emit dataChanged(index(i), index(i));
        }
    }
}

void SidebarModel::refreshSelection()
{
    const std::optional<QString> &current = m_state.currentId();
    for (int i = 0; i < int(m_items.size()); ++i) {
        SidebarItem &item = m_items[i];
        if (item.kind != SidebarItem::Kind::conversation)
            continue;
        // With no current conversation the optional is empty and equals no id, so the row selected
        // before is cleared.
        const bool selected = current == item.conversationId;
        if (selected != item.selected) {
            item.selected = selected;
            emit dataChanged(index(i), index(i));
        }
    }
}

void SidebarModel::setCollapsed(const QString &section, bool collapsed)
{
    // Nothing is written or rebuilt when the section is already in the wanted state.
    if (collapsed == m_collapsed.contains(section))
        return;
    if (collapsed)
        m_collapsed.insert(section);
    else
        m_collapsed.remove(section);
    if (m_store) {
        QStringList sections(m_collapsed.begin(), m_collapsed.end());
        // A set has no fixed order; sorting makes the same sections always be written the same
        // way.
        sections.sort();
        m_store->writeCollapsed(sections);
    }
    // Rebuilds at once rather than through the timer, so the rows already match when this returns.
    refresh();
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const SidebarItem &item = m_items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        return item.kind == SidebarItem::Kind::header ? item.title : item.label;
    case Qt::AccessibleTextRole:
        return item.accessibleText();
    case Qt::SizeHintRole:
        // Only the height carries meaning; the width is left at 0.
        return QSize(0, item.height());
    case KeyRole:
        return item.key;
    case KindRole:
        return int(item.kind);
    default:
        return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    switch (m_items[index.row()].kind) {
    case SidebarItem::Kind::header:
    case SidebarItem::Kind::conversation:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    case SidebarItem::Kind::app:
        // An app can be activated but never becomes the selected row.
        return Qt::ItemIsEnabled;
    default:
        // Without flags the spacing rows can be neither selected nor made current by the user.
        return Qt::NoItemFlags;
    }
}

int SidebarModel::rowOf(const QString &key) const
{
    // A linear search; -1 means no row has the key, and index() turns that into an invalid index.
    for (int i = 0; i < int(m_items.size()); ++i) {
        if (m_items[i].key == key)
            return i;
    }
    return -1;
}

QStringList SidebarModel::keys() const
{
    QStringList out;
    out.reserve(m_items.size());
    for (const SidebarItem &item : m_items)
        out.append(item.key);
    return out;
}

} // namespace murel
