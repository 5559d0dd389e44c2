/*
 * Lets a button report an accessible role chosen by its creator. exposeButtonAs stores the role as
 * a dynamic property on the button and installs one factory. When Qt asks for an interface, that
 * factory reads the property and builds the wrapper, or returns null so that Qt's lookup goes on.
 */
#include "widgets/accessible_role.h"

#include <QAccessibleWidget>

namespace murel {

namespace {

const char *const roleProperty = "murelAccessibleRole";

class RoleButtonAccessible final : public QAccessibleWidget {
public:
    RoleButtonAccessible(QAbstractButton *button, QAccessible::Role role) : QAccessibleWidget(button, role) {}

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        QString s = QAccessibleWidget::text(t);
        // A name from the base class wins; otherwise the caption, then the tooltip, stands in, so
        // "&Files" is announced as "Files".
        if (s.isEmpty() && t == QAccessible::Name) {
            s = button()->text();
            if (s.isEmpty())
                s = button()->toolTip();
            s.remove(QLatin1Char('&'));
        }
        return s;
    }

    QAccessible::State state() const override
    {
        QAccessible::State st = QAccessibleWidget::state();
        // A checked page tab comes out selectable and selected; a checked button of another role
        // is selected only.
        st.checkable = false;
        st.checked = false;
        st.selectable = role() == QAccessible::PageTab;
        st.selected = button()->isChecked();
        return st;
    }

    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }

    void doAction(const QString &actionName) override
    {
        if (actionName == pressAction())
            button()->click();
        else
            QAccessibleWidget::doAction(actionName);
    }
};

QAccessibleInterface *roleFactory(const QString &className, QObject *object)
{
    // Only for the object's own class: a button's built-in interface stays for everything else.
    auto *button = qobject_cast<QAbstractButton *>(object);
    if (!button || className != QLatin1String(object->metaObject()->className()))
        return nullptr;
    const QVariant role = button->property(roleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleButtonAccessible(button, QAccessible::Role(role.toInt()));
}

} // namespace

void exposeButtonAs(QAbstractButton *button, QAccessible::Role role)
{
    // The initialiser of a function-local static runs once, however many buttons are exposed, so
    // the factory is installed once.
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    button->setProperty(roleProperty, int(role));
}

PageTabButton::PageTabButton(const QString &text, QWidget *parent) : QPushButton(parent)
{
    exposeButtonAs(this, QAccessible::PageTab);
    // Set here rather than through the QPushButton constructor, which would run before the role is
    // stored.
    setText(text);
}

} // namespace murel
