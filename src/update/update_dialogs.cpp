/*
 * Shows the update dialogs and runs the two update checks that can open them. A check awaits the
 * updater and, when it returns an update, opens a dialog whose confirm button starts a coroutine
 * that downloads and installs it. That coroutine changes the download flag, the progress and the
 * error text, and refresh() derives the bar, the status line and the buttons from those three.
 * While the flag is set, the dialog refuses to be dismissed. Code that resumes after an await
 * checks a QPointer first, because the widget may have been destroyed meanwhile.
 */
#include "update/update_dialogs.h"

#include "widgets/dialog_sheet.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "build_config.h"
#include "state/app_controllers.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

QString currentVersion()
{
    return QString::fromUtf8(buildconfig::version);
}

// Starts from the widget's own palette, so roles not set here keep their colours. Without
// autoFillBackground a child widget would not paint the Window colour itself.
void paintSurface(QWidget *widget)
{
    const MurelTheme &t = currentTheme();
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, t.surface);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    palette.setColor(QPalette::ButtonText, t.textPrimary);
    palette.setColor(QPalette::Highlight, t.accent);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

QString unverifiedText()
{
    return QStringLiteral("The update could not be verified and was not installed.");
}

// The colours are fixed and do not follow the theme, so applyTheme() has no need to set this sheet
// again. The disabled rule shows during a download.
const char *confirmStyle = "QPushButton { background: #007A5A; color: white; border: none; border-radius: 4px;"
                           " padding: 6px 16px; font-weight: bold; }"
                           "QPushButton:disabled { background: #7FBCAC; }";

} // namespace

// ---- update dialog ---------------------------------------------------------------------------------------

UpdateDialog::UpdateDialog(UpdateInfo info, Updater &updater, QWidget *parent)
    : QDialog(parent), m_info(std::move(info)), m_updater(updater)
{
    setObjectName(QStringLiteral("update-available"));
    presentAsSheet(this);
    setWindowTitle(QStringLiteral("Update available"));
    setModal(true);
    setMinimumWidth(460);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *content = new QWidget(this);
    content->setObjectName(QStringLiteral("update-dialog"));
    outer->addWidget(content);

    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);

    // Both values go into one arg() call, which substitutes in a single pass, so a percent sign
    // inside a version string is not taken for a placeholder.
    auto *headline = plainLabel(
        QStringLiteral("MUREL %1 is available. You are on %2.").arg(m_info.version, currentVersion()), content);
    headline->setObjectName(QStringLiteral("update-headline"));
    headline->setWordWrap(true);
    QFont bold = headline->font();
    bold.setBold(true);
    headline->setFont(bold);
    column->addWidget(headline);

    m_bar = new QProgressBar(content);
    m_bar->setObjectName(QStringLiteral("update-progress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(6);
    column->addWidget(m_bar);

    m_status = plainLabel(content);
    m_status->setObjectName(QStringLiteral("update-status"));
    m_status->setWordWrap(true);
    column->addWidget(m_status);

    m_later = new QPushButton(QStringLiteral("Later"), content);
    m_later->setObjectName(QStringLiteral("update-later"));
    // Keeps Later from becoming the default button when it has focus, so Enter still goes to
    // Update now.
    m_later->setAutoDefault(false);
    m_now = new QPushButton(QStringLiteral("Update now"), content);
    m_now->setObjectName(QStringLiteral("update-now"));
    m_now->setDefault(true);
    m_now->setStyleSheet(QString::fromLatin1(confirmStyle));
    connect(m_later, &QPushButton::clicked, this, &UpdateDialog::reject);
    // The clicked signal cannot await a coroutine, so the task is detached; startUpdate() handles
    // its own failures and reports them in the dialog.
    connect(m_now, &QPushButton::clicked, this, [this] { detachTask(startUpdate()); });
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_later);
    buttons->addWidget(m_now);
    column->addLayout(buttons);

    // Must come after the widgets are built: applyTheme() styles m_bar, and refresh() touches the
    // bar, the status label and both buttons without null checks.
    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &UpdateDialog::applyTheme);
    refresh();
}

void UpdateDialog::applyTheme()
{
    paintSurface(this);
    const MurelTheme &t = currentTheme();
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                        "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                             .arg(t.subtle.name(), t.accent.name()));
}

// A running download takes precedence over an error, and without either the dialog shows its
// initial text. Call it after every change to m_downloading, m_progress or m_error.
void UpdateDialog::refresh()
{
    m_bar->setVisible(m_downloading);
    if (m_downloading) {
        if (m_progress) {
            m_bar->setRange(0, 1000);
            // The share is a fraction scaled to thousandths: 0.425 gives 425, and 1.2 is clamped
            // to 1.0 and gives 1000.
            m_bar->setValue(int(std::clamp(*m_progress, 0.0, 1.0) * 1000));
        } else {
            // A bar without a value runs back and forth until the download ends.
            m_bar->setRange(0, 0);
        }
        m_status->setText(QStringLiteral("Downloading the installer. The app will close and relaunch itself."));
    } else if (m_error) {
        m_status->setText(*m_error);
    } else {
        m_status->setText(QStringLiteral("Updating closes the app, installs silently and relaunches it."));
    }
    m_now->setText(m_error && !m_downloading ? QStringLiteral("Try again") : QStringLiteral("Update now"));
    m_now->setEnabled(!m_downloading);
    m_later->setEnabled(!m_downloading);
}

