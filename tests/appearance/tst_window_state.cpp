// Where the window opens, and the device files that remember it and the collapsed sidebar sections.

#include "appearance/device_window_state.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

Q_DECLARE_METATYPE(WindowState)
Q_DECLARE_METATYPE(std::optional<WindowState>)

class TestWindowState : public QObject {
    Q_OBJECT

private slots:
    void placeWindow_data()
    {
        QTest::addColumn<std::optional<WindowState>>("saved");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("primary");
        QTest::addColumn<WindowState>("placed");
        const QRect small(0, 0, 800, 570);
        const QRect big(0, 0, 1920, 1050);
        const QRect right(1920, 0, 1280, 1000);
        // The default size of 1280x800 does not fit, so it is cut down to the 800x570 that the
        // screen has free.
        QTest::newRow("first run, 800x600 screen: fits its area") << std::optional<WindowState>() << QList<QRect>{small}
                                                                  << small << WindowState{QRect(0, 0, 800, 570), false};
        // The margins are halved: (1920 - 1280) / 2 = 320 from the left and (1050 - 800) / 2 = 125
        // from the top.
        QTest::newRow("first run, big screen: default size centred")
            << std::optional<WindowState>() << QList<QRect>{big} << big << WindowState{QRect(320, 125, 1280, 800), false};
        // x = 2000 lies on the right screen, which starts at 1920. The window stays there although
        // the other screen is the primary one.
        QTest::newRow("saved and still on a screen")
            << std::optional(WindowState{QRect(2000, 100, 900, 700), true}) << QList<QRect>{big, right} << big
            << WindowState{QRect(2000, 100, 900, 700), true};
        // The same rectangle as above, but the remaining screen ends at x = 1920, so the result is
        // the first-run placement.
        QTest::newRow("saved on a screen that is gone")
            << std::optional(WindowState{QRect(2000, 100, 900, 700), false}) << QList<QRect>{big} << big
            << WindowState{QRect(320, 125, 1280, 800), false};
        // 1400x900 shrinks to the 800x570 available, while the maximized flag is carried over.
        QTest::newRow("saved larger than the screen now")
            << std::optional(WindowState{QRect(0, 0, 1400, 900), true}) << QList<QRect>{small} << small
            << WindowState{QRect(0, 0, 800, 570), true};
    }
    void placeWindow()
    {
        QFETCH(std::optional<WindowState>, saved);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, primary);
        QFETCH(WindowState, placed);
        // The leading :: is needed because inside the class the plain name means this test slot,
        // which hides the function under test.
        const WindowState got = ::placeWindow(saved, screens, primary);
        QCOMPARE(got.geometry, placed.geometry);
        QCOMPARE(got.maximized, placed.maximized);
    }

    void windowStateFileRoundTrips()
    {
        QTemporaryDir dir;
        // The nested directory does not exist: reading must cope with that, and writing must
        // create it.
        FileWindowStateStore store(dir.path() + QStringLiteral("/nested"));
        QVERIFY(!store.read());
        // A negative x is an ordinary value for a window partly off the edge and has to come back
        // unchanged.
        store.write(WindowState{QRect(-10, 20, 1000, 700), true});
        QCOMPARE(store.read(), std::optional(WindowState{QRect(-10, 20, 1000, 700), true}));
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Opening with WriteOnly emptied the file, so this replaces the saved state. It is
        // well-formed JSON, but with a width of 0 it must count as nothing saved.
        file.write(R"({"x":1,"y":2,"width":0,"height":5})");
        file.close();
        QVERIFY(!store.read());
    }

    void collapsedSectionsFileRoundTrips()
    {
        QTemporaryDir dir;
        FileSidebarSectionsStore store(dir.path());
        QCOMPARE(store.readCollapsed(), QStringList());
        store.writeCollapsed({"apps", "dms"});
        // Read through a new store, so the list and its order come from the file and not from
        // memory.
        QCOMPARE(FileSidebarSectionsStore(dir.path()).readCollapsed(), (QStringList{"apps", "dms"}));
    }
};

QTEST_GUILESS_MAIN(TestWindowState)
#include "tst_window_state.moc"
