// Files attached to the conversation: chosen, dropped or pasted, they wait in the box (a thumbnail or a
// chip, each with a cross) until the next Enter sends them, the box's text as their message; then they are
// uploaded one after another with a progress row above the box.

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
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QImageReader>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

namespace murel {

// ---- attachments -------------------------------------------------------------------------------------

namespace {

// The folder the file chooser opened last in this run; the person's Documents before that.
QString &lastAttachFolder()
{
    static QString folder;
    return folder;
}

// Formats a byte count in steps of 1024 for the chip. Below 10 KB one decimal is kept, above it
// none: 1536 gives "1.5 KB" and 20480 gives "20 KB". Megabytes keep one decimal at any size.
QString sizeText(qsizetype bytes)
{
    if (bytes < 1024)
        return QObject::tr("%1 B").arg(bytes);
    if (bytes < 1024 * 1024)
        return QObject::tr("%1 KB").arg(QString::number(double(bytes) / 1024, 'f', bytes < 10 * 1024 ? 1 : 0));
    return QObject::tr("%1 MB").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1));
}

} // namespace

// Tries the remembered folder, then Documents, then the home directory. Each candidate is checked
// on disk at the moment of asking, since a folder remembered earlier in the run may have been
// removed or unmounted since.
QString Composer::attachFolder()
{
    const QString &last = lastAttachFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void Composer::chooseFile()
{
    // One chooser at a time, and none while an upload runs. The flag is needed besides the
    // disabled button because open() returns at once and this method could be called again by
    // another route.
    if (m_uploading || m_choosingFile)
        return;
    m_choosingFile = true;
    m_attachButton->setEnabled(false);
    auto *dialog = new QFileDialog(window(), QStringLiteral("Attach files"), attachFolder());
    dialog->setObjectName(QStringLiteral("attach-dialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Runs on accept and on cancel alike, so the flag, the button and the focus are restored
    // either way; only an accepted, non-empty choice stages anything.
    connect(dialog, &QFileDialog::finished, this, [this, dialog](int result) {
        m_choosingFile = false;
        // An upload may have started while the dialog was open; the button then stays disabled
        // until refreshUploadRow enables it.
        m_attachButton->setEnabled(!m_uploading);
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty()) {
            lastAttachFolder() = QFileInfo(files.first()).absolutePath();
            stageFiles(files);
        }
        focusField();
    });
    dialog->open();
}

// Reads each file into memory now, so what is sent later is the content as it was when attached,
// even if the file changes or disappears meanwhile. A file that cannot be opened gives a notice
// and is skipped, and the rest are still staged.
void Composer::stageFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcComposer) << "cannot read a file to attach";
            showNotice(this, QStringLiteral("Upload failed"));
            continue;
        }
        const QFileInfo info(path);
        const QByteArray bytes = file.readAll();
        // A picture shows its thumbnail, decoded at the chip's size.
        QImage thumbnail;
        // Beyond 32 MB no thumbnail is decoded; the file is still staged and its chip shows the
        // document icon.
        if (QImageReader reader(path); reader.canRead() && bytes.size() <= 32 * 1024 * 1024) {
            const QSize size = reader.size();
            // The scaled size covers a 96 by 96 square and keeps the proportions: 4000 by 3000
            // becomes 128 by 96. refreshStaged cuts the overhang away. It must be set before
            // read() to have an effect.
            if (size.isValid())
                reader.setScaledSize(size.scaled(QSize(96, 96), Qt::KeepAspectRatioByExpanding));
            thumbnail = reader.read();
        }
        // The first file into an empty box records the conversation and thread it was staged for;
        // files added after it leave that record alone.
        if (m_staged.isEmpty())
            m_stagedFor = stagedKey();
        m_staged.append({info.fileName(), bytes, thumbnail, QDir::toNativeSeparators(info.absolutePath())});
    }
    refreshStaged();
    focusField();
}

