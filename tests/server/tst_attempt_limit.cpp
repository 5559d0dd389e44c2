// The limit on failed sign-in attempts, on its own: per source, in all, and how many sources it keeps.
#include "sign_in.h"

#include <QTest>

class TestAttemptLimit : public QObject {
    Q_OBJECT

private slots:
    void sources_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("loopback");
        QTest::addColumn<QString>("source");
        QTest::newRow("loopback") << "127.0.0.1" << true << "loopback";
        QTest::newRow("another loopback") << "127.8.9.10" << true << "loopback";
        QTest::newRow("IPv6 loopback") << "::1" << true << "loopback";
        QTest::newRow("IPv4") << "192.0.2.7" << false << "192.0.2.7";
        QTest::newRow("IPv4 through IPv6") << "::ffff:192.0.2.7" << false << "192.0.2.7";
        QTest::newRow("IPv6") << "2001:db8::1" << false << "2001:db8::1";
    }
    void sources()
    {
        QFETCH(QString, peer);
        QFETCH(bool, loopback);
        QFETCH(QString, source);
        QCOMPARE(AttemptLimit::sourceOf(peer, loopback), source);
    }

    void oneSourceWaitsAMinute()
    {
        AttemptLimit limit;
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(limit.retryAfter(QStringLiteral("a"), 1000 + i), 0);
            limit.fail(QStringLiteral("a"), 1000 + i);
        }
        QCOMPARE(limit.retryAfter(QStringLiteral("a"), 2000), 59);
        QCOMPARE(limit.retryAfter(QStringLiteral("b"), 2000), 0);
        QCOMPARE(limit.retryAfter(QStringLiteral("a"), 61'000), 0); // the oldest failure is a minute old
    }

    // Many sources together meet the overall budget, however few attempts each makes.
    void manySourcesMeetTheOverallBudget()
    {
        AttemptLimit limit({10, 50, 4096});
        for (int i = 0; i < 50; ++i)
            limit.fail(QStringLiteral("10.0.0.%1").arg(i), 5000);
        QVERIFY(limit.retryAfter(QStringLiteral("10.0.1.1"), 6000) > 0);
        QCOMPARE(limit.retryAfter(QStringLiteral("10.0.1.1"), 65'001), 0);
    }

    // Past the sources it keeps, the one whose last failure is oldest goes, one at a time: a flood of new
    // addresses never wipes the count of one that is guessing.
    void sourcesAreForgottenOldestFirst()
    {
        AttemptLimit limit({3, 100000, 4});
        for (int i = 0; i < 3; ++i)
            limit.fail(QStringLiteral("guesser"), 100 + i);
        for (int i = 0; i < 3; ++i)
            limit.fail(QStringLiteral("old %1").arg(i), 10 + i);
        QCOMPARE(limit.sourcesKept(), 4);
        for (int i = 0; i < 3; ++i)
            limit.fail(QStringLiteral("new %1").arg(i), 200 + i);
        QCOMPARE(limit.sourcesKept(), 4);
        QVERIFY(limit.retryAfter(QStringLiteral("guesser"), 300) > 0);
        limit.fail(QStringLiteral("newest"), 400);
        QCOMPARE(limit.sourcesKept(), 4);
        QCOMPARE(limit.retryAfter(QStringLiteral("guesser"), 500), 0); // now the oldest, so forgotten
    }

    void passwords_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("usable");
        QTest::newRow("ten characters") << "abcdefghij" << true;
        QTest::newRow("nine") << "abcdefghi" << false;
        QTest::newRow("with a control character") << "abcdefghij\x01" << false;
        QTest::newRow("too long") << QString(257, u'x') << false;
        QTest::newRow("not ASCII") << "pässwörter sind gut" << true;
    }
    void passwords()
    {
        QFETCH(QString, password);
        QFETCH(bool, usable);
        QCOMPARE(passwordProblem(password).isEmpty(), usable);
        if (!usable)
            return;
        const QString stored = hashPassword(password);
        QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
        QVERIFY(!stored.contains(password));
        QVERIFY(checkPassword(stored, password));
        QVERIFY(!checkPassword(stored, password + u'!'));
        QVERIFY(!checkPassword(QString(), password));
    }
};

QTEST_GUILESS_MAIN(TestAttemptLimit)
#include "tst_attempt_limit.moc"
