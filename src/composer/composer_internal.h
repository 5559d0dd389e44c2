#pragma once

// What the composer's source files share and nothing outside the composer uses: its log category, the
// theme lookup, how long a failure notice stays up, and the frame around the field, which the popups are
// placed against.

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "state/app_controllers.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QWidget>

#include <chrono>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcComposer)

inline const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

inline constexpr std::chrono::milliseconds failureNoticeDuration{4000};

// The rounded frame around the field and the action row; its border turns accent and heavier while the
// field has focus.
class ComposerBox : public QWidget {
public:
    explicit ComposerBox(QWidget *parent) : QWidget(parent) { setObjectName(QStringLiteral("composer-box")); }
    void setFocused(bool focused)
    {
        if (m_focused != focused) {
            m_focused = focused;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MurelTheme &t = theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = m_focused ? 2.0 : 1.0;
        p.setPen(QPen(m_focused ? t.accent : t.inputBorder, w));
        p.setBrush(t.composerBackground);
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), 8, 8);
    }

private:
    bool m_focused = false;
};

} // namespace murel
