/*
 * Checks which tabs a conversation offers, which tab it remembers and how file sizes are worded.
 * The tab table runs from kind and canvas flag through tabsFor and convTabLabel to visible labels,
 * while the selection tests drive a fresh ConversationTabs by conversation id. Both select and
 * selectedFor are told the kind and canvas state on each call, so the same stored choice can give
 * different answers.
 */
#include "state/conversation_tabs.h"

#include <QTest>

using namespace murel;

using T = ConvTab;

class TestConversationTabs : public QObject {
    Q_OBJECT

private slots:
    void tabs_data()
    {
        QTest::addColumn<ConversationKind>("kind");
        QTest::addColumn<bool>("hasCanvas");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("channel with canvas")
            << ConversationKind::channel << true
            << QStringList{"Messages", "Canvas", "Files", "Pins", "Bookmarks", "About"};
        QTest::newRow("channel") << ConversationKind::channel << false
                                 << QStringList{"Messages", "Files", "Pins", "Bookmarks", "About"};
        // About appears only in the channel rows; both kinds of direct message end at Bookmarks.
        QTest::newRow("DM") << ConversationKind::im << false << QStringList{"Messages", "Files", "Pins", "Bookmarks"};
        QTest::newRow("group DM with canvas")
            << ConversationKind::mpim << true << QStringList{"Messages", "Canvas", "Files", "Pins", "Bookmarks"};
    }
    void tabs()
    {
        QFETCH(ConversationKind, kind);
        QFETCH(bool, hasCanvas);
        QFETCH(QStringList, labels);
        QStringList shown;
        // Labels are gathered in the order tabsFor gives them, so a wrong order fails just as a
        // missing tab does.
        for (ConvTab tab : tabsFor(kind, hasCanvas))
            shown << convTabLabel(tab);
        QCOMPARE(shown, labels);
    }

    void choiceIsKeptPerConversation()
    {
        ConversationTabs tabs;
        QCOMPARE(tabs.selectedFor("C1", ConversationKind::channel, false), T::messages);
        QVERIFY(tabs.select("C1", ConversationKind::channel, T::about, false));
        // Switching to a DM opens it on Messages; coming back shows About again.
        QCOMPARE(tabs.selectedFor("D1", ConversationKind::im, false), T::messages);
        QCOMPARE(tabs.selectedFor("C1", ConversationKind::channel, false), T::about);
    }

    void tabNotOfferedIsIgnored()
    {
        ConversationTabs tabs;
        QVERIFY(tabs.select("D1", ConversationKind::im, T::pins, false));
        // A refused select returns false and must leave the earlier choice, Pins, in place rather
        // than reset it to Messages.
        QVERIFY(!tabs.select("D1", ConversationKind::im, T::about, false));
        QCOMPARE(tabs.selectedFor("D1", ConversationKind::im, false), T::pins);
        QVERIFY(!tabs.select("D1", ConversationKind::im, T::canvas, false));
        QCOMPARE(tabs.selectedFor("D1", ConversationKind::im, false), T::pins);
    }

    void removedCanvasFallsBackAndReturns()
    {
        ConversationTabs tabs;
        QVERIFY(tabs.select("C1", ConversationKind::channel, T::canvas, true));
        // The fallback to Messages is worked out on reading and not stored, which is why Canvas is
        // back once the flag is true again.
        QCOMPARE(tabs.selectedFor("C1", ConversationKind::channel, false), T::messages);
        QCOMPARE(tabs.selectedFor("C1", ConversationKind::channel, true), T::canvas);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("just under a kilobyte") << qint64(1023) << "1023 B";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 KB";
        QTest::newRow("one decimal") << qint64(1536) << "1.5 KB";
        // The unit is picked from the byte count before rounding: 1048575 / 1024 is 1023.999,
        // still under a megabyte, and one decimal turns it into 1024.0 KB.
        QTest::newRow("just under a megabyte") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 MB";
        QTest::newRow("megabytes") << qint64(5 * 1048576 + 524288) << "5.5 MB";
    }
    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(filesTabSizeText(bytes), text);
    }
};

QTEST_APPLESS_MAIN(TestConversationTabs)
#include "tst_conversation_tabs.moc"
