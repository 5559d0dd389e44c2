#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

namespace murel {

// A file shared into a conversation: where it goes (a reply in THREADTS when not empty), its name and
// bytes, and the message it is shared with (wire form; empty for none).
struct FileShare {
    QString conversationId;
    QString threadTs;
    QString filename;
    QByteArray bytes;
    QString text;
};

// Follows one file upload while it runs: how many bytes have gone out, and a way to stop it. The one
// who starts the upload keeps it; the upload reports into it and listens for cancel().
class UploadControl : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Stops the upload; the upload then fails with a transport error and isCancelled() tells why.
    void cancel()
    {
        if (m_cancelled)
            return;
        m_cancelled = true;
        emit cancelRequested();
    }
    bool isCancelled() const { return m_cancelled; }

signals:
    // Bytes sent so far of TOTAL (0 while the total is not known yet).
    void progress(qint64 sent, qint64 total);
    void cancelRequested();

private:
    bool m_cancelled = false;
};

} // namespace murel
