// Files attached to the conversation: chosen, dropped or pasted, uploaded one after another with a
// progress row above the box.

#include "composer/composer.h"

#include "api/api_error.h"
#include "api/upload_control.h"
#include "composer/composer_internal.h"
#include "widgets/icons.h"
#include "widgets/notice.h"
#include "widgets/plain_text.h"
#include "widgets/spinner.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

// ---- attachments -------------------------------------------------------------------------------------

void Composer::chooseFile()
{
    // The dialog is opened without blocking, so this function returns while it is still up.
    // m_choosingFile covers that time and m_uploading the transfer, so a second call in either
    // state does nothing.
    if (m_uploading || m_choosingFile)
        return;
    m_choosingFile = true;
    m_attachButton->setEnabled(false);
    auto *dialog = new QFileDialog(window(), QStringLiteral("Attach a file"));
    dialog->setObjectName(QStringLiteral("attach-dialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The finished signal comes for both accept and reject, so the flag is cleared even when the
    // person cancels. The button stays disabled if an upload began while the dialog was open, for
    // example from a drop.
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        m_choosingFile = false;
        m_attachButton->setEnabled(!m_uploading);
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            uploadFiles({files.first()});
    });
    dialog->open();
}

void Composer::uploadFiles(const QStringList &paths)
{
    // Each file is read whole into memory here, before its turn to upload, so later changes on
    // disk don't affect what is sent. An unreadable file gives a notice and is skipped; the others
    // still go.
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcComposer) << "cannot read a file to upload";
            showNotice(this, QStringLiteral("Upload failed"));
            continue;
        }
        m_uploadQueue.append({QFileInfo(path).fileName(), file.readAll()});
    }
    // A running runUploads takes up the new entries in its own loop. Starting a second one would
    // send two files at once and make them share one progress row.
    if (!m_uploading && !m_uploadQueue.isEmpty())
        detachTask(runUploads());
}

void Composer::confirmUploadFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("upload-files-confirm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = paths.size() == 1 ? QStringLiteral("Upload this file?") : QStringLiteral("Upload %1 files?").arg(paths.size());
    dialog->setWindowTitle(title);
    auto *layout = new QVBoxLayout(dialog);
    QLabel *heading = plainLabel(title, dialog);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    // The full paths, so a file nobody meant to share (a key, a password store) is seen before it goes.
    QStringList shown;
    for (const QString &path : paths)
        shown.append(QDir::toNativeSeparators(path));
    QLabel *list = plainLabel(shown.join(u'\n'), dialog);
    list->setObjectName(QStringLiteral("upload-files-list"));
    list->setWordWrap(true);
    list->setMinimumWidth(360);
    list->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(list);
    auto *box = new QDialogButtonBox(dialog);
    QPushButton *upload = box->addButton(QStringLiteral("Upload"), QDialogButtonBox::AcceptRole);
    upload->setObjectName(QStringLiteral("upload-files-upload"));
    // With auto-default off and Cancel as the default button, pressing Enter as the dialog appears
    // cancels instead of uploading.
    upload->setAutoDefault(false);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("upload-files-cancel"));
    cancel->setDefault(true);
    layout->addWidget(box);
    // The dialog belongs to the window and can outlive this composer, so the slot checks a guarded
    // pointer before it uploads.
    QPointer<Composer> self(this);
    connect(upload, &QPushButton::clicked, dialog, [dialog, self, paths] {
        dialog->accept();
        if (self)
            self->uploadFiles(paths);
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
}

void Composer::uploadBytes(const QString &name, const QByteArray &bytes)
{
    m_uploadQueue.append({name, bytes});
    if (!m_uploading)
        detachTask(runUploads());
}

void Composer::cancelUpload()
{
    // The queue is emptied first so that the loop in runUploads finds nothing more after the
    // current file. That loop also shows the notice and resets the row. With no upload running,
    // m_upload is null and nothing happens.
    m_uploadQueue.clear();
    if (m_upload)
        m_upload->cancel();
}

QCoro::Task<> Composer::runUploads()
{
    // The composer can be destroyed while the coroutine waits, so self must be tested after the
    // co_await before any member is touched.
    QPointer<Composer> self(this);
    // Set before the first wait, so calls arriving meanwhile only add to the queue.
    m_uploading = true;
    refreshUploadRow();
    while (self && !m_uploadQueue.isEmpty()) {
        // Taken out by value: cancelUpload may clear the queue during the wait, while the name and
        // bytes must last until the upload ends.
        const PendingUpload next = m_uploadQueue.takeFirst();
        auto *control = new UploadControl(this);
        m_upload = control;
        m_uploadName = next.name;
        // A range of 0 to 0 shows a busy bar until the first progress report with a known total.
        m_uploadBar->setRange(0, 0);
        refreshUploadRow();
        connect(control, &UploadControl::progress, this, [this](qint64 sent, qint64 total) {
            // An unknown or zero total would divide by zero, so the bar stays busy. Otherwise 512
            // of 2048 bytes gives 51200 / 2048 = 25 percent.
            if (total > 0) {
                m_uploadBar->setRange(0, 100);
                m_uploadBar->setValue(int(sent * 100 / total));
            }
        });
        QString failure;
        try {
            co_await m_state.uploadFile(next.name, next.bytes, control);
        } catch (const ApiError &e) {
            qCDebug(lcComposer) << "upload refused" << e.status();
            failure = e.status() == 413 ? QStringLiteral("%1 is too large to upload (%2, http %3)").arg(next.name, e.code()).arg(e.status())
                                        : QStringLiteral("Upload failed");
        } catch (const std::exception &e) {
            qCDebug(lcComposer) << "upload failed" << e.what();
            failure = QStringLiteral("Upload failed");
        }
        // This comes before control is read, because control is a child of the composer and is
        // destroyed with it.
        if (!self)
            co_return;
        // Cancellation is tested before the failure text, so a cancelled upload that also ended in
        // an error shows one notice only.
        const bool cancelled = control->isCancelled();
        control->deleteLater();
        if (cancelled)
            showNotice(this, QStringLiteral("Upload cancelled"));
        else if (!failure.isEmpty())
            showNotice(this, failure, failure.startsWith(QStringLiteral("Upload")) ? NoticeBar::defaultDuration : failureNoticeDuration);
    }
    m_uploading = false;
    m_uploadName.clear();
    refreshUploadRow();
}

void Composer::refreshUploadRow()
{
    m_uploadRow->setVisible(m_uploading);
    if (m_uploading) {
        // Cutting the middle keeps the start of the name and its extension visible within 220
        // pixels.
        const QString name = QFontMetrics(m_uploadLabel->font()).elidedText(m_uploadName, Qt::ElideMiddle, 220);
        m_uploadLabel->setText(QStringLiteral("Uploading %1").arg(name));
    }
    // The same two conditions as the guard in chooseFile, so the button is enabled just when a
    // click would open the dialog.
    m_attachButton->setEnabled(!m_uploading && !m_choosingFile);
    m_attachSpinner->setVisible(m_uploading);
    m_attachButton->setIcon(m_uploading ? QIcon() : glyphIcon(Glyph::paperclip, 18, theme().textSecondary));
}
