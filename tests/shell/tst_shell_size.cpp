/*
 * Checks how the shell sorts the width left for its primary view into xs, small, medium or large.
 * The width is worked out by subtraction: the total less the sidebar allowance, a fixed 68 and,
 * with the secondary panel open, another 400. The rows sit on and just beside each limit, and the
 * last test feeds sidebarAllowance into primaryViewSizeIn as a caller would.
 */
#include "shell/shell_size.h"

#include <QTest>

using namespace murel;

class TestShellSize : public QObject {
    Q_OBJECT

private slots:
    void sizeClass_data()
    {
        QTest::addColumn<bool>("secondaryOpen");
        QTest::addColumn<double>("allowance");
        QTest::addColumn<double>("totalWidth");
        QTest::addColumn<PrimaryViewSize>("expected");
        // 1700 - (260 + 9 + 68 + 400) = 963; without the panel 1363.
        QTest::newRow("wide window, panel open") << true << 269.0 << 1700.0 << PrimaryViewSize::medium;
        QTest::newRow("wide window, panel closed") << false << 269.0 << 1700.0 << PrimaryViewSize::large;
        // The limits are inclusive: 1092 - 68 leaves exactly 1024, which is already large.
        QTest::newRow("exactly 1024") << false << 0.0 << 1024.0 + 68 << PrimaryViewSize::large;
        QTest::newRow("just under 1024") << false << 0.0 << 1023.9 + 68 << PrimaryViewSize::medium;
        QTest::newRow("exactly 768") << false << 0.0 << 768.0 + 68 << PrimaryViewSize::medium;
        QTest::newRow("exactly 480") << false << 0.0 << 480.0 + 68 << PrimaryViewSize::small;
        QTest::newRow("479.9") << false << 0.0 << 479.9 + 68 << PrimaryViewSize::xs;
        QTest::newRow("exactly 480 beside sidebar and panel")
            << true << 269.0 << 480.0 + 269 + 68 + 400 << PrimaryViewSize::small;
        // 300 - (269 + 68 + 400) = -437, so a negative remainder must land in xs.
        QTest::newRow("narrower than the fixed parts") << true << 269.0 << 300.0 << PrimaryViewSize::xs;
        QTest::newRow("no width at all") << false << 0.0 << 0.0 << PrimaryViewSize::xs;
    }
    void sizeClass()
    {
        QFETCH(bool, secondaryOpen);
        QFETCH(double, allowance);
        QFETCH(double, totalWidth);
        QFETCH(PrimaryViewSize, expected);
        QCOMPARE(primaryViewSizeIn(secondaryOpen, allowance, totalWidth), expected);
    }

    void sidebarCountsOnlyInHome()
    {
        // The allowance is the sidebar's width plus 9, and zero outside home whatever width is
        // passed.
        QCOMPARE(sidebarAllowance(true, 260), 269.0);
        QCOMPARE(sidebarAllowance(false, 260), 0.0);
        // Threads view in a window that would be medium with the sidebar shown.
        QCOMPARE(primaryViewSizeIn(false, sidebarAllowance(true, 260), 1300), PrimaryViewSize::medium);
        // 1300 - 269 - 68 = 963 is medium; without the allowance 1300 - 68 = 1232 is large.
        QCOMPARE(primaryViewSizeIn(false, sidebarAllowance(false, 260), 1300), PrimaryViewSize::large);
    }
};

QTEST_APPLESS_MAIN(TestShellSize)
#include "tst_shell_size.moc"
