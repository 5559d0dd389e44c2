/*
 * Checks how computeNavLayout divides the navigation items between the bar and "More" for a set of
 * hidden items and a height, and how item names convert to NavItem and back. Each layout row is
 * compared through show(), which flattens the result into one line, so placement, order and the
 * cause for each item in "More" are checked together.
 */
#include "shell/nav_layout.h"

#include <QTest>

using namespace murel;

namespace {

// "home threads / activity:overflow …": the bar, then "More" in order.
QString show(const NavLayout &layout)
{
    QStringList bar;
    for (const NavSlot &slot : layout.onBar())
        bar << navItemName(slot.item);
    QStringList more;
    // The cause can be dereferenced here because a slot in "More" carries one; a slot on the bar
    // has nullopt.
    for (const NavSlot &slot : layout.inMore())
        more << navItemName(slot.item) + u':' + navMoreCauseName(*slot.cause);
    return bar.join(u' ') + QStringLiteral(" / ") + more.join(u' ');
}

// Ends every expected text: these three stay in "More" at any height, so the rows vary only in the
// first three items.
const QString permanent = QStringLiteral("canvases:permanent files:permanent automations:permanent");

} // namespace

class TestNavLayout : public QObject {
    Q_OBJECT

private slots:
    void layout_data()
    {
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<QString>("layout");
        QTest::newRow("300: all three fit") << QStringList{} << 300.0 << "home threads activity / " + permanent;
        // Equality counts as fitting: three items fit at 264 and not at 263.9, two fit at 192 and
        // not at 191.9. The third item therefore costs 72.
        QTest::newRow("264: exactly fits") << QStringList{} << 264.0 << "home threads activity / " + permanent;
        QTest::newRow("263.9: activity overflows") << QStringList{} << 263.9 << "home threads / activity:overflow " + permanent;
        QTest::newRow("100: only home") << QStringList{} << 100.0 << "home / threads:overflow activity:overflow " + permanent;
        QTest::newRow("below the More button: home stays")
            << QStringList{} << 10.0 << "home / threads:overflow activity:overflow " + permanent;
        // A hidden item takes no height. At 192 two items fit, so activity gets the place that
        // threads would have had.
        QTest::newRow("hidden threads: activity moves up")
            << QStringList{"threads"} << 192.0 << "home activity / threads:hidden " + permanent;
        QTest::newRow("hidden and overflowing, in item order")
            << QStringList{"threads"} << 191.9 << "home / threads:hidden activity:overflow " + permanent;
        QTest::newRow("both hidden") << QStringList{"threads", "activity"} << 1000.0
                                     << "home / threads:hidden activity:hidden " + permanent;
        // "files" is in "More" anyway and "nothing" names no item, so this gives the same layout
        // as hiding nothing.
        QTest::newRow("home cannot be hidden")
            << QStringList{"home", "files", "nothing"} << 300.0 << "home threads activity / " + permanent;
    }
    void layout()
    {
        QFETCH(QStringList, hidden);
        QFETCH(qreal, height);
        QFETCH(QString, layout);
        // A name that is no item hides nothing.
        QSet<NavItem> hiddenItems;
        for (const QString &name : hidden) {
            if (const std::optional<NavItem> item = navItemFromName(name))
                hiddenItems.insert(*item);
        }
        const NavLayout result = computeNavLayout(hiddenItems, height);
        QCOMPARE(show(result), layout);
        // Each item has one slot, in navItems() order, wherever it is shown. The size comes first
        // because a failed QCOMPARE leaves the test before the loop can index past the end.
        QCOMPARE(result.navSlots.size(), navItems().size());
        for (qsizetype i = 0; i < navItems().size(); ++i)
            QCOMPARE(result.navSlots[i].item, navItems()[i]);
        // Holds even when everything fits, because of the permanent items.
        QVERIFY(result.hasMore());
    }

    // The names element keys are built from, read back; any other text is no item.
    void itemNames_data()
    {
        QTest::addColumn<QString>("name");
        // Rows wrap their value in std::optional themselves, since the streamed type has to match
        // the column type.
        QTest::addColumn<std::optional<NavItem>>("item");
        QTest::newRow("home") << "home" << std::optional(NavItem::home);
        QTest::newRow("threads") << "threads" << std::optional(NavItem::threads);
        QTest::newRow("activity") << "activity" << std::optional(NavItem::activity);
        QTest::newRow("canvases") << "canvases" << std::optional(NavItem::canvases);
        QTest::newRow("files") << "files" << std::optional(NavItem::files);
        QTest::newRow("automations") << "automations" << std::optional(NavItem::automations);
        QTest::newRow("the More button is no item") << "more" << std::optional<NavItem>();
        QTest::newRow("names are exact") << "Home" << std::optional<NavItem>();
        QTest::newRow("empty") << "" << std::optional<NavItem>();
    }
    void itemNames()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<NavItem>, item);
        QCOMPARE(navItemFromName(name), item);
        // The way back applies to real items alone; a nullopt has no name to compare.
        if (item)
            QCOMPARE(navItemName(*item), name);
    }

    void slotText()
    {
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE((NavSlot{NavItem::home, std::nullopt}).toString(), QStringLiteral("NavSlot(home, onBar)"));
        QCOMPARE((NavSlot{NavItem::files, NavMoreCause::permanent}).toString(),
                 QStringLiteral("NavSlot(files, permanent)"));
    }
};

QTEST_APPLESS_MAIN(TestNavLayout)
#include "tst_nav_layout.moc"
