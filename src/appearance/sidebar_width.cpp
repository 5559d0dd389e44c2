/*
 * Bounds the sidebar width and keeps the chosen value apart from the one shown. Dragging and
 * nudging go through setWidth, which changes memory and signals; only commit reaches the store.
 */
#include "appearance/sidebar_width.h"

#include <algorithm>
#include <cmath>

namespace murel {

double resolveSidebarWidth(double width, std::optional<double> viewport)
{
    // NaN fails every comparison, so std::clamp would hand it straight back.
    if (std::isnan(width))
        return defaultSidebarWidth;
    double upper = maxSidebarWidth;
    if (viewport && std::isfinite(*viewport))
        upper = std::min(0.4 * *viewport, maxSidebarWidth);
    // std::clamp needs its bounds in order: a viewport of 300 gives 120, raised here to 180. A
    // viewport of 1000 gives 400, so a width of 450 becomes 400.
    upper = std::max(upper, minSidebarWidth);
    return std::clamp(width, minSidebarWidth, upper);
}

SidebarWidthController::SidebarWidthController(QObject *parent)
    : QObject(parent), m_store(std::make_shared<NullSidebarWidthStore>())
{
}

void SidebarWidthController::setStore(std::shared_ptr<SidebarWidthStore> store)
{
    m_store = store ? std::move(store) : std::make_shared<NullSidebarWidthStore>();
}

double SidebarWidthController::width() const
{
    return resolveSidebarWidth(m_storedWidth, m_viewport);
}

void SidebarWidthController::load()
{
    const std::optional<double> stored = m_store->read();
    if (!stored)
        return;
    const double resolved = resolveSidebarWidth(*stored, std::nullopt);
    if (resolved == m_storedWidth)
        return;
    m_storedWidth = resolved;
    emit changed();
}

void SidebarWidthController::setWidth(double w)
{
    const double resolved = resolveSidebarWidth(w, m_viewport);
    if (resolved == m_storedWidth)
        return;
    m_storedWidth = resolved;
    emit changed();
}

void SidebarWidthController::nudge(double delta)
{
    setWidth(width() + delta);
}

void SidebarWidthController::commit()
{
    m_store->write(m_storedWidth);
}

} // namespace murel
