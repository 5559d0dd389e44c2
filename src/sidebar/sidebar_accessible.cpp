// The sidebar list as screen readers see it: a list of its section headers, conversations and apps,
// each named by the row's accessible text. The spacing rows between sections are layout, not items,
// and are left out.

#include "sidebar/sidebar_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QItemSelectionModel>
#include <QPointer>

namespace murel {

namespace {

// Child numbers given to screen readers are positions among the rows that pass this test, not
// model rows, so the child count, lookups and events in this code have to agree on it.
bool exposed(SidebarItem::Kind kind)
{
    return kind == SidebarItem::Kind::header || kind == SidebarItem::Kind::conversation || kind == SidebarItem::Kind::app;
}

// The rows the list exposes, in order.
QList<int> exposedRows(const SidebarModel &model)
{
    // Scans the whole model on each call, so the result is never stale. With the rows topSpace,
    // header, conversation, spacer it gives {1, 2}: child 0 is model row 1.
    QList<int> rows;
    const QList<SidebarItem> &items = model.items();
    for (int i = 0; i < items.size(); ++i) {
        if (exposed(items[i].kind))
            rows.append(i);
    }
    return rows;
}

// One row, remembered by its key rather than its row number, so that it still means the same item
// after rows move or the model resets. The row is looked up again on each use.
class SidebarRowAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    SidebarRowAccessible(SidebarList *list, const QString &key) : m_list(list), m_key(key) {}

    // False once the list is destroyed or the key has left the model. The methods that read the
    // row check this first.
    bool isValid() const override { return m_list && row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        // Only the name is answered; descriptions, values and other texts come back empty.
        if (t != QAccessible::Name || !isValid())
            return {};
        return index().data(Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect local = m_list->visualRect(index());
        // visualRect is in viewport coordinates, while accessibility clients expect screen
        // coordinates.
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QModelIndex i = index();
        s.focusable = true;
        s.selectable = true;
        s.selected = m_list->selectionModel() && m_list->selectionModel()->isSelected(i);
        s.focused = m_list->hasFocus() && m_list->currentIndex() == i;
        // A row scrolled wholly out of the viewport still exists as a child but is marked
        // offscreen.
        s.offscreen = !m_list->viewport()->rect().intersects(m_list->visualRect(i));
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes the action part sits at its own address, and a
        // plain this turned into void pointer would be read as the wrong type.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &name) override
    {
        // The row is resolved at the moment of the press, so an action on an item that has since
        // gone does nothing.
        if (name == pressAction() && isValid())
            m_list->activateRow(row());
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    const QString &key() const { return m_key; }

private:
    // Gives -1 both when the list is gone and when no row has the key.
    int row() const { return m_list ? m_list->sidebarModel()->rowOf(m_key) : -1; }
    // Dereferences the list unchecked, so callers must have tested isValid() first.
    QModelIndex index() const { return m_list->sidebarModel()->index(row()); }

    // Clears itself when the list is destroyed, which keeps an interface still held elsewhere from
    // reaching a dead widget.
    QPointer<SidebarList> m_list;
    QString m_key;
};

// Hands out row interfaces on demand and keeps them by key, so asking twice for the same item
// gives the same object.
class SidebarListAccessible : public QAccessibleWidget {
public:
    explicit SidebarListAccessible(SidebarList *list) : QAccessibleWidget(list, QAccessible::List) {}
    ~SidebarListAccessible() override
    {
        // The row interfaces are registered with QAccessible, which holds them until told to
        // delete them by id; without this they would outlive the list's own interface.
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(exposedRows(*list()->sidebarModel()).size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<int> rows = exposedRows(*list()->sidebarModel());
        if (index < 0 || index >= rows.size())
            return nullptr;
        return item(list()->sidebarModel()->item(rows[index]).key);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const SidebarRowAccessible *>(child);
        if (!row)
            return -1;
        // For a key no longer in the model rowOf gives -1, which is not among the exposed rows, so
        // the answer is -1 as well.
        return int(exposedRows(*list()->sidebarModel()).indexOf(list()->sidebarModel()->rowOf(row->key())));
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point arrives in screen coordinates. A point over a spacing row hits a valid index
        // but yields no child.
        const QModelIndex i = list()->indexAt(list()->viewport()->mapFromGlobal(QPoint(x, y)));
        if (!i.isValid() || !exposed(list()->sidebarModel()->item(i.row()).kind))
            return nullptr;
        return item(list()->sidebarModel()->item(i.row()).key);
    }

private:
    SidebarList *list() const { return static_cast<SidebarList *>(widget()); }
    QAccessibleInterface *item(const QString &key) const
    {
        // The entry of a key that left the model is kept, so the same interface becomes valid
        // again if the key returns.
        auto it = m_items.constFind(key);
        if (it != m_items.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *iface = new SidebarRowAccessible(list(), key);
        m_items.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

    // Mutable because the const lookups child() and childAt() fill it as they go.
    mutable QHash<QString, QAccessible::Id> m_items;
};

QAccessibleInterface *sidebarListFactory(const QString &className, QObject *object)
{
    // Returning null for other classes lets Qt go on to its other factories.
    if (className == QLatin1String(SidebarList::staticMetaObject.className()) && object && object->isWidgetType())
        return new SidebarListAccessible(static_cast<SidebarList *>(object));
    return nullptr;
}

} // namespace

void installSidebarAccessibility()
{
    // A function-local static runs its initializer once, so repeated calls do not install the
    // factory again.
    static const bool installed = [] {
        QAccessible::installFactory(sidebarListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

int SidebarList::accessibleIndexOf(int row) const
{
    // Gives -1 for a spacing row, which the callers take as nothing to announce.
    return int(exposedRows(*m_model).indexOf(row));
}

void SidebarList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // Said here rather than by the list view, which would count the spacing rows.
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        // The event needs the child number, not the model row: with topSpace at row 0, the first
        // header at row 1 is child 0.
        const int child = accessibleIndexOf(current.row());
        if (child >= 0) {
            QAccessibleEvent event(this, QAccessible::Focus);
            event.setChild(child);
            QAccessible::updateAccessibility(&event);
        }
    }
    // Calls the common item view base directly, passing over the list view's own handler, which
    // would send a second focus event with its own count.
    QAbstractItemView::currentChanged(current, previous);
}

void SidebarList::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    // Without an assistive client the scan of the model for each changed row is skipped.
    if (QAccessible::isActive()) {
        for (const QModelIndex &i : selected.indexes()) {
            const int child = accessibleIndexOf(i.row());
            if (child >= 0) {
                QAccessibleEvent event(this, QAccessible::SelectionAdd);
                event.setChild(child);
                QAccessible::updateAccessibility(&event);
            }
        }
        // Additions and removals are reported row by row, so moving the selection from one
        // conversation to another sends both an add and a remove.
        for (const QModelIndex &i : deselected.indexes()) {
            const int child = accessibleIndexOf(i.row());
            if (child >= 0) {
                QAccessibleEvent event(this, QAccessible::SelectionRemove);
                event.setChild(child);
                QAccessible::updateAccessibility(&event);
            }
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

} // namespace murel
