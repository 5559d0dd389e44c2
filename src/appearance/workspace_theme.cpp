/*
 * Works out the current palette from two settings: the device's colour mode, held by the base
 * controller, and the workspace theme, stored per user and workspace. Dark mode wins over the
 * workspace theme, which stays remembered and shows again when the mode changes. Nothing is
 * cached, so a listener that calls theme() on changed() gets the new palette whichever setting
 * moved.
 */
#include "appearance/workspace_theme.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace murel {

QString workspaceThemeName(MurelWorkspaceTheme theme)
{
    switch (theme) {
    case MurelWorkspaceTheme::aubergine:
        return QStringLiteral("aubergine");
    case MurelWorkspaceTheme::aubergineLight:
        return QStringLiteral("aubergineLight");
    }
    Q_UNREACHABLE();
}

std::optional<MurelWorkspaceTheme> workspaceThemeFromName(const QString &text)
{
    for (MurelWorkspaceTheme theme : {MurelWorkspaceTheme::aubergine, MurelWorkspaceTheme::aubergineLight}) {
        if (workspaceThemeName(theme) == text)
            return theme;
    }
    return std::nullopt;
}

QString ThemeKey::storageKey() const
{
    // The JSON form escapes quotes inside the ids, so two different pairs cannot give the same
    // key, as plain joining could: "a,b" with "c" against "a" with "b,c".
    return QString::fromUtf8(QJsonDocument(QJsonArray{userId, workspaceId}).toJson(QJsonDocument::Compact));
}

QString ThemeKey::toString() const
{
    return QStringLiteral("ThemeKey(%1, %2)").arg(userId, workspaceId);
}

WorkspaceThemeController::WorkspaceThemeController(ThemeController *base, QObject *parent)
    : QObject(parent), m_base(base), m_store(std::make_shared<NullWorkspaceThemeStore>())
{
    Q_ASSERT(base);
    connect(m_base, &ThemeController::changed, this, &WorkspaceThemeController::changed);
}

void WorkspaceThemeController::setStore(std::shared_ptr<WorkspaceThemeStore> store)
{
    m_store = store ? std::move(store) : std::make_shared<NullWorkspaceThemeStore>();
}

MurelColorMode WorkspaceThemeController::colorMode() const
{
    // MurelMode::aubergineDark counts as light here; only MurelMode::dark is dark.
    return m_base->mode() == MurelMode::dark ? MurelColorMode::dark : MurelColorMode::light;
}

const MurelTheme &WorkspaceThemeController::theme() const
{
    if (colorMode() == MurelColorMode::dark)
        return MurelTheme::dark();
    if (m_workspaceTheme == MurelWorkspaceTheme::aubergineLight)
        return MurelTheme::aubergineLight();
    return MurelTheme::aubergineDark();
}

void WorkspaceThemeController::switchTo(const ThemeKey &key)
{
    m_key = key;
    m_workspaceTheme = m_store->read(key).value_or(MurelWorkspaceTheme::aubergine);
    emit changed();
}

void WorkspaceThemeController::setTheme(MurelWorkspaceTheme theme)
{
    if (!m_key || theme == m_workspaceTheme)
        return;
    m_workspaceTheme = theme;
    m_store->write(*m_key, theme);
    emit changed();
}

} // namespace murel
