#include "rendering/remote_image_cache.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThreadPool>
#include <QUrl>

RemoteImageCache::RemoteImageCache(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_done(64 * 1024) // 64 MB of decoded pictures
{
}

RemoteImageCache &RemoteImageCache::instance()
{
    static RemoteImageCache *cache = new RemoteImageCache(QCoreApplication::instance());
    return *cache;
}

RemoteImageCache::Entry RemoteImageCache::image(const QString &url)
{
    if (const Entry *done = m_done.object(url))
        return *done;
    if (!m_loading.contains(url))
        fetch(url);
    if (const Entry *done = m_done.object(url)) // refused at once
        return *done;
    return {};
}

void RemoteImageCache::fetch(const QString &url)
{
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != u"http" && scheme != u"https") || address.host().isEmpty()) {
        m_done.insert(url, new Entry{Status::failed, {}}, 1);
        return;
    }
    m_loading.insert(url);
    QNetworkRequest request(address);
    request.setTransferTimeout(20000);
    QNetworkReply *reply = m_network->get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxDownloadBytes || total > maxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            store(url, {});
            return;
        }
        // Decoding a large picture takes longer than a frame: it happens on a worker thread.
        const QByteArray data = reply->readAll();
        QPointer<RemoteImageCache> self(this);
        QThreadPool::globalInstance()->start([self, data, url] {
            QBuffer buffer;
            buffer.setData(data);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            reader.setAutoTransform(true);
            const QSize size = reader.size();
            if (size.isValid() && (size.width() > maxWidth || size.height() > maxHeight))
                reader.setScaledSize(size.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio));
            QImage image = reader.read();
            if (!image.isNull() && (image.width() > maxWidth || image.height() > maxHeight))
                image = image.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (!image.isNull())
                image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, url, image] {
                if (self)
                    self->store(url, image);
            }, Qt::QueuedConnection);
        });
    });
}

void RemoteImageCache::store(const QString &url, const QImage &image)
{
    m_loading.remove(url);
    const qint64 kilobytes = std::max<qint64>(1, image.sizeInBytes() / 1024);
    m_done.insert(url, new Entry{image.isNull() ? Status::failed : Status::ready, image}, int(kilobytes));
    emit finished(url);
}
