#pragma once

#include "shell/keyboard.h"

#include <QPointer>
#include <QWidget>

namespace murel {

// The piece the workspace screen wraps its regions in: one focus handle per keyboard region.

// "historyAndSearchToolbar", "primaryView", …: region handles are keyed "region-{name}".
QString shellRegionName(ShellRegion region);

// The focus handle of one keyboard region. It holds one content widget; F6 rotation focuses the
// handle itself, and clicking an unfocusable part of the region focuses it too, so the region
// counts as current whenever focus is on the handle or anywhere inside it.
class ShellRegionFrame : public QWidget {
    Q_OBJECT
public:
    explicit ShellRegionFrame(ShellRegion region, QWidget *parent = nullptr);

    ShellRegion region() const { return m_region; }
    QWidget *content() const { return m_content; }
    // Takes CONTENT and deletes the previous content.
    void setContent(QWidget *content);
    // True when FOCUSED is the handle or inside it.
    bool holds(const QWidget *focused) const;

    // The outline drawn over the region while the keyboard focus is in it (after F6 / Shift+F6, Tab).
    QWidget *focusRing() const { return m_ring; }
    void showFocusRing(bool shown);

    // Takes the focus as F6 does: on to the region's entry widget (regionEntryProperty) when it shows one.
    void focusByKeyboard();

protected:
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRing();
    QWidget *entry() const;

    ShellRegion m_region;
    QWidget *m_content = nullptr;
    QWidget *m_ring = nullptr;
};

// Shows the focus ring of the region that holds the keyboard focus while it was moved there by the
// keyboard (F6, Tab, a shortcut), and no ring once the focus moved by the mouse, a popup or a window
// coming back: a click never draws a frame round a pane.
class RegionFocusRings : public QObject {
    Q_OBJECT
public:
    RegionFocusRings(QList<ShellRegionFrame *> frames, QObject *parent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPointer<ShellRegionFrame>> m_frames;
};

} // namespace murel