// Stages content that has no file behind it. The folder stays empty, so the tooltip shows the name
// alone, and a null thumbnail stays null, which makes the chip fall back to the document icon.
void Composer::stageBytes(const QString &name, const QByteArray &bytes, const QImage &thumbnail)
{
    if (m_staged.isEmpty())
        m_stagedFor = stagedKey();
    m_staged.append({name,
                     bytes,
                     thumbnail.isNull() ? QImage() : thumbnail.scaled(96, 96, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation),
                     {}});
    refreshStaged();
    focusField();
}

void Composer::removeStaged(int index)
{
    if (index < 0 || index >= m_staged.size())
        return;
    m_staged.removeAt(index);
    refreshStaged();
    focusField();
}

// Identifies a conversation and thread as one string: the draft's channel if there is one, else
// the current conversation, then a newline and the thread, which is empty outside a thread. "C1"
// without a thread gives "C1\n". runUploads builds the same form by hand for its comparison, so
// the two must change together.
QString Composer::stagedKey() const
{
    return m_draftChannel.value_or(m_state.currentId().value_or(QString())) + u'\n' + m_options.threadTs.value_or(QString());
}

// Rebuilds the whole row of chips from m_staged instead of patching it. Each method here that
// changes m_staged calls this afterwards; the chips' object names and their remove buttons carry
// list indexes that are only right for the list they were built from.
void Composer::refreshStaged()
{
    QLayout *layout = m_stagedRow->layout();
    // takeAt gives up the layout item but leaves its widget alone, hence the two deletes. The
    // stretch at the end has no widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MurelTheme &t = theme();
    for (int i = 0; i < m_staged.size(); ++i) {
        const StagedFile &f = m_staged.at(i);
        auto *chip = new QFrame(m_stagedRow);
        chip->setObjectName(QStringLiteral("staged-file-%1").arg(i));
        chip->setAccessibleName(f.name);
        chip->setFixedHeight(56);
        chip->setStyleSheet(QStringLiteral("QFrame#%1 { border: 1px solid %2; border-radius: 8px; background: %3; }")
                                .arg(chip->objectName(), t.border.name(), t.surface.name()));
        setPlainToolTip(chip, f.folder.isEmpty() ? f.name : QDir(f.folder).filePath(f.name));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(f.thumbnail.isNull() ? 10 : 4, 4, 4, 4);
        row->setSpacing(8);
        QLabel *preview = plainLabel(chip);
        preview->setObjectName(QStringLiteral("staged-preview-%1").arg(i));
        if (!f.thumbnail.isNull()) {
            // Cuts the middle out of the thumbnail, at most 96 pixels each way: for 128 by 96 the
            // cut starts at x = (128 - 96) / 2 = 16. A side shorter than 96 is taken whole.
            const QImage square = f.thumbnail.copy(
                QRect(QPoint((f.thumbnail.width() - std::min(f.thumbnail.width(), 96)) / 2,
                             (f.thumbnail.height() - std::min(f.thumbnail.height(), 96)) / 2),
                      QSize(std::min(f.thumbnail.width(), 96), std::min(f.thumbnail.height(), 96))));
            QPixmap pixmap = QPixmap::fromImage(square.scaled(96, 96, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            // At a ratio of 2 the 96 pixels cover 48 logical ones, which matches the label's fixed
            // size and stays sharp on high-density screens.
            pixmap.setDevicePixelRatio(2);
            preview->setPixmap(pixmap);
            preview->setFixedSize(48, 48);
        } else {
            preview->setPixmap(glyphIcon(Glyph::document, 24, t.accent).pixmap(24, 24));
            preview->setFixedSize(24, 24);
        }
        row->addWidget(preview);
        auto *text = new QVBoxLayout;
        text->setSpacing(0);
        // Elided in the middle so that both the start of the name and its extension stay readable;
        // the tooltip has the full name.
        QLabel *name = plainLabel(QFontMetrics(font()).elidedText(f.name, Qt::ElideMiddle, 180), chip);
        QFont bold = name->font();
        bold.setPixelSize(13);
        bold.setBold(true);
        name->setFont(bold);
        QLabel *size = plainLabel(sizeText(f.bytes.size()), chip);
        QFont small = size->font();
        small.setPixelSize(12);
        size->setFont(small);
        QPalette muted = size->palette();
        muted.setColor(QPalette::WindowText, t.textSecondary);
        size->setPalette(muted);
        QPalette strong = name->palette();
        strong.setColor(QPalette::WindowText, t.textPrimary);
        name->setPalette(strong);
        text->addWidget(name);
        text->addWidget(size);
        row->addLayout(text);
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("staged-remove-%1").arg(i));
        remove->setText(QStringLiteral("\u00D7"));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setFocusPolicy(Qt::TabFocus);
        remove->setAccessibleName(tr("Remove %1").arg(f.name));
        setPlainToolTip(remove, tr("Remove %1").arg(f.name));
        connect(remove, &QToolButton::clicked, this, [this, i] { removeStaged(i); });
        row->addWidget(remove, 0, Qt::AlignTop);
        layout->addWidget(chip);
    }
    static_cast<QHBoxLayout *>(layout)->addStretch(1);
    m_stagedRow->setVisible(!m_staged.isEmpty());
    // Whether there is something to send depends on the staged files too, so the send state is
    // refreshed with the row.
    refreshSendReady();
}

// Moves the staged files to the upload queue. Each entry carries the conversation and thread as
// they are now, so switching elsewhere during the upload does not redirect it. WIRE is the text
// that is sent with the file; TYPED is kept only to refill the box if the upload fails.
void Composer::sendStaged(const QString &typed, const QString &wire)
{
    const QString conversation = m_draftChannel.value_or(m_state.currentId().value_or(QString()));
    const QString thread = m_options.threadTs.value_or(QString());
    // Emptied in one step before anything is queued, so the box is free for new files while these
    // upload. The entries keep a copy of the staged file, which lets runUploads put it back.
    const QList<StagedFile> files = std::exchange(m_staged, {});
    refreshStaged();
    for (qsizetype i = 0; i < files.size(); ++i) {
        const StagedFile &f = files.at(i);
        // The text is the first file's message; the others follow it on their own.
        m_uploadQueue.append({f.name, f.bytes, conversation, thread, i == 0 ? wire : QString(), i == 0 ? typed : QString(), f});
    }
    // A running runUploads checks the queue again after each file and will reach the new entries
    // itself. Starting a second one would run two uploads at once over the same progress row.
    if (!m_uploading && !m_uploadQueue.isEmpty())
        detachTask(runUploads());
}

void Composer::uploadFiles(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcComposer) << "cannot read a file to upload";
            showNotice(this, QStringLiteral("Upload failed"));
            continue;
        }
        // No conversation, so runUploads takes the uploadFile branch, and no staged copy, so a
        // failure shows a notice but puts nothing back in the box.
        m_uploadQueue.append({QFileInfo(path).fileName(), file.readAll(), {}, {}, {}, {}, {}});
    }
    if (!m_uploading && !m_uploadQueue.isEmpty())
        detachTask(runUploads());
}

