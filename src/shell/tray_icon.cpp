/*
 * Puts an icon in the desktop's tray and keeps its picture, tooltip and pause menu in step with
 * the unread summary and the notification pause. A new summary redraws the picture and then calls
 * refresh(), which rewrites the texts and arms a timer for the end of the pause. Menu choices only
 * change the shared tray setting; its changed signal leads back to refresh(). Times are read
 * through the clock given at construction, so the texts and the timer agree on what "now" is.
 */
#include "shell/tray_icon.h"

#include "appearance/device_tray.h"
#include "widgets/plain_text.h"

#include <QAction>
#include <QDateTime>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace murel {

namespace {

QIcon pictureFor(const UnreadSummary &summary)
{
    // The desktop picks the size it needs from these.
    QIcon icon;
    // Each size is painted on its own, so the badge and its digits are laid out for that size.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(trayPicture(summary, size)));
    return icon;
}

} // namespace

TrayIcon::TrayIcon(QWidget *window, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_clock(clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); })
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu())
    , m_pauseEnd(new QTimer(this))
{
    m_pauseEnd->setSingleShot(true);
    connect(m_pauseEnd, &QTimer::timeout, this, &TrayIcon::refresh);
    m_menu->setObjectName(QStringLiteral("tray-menu"));
    QAction *open = m_menu->addAction(QStringLiteral("Open MUREL"));
    open->setObjectName(QStringLiteral("tray-open"));
    connect(open, &QAction::triggered, this, [this] { showWindow(m_window); });

    QMenu *pause = m_menu->addMenu(QStringLiteral("Pause notifications"));
    pause->setObjectName(QStringLiteral("tray-pause"));
    m_pausedNote = pause->addAction(QString());
    // This entry is only a line of text inside the menu; refreshPauseMenu() fills it in.
    m_pausedNote->setEnabled(false);
    QAction *hour = pause->addAction(QStringLiteral("For 1 hour"));
    hour->setObjectName(QStringLiteral("tray-pause-hour"));
    // The clock is read when the entry is chosen, so the hour counts from the click and not from
    // when the menu was built.
    connect(hour, &QAction::triggered, this,
            [this] { appTray().pauseUntil(pauseEnd(NotificationPause::hour, m_clock())); });
    QAction *tomorrow = pause->addAction(QStringLiteral("Until tomorrow"));
    tomorrow->setObjectName(QStringLiteral("tray-pause-tomorrow"));
    connect(tomorrow, &QAction::triggered, this,
            [this] { appTray().pauseUntil(pauseEnd(NotificationPause::untilTomorrow, m_clock())); });
    m_resume = pause->addAction(QStringLiteral("Off"));
    m_resume->setObjectName(QStringLiteral("tray-pause-off"));
    connect(m_resume, &QAction::triggered, this, [] { appTray().resume(); });
    // The wording depends on the current day and time, so it is worked out again each time the
    // submenu opens.
    connect(pause, &QMenu::aboutToShow, this, &TrayIcon::refreshPauseMenu);

    m_menu->addSeparator();
    QAction *quit = m_menu->addAction(QStringLiteral("Quit"));
    quit->setObjectName(QStringLiteral("tray-quit"));
    connect(quit, &QAction::triggered, this, &TrayIcon::quitRequested);

    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a request for the context menu or a middle click, do not raise
        // the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            showWindow(m_window);
    });
    connect(&appTray(), &TraySetting::changed, this, &TrayIcon::refresh);
    // The first picture must be set here: setSummary() returns early for a summary equal to the
    // empty one held at the start.
    m_icon->setIcon(pictureFor(m_summary));
    refresh();
}

TrayIcon::~TrayIcon()
{
    // The menu has no parent: the tray does not own it.
    m_icon->setContextMenu(nullptr);
    // The icon is a child object and outlives this body, so it had to let go of the menu before
    // the menu is deleted.
    delete m_menu;
}

void TrayIcon::show()
{
    m_icon->show();
}

void TrayIcon::setSummary(const UnreadSummary &summary)
{
    if (summary == m_summary)
        return;
    m_summary = summary;
    m_icon->setIcon(pictureFor(m_summary));
    refresh();
}

// The count takes precedence over other unread messages, which are mentioned only when it is zero.
// A pause adds a second line.
QString TrayIcon::toolTip() const
{
    QString tip = QStringLiteral("MUREL");
    if (m_summary.count == 1)
        tip += QStringLiteral(" \u2014 1 unread mention or direct message");
    else if (m_summary.count > 1)
        tip += QStringLiteral(" \u2014 %1 unread mentions and direct messages").arg(m_summary.count);
    else if (m_summary.other)
        tip += QStringLiteral(" \u2014 unread messages");
    const QDateTime now = m_clock();
    if (appTray().notificationsPaused(now))
        tip += QStringLiteral("\nNotifications paused until ")
               + QLocale().toString(appTray().pausedUntil().toLocalTime().time(), QLocale::ShortFormat);
    return tip;
}

void TrayIcon::refresh()
{
    setPlainToolTip(m_icon, toolTip());
    refreshPauseMenu();
    const QDateTime now = m_clock();
    // The extra second makes the timer fire after the pause is over: one hour gives 3,601,000 ms.
    // The cap of one day keeps the value within int; for a longer pause the timer fires early and
    // refresh() arms it again.
    if (appTray().notificationsPaused(now))
        m_pauseEnd->start(int(qMin<qint64>(now.msecsTo(appTray().pausedUntil()) + 1000, 24LL * 60 * 60 * 1000)));
    else
        m_pauseEnd->stop();
}

void TrayIcon::refreshPauseMenu()
{
    const QDateTime now = m_clock();
    const bool paused = appTray().notificationsPaused(now);
    const QDateTime until = appTray().pausedUntil().toLocalTime();
    // A pause ending today shows just the time; one ending on another day shows the date as well.
    // The text is used only while paused.
    const QString when = until.date() == now.toLocalTime().date() ? QLocale().toString(until.time(), QLocale::ShortFormat)
                                                                  : QLocale().toString(until, QLocale::ShortFormat);
    m_pausedNote->setText(paused ? QStringLiteral("Paused until ") + when : QStringLiteral("Notifications are on"));
    m_resume->setEnabled(paused);
}

// No record of earlier notices is kept here, so limiting them to one is up to the caller. The last
// argument is the display time in milliseconds.
void TrayIcon::showCloseNotice()
{
    m_icon->showMessage(QStringLiteral("MUREL is still running"),
                        QStringLiteral("It keeps your notifications coming from the tray. Choose Quit in the "
                                       "tray menu to close it for good, or turn this off in Preferences."),
                        pictureFor(m_summary), 10000);
}

void TrayIcon::showWindow(QWidget *window)
{
    // m_window is a QPointer and turns null when the window is destroyed, so a click after that
    // does nothing.
    if (!window)
        return;
    // show() alone would leave the window minimised. Restoring only in that case lets a maximised
    // window stay maximised.
    if (window->isMinimized())
        window->showNormal();
    window->show();
    window->raise();
    window->activateWindow();
}

} // namespace murel
