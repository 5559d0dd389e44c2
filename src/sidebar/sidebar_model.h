#pragma once

// The sidebar's list as a model: section headers, conversation rows, app lines and spacers, flattened
// in the user's section order. No widgets: the sidebar paints it, tests and benchmarks read it.
//
// It follows AppState by scope. A presence change updates the presence of the DM rows it touches; a
// selection change updates two rows; a change of the conversation list is diffed against what is
// shown, so that a live message that moves one conversation is one row move plus the rows whose look
// changed, never a rebuild of every row. Broad notifies are coalesced to one refresh per event-loop turn.

#include "api/models.h"
#include "appearance/sidebar_sections_store.h"
#include "state/app_state.h"

#include <QAbstractListModel>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>

namespace murel {


// "Starred", "Channels", "Direct messages", "Apps"; any other name unchanged.
QString sidebarSectionTitle(const QString &section);

struct SidebarItem {
    enum class Kind { topSpace, header, conversation, app, spacer, bottomSpace };
    Kind kind = Kind::spacer;
    QString section;
    // Element key: "conv-{id}", "app-{id}", "{section}-section", …
    QString key;

    // header
    QString title;
    bool collapsed = false;
    QString actionKey;     // "new-channel-button", "new-dm-button" or empty
    QString actionTooltip; // "Add channels", "New message"

    // conversation
    QString conversationId;
    QString label;
    bool isChannel = true;
    bool isPrivate = false;
    bool isGroupDM = false;
    bool bold = false;
    bool selected = false;
    bool muted = false;
    int badgeCount = 0;
    int unreadCount = 0;
    bool badgeDot = false;
    QString dmUserId;
    QString initials;
    bool presenceActive = false;
    int otherMembers = 0;

    // app
    QString glyph;

    int height() const;
    // "1" … "99", "99+"; empty without a count.
    QString badgeText() const;
    // "9" or "9+" for a group DM's chip.
    QString groupCountText() const;
    // What assistive technology reads for the row: the label with its unread state.
    QString accessibleText() const;

    friend bool operator==(const SidebarItem &, const SidebarItem &) = default;
};

class SidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KeyRole = Qt::UserRole + 1, KindRole };

    // Reads STATE, which must outlive the model. The collapsed sections come from STORE (the
    // process-wide store when null).
    explicit SidebarModel(AppState &state, std::shared_ptr<SidebarSectionsStore> store = nullptr, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const SidebarItem &item(int row) const { return m_items[row]; }
    const QList<SidebarItem> &items() const { return m_items; }
    int rowOf(const QString &key) const;
    QStringList keys() const;

    bool isCollapsed(const QString &section) const { return m_collapsed.contains(section); }
    void setCollapsed(const QString &section, bool collapsed);
    void toggleSection(const QString &section) { setCollapsed(section, !isCollapsed(section)); }

    // Brings the rows up to date now (a pending coalesced refresh included).
    void refresh();
    // Only the rows whose presence dot or selection changed.
    void refreshPresence();
    void refreshSelection();

    // The other member of a DM: the first member that is not me; me for a DM with oneself.
    static QString dmOtherUser(const Conversation &c, const QString &me);
    // Members of a group DM other than me; memberCount − 1 when the list names only me.
    static int groupDMOthers(const Conversation &c, const QString &me);

private:
    void onScopes(StateScopes scopes);
    void scheduleRefresh();
    QList<SidebarItem> build() const;
    SidebarItem conversationItem(const Conversation &c, const QString &section) const;
    void apply(QList<SidebarItem> next);
    void emitChanged(const QList<SidebarItem> &next);

    AppState &m_state;
    std::shared_ptr<SidebarSectionsStore> m_store;
    QSet<QString> m_collapsed;
    QList<SidebarItem> m_items;
    QTimer m_coalesce;
};

} // namespace murel
