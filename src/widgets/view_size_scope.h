#pragma once

#include "widgets/view_size.h"

#include <QWidget>

namespace murel {

// Carries the width class of the primary view to every view inside it.
class PrimaryViewSizeScope : public QWidget {
    Q_OBJECT
public:
    explicit PrimaryViewSizeScope(QWidget *parent = nullptr);

    PrimaryViewSize sizeClass() const { return m_size; }
    // Emits sizeClassChanged only when the class differs.
    void setSizeClass(PrimaryViewSize size);

    // The nearest scope around WIDGET (WIDGET itself included), or null.
    static PrimaryViewSizeScope *find(const QWidget *widget);
    // The class of the nearest scope around WIDGET; large when there is none.
    static PrimaryViewSize of(const QWidget *widget);

signals:
    void sizeClassChanged(PrimaryViewSize size);

private:
    PrimaryViewSize m_size = PrimaryViewSize::large;
};

} // namespace murel
