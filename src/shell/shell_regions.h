#pragma once

#include "shell/keyboard.h"

#include <QWidget>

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

    // The outline drawn over the region while its handle holds focus (after F6 / Shift+F6).
    QWidget *focusRing() const { return m_ring; }

protected:
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeRing();

    ShellRegion m_region;
    QWidget *m_content = nullptr;
    QWidget *m_ring = nullptr;
};
