/*
 * Checks how a typed display name is cleaned and when it is accepted. Runs of white space become
 * one space and the ends are trimmed; validity is then judged on that cleaned text, which must
 * hold 1 to 100 code points.
 */
#include "state/display_name.h"

#include <QTest>

using namespace murel;

class TestDisplayName : public QObject {
    Q_OBJECT

private slots:
    void normalize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("already clean") << "Ada Lovelace"
                                       << "Ada Lovelace";
        QTest::newRow("spaces around and between") << "   Ada    Lovelace  "
                                                   << "Ada Lovelace";
        QTest::newRow("tabs and line breaks") << "\tAda\n\n King \r\n"
                                              << "Ada King";
        // Two different Unicode spaces side by side count as one run and come out as a single
        // plain space.
        QTest::newRow("ideographic and no-break spaces") << QStringLiteral("Ada\u3000\u00A0Lovelace") << "Ada Lovelace";
        QTest::newRow("only blanks") << " \t \n "
                                     << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalize()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(normalizeDisplayName(text), expected);
    }

    void validity_data()
    {
        const QString emoji = QStringLiteral("\U0001F600"); // two UTF-16 units, one code point
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("a name") << "Ada" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("only blanks") << "    " << false;
        QTest::newRow("100 characters") << QString(100, u'a') << true;
        QTest::newRow("101 characters") << QString(101, u'a') << false;
        // 106 characters as typed, but the six outer spaces do not count against the limit.
        QTest::newRow("100 after trimming") << "   " + QString(100, u'a') + "   " << true;
        // 50 + 5 + 49 is 104 characters as typed; the inner run shrinks to one space, leaving
        // exactly 100.
        QTest::newRow("100 after collapsing inner runs") << QString(50, u'a') + "     " + QString(49, u'b') << true;
        // 200 UTF-16 units yet valid, so a limit checked with QString::size() would fail here.
        QTest::newRow("100 emoji") << emoji.repeated(100) << true;
        QTest::newRow("101 emoji") << emoji.repeated(101) << false;
    }
    void validity()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(isValidDisplayName(text), valid);
    }
};

QTEST_APPLESS_MAIN(TestDisplayName)
#include "tst_display_name.moc"
