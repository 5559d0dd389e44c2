/*
 * Checks the waiting times between reconnect attempts: an upper bound that doubles with the
 * attempt number up to 30 s, and a random delay drawn below it. The attempt number links the
 * functions: nextReconnectAttempt advances it, and reconnectCeiling and reconnectDelay take it.
 * The generator is passed in, so seeded runs repeat exactly.
 */
#include "api/reconnect.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <chrono>

using namespace murel;

using namespace std::chrono_literals;
using std::chrono::milliseconds;

class TestReconnect : public QObject {
    Q_OBJECT

private slots:
    void ceiling_data()
    {
        QTest::addColumn<int>("attempt");
        QTest::addColumn<qint64>("ceilingMs");
        // Numbers outside the range are clamped, not rejected: -3 counts as 0.
        QTest::newRow("below range") << -3 << qint64(2000);
        QTest::newRow("0") << 0 << qint64(2000);
        QTest::newRow("1") << 1 << qint64(4000);
        QTest::newRow("2") << 2 << qint64(8000);
        QTest::newRow("3") << 3 << qint64(16000);
        // Doubling again would give 32000, so the cap applies from here on.
        QTest::newRow("4 is capped") << 4 << qint64(30000);
        QTest::newRow("5") << 5 << qint64(30000);
        QTest::newRow("above range") << 12 << qint64(30000);
    }
    void ceiling()
    {
        QFETCH(int, attempt);
        QFETCH(qint64, ceilingMs);
        QCOMPARE(reconnectCeiling(attempt).count(), ceilingMs);
    }

    // Draws many delays from a seeded generator: every one lies in 250..ceiling, the floor is hit
    // (draws below 250 are raised to it), and the draws reach close to the ceiling.
    void delaysSpreadBetweenFloorAndCeiling_data()
    {
        QTest::addColumn<int>("attempt");
        for (int attempt = 0; attempt <= 6; ++attempt)
            QTest::addRow("attempt %d", attempt) << attempt;
    }
    void delaysSpreadBetweenFloorAndCeiling()
    {
        QFETCH(int, attempt);
        QRandomGenerator random(1234 + attempt);
        const milliseconds ceiling = reconnectCeiling(attempt);
        // Both extremes start at the opposite end, so the first draw replaces them.
        milliseconds lowest = ceiling;
        milliseconds highest = 0ms;
        for (int i = 0; i < 4000; ++i) {
            const milliseconds delay = reconnectDelay(attempt, random);
            lowest = std::min(lowest, delay);
            highest = std::max(highest, delay);
        }
        // Even at a 30000 ms ceiling, an even draw from zero falls below 250 about 33 times in
        // 4000.
        QCOMPARE(lowest, 250ms);
        QVERIFY(highest <= ceiling);
        QVERIFY2(highest >= ceiling * 97 / 100, qPrintable(QString::number(highest.count())));
    }

    void sameSeedSameDelays()
    {
        QRandomGenerator a(7);
        QRandomGenerator b(7);
        // The generators must stay in step over several draws, not just agree on the first.
        for (int attempt = 0; attempt <= 5; ++attempt)
            QCOMPARE(reconnectDelay(attempt, a), reconnectDelay(attempt, b));
    }

    // Consecutive failures without a frame in between: at most 2, 4, 8, 16 s, then 30 s each.
    void counterGrowsToFiveAndStays()
    {
        const qint64 expectedCeilings[] = {2000, 4000, 8000, 16000, 30000, 30000, 30000, 30000};
        int attempt = 0;
        for (qint64 expected : expectedCeilings) {
            QCOMPARE(reconnectCeiling(attempt).count(), expected);
            attempt = nextReconnectAttempt(attempt);
        }
        // Eight steps were taken, so the counter has stopped at its maximum.
        QCOMPARE(attempt, maxReconnectAttempt);
    }
};

QTEST_APPLESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
