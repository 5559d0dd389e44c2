#pragma once

// The device's colour mode: the stored value, its store and the observable controller that holds it.

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace murel {

// The stored colour mode, in this order.
enum class MurelMode { aubergineDark, aubergineLight, dark };

// The effective mode of the content area.
enum class MurelColorMode { light, dark };

// "aubergineDark", "aubergineLight" or "dark".
QString murelModeName(MurelMode mode);
// The mode with exactly that name, or none.
std::optional<MurelMode> murelModeFromName(const QString &text);

// MUREL_THEME "dark" → dark; "light" or "aubergineLight" → aubergineLight; anything else (also unset) →
// aubergineDark.
MurelMode defaultModeFromEnv();

// Where the colour mode is kept between runs.
class ColorModeStore {
public:
    virtual ~ColorModeStore() = default;
    virtual std::optional<MurelMode> read() = 0;
    virtual void write(MurelMode mode) = 0;
};

// Keeps nothing: reads none, writes nothing.
class NullColorModeStore final : public ColorModeStore {
public:
    std::optional<MurelMode> read() override { return std::nullopt; }
    void write(MurelMode) override {}
};

// Process-wide holder of the colour mode. Emits changed() once per change; listeners run in connection order.
class ThemeController : public QObject {
    Q_OBJECT
public:
    explicit ThemeController(MurelMode initial, QObject *parent = nullptr);

    MurelMode mode() const { return m_mode; }
    const std::shared_ptr<ColorModeStore> &store() const { return m_store; }
    // A null pointer puts the null store back.
    void setStore(std::shared_ptr<ColorModeStore> store);

    // Takes the stored mode when there is one and it differs from the current one.
    void load();
    // Takes MODE when it differs, writes it to the store and notifies; the same mode again does nothing.
    void setMode(MurelMode mode);

signals:
    void changed();

private:
    MurelMode m_mode;
    std::shared_ptr<ColorModeStore> m_store;
};

} // namespace murel
