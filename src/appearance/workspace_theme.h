#pragma once

// The workspace theme that belongs to the signed-in user in the workspace, its store and the observable
// controller that turns it and the device's colour mode into the current palette.

#include "appearance/theme.h"
#include "appearance/theme_modes.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace murel {

// Per user and workspace, in this order.
enum class MurelWorkspaceTheme { aubergine, aubergineLight };

// "aubergine" or "aubergineLight".
QString workspaceThemeName(MurelWorkspaceTheme theme);
// The theme with exactly that name, or none.
std::optional<MurelWorkspaceTheme> workspaceThemeFromName(const QString &text);

// Whose workspace theme is meant.
struct ThemeKey {
    QString userId;
    QString workspaceId;

    // The compact JSON array of the two ids, e.g. ["U1","acme"]; the member name in the theme file.
    QString storageKey() const;
    // "ThemeKey({userId}, {workspaceId})", for logs.
    QString toString() const;

    friend bool operator==(const ThemeKey &, const ThemeKey &) = default;
};

// Where workspace themes are kept between runs, one per key.
class WorkspaceThemeStore {
public:
    virtual ~WorkspaceThemeStore() = default;
    virtual std::optional<MurelWorkspaceTheme> read(const ThemeKey &key) = 0;
    virtual void write(const ThemeKey &key, MurelWorkspaceTheme theme) = 0;
};

// Keeps nothing: reads none, writes nothing.
class NullWorkspaceThemeStore final : public WorkspaceThemeStore {
public:
    std::optional<MurelWorkspaceTheme> read(const ThemeKey &) override { return std::nullopt; }
    void write(const ThemeKey &, MurelWorkspaceTheme) override {}
};

// Process-wide holder of the workspace theme. Emits changed() whenever its own setting changes and
// whenever the colour-mode controller beneath it does; listeners run in connection order.
class WorkspaceThemeController : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceThemeController(ThemeController *base, QObject *parent = nullptr);

    ThemeController *base() const { return m_base; }
    const std::shared_ptr<WorkspaceThemeStore> &store() const { return m_store; }
    // A null pointer puts the null store back.
    void setStore(std::shared_ptr<WorkspaceThemeStore> store);
    const std::optional<ThemeKey> &key() const { return m_key; }
    // The effective workspace theme; aubergine until a signed-in user's theme says otherwise.
    MurelWorkspaceTheme workspaceTheme() const { return m_workspaceTheme; }

    // dark when the colour mode is dark, else light.
    MurelColorMode colorMode() const;
    // The current palette: "dark" in dark mode, else "aubergineLight" for that workspace theme,
    // else "aubergineDark".
    const MurelTheme &theme() const;

    // Remembers KEY and takes its stored theme (aubergine when none); always notifies.
    void switchTo(const ThemeKey &key);
    // With a known key and a different theme: takes it, writes it to the store and notifies.
    // Before any sign-in it does nothing.
    void setTheme(MurelWorkspaceTheme theme);

signals:
    void changed();

private:
    ThemeController *m_base;
    std::shared_ptr<WorkspaceThemeStore> m_store;
    std::optional<ThemeKey> m_key;
    MurelWorkspaceTheme m_workspaceTheme = MurelWorkspaceTheme::aubergine;
};

} // namespace murel
