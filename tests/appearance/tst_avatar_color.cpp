#include "appearance/avatar_color.h"

#include <QTest>

using namespace murel;

class TestAvatarColor : public QObject {
    Q_OBJECT

private slots:
    void colours_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<uint>("argb");
        QTest::newRow("empty") << "" << 0xFF3F0E40u;
        QTest::newRow("abc") << "abc" << 0xFF007A5Au;
        QTest::newRow("U1") << "U1" << 0xFF9A6D00u;
        QTest::newRow("long id wraps") << "00000000-0000-0000-0000-000000000b07" << 0xFF1264A3u;
        // Hashed by UTF-16 units: the two halves of the pair, not the code point.
        QTest::newRow("surrogate pair") << QString::fromUtf16(u"\U0001F600") << 0xFFE01E5Au;
    }
    void colours()
    {
        QFETCH(QString, id);
        QFETCH(uint, argb);
        // rgba() includes alpha, so a colour that is not fully opaque fails too.
        QCOMPARE(avatarColor(id).rgba(), QRgb(argb));
    }
};

QTEST_APPLESS_MAIN(TestAvatarColor)
#include "tst_avatar_color.moc"
