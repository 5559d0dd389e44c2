#pragma once

// The client's icon in the desktop's tray (on Linux through the StatusNotifierItem protocol on the
// session bus): its picture carries the unread badge, a click shows and raises the window, and its menu
// opens the window, pauses desktop notifications and quits.

#include "shell/unread_badge.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

namespace murel {


class TrayIcon : public QObject {
    Q_OBJECT
public:
    // WINDOW is the one the icon shows and raises; CLOCK tells the time pauses start from (the local
    // clock when empty). The icon is not shown until show().
    TrayIcon(QWidget *window, std::function<QDateTime()> clock, QObject *parent = nullptr);
    ~TrayIcon() override;

    void show();
    // Redraws the picture and the tooltip for SUMMARY; nothing happens when it has not changed.
    void setSummary(const UnreadSummary &summary);
    UnreadSummary summary() const { return m_summary; }
    // Tells the person, once, that the client keeps running in the tray.
    void showCloseNotice();

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }
    // The tooltip: the unread count and the pause, if any.
    QString toolTip() const;

    // Shows WINDOW (restored when minimised), raises it and gives it the focus.
    static void showWindow(QWidget *window);

signals:
    // "Quit" was chosen.
    void quitRequested();

private:
    void refresh();
    void refreshPauseMenu();

    QPointer<QWidget> m_window;
    std::function<QDateTime()> m_clock;
    QSystemTrayIcon *m_icon;
    QMenu *m_menu;
    QAction *m_pausedNote = nullptr;
    QAction *m_resume = nullptr;
    // Fires when a pause ends, so that the tooltip stops mentioning it.
    QTimer *m_pauseEnd;
    UnreadSummary m_summary;
};

} // namespace murel
