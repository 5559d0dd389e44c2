#include "shell/nav_layout.h"

#include <QTest>

namespace {

// "home threads / activity:overflow …": the bar, then "More" in order.
QString show(const NavLayout &layout)
{
    QStringList bar;
    for (const NavSlot &slot : layout.onBar())
        bar << slot.item;
    QStringList more;
    for (const NavSlot &slot : layout.inMore())
        more << slot.item + u':' + navMoreCauseName(*slot.cause);
    return bar.join(u' ') + QStringLiteral(" / ") + more.join(u' ');
}

const QString permanent = QStringLiteral("canvases:permanent files:permanent automations:permanent");

} // namespace

class TestNavLayout : public QObject
{
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QString>("layout");
        QTest::newRow("300: all three fit") << QStringList{} << 300.0 << "home threads activity / " + permanent;
        QTest::newRow("264: exactly fits") << QStringList{} << 264.0 << "home threads activity / " + permanent;
        QTest::newRow("263.9: activity overflows") << QStringList{} << 263.9
                                                   << "home threads / activity:overflow " + permanent;
        QTest::newRow("100: only home") << QStringList{} << 100.0
                                        << "home / threads:overflow activity:overflow " + permanent;
        QTest::newRow("below the More button: home stays") << QStringList{} << 10.0
                                                           << "home / threads:overflow activity:overflow " + permanent;
        QTest::newRow("hidden threads: activity moves up") << QStringList{"threads"} << 192.0
                                                           << "home activity / threads:hidden " + permanent;
        QTest::newRow("hidden and overflowing, in item order") << QStringList{"threads"} << 191.9
                                                               << "home / threads:hidden activity:overflow " + permanent;
        QTest::newRow("both hidden") << QStringList{"threads", "activity"} << 1000.0
                                     << "home / threads:hidden activity:hidden " + permanent;
        QTest::newRow("home cannot be hidden") << QStringList{"home", "files", "nothing"} << 300.0
                                               << "home threads activity / " + permanent;
    }
    void layout()
    {
        QFETCH(QStringList, hidden);
        QFETCH(qreal, height);
        QFETCH(QString, layout);
        const NavLayout result = computeNavLayout(QSet<QString>(hidden.cbegin(), hidden.cend()), height);
        QCOMPARE(show(result), layout);
        QCOMPARE(result.navSlots.size(), navItems().size());
        for (qsizetype i = 0; i < navItems().size(); ++i)
            QCOMPARE(result.navSlots[i].item, navItems()[i]);
        QVERIFY(result.hasMore());
    }

    void slotText()
    {
        QCOMPARE((NavSlot{QStringLiteral("home"), std::nullopt}).toString(), QStringLiteral("NavSlot(home, onBar)"));
        QCOMPARE((NavSlot{QStringLiteral("files"), NavMoreCause::permanent}).toString(),
                 QStringLiteral("NavSlot(files, permanent)"));
    }
};

QTEST_APPLESS_MAIN(TestNavLayout)
#include "tst_nav_layout.moc"
