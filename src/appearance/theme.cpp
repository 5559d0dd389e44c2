/*
 * Defines the three colour themes and derives from them the text styles, shadows and
 * application-wide palette and font. Each theme is a constant built on first use, and the style
 * and shadow methods compute their results from its colours and brightness. materialTheme lays a
 * theme over a complete light or dark base palette, and applyMaterialTheme installs the result in
 * QGuiApplication. The brightness field, not the theme's name, selects the base palette and the
 * shadow tint.
 */
#include "appearance/theme.h"

#include "appearance/platform_bindings_io.h"

#include <QGuiApplication>

namespace murel {

namespace {

QColor argb(quint32 value)
{
    // fromRgba keeps the top byte as alpha, which the plain QColor constructor from a QRgb
    // ignores. 0x14F8F8F8 thus has alpha 20 of 255, about 8 percent.
    return QColor::fromRgba(value);
}

QColor withAlpha(quint32 rgb, qreal alpha)
{
    QColor c = argb(rgb);
    // Replaces whatever alpha the value had, so the 0xFF in the ink constants has no effect here.
    c.setAlphaF(float(alpha));
    return c;
}

MurelTextStyle style(const QColor &color, int size, QFont::Weight weight, std::optional<qreal> lineHeight)
{
    return MurelTextStyle{color, size, weight, lineHeight};
}

// The shadows' tint: a deep aubergine on light content, black on dark.
constexpr quint32 lightInk = 0xFF1A0A1B;
constexpr quint32 darkInk = 0xFF000000;

// The default schemes the theme's colours are laid over.
QPalette defaultScheme(MurelBrightness brightness)
{
    const bool light = brightness == MurelBrightness::light;
    const QColor windowText = light ? argb(0xFF000000) : argb(0xFFFFFFFF);
    const QColor button = light ? argb(0xFFEFEFEF) : argb(0xFF3A3A3A);
    // These arguments are matched by position, and the constructor fills the active, inactive and
    // disabled groups alike.
    QPalette p(windowText, button,
               /*light*/ light ? argb(0xFFFFFFFF) : argb(0xFF4A4A4A),
               /*dark*/ light ? argb(0xFF9F9F9F) : argb(0xFF1E1E1E),
               /*mid*/ light ? argb(0xFFB8B8B8) : argb(0xFF2A2A2A),
               /*text*/ windowText,
               /*bright text*/ light ? argb(0xFFFFFFFF) : argb(0xFFFF6E6E),
               /*base*/ light ? argb(0xFFFFFFFF) : argb(0xFF202020),
               /*window*/ light ? argb(0xFFEFEFEF) : argb(0xFF303030));
    // The constructor has no argument for the roles from here to LinkVisited, so they are set one
    // by one, again for all three groups.
    p.setColor(QPalette::Midlight, light ? argb(0xFFCACACA) : argb(0xFF404040));
    p.setColor(QPalette::Shadow, light ? argb(0xFF767676) : argb(0xFF000000));
    p.setColor(QPalette::AlternateBase, light ? argb(0xFFF7F7F7) : argb(0xFF2A2A2A));
    p.setColor(QPalette::ToolTipBase, light ? argb(0xFFFFFFDC) : argb(0xFF3A3A3A));
    p.setColor(QPalette::ToolTipText, windowText);
    p.setColor(QPalette::Link, light ? argb(0xFF0000FF) : argb(0xFF8AB4F8));
    p.setColor(QPalette::LinkVisited, light ? argb(0xFFFF00FF) : argb(0xFFC58AF9));
    const QColor disabledText = light ? argb(0xFFBEBEBE) : argb(0xFF7F7F7F);
    // Has to follow the constructor, which gave the disabled group the same text colour as the
    // others.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

} // namespace

QStringList murelFontFamilies()
{
    // The order matters: Lato is tried first, and the emoji font serves characters it lacks.
    return {QStringLiteral("Lato"), QStringLiteral("NotoColorEmoji")};
}

QFont MurelTextStyle::font() const
{
    // A QFont holds neither the colour nor the line height, so code that draws with this font has
    // to take those two from the style itself.
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

const MurelTheme &MurelTheme::dark()
{
    // The values are matched to the members by position: name, brightness, then 22 colours. A
    // member added or moved in the struct needs the same change in all three themes, or colours
    // silently land in the wrong roles. The static is built once, so the returned reference stays
    // valid and callers can keep it.
    static const MurelTheme theme{QStringLiteral("dark"), MurelBrightness::dark, argb(0xFF4A154B), argb(0xFF121417),
                                  argb(0x14F8F8F8),       argb(0xFF1264A3),      argb(0xFFB9BABD), argb(0xFFF8F8F8),
                                  argb(0xFF9A9B9E),       argb(0xFF2C2D30),      argb(0xFF2BA5CE), argb(0xFF8D8F94),
                                  argb(0xFF1A1D21),       argb(0xFF222529),      argb(0xFF222529), argb(0xFF2C2E33),
                                  argb(0xFF383B40),       argb(0xFFF8F8F8),      argb(0xFFB9BABD), argb(0xFF2C2D30),
                                  argb(0xFF26282C),       argb(0xFF22252A),      argb(0xFF3B3D42), argb(0xFFDE678A)};
    return theme;
}

const MurelTheme &MurelTheme::aubergineDark()
{
    // Its brightness is light despite the name: the sidebar colours are dark, but the content
    // colours are light, so it gets the light base palette and the light shadow tint.
    static const MurelTheme theme{QStringLiteral("aubergineDark"),
                                  MurelBrightness::light,
                                  argb(0xFF4A154B),
                                  argb(0xFF3F0E40),
                                  argb(0xFF350D36),
                                  argb(0xFF1164A3),
                                  argb(0xFFBCABBC),
                                  argb(0xFFFFFFFF),
                                  argb(0xFFBCABBC),
                                  argb(0xFF4D2B52),
                                  argb(0xFF1264A3),
                                  argb(0xFF868686),
                                  argb(0xFFFFFFFF),
                                  argb(0xFFF8F8F8),
                                  argb(0xFFF8F8F8),
                                  argb(0xFFF1F1F1),
                                  argb(0xFFE4E4E4),
                                  argb(0xFF1D1C1D),
                                  argb(0xFF616061),
                                  argb(0xFFDDDDDD),
                                  argb(0xFFE8E8E8),
                                  argb(0xFFF8F8F8),
                                  argb(0xFF8D8D8E),
                                  argb(0xFFE01E5A)};
    return theme;
}

const MurelTheme &MurelTheme::aubergineLight()
{
    // The last twelve colours equal those of aubergineDark; a change to the light content colours
    // belongs in both. Two values are translucent, 0x0F at about 6 percent and 0xB3 at about 70
    // percent, so they blend with what lies beneath.
    static const MurelTheme theme{QStringLiteral("aubergineLight"),
                                  MurelBrightness::light,
                                  argb(0xFF611F69),
                                  argb(0xFFF1E3F7),
                                  argb(0x0F454447),
                                  argb(0xFF1264A3),
                                  argb(0xB31D1C1D),
                                  argb(0xFF1D1C1D),
                                  argb(0xFF454447),
                                  argb(0xFF531A5B),
                                  argb(0xFF1264A3),
                                  argb(0xFF7C7A7F),
                                  argb(0xFFFFFFFF),
                                  argb(0xFFF8F8F8),
                                  argb(0xFFF8F8F8),
                                  argb(0xFFF1F1F1),
                                  argb(0xFFE4E4E4),
                                  argb(0xFF1D1C1D),
                                  argb(0xFF616061),
                                  argb(0xFFDDDDDD),
                                  argb(0xFFE8E8E8),
                                  argb(0xFFF8F8F8),
                                  argb(0xFF8D8D8E),
                                  argb(0xFFE01E5A)};
    return theme;
}

MurelTextStyle MurelTheme::messageBody() const
{
    return style(textPrimary, 15, QFont::Normal, 1.46);
}
MurelTextStyle MurelTheme::senderName() const
{
    return style(textPrimary, 15, QFont::Black, 1.2);
}
MurelTextStyle MurelTheme::channelTitle() const
{
    // The only style here without a line height of its own.
    return style(textPrimary, 18, QFont::Black, std::nullopt);
}
MurelTextStyle MurelTheme::timestamp() const
{
    return style(textSecondary, 12, QFont::Normal, 1.2);
}
MurelTextStyle MurelTheme::sectionHeader() const
{
    return style(sidebarSectionText, 13, QFont::Bold, 1.2);
}
MurelTextStyle MurelTheme::sidebarItemUnread() const
{
    return style(sidebarTextUnread, 15, QFont::Black, 1.2);
}
MurelTextStyle MurelTheme::sidebarItemSelected() const
{
    // Fixed white in every theme, whereas the other styles take their colour from a theme member.
    return style(QColor(Qt::white), 15, QFont::Normal, 1.2);
}

MurelShadow MurelTheme::shadowResting() const
{
    // Each shadow is a pair of layers, a stronger wide one and a fainter tight one. The dark
    // branch uses much higher alpha, 0.44 against 0.09, because black hardly shows on a dark
    // surface.
    if (brightness == MurelBrightness::light)
        return {MurelShadowLayer{withAlpha(lightInk, 0.09), 2, 10}, MurelShadowLayer{withAlpha(lightInk, 0.05), 1, 3}};
    return {MurelShadowLayer{withAlpha(darkInk, 0.44), 2, 10}, MurelShadowLayer{withAlpha(darkInk, 0.28), 1, 3}};
}

MurelShadow MurelTheme::shadowPopover() const
{
    // Same scheme as shadowResting with larger and denser layers, so popovers appear to float
    // higher.
    if (brightness == MurelBrightness::light)
        return {MurelShadowLayer{withAlpha(lightInk, 0.18), 10, 24}, MurelShadowLayer{withAlpha(lightInk, 0.10), 3, 8}};
    return {MurelShadowLayer{withAlpha(darkInk, 0.56), 10, 24}, MurelShadowLayer{withAlpha(darkInk, 0.40), 3, 8}};
}

MaterialTheme materialTheme(const MurelTheme &theme)
{
    MaterialTheme result;
    result.primary = theme.brand;
    // The same green for every theme; it does not come from the MurelTheme.
    result.secondary = argb(0xFF007A5A);

    QPalette &p = result.palette;
    // Must come before the setColor calls below, since assigning a whole palette would discard
    // them.
    p = defaultScheme(theme.brightness);
    // Surface and page background.
    p.setColor(QPalette::Window, theme.contentBackground);
    // Window and Base get the same colour, so item views and text fields blend into the page
    // around them.
    p.setColor(QPalette::Base, theme.contentBackground);
    // Primary: selections and focus accents.
    p.setColor(QPalette::Highlight, theme.brand);
    p.setColor(QPalette::HighlightedText, argb(0xFFFFFFFF));
    // Text fields draw their cursor in the text colour; disabled text keeps the scheme's dimmed colour.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        p.setColor(group, QPalette::Text, theme.textPrimary);

    result.font.setFamilies(murelFontFamilies());
    // The default for widgets that set no font; the text styles carry their own pixel sizes.
    result.font.setPixelSize(14);
    return result;
}

void applyMaterialTheme(const MurelTheme &theme)
{
    // Building the theme has no side effects; only the two calls below change the running
    // application. Calling this again with another theme replaces both palette and font.
    const MaterialTheme material = materialTheme(theme);
    QGuiApplication::setPalette(material.palette);
    QGuiApplication::setFont(material.font);
}

std::chrono::milliseconds murelMotion()
{
    using namespace std::chrono_literals;
    // Asked on every call, so a caller that stores the result will not notice a later change of
    // the override. Zero makes a transition finish at once.
    return platformReducesMotion() ? 0ms : 140ms;
}

} // namespace murel
