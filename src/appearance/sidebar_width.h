#pragma once

// The sidebar width the user chose, the width shown in the current window, and where it is kept.

#include <QObject>

#include <memory>
#include <optional>

namespace murel {

// Where the sidebar width is kept between runs.
class SidebarWidthStore {
public:
    virtual ~SidebarWidthStore() = default;
    virtual std::optional<double> read() = 0;
    virtual void write(double width) = 0;
};

// Keeps nothing: reads none, writes nothing.
class NullSidebarWidthStore final : public SidebarWidthStore {
public:
    std::optional<double> read() override { return std::nullopt; }
    void write(double) override {}
};

inline constexpr double defaultSidebarWidth = 260;
inline constexpr double minSidebarWidth = 180;
inline constexpr double maxSidebarWidth = 520;

// WIDTH clamped to [180, upper bound]; the upper bound is 0.4 × VIEWPORT capped at 520 (520 without a
// finite viewport) and never below 180. A WIDTH that is not a number gives 260.
double resolveSidebarWidth(double width, std::optional<double> viewport);

// Process-wide holder of the sidebar width. The stored width is what the user chose; the shown width is
// that clipped to the current window, so a shrinking window never changes the stored width and the
// sidebar grows back when the window widens. Emits changed() once per change of the stored width.
class SidebarWidthController : public QObject {
    Q_OBJECT
public:
    explicit SidebarWidthController(QObject *parent = nullptr);

    double storedWidth() const { return m_storedWidth; }
    const std::optional<double> &viewport() const { return m_viewport; }
    // Set by the workspace screen on every layout (window width − rail width). It only changes what
    // width() answers and does not notify: the layout that sets it reads width() right away.
    void setViewport(std::optional<double> viewport) { m_viewport = viewport; }
    const std::shared_ptr<SidebarWidthStore> &store() const { return m_store; }
    // A null pointer puts the null store back.
    void setStore(std::shared_ptr<SidebarWidthStore> store);

    // The shown width: the stored width resolved against the viewport.
    double width() const;

    // Takes the stored width, bounded to [180, 520], when it differs from the current one.
    void load();
    // Takes W resolved against the current viewport when it differs from the stored width. Nothing is saved.
    void setWidth(double w);
    // setWidth(width() + delta): starts from what is on screen.
    void nudge(double delta);
    // Saves the stored width.
    void commit();

signals:
    void changed();

private:
    double m_storedWidth = defaultSidebarWidth;
    std::optional<double> m_viewport;
    std::shared_ptr<SidebarWidthStore> m_store;
};

} // namespace murel
