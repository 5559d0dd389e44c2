#pragma once

// Buttons that assistive technology should know by what they are, not by how they are built: a
// checkable button that shows which tab or view is current is a page tab or a button, never a check
// box. The role is given once; the "current" look (the checked state) is reported as selected, and
// the press action clicks the button.

#include <QAbstractButton>
#include <QAccessible>
#include <QPushButton>

namespace murel {

// Call it first thing in the button's constructor: the first change of its text or name already makes
// assistive technology ask what the button is, and the answer is kept.
void exposeButtonAs(QAbstractButton *button, QAccessible::Role role);

// A tab of a row of tabs drawn as push buttons: exposed as a page tab.
class PageTabButton : public QPushButton {
    Q_OBJECT
public:
    explicit PageTabButton(const QString &text, QWidget *parent = nullptr);
};

} // namespace murel