QCoro::Task<> UpdateDialog::startUpdate()
{
    if (m_downloading)
        co_return;
    m_downloading = true;
    m_error.reset();
    // A retry begins with the busy bar instead of the share at which the last attempt stopped.
    m_progress.reset();
    refresh();

    QPointer<UpdateDialog> self(this);
    // Copied into the coroutine, with the updater reference beside it, so that nothing is read
    // through this once the dialog may be gone. The updater itself must outlive the download.
    const UpdateInfo info = m_info;
    Updater &updater = m_updater;
    // Captures the QPointer instead of this, since progress may still be reported after the dialog
    // is destroyed. An empty share turns the bar back to its busy state.
    Updater::Progress onProgress = [self](std::optional<double> share) {
        if (!self)
            return;
        self->m_progress = share;
        self->refresh();
    };
    QString failure;
    bool unverified = false;
    try {
        co_await updater.downloadAndInstall(info, onProgress);
    } catch (const UpdateVerificationError &error) {
        failure = QString::fromUtf8(error.what());
        // Remembered separately so the user reads that verification failed, not advice to check
        // the connection.
        unverified = true;
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // On this path m_downloading stays set, so the dialog remains locked until the process ends.
    if (failure.isEmpty())
        co_return; // the installer runs and this process is ending
    // Logged before the dialog is checked, so the failure is recorded even if the dialog is gone.
    // The exception's text goes only to the log; the user sees a fixed sentence.
    qCDebug(lcUpdate).noquote() << QStringLiteral("murel update download failed: %1").arg(failure);
    if (!self)
        co_return;
    m_downloading = false;
    m_error = unverified ? unverifiedText() : QStringLiteral("The download failed. Check your connection and try again.");
    refresh();
}

// Later and the Escape key both arrive here, so this one test blocks both during a download.
void UpdateDialog::reject()
{
    if (m_downloading)
        return;
    QDialog::reject();
}

void UpdateDialog::closeEvent(QCloseEvent *event)
{
    // Closing the window arrives as an event of its own, which has to be ignored explicitly to
    // keep the dialog open.
    if (m_downloading) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Returns at once, as open() does not wait for an answer. The dialog deletes itself on closing, so
// the caller gets a QPointer that then becomes null.
QPointer<UpdateDialog> showUpdateDialog(QWidget *view, const UpdateInfo &info, Updater &updater)
{
    auto *dialog = new UpdateDialog(info, updater, view);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

// ---- checks ----------------------------------------------------------------------------------------------

namespace {

void showCheckAnswer(QWidget *view, const QString &text)
{
    auto *dialog = new QDialog(view);
    dialog->setObjectName(QStringLiteral("update-check"));
    presentAsSheet(dialog);
    dialog->setWindowTitle(QStringLiteral("Check for updates"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setMinimumWidth(380);
    paintSurface(dialog);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(16);
    auto *message = plainLabel(text, dialog);
    message->setObjectName(QStringLiteral("update-check-message"));
    message->setWordWrap(true);
    column->addWidget(message);
    auto *ok = new QPushButton(QStringLiteral("OK"), dialog);
    ok->setObjectName(QStringLiteral("update-check-ok"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(ok);
    column->addLayout(row);
    dialog->open();
}

} // namespace

// Answers in every case while the view exists: an update opens the update dialog, and otherwise a
// message tells whether the version is current, verification failed or the server was out of
// reach.
QCoro::Task<> checkForUpdatesInteractively(QWidget *view, Updater &updater)
{
    QPointer<QWidget> guard(view);
    const UpdateCheckResult result = co_await updater.checkForUpdate();
    if (!guard)
        co_return;
    if (result.update) {
        showUpdateDialog(guard, *result.update, updater);
        co_return;
    }
    showCheckAnswer(guard, result.reachable ? QStringLiteral("You are on the latest version (%1).").arg(currentVersion())
                           : result.unverified
                               ? unverifiedText()
                               : QStringLiteral("The update server could not be reached. Try again later."));
}

// Stays silent unless there is an update to offer, so a failed check at startup does not disturb
// the user. A view hidden by the time the answer arrives gets no dialog either.
QCoro::Task<> runStartupUpdateCheck(QWidget *view, Updater &updater)
{
    QPointer<QWidget> guard(view);
    const UpdateCheckResult result = co_await updater.checkForUpdate();
    if (result.update && guard && guard->isVisible())
        showUpdateDialog(guard, *result.update, updater);
}

} // namespace murel
