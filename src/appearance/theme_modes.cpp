/*
 * Converts colour modes to and from their names, and runs the controller that keeps the current
 * mode together with its store. The controller starts on a store that keeps nothing, so a real one
 * has to be set before load can find a saved mode. A loaded mode is announced but not written
 * back.
 */
#include "appearance/theme_modes.h"

#include "appearance/platform_bindings_io.h"

namespace murel {

QString murelModeName(MurelMode mode)
{
    switch (mode) {
    case MurelMode::aubergineDark:
        return QStringLiteral("aubergineDark");
    case MurelMode::aubergineLight:
        return QStringLiteral("aubergineLight");
    case MurelMode::dark:
        return QStringLiteral("dark");
    }
    Q_UNREACHABLE();
}

std::optional<MurelMode> murelModeFromName(const QString &text)
{
    // The search goes through murelModeName, so both directions agree. A new mode must join this
    // list too, or its name is not recognised.
    for (MurelMode mode : {MurelMode::aubergineDark, MurelMode::aubergineLight, MurelMode::dark}) {
        if (murelModeName(mode) == text)
            return mode;
    }
    return std::nullopt;
}

MurelMode defaultModeFromEnv()
{
    const QString value = environmentText("MUREL_THEME");
    if (value == u"dark")
        return MurelMode::dark;
    if (value == u"light" || value == u"aubergineLight")
        return MurelMode::aubergineLight;
    return MurelMode::aubergineDark;
}

ThemeController::ThemeController(MurelMode initial, QObject *parent)
    : QObject(parent), m_mode(initial), m_store(std::make_shared<NullColorModeStore>())
{
}

void ThemeController::setStore(std::shared_ptr<ColorModeStore> store)
{
    m_store = store ? std::move(store) : std::make_shared<NullColorModeStore>();
}

void ThemeController::load()
{
    const std::optional<MurelMode> stored = m_store->read();
    if (!stored || *stored == m_mode)
        return;
    m_mode = *stored;
    emit changed();
}

void ThemeController::setMode(MurelMode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    m_store->write(mode);
    emit changed();
}

} // namespace murel
