#pragma once

// The three looks of the client: named colour tokens, text styles, shadows, the application's base
// palette and font built from them, and the standard animation length.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

#include <array>
#include <chrono>
#include <optional>

namespace murel {

enum class MurelBrightness { light, dark };

// A text style: font family "Lato" (emoji fall back to "NotoColorEmoji"), size in logical pixels,
// weight 400/700/900 and a line height as a multiple of the size (none: the font's own).
struct MurelTextStyle {
    QColor color;
    int pixelSize = 15;
    QFont::Weight weight = QFont::Normal;
    std::optional<qreal> lineHeight;

    QFont font() const;
};

// One layer of a drop shadow, cast straight down.
struct MurelShadowLayer {
    QColor color;
    qreal offsetY = 0;
    qreal blurRadius = 0;
};
using MurelShadow = std::array<MurelShadowLayer, 2>;

// An immutable set of named colours. Views read colours by token; the three looks are dark(),
// aubergineDark() and aubergineLight().
struct MurelTheme {
    QString name;
    MurelBrightness brightness = MurelBrightness::light;

    QColor brand;
    QColor sidebarBackground;
    QColor sidebarHover;
    QColor sidebarSelected;
    QColor sidebarText;
    QColor sidebarTextUnread;
    QColor sidebarSectionText;
    QColor sidebarDivider;
    QColor accent;
    QColor presenceAway;
    QColor contentBackground;
    QColor surface;
    QColor composerBackground;
    QColor popover;
    QColor raised;
    QColor textPrimary;
    QColor textSecondary;
    QColor border;
    QColor subtle;
    QColor rowHover;
    QColor inputBorder;
    QColor unreadDivider;

    static const MurelTheme &dark();
    static const MurelTheme &aubergineDark();
    static const MurelTheme &aubergineLight();

    MurelTextStyle messageBody() const;
    MurelTextStyle senderName() const;
    MurelTextStyle channelTitle() const;
    MurelTextStyle timestamp() const;
    MurelTextStyle sectionHeader() const;
    MurelTextStyle sidebarItemUnread() const;
    MurelTextStyle sidebarItemSelected() const;

    MurelShadow shadowResting() const;
    MurelShadow shadowPopover() const;
};

// Font families of all text, in fallback order.
QStringList murelFontFamilies();

// The application's base look: the default light or dark scheme (by brightness) with the theme's
// colours laid over it, and the base font.
struct MaterialTheme {
    QPalette palette;
    QFont font;
    QColor primary;
    QColor secondary;
};
MaterialTheme materialTheme(const MurelTheme &theme);
// Makes materialTheme(THEME) the running application's palette and font (needs a QGuiApplication;
// widgets follow when it is a QApplication). The palette is honoured in full by the "Fusion" style.
void applyMaterialTheme(const MurelTheme &theme);

// The standard animation length: 140 ms, or zero when the platform asks to reduce motion
// (platformReducesMotion()).
std::chrono::milliseconds murelMotion();

} // namespace murel
