#pragma once

// Pictures fetched by address for the structured blocks of messages. Each address is fetched once; the
// picture is decoded off the interface thread, kept no larger than twice the largest size it is drawn at,
// and held in a cache bounded by memory. Only http and https addresses are fetched; anything else fails
// at once, as does a download over the size limit.

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>

class QNetworkAccessManager;

// A picture fetched from an address: still loading, ready, or failed for good.
struct RemoteImage {
    enum class Status { loading, ready, failed };
    Status status = Status::loading;
    QImage image;
};

class RemoteImageCache : public QObject
{
    Q_OBJECT
public:
    using Status = RemoteImage::Status;
    using Entry = RemoteImage;

    explicit RemoteImageCache(QObject *parent = nullptr);
    // The one cache the views share.
    static RemoteImageCache &instance();

    // The picture at URL as far as it has loaded; the first ask starts the load.
    Entry image(const QString &url);

    static constexpr qint64 maxDownloadBytes = 16 * 1024 * 1024;
    static constexpr int maxWidth = 960;
    static constexpr int maxHeight = 720;

signals:
    // URL finished loading, well or not.
    void finished(const QString &url);

private:
    void fetch(const QString &url);
    void store(const QString &url, const QImage &image);

    QNetworkAccessManager *m_network = nullptr;
    QSet<QString> m_loading;
    QCache<QString, Entry> m_done; // cost: kilobytes
};
