/*
 * Fetches remote pictures, decodes them at about the size they are drawn and keeps the results in
 * memory. image() answers at once from the finished entries or queues a request; startNext() moves
 * queued requests into a limited number of downloads. A finished download is decoded on a pool
 * thread, and store() then records the result back on the application's thread and announces the
 * address through arrived(). A caller that got a pending entry asks image() again after that
 * signal. Failures are kept as entries too.
 */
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

namespace murel {

namespace {

// The format of a picture by its first bytes: one of the four accepted, or empty.
QByteArray formatOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "gif";
    // RIFF is a container shared with other formats, so the type name at offset 8 has to match as
    // well; the four bytes between hold a length.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "webp";
    return {};
}

// Size and fit belong to the key, so one address drawn at two sizes has two entries. The address
// is appended rather than passed to arg(), which leaves its percent escapes alone.
QString keyOf(const QString &url, QSize drawn, RemoteImageCache::Fit fit)
{
    return QStringLiteral("%1x%2%3 ").arg(drawn.width()).arg(drawn.height()).arg(fit == RemoteImageCache::Fit::cover ? u'c' : u'i')
           + url;
}

} // namespace

// The limit counts kilobytes, the unit in which store() computes the cost of an entry; the two
// must stay in step.
RemoteImageCache::RemoteImageCache(QObject *parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)), m_done(64 * 1024) // 64 MB of decoded pictures
{
}

RemoteImageCache &RemoteImageCache::instance()
{
    static RemoteImageCache *cache = new RemoteImageCache(QCoreApplication::instance());
    return *cache;
}

bool RemoteImageCache::isFetchable(const QString &url)
{
    // Parsed strictly: a share path or an address with stray characters is not repaired into one.
    const QUrl address(url, QUrl::StrictMode);
    const QString scheme = address.scheme();
    return address.isValid() && (scheme == u"http" || scheme == u"https") && !address.host().isEmpty()
           && url.startsWith(scheme + u':', Qt::CaseInsensitive);
}

RemoteImageCache::Entry RemoteImageCache::image(const QString &url, QSize drawn, Fit fit)
{
    // Clamped before the key is made, so requests beyond the maximum share one entry and an empty
    // size becomes at least 1x1.
    drawn = drawn.boundedTo(QSize(maxWidth, maxHeight)).expandedTo(QSize(1, 1));
    const QString key = keyOf(url, drawn, fit);
    if (const Entry *done = m_done.object(key))
        return *done;
    if (!isFetchable(url)) {
        // Remembered as failed without a signal, because the caller gets the answer right here.
        m_done.insert(key, new Entry{Status::failed, {}}, 1);
        return {Status::failed, {}};
    }
    // A key stays in m_loading from here until store(), so repeated calls while the picture is
    // pending start no second download.
    if (!m_loading.contains(key)) {
        m_loading.insert(key);
        m_waiting.append({url, drawn, fit, key});
        startNext();
    }
    return {};
}

void RemoteImageCache::startNext()
{
    while (m_active < maxConcurrentFetches && !m_waiting.isEmpty())
        fetch(m_waiting.takeFirst());
}

void RemoteImageCache::fetch(const Request &request)
{
    // Given back in the finished handler, which also runs after an abort or a timeout.
    ++m_active;
    QNetworkRequest ask{QUrl(request.url)};
    ask.setTransferTimeout(int(m_transferTimeout.count()));
    // A redirect may lead anywhere: only to http or https, and never from https down to http.
    ask.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    ask.setMaximumRedirectsAllowed(3);
    QNetworkReply *reply = m_network->get(ask);
    // This stops a reply whose declared length is too large before its body arrives. A missing
    // length reads as 0 and passes, so the progress handler below counts the received bytes as
    // well.
    connect(reply, &QNetworkReply::metaDataChanged, reply, [reply] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > maxDownloadBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, request] {
        reply->deleteLater();
        // The slot is freed when the transfer ends, so decoding does not hold up the next
        // download.
        --m_active;
        startNext();
        // Checked again because redirects may have changed the address.
        if (reply->error() != QNetworkReply::NoError || !isFetchable(reply->url().toString())) {
            store(request, {});
            return;
        }
        // One byte more than allowed is requested, so that a body over the limit can be told from
        // one exactly at it.
        const QByteArray data = reply->read(maxDownloadBytes + 1);
        if (data.size() > maxDownloadBytes) {
            store(request, {});
            return;
        }
        // Decoding takes longer than a frame: it happens on a worker thread.
        QPointer<RemoteImageCache> self(this);
        // The worker only carries the guarded pointer along; it is tested and used in the queued
        // call, so a cache destroyed meanwhile just drops the picture.
        QThreadPool::globalInstance()->start([self, data, request] {
            const QImage image = decode(data, request.drawn, request.fit);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, request, image] {
                    if (self)
                        self->store(request, image);
                },
                Qt::QueuedConnection);
        });
    });
}

QImage RemoteImageCache::decode(const QByteArray &bytes, QSize drawn, Fit fit)
{
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty() || drawn.isEmpty())
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false); // that format's reader, or none
    reader.setAutoTransform(true);
    reader.setAllocationLimit(256);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return {};
    // The size is known before the pixels are decoded, so an oversized picture is refused early.
    // The product is taken in 64 bits to avoid overflow.
    if (qint64(size.width()) * size.height() > (format == "jpeg" ? maxJpegPixels : maxSourcePixels))
        return {};
    // Decodes for up to twice the drawn size. A 4000x3000 source drawn at 200x200 becomes 533x400
    // for cover and 400x300 otherwise.
    const QSize most = drawn * 2;
    const Qt::AspectRatioMode mode = fit == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
    const QSize target = size.scaled(most, mode);
    // Only shrinks; a smaller source keeps its size. A very flat picture can round to a height of
    // 0, hence the minimum of 1.
    if (target.width() < size.width())
        reader.setScaledSize(target.expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // A reader that cannot scale while decoding hands back the whole picture.
    if (image.width() > std::max(target.width(), 1) || image.height() > std::max(target.height(), 1))
        image = image.scaled(most, mode, Qt::SmoothTransformation);
    // The format QPainter draws efficiently.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Ends a request, with a null image meaning failure. The entry is in place before the signal goes
// out, so a receiver calling image() can find it. Addresses that arrive before the queued call
// runs are gathered into one signal.
void RemoteImageCache::store(const Request &request, const QImage &image)
{
    m_loading.remove(request.key);
    // A failed entry has no pixels but still costs 1, so failures count towards the limit and can
    // be evicted.
    const qint64 kilobytes = std::max<qint64>(1, image.sizeInBytes() / 1024);
    m_done.insert(request.key, new Entry{image.isNull() ? Status::failed : Status::ready, image}, int(kilobytes));
    m_arrived.insert(request.url);
    if (m_announcing)
        return;
    m_announcing = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, and the set is emptied as it is handed over, so a picture
            // stored during the signal schedules a new announcement.
            m_announcing = false;
            emit arrived(std::exchange(m_arrived, {}));
        },
        Qt::QueuedConnection);
}

} // namespace murel