// Asks before attaching. Agreeing only stages the files; they still wait in the box to be sent.
void Composer::confirmUploadFiles(const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    auto *dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("upload-files-confirm"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString title = paths.size() == 1 ? QStringLiteral("Attach this file?")
                                            : QStringLiteral("Attach %1 files?").arg(paths.size());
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
    QPushButton *upload = box->addButton(QStringLiteral("Attach"), QDialogButtonBox::AcceptRole);
    upload->setObjectName(QStringLiteral("upload-files-upload"));
    // Together with the default on Cancel, this keeps a stray Enter from attaching the files.
    upload->setAutoDefault(false);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("upload-files-cancel"));
    cancel->setDefault(true);
    layout->addWidget(box);
    // The dialog belongs to the window, not to the composer, and can outlive it; the pointer turns
    // null in that case and the click then only closes the dialog.
    QPointer<Composer> self(this);
    connect(upload, &QPushButton::clicked, dialog, [dialog, self, paths] {
        dialog->accept();
        if (self)
            self->stageFiles(paths);
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    dialog->open();
}

void Composer::uploadBytes(const QString &name, const QByteArray &bytes)
{
    m_uploadQueue.append({name, bytes, {}, {}, {}, {}, {}});
    if (!m_uploading)
        detachTask(runUploads());
}

void Composer::cancelUpload()
{
    // The queue goes first, so that when the cancelled upload returns, the loop in runUploads
    // finds nothing further to start. Files still waiting are dropped, not returned to the box.
    m_uploadQueue.clear();
    if (m_upload)
        m_upload->cancel();
}

// Works through the queue one file at a time until it is empty. Entries appended during a wait are
// picked up by the same loop.
QCoro::Task<> Composer::runUploads()
{
    QPointer<Composer> self(this);
    // Set before the first co_await, since the callers read it to decide whether to start this
    // coroutine.
    m_uploading = true;
    refreshUploadRow();
    while (self && !m_uploadQueue.isEmpty()) {
        // Taken out of the queue by value: the entry has to survive the wait, during which
        // cancelUpload may clear the queue or others may append to it.
        const PendingUpload next = m_uploadQueue.takeFirst();
        auto *control = new UploadControl(this);
        m_upload = control;
        m_uploadName = next.name;
        // An empty range shows the bar as busy until the first progress report with a known total;
        // then it turns to percent, so 512 of 2048 bytes shows 25.
        m_uploadBar->setRange(0, 0);
        refreshUploadRow();
        connect(control, &UploadControl::progress, this, [this](qint64 sent, qint64 total) {
            if (total > 0) {
                m_uploadBar->setRange(0, 100);
                m_uploadBar->setValue(int(sent * 100 / total));
            }
        });
        QString failure;
        try {
            if (next.conversation.isEmpty()) {
                co_await m_state.uploadFile(next.name, next.bytes, control);
            } else {
                // Named before the wait (see the engineering notes on g++ 12 and coroutines).
                const FileShare share{next.conversation, next.threadTs, next.name, next.bytes, next.wire};
                co_await m_state.shareFile(share, control);
            }
        } catch (const ApiError &e) {
            qCDebug(lcComposer) << "upload refused" << e.status();
            failure = e.status() == 413
                          ? QStringLiteral("%1 is too large to upload (%2, http %3)").arg(next.name, e.code()).arg(e.status())
                          : QStringLiteral("Upload failed");
        } catch (const std::exception &e) {
            qCDebug(lcComposer) << "upload failed" << e.what();
            failure = QStringLiteral("Upload failed");
        }
        // The composer may have been destroyed during the wait, and the control, its child, with
        // it. Nothing that belongs to either may be touched before this check.
        if (!self)
            co_return;
        const bool cancelled = control->isCancelled();
        control->deleteLater();
        // Cancelling is tested before failure, so an upload that ended in an exception after a
        // cancel is reported as cancelled and its file is not put back.
        if (cancelled) {
            showNotice(this, QStringLiteral("Upload cancelled"));
        } else if (!failure.isEmpty()) {
            showNotice(this, failure,
                       failure.startsWith(QStringLiteral("Upload")) ? NoticeBar::defaultDuration : failureNoticeDuration);
            // A staged file that did not go waits in its box again, and its message with it, unless the
            // box has moved on to another conversation or holds new text.
            if (next.staged && stagedKey() == next.conversation + u'\n' + next.threadTs) {
                m_staged.prepend(*next.staged);
                refreshStaged();
                // Only the first file of a batch carries typed text, so the message returns only
                // when that file fails.
                if (!next.typed.isEmpty() && text().isEmpty())
                    setBoxText(next.typed);
            }
        }
    }
    m_uploading = false;
    m_uploadName.clear();
    refreshUploadRow();
}

// Derives the progress row, the spinner and the attach button from m_uploading, m_choosingFile and
// m_uploadName. It has to be called after a change to the upload state; it does not watch for one.
void Composer::refreshUploadRow()
{
    m_uploadRow->setVisible(m_uploading);
    if (m_uploading) {
        const QString name = QFontMetrics(m_uploadLabel->font()).elidedText(m_uploadName, Qt::ElideMiddle, 220);
        m_uploadLabel->setText(QStringLiteral("Uploading %1").arg(name));
    }
    m_attachButton->setEnabled(!m_uploading && !m_choosingFile);
    m_attachSpinner->setVisible(m_uploading);
    m_attachButton->setIcon(m_uploading ? QIcon() : glyphIcon(Glyph::paperclip, 18, theme().textSecondary));
}

} // namespace murel
