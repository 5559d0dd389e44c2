/*
 * Holds a size class that nested widgets find by walking up their parents, so it need not be
 * passed down. Reading it gives the value of that moment; the signal tells of later changes.
 */
#include "widgets/view_size_scope.h"

#include <QVBoxLayout>

namespace murel {

PrimaryViewSizeScope::PrimaryViewSizeScope(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("primary-view-size-scope"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

void PrimaryViewSizeScope::setSizeClass(PrimaryViewSize size)
{
    if (size == m_size)
        return;
    // Stored before the signal, so a slot that calls of() reads the new class.
    m_size = size;
    emit sizeClassChanged(size);
}

PrimaryViewSizeScope *PrimaryViewSizeScope::find(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *scope = qobject_cast<PrimaryViewSizeScope *>(w))
            return scope;
    }
    return nullptr;
}

PrimaryViewSize PrimaryViewSizeScope::of(const QWidget *widget)
{
    const PrimaryViewSizeScope *scope = find(widget);
    return scope ? scope->sizeClass() : PrimaryViewSize::large;
}

} // namespace murel
