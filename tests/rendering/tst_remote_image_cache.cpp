// The one picture loader against a loopback server: what it refuses to fetch, what it gives up on, what
// it refuses to decode, and the size it decodes to.

#include "rendering/remote_image_cache.h"
#include "stub_server.h"

#include <QBuffer>
#include <QImageWriter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

// Lets a StubResponse travel in a QVariant, which addColumn and QFETCH need. The macro specialises
// a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(StubResponse)

namespace {

// Encodes in memory, so a row can hold the exact bytes the server will send. A failure aborts
// through qFatal, since QVERIFY returns without a value and cannot be used in a function that
// returns one.
QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (!writer.write(image))
        qFatal("cannot write the test picture");
    return bytes;
}

QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(0x12, 0x64, 0xA3));
    return image;
}

} // namespace

// Qt Test calls init and cleanup around every data row, so each row has its own server and builds
// its own cache: no stored picture or recorded request carries over. Only the temporary directory
// and the PNG in it are shared.
class TestRemoteImageCache : public QObject {
    Q_OBJECT

    StubServer *stub = nullptr;
    QTemporaryDir dir;
    QString pngOnDisk;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pngOnDisk = dir.filePath(QStringLiteral("real.png"));
        QVERIFY(picture(40, 30).save(pngOnDisk));
    }

    void init()
    {
        stub = new StubServer(this);
        QVERIFY(stub->listen());
    }

    void cleanup()
    {
        // Deleted here instead of being left to its parent, which would keep one server per row
        // alive until the test object itself goes.
        delete stub;
        stub = nullptr;
    }

    // Addresses that are not http or https with a host fail at once: nothing is read, from disk or
    // anywhere else. "{file}" is a real PNG on disk, "{base}" the loopback server.
    void refusedAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file://{file}";
        QTest::newRow("device") << "file:///dev/zero";
        QTest::newRow("data") << "data:image/png;base64,{base64}";
        QTest::newRow("qrc") << "qrc:/real.png";
        QTest::newRow("UNC path") << "\\\\127.0.0.1\\share\\real.png";
        QTest::newRow("UNC as a file host") << "file://127.0.0.1/share/real.png";
        QTest::newRow("relative") << "/pic.png";
        QTest::newRow("scheme-relative") << "//127.0.0.1/pic.png";
        QTest::newRow("no host") << "http:///pic.png";
        // Apart from the blank this is the address the server answers, so the blank alone must
        // cause the refusal.
        QTest::newRow("leading blank") << " {base}/pic.png";
        QTest::newRow("ftp") << "ftp://127.0.0.1/pic.png";
    }
    void refusedAddresses()
    {
        QFETCH(QString, url);
        QFile file(pngOnDisk);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The order of the replacements does not matter: "{base}" ends in a brace and so never
        // matches inside "{base64}".
        url.replace(QStringLiteral("{file}"), pngOnDisk)
            .replace(QStringLiteral("{base64}"), QString::fromLatin1(file.readAll().toBase64()))
            .replace(QStringLiteral("{base}"), stub->baseUrl());
        // A good picture is waiting at the path, so a request that slipped through would succeed
        // and show up both in the status and in the server's list.
        stub->on("GET", QStringLiteral("/pic.png"), StubResponse::raw(200, encoded(picture(40, 30), "png"), "image/png"));
        RemoteImageCache cache;
        // Failed on the very first call, not loading: the address is judged before any fetch
        // begins.
        QCOMPARE(cache.image(url).status, RemoteImage::Status::failed);
        // Runs the event loop for a moment, so that a request started by mistake has time to reach
        // the server before the list is checked.
        QTest::qWait(50);
        QCOMPARE(cache.image(url).status, RemoteImage::Status::failed);
        QVERIFY(stub->requests().isEmpty());
    }

    // What a fetch brings back: refused past the byte cap, when it stalls, when its bytes are not one of
    // the four formats (whatever the address and the type say) or declare a picture that would fill
    // memory; else decoded no larger than twice the size it is drawn at.
    void fetched_data()
    {
        QTest::addColumn<StubResponse>("response");
        QTest::addColumn<QSize>("drawn");
        QTest::addColumn<QSize>("decoded"); // invalid: refused

        const QByteArray png = encoded(picture(800, 600), "png");
        // Twice the drawn 100x75 is 200x150, so the 800x600 picture comes out at a quarter of its
        // width and height.
        QTest::newRow("PNG at the drawn size")
            << StubResponse::raw(200, png, "image/png") << QSize(100, 75) << QSize(200, 150);
        // The limit is only an upper bound: 40x30 already fits in 200x150 and keeps its size.
        QTest::newRow("small PNG not enlarged")
            << StubResponse::raw(200, encoded(picture(40, 30), "png"), "image/png") << QSize(100, 75) << QSize(40, 30);
        QTest::newRow("JPEG at the drawn size") << StubResponse::raw(200, encoded(picture(2000, 1500), "jpeg"), "image/jpeg")
                                                << QSize(100, 75) << QSize(200, 150);
        QTest::newRow("PNG by its content, whatever the type")
            << StubResponse::raw(200, encoded(picture(64, 48), "png"), "text/plain") << QSize(100, 75) << QSize(64, 48);

        // A valid PNG followed by as many zero bytes as the cap allows, so the total passes the
        // cap by the size of the PNG. The picture itself is the one accepted in the first row,
        // which leaves the length as the reason for refusal.
        QByteArray padded = png;
        padded.append(QByteArray(RemoteImageCache::maxDownloadBytes, '\0'));
        QTest::newRow("over the byte cap") << StubResponse::raw(200, padded, "image/png") << QSize(100, 75) << QSize();
        StubResponse unannounced = StubResponse::raw(200, padded, "image/png");
        // With no length announced, the excess can only be noticed by counting the bytes as they
        // arrive.
        unannounced.declareLength = false;
        QTest::newRow("over the byte cap, no length") << unannounced << QSize(100, 75) << QSize();
        StubResponse stalled = StubResponse::raw(200, png, "image/png");
        // Far longer than both the 300 ms transfer timeout and the 8 s the test waits, so the row
        // can pass only if the cache gives up by itself.
        stalled.bodyDelayMs = 20000;
        QTest::newRow("stalled") << stalled << QSize(100, 75) << QSize();
        StubResponse silent = StubResponse::raw(200, png, "image/png");
        silent.delayMs = 20000;
        QTest::newRow("slow to answer") << silent << QSize(100, 75) << QSize();

        QTest::newRow("BMP named and typed as PNG")
            << StubResponse::raw(200, encoded(picture(64, 48), "bmp"), "image/png") << QSize(100, 75) << QSize();
        QTest::newRow("text") << StubResponse::raw(200, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/png")
                              << QSize(100, 75) << QSize();
        // The body is a good PNG, so the status code alone must lead to the refusal.
        QTest::newRow("error status") << StubResponse::raw(404, png, "image/png") << QSize(100, 75) << QSize();

        // A few kilobytes that declare 36 million pixels.
        QImage bomb(6000, 6000, QImage::Format_Grayscale8);
        // A uniform picture compresses to almost nothing, yet at four bytes a pixel it would take
        // 144 MB once decoded.
        bomb.fill(0);
        const QByteArray bombBytes = encoded(bomb, "png");
        // Makes sure the encoder really produced a small file; otherwise the row would no longer
        // stand for few bytes declaring many pixels.
        QVERIFY(bombBytes.size() < 200 * 1024);
        QTest::newRow("decompression bomb") << StubResponse::raw(200, bombBytes, "image/png") << QSize(100, 75) << QSize();
    }
    void fetched()
    {
        QFETCH(StubResponse, response);
        QFETCH(QSize, drawn);
        QFETCH(QSize, decoded);
        stub->on("GET", QStringLiteral("/pic.png"), response);
        RemoteImageCache cache;
        cache.setTransferTimeout(std::chrono::milliseconds(300));
        // Set up before the first request, so the signal cannot be missed.
        QSignalSpy arrived(&cache, &RemoteImageCache::arrived);
        const QString url = stub->baseUrl() + QStringLiteral("/pic.png");
        // The first call starts the fetch and returns at once; the result is announced by arrived
        // and picked up by a second call with the same address and size.
        QCOMPARE(cache.image(url, drawn).status, RemoteImage::Status::loading);
        // Keeps the event loop running until the signal comes. Refused pictures must send it too,
        // or their rows would time out here.
        QTRY_COMPARE_WITH_TIMEOUT(arrived.count(), 1, 8000);
        QCOMPARE(arrived.first().first().value<QSet<QString>>(), QSet<QString>{url});
        const RemoteImage image = cache.image(url, drawn);
        // A default QSize is -1 by -1 and therefore invalid, which is how a row says that it
        // expects a refusal.
        if (!decoded.isValid()) {
            QCOMPARE(image.status, RemoteImage::Status::failed);
            return;
        }
        QCOMPARE(image.status, RemoteImage::Status::ready);
        QCOMPARE(image.image.size(), decoded);
    }
};

QTEST_MAIN(TestRemoteImageCache)
#include "tst_remote_image_cache.moc"
