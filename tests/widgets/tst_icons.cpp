// The kit's glyph icons: each picture is the glyph drawn at the size and density asked for, never larger
// than the icon's own size, and the disabled picture is the style's variant of the normal one.

#include "widgets/icons.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

using namespace murel;

namespace {

// GLYPH drawn straight into a picture of SIDE logical pixels at RATIO, as a button showing it would.
QImage drawn(Glyph glyph, int side, qreal ratio, const QColor &color)
{
    QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter p(&image);
    paintGlyph(p, glyph, QRectF(0, 0, side, side), color);
    p.end();
    return image;
}

QImage plain(const QPixmap &pixmap)
{
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    return image;
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT
private slots:
    void picturesAreTheGlyphAtTheSizeAskedFor_data()
    {
        QTest::addColumn<int>("asked");
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<int>("side"); // logical pixels of the picture
        QTest::newRow("own size") << 18 << 1.0 << 18;
        QTest::newRow("own size, dense screen") << 18 << 2.0 << 18;
        QTest::newRow("larger than the icon") << 24 << 1.0 << 18;
        QTest::newRow("larger, dense screen") << 24 << 2.0 << 18;
        QTest::newRow("smaller") << 12 << 1.0 << 12;
    }
    void picturesAreTheGlyphAtTheSizeAskedFor()
    {
        QFETCH(int, asked);
        QFETCH(qreal, ratio);
        QFETCH(int, side);
        const QColor color(0x12, 0x64, 0xA3);
        const QIcon icon = glyphIcon(Glyph::bookmark, 18, color);
        const QPixmap picture = icon.pixmap(QSize(asked, asked), ratio);
        QCOMPARE(picture.size(), QSize(side, side) * ratio);
        QCOMPARE(plain(picture), plain(QPixmap::fromImage(drawn(Glyph::bookmark, side, ratio, color))));
        // Asked again, it shows the same.
        QCOMPARE(plain(icon.pixmap(QSize(asked, asked), ratio)), plain(picture));
    }

    void disabledIsTheStylesVariant()
    {
        const QIcon icon = glyphIcon(Glyph::send, 20, Qt::black);
        const QPixmap normal = icon.pixmap(QSize(20, 20), 1.0, QIcon::Normal);
        const QPixmap disabled = icon.pixmap(QSize(20, 20), 1.0, QIcon::Disabled);
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        QCOMPARE(plain(disabled), plain(QApplication::style()->generatedIconPixmap(QIcon::Disabled, normal, &option)));
        QVERIFY(plain(disabled) != plain(normal));
        QCOMPARE(plain(icon.pixmap(QSize(20, 20), 1.0, QIcon::Active)), plain(normal));
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
