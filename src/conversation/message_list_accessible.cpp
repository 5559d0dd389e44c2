// The message list as screen readers see it: a list whose items are the visible rows, each named
// "{sender}, {time}: {text}".

#include "conversation/message_list.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_actions.h"
#include "conversation/message_list_model.h"
#include "rendering/remote_image_cache.h"
#include "widgets/external_url.h"
#include "widgets/notice.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QMetaMethod>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>

namespace murel {


// ---- accessibility ----------------------------------------------------------------------------------------

class MessageRowAccessible : public QAccessibleInterface {
public:
    // The row is held by its key, not its index, so this object still means the same message after
    // rows are inserted or removed above it.
    MessageRowAccessible(MessageList *list, const QString &key) : m_list(list), m_key(key) {}

    // Validity is worked out at each call: it ends when the list is destroyed or the model no
    // longer finds the key, while a row merely scrolled out of view stays valid.
    bool isValid() const override { return m_list && row() >= 0; }
    // A painted row has no QObject behind it, which is why the list registers this interface by id
    // and recognises it by its C++ type.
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
        if (t != QAccessible::Name || !m_list)
            return {};
        const int r = row();
        // rowLayout() lays the row out if it has no layout yet, so a name can be read even for a
        // row that so far had only an estimated height.
        const RowLayout *layout = r >= 0 ? m_list->rowLayout(r) : nullptr;
        return layout ? layout->accessibleName() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_list)
            return {};
        // elementRect() answers in viewport coordinates, while accessibility wants screen ones.
        // For a row that is not laid out the null rectangle becomes an empty one at the viewport's
        // top left corner.
        const QRect local = m_list->elementRect(m_key);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        return s;
    }
    const QString &key() const { return m_key; }

private:
    int row() const
    {
        if (!m_list)
            return -1;
        return m_list->model()->rowOfKey(m_key);
    }

    // Clears itself when the list is destroyed, so calls arriving afterwards get empty answers.
    QPointer<MessageList> m_list;
    QString m_key;
};

// Rows and overlay widgets share one run of child indexes, rows first. childCount(), child() and
// indexOfChild() must keep to that same order.
class MessageListAccessible : public QAccessibleWidget {
public:
    explicit MessageListAccessible(MessageList *list)
        : QAccessibleWidget(list, QAccessible::List, QStringLiteral("Messages"))
    {
    }
    ~MessageListAccessible() override
    {
        // The row interfaces belong to Qt's accessibility cache, so they have to be removed from
        // it by id; dropping the hash alone would leave them registered.
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    // The rows in view, then the controls shown over them (the hover toolbar with its buttons, the edit
    // box, "Jump to latest"): they are real widgets, but a list that lists only its rows would hide them.
    int childCount() const override { return int(list()->visibleRowKeys().size() + overlays().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QStringList keys = list()->visibleRowKeys();
        if (index < 0)
            return nullptr;
        if (index < keys.size())
            return item(keys[index]);
        const QList<QWidget *> over = overlays();
        // With 5 visible rows and 2 overlays, index 6 becomes 1, the second overlay, and index 7
        // becomes 2, which is past the end and gives null.
        index -= int(keys.size());
        return index < over.size() ? QAccessible::queryAccessibleInterface(over[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Rows are tested first because their object() is null and could not be matched as a
        // widget. A row that is no longer visible gives -1.
        if (const auto *row = dynamic_cast<const MessageRowAccessible *>(child))
            return int(list()->visibleRowKeys().indexOf(row->key()));
        const qsizetype at = child ? overlays().indexOf(qobject_cast<QWidget *>(child->object())) : -1;
        return at < 0 ? -1 : int(list()->visibleRowKeys().size() + at);
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const int row = list()->rowAtViewportY(local.y());
        if (row < 0)
            return nullptr;
        return item(list()->model()->rowKey(row));
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Messages");
        return QAccessibleWidget::text(t);
    }

private:
    MessageList *list() const { return static_cast<MessageList *>(widget()); }
    QList<QWidget *> overlays() const
    {
        QList<QWidget *> shown;
        // Direct children only: the toolbar's buttons are reached through the toolbar's own
        // interface. The object names must match those set on the widgets.
        for (QWidget *w : list()->viewport()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString key = w->objectName();
            if (w->isVisible() && (key == u"hover-actions" || key == u"edit-box" || key == u"jump-to-latest"))
                shown.append(w);
        }
        return shown;
    }
    QAccessibleInterface *item(const QString &key) const
    {
        auto it = m_items.constFind(key);
        if (it != m_items.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *iface = new MessageRowAccessible(list(), key);
        // Registering hands the interface to Qt, so only its id is kept here. Later requests for
        // the key get the same object, and entries stay after their row scrolls away, until the
        // list's interface is destroyed.
        m_items.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

    // Mutable because the const queries child() and childAt() fill it on demand.
    mutable QHash<QString, QAccessible::Id> m_items;
};

namespace {

QAccessibleInterface *messageListFactory(const QString &className, QObject *object)
{
    // Qt offers each factory the object's class name, then those of its base classes. Null for
    // anything else lets other factories answer.
    if (className == QLatin1String(MessageList::staticMetaObject.className()) && object && object->isWidgetType())
        return new MessageListAccessible(static_cast<MessageList *>(object));
    return nullptr;
}

} // namespace

void installMessageListAccessibility()
{
    // The static's initialiser runs on the first call only, so repeated calls do nothing more.
    // Call this before a list's interface is first requested, since Qt caches the interface it
    // makes for an object.
    static const bool installed = [] {
        QAccessible::installFactory(messageListFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace murel
