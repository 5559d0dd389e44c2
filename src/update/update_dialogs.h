#pragma once

// What the user sees of the self-update: the dialog that offers a newer version and runs the download,
// the manual check's answers, and the quiet check after start-up.

#include "update/updater.h"

#include <QDialog>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace murel {


class UpdateDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDialog(UpdateInfo info, Updater &updater, QWidget *parent = nullptr);

    const UpdateInfo &info() const { return m_info; }
    bool downloading() const { return m_downloading; }
    // The share received so far; none while the size is not declared.
    std::optional<double> progress() const { return m_progress; }
    const std::optional<QString> &error() const { return m_error; }

    // "Update now" / "Try again": downloads, verifies and starts the installer. On success the client ends;
    // on failure the dialog says so and offers to try again.
    QCoro::Task<> startUpdate();

public slots:
    // Closing is refused while a download runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void refresh();
    void applyTheme();

    UpdateInfo m_info;
    Updater &m_updater;
    bool m_downloading = false;
    std::optional<double> m_progress;
    std::optional<QString> m_error;

    QLabel *m_status;
    QProgressBar *m_bar;
    QPushButton *m_later;
    QPushButton *m_now;
};

// Opens the update dialog over VIEW (modal, not blocking); it deletes itself when closed.
QPointer<UpdateDialog> showUpdateDialog(QWidget *view, const UpdateInfo &info, Updater &updater = appUpdater());

// The check the preferences offer: an update opens the update dialog; otherwise a small dialog says the
// client is up to date, or that the update site could not be reached.
QCoro::Task<> checkForUpdatesInteractively(QWidget *view, Updater &updater = appUpdater());

// The check after start-up: shows the update dialog over VIEW only when there is an update and VIEW is
// still on screen; shows nothing else.
QCoro::Task<> runStartupUpdateCheck(QWidget *view, Updater &updater = appUpdater());

} // namespace murel
