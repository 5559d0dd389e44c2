#pragma once

// The one loader of pictures fetched by address: link previews, file thumbnails and the pictures of
// structured blocks. An address is fetched only over http or https with a host; anything else (file:,
// data:, qrc:, a share path, a relative address) fails at once without a read. A fetch gives up past a
// byte limit or when the transfer stalls, and only a few run at once (the others wait their turn). The
// bytes must be a PNG, JPEG, GIF or WebP picture by their content, whatever the address or the server
// says, of a sane size in pixels; they are decoded off the interface thread straight to the size they are
// drawn at (twice over for sharp screens) and kept in a cache bounded by memory. However many pictures
// arrive in one turn of the event loop, `arrived` is emitted once for all of them.

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSize>

#include <chrono>

class QNetworkAccessManager;

namespace murel {


// A picture fetched from an address: still loading, ready, or failed for good.
struct RemoteImage {
    enum class Status { loading, ready, failed };
    Status status = Status::loading;
    QImage image;
};

class RemoteImageCache : public QObject {
    Q_OBJECT
public:
    using Status = RemoteImage::Status;
    using Entry = RemoteImage;
    // How a picture meets the size it is drawn at: wholly inside it, or covering it (to be cropped).
    enum class Fit { inside, cover };

    explicit RemoteImageCache(QObject *parent = nullptr);
    // The one cache the views share.
    static RemoteImageCache &instance();

    // The picture at URL, drawn at most DRAWN in size, as far as it has loaded; the first ask starts the
    // load. A failed address fails at once.
    Entry image(const QString &url, QSize drawn = QSize(maxWidth, maxHeight), Fit fit = Fit::inside);

    // Whether URL may be fetched at all: http or https with a host.
    static bool isFetchable(const QString &url);
    // BYTES decoded for drawing at DRAWN: null unless they are a PNG, JPEG, GIF or WebP picture of a sane
    // size. At most twice DRAWN on each side (covering it with Fit::cover), never enlarged.
    static QImage decode(const QByteArray &bytes, QSize drawn, Fit fit = Fit::inside);

    // A transfer that receives nothing for this long fails. For tests; the default suits the network.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

    static constexpr qint64 maxDownloadBytes = 8 * 1024 * 1024;
    static constexpr int maxWidth = 480;
    static constexpr int maxHeight = 360;
    static constexpr int maxConcurrentFetches = 6;
    // A structured message shows at most this many pictures; those beyond it are left out.
    static constexpr int maxPicturesPerMessage = 40;
    // Pictures larger than this in pixels are refused before decoding: a few bytes can declare a
    // picture that fills memory. JPEG decodes straight to a reduced size, so it may be larger.
    static constexpr qint64 maxSourcePixels = 24'000'000;
    static constexpr qint64 maxJpegPixels = 100'000'000;

signals:
    // The pictures that finished loading, well or not, since the last emission: once per event-loop turn.
    void arrived(const QSet<QString> &urls);

private:
    struct Request {
        QString url;
        QSize drawn;
        Fit fit;
        QString key;
    };
    void fetch(const Request &request);
    void startNext();
    void store(const Request &request, const QImage &image);

    QNetworkAccessManager *m_network = nullptr;
    std::chrono::milliseconds m_transferTimeout{15000};
    int m_active = 0;
    QList<Request> m_waiting;
    QSet<QString> m_loading;       // keys
    QCache<QString, Entry> m_done; // by key; cost: kilobytes
    QSet<QString> m_arrived;       // addresses not yet announced
    bool m_announcing = false;
};

} // namespace murel
