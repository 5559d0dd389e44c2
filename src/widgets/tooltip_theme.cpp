#include "widgets/tooltip_theme.h"

#include "appearance/theme.h"

#include <QApplication>
#include <QPalette>
#include <QToolTip>

namespace murel {

void applyTooltipTheme(const MurelTheme &theme)
{
    QPalette p = QGuiApplication::palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::ToolTipBase, theme.popover);
        p.setColor(group, QPalette::ToolTipText, theme.textPrimary);
        p.setColor(group, QPalette::Window, theme.popover);
        p.setColor(group, QPalette::WindowText, theme.textPrimary);
    }
    QToolTip::setPalette(p);
    // The tip label takes its class's palette before the tooltip one: both say the same.
    QApplication::setPalette(p, "QTipLabel");
}

} // namespace murel
