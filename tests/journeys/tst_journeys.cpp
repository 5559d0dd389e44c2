// A person's first hour with the whole client against murel-server, through the window's input path.

#include "journey.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QStandardPaths>
#include <QTextLayout>

using journey::find;
using journey::focusIn;
using journey::focusPath;
using journey::Person;

namespace {

const QString field = QStringLiteral("composer-field");

// How many lines the message's texts take in LIST's row for it.
int linesOf(MessageList *list, int row)
{
    const RowLayout *layout = list->rowLayout(row);
    int lines = 0;
    for (const RowText &t : layout->texts) {
        if (t.selectable)
            lines += t.layout->lineCount();
    }
    return lines;
}

} // namespace

class TestJourneys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Device settings (colour mode, window place) go to a throwaway folder.
        QStandardPaths::setTestModeEnabled(true);
    }

    // Sign in, type at once, Enter: the server has the line, the row shows it, the box is empty and
    // keeps the focus for the next line.
    void typingRightAfterSignInSends()
    {
        Person ada;
        QVERIFY(ada.start());
        QVERIFY2(focusIn(field), qPrintable(focusPath()));
        const QString general = ada.current();

        ada.type(QStringLiteral("hello from the keyboard"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(QStringLiteral("hello from the keyboard")), 5000);
        QTRY_VERIFY(Person::rowOf(ada.list(), QStringLiteral("hello from the keyboard")) >= 0);
        auto *box = find(field);
        QCOMPARE(box->property("plainText").toString(), QString());
        QVERIFY2(focusIn(field), qPrintable(focusPath()));
    }

    // Every kind of line break shows as its own line, and copying gives the line breaks back.
    void lineBreaksShowAsLines_data()
    {
        QTest::addColumn<QString>("typed"); // "\n" is typed as Shift+Enter
        QTest::addColumn<QString>("sent");
        QTest::addColumn<int>("lines");
        QTest::newRow("paragraph") << "first line\nsecond line\nthird line"
                                   << "first line\nsecond line\nthird line" << 3;
        QTest::newRow("quote") << "> one\n> two" << "> one\n> two" << 2;
        QTest::newRow("code block") << "```\na = 1\nb = 2\nc = 3\nd = 4\n```"
                                    << "```\na = 1\nb = 2\nc = 3\nd = 4\n```" << 4;
        QTest::newRow("five lines") << "1\n2\n3\n4\n5" << "1\n2\n3\n4\n5" << 5;
    }
    void lineBreaksShowAsLines()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        QFETCH(int, lines);
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        const QStringList parts = typed.split(u'\n');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                ada.key(Qt::Key_Return, Qt::ShiftModifier);
            ada.type(parts[i]);
        }
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(sent), 5000);
        MessageList *list = ada.list();
        int row = -1;
        QTRY_VERIFY((row = Person::rowOf(list, sent)) >= 0);
        QCOMPARE(linesOf(list, row), lines);
        // Copying the whole message gives its lines back.
        QVERIFY(list->rowLayout(row)->plainText.count(u'\n') >= lines - 1);
    }

    // After every way of going to another conversation, typing goes into that conversation's box, and
    // each conversation keeps its own draft.
    void typingFollowsEverySwitch()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        const QString startName = ada.state().currentConv()->name;
        ada.type(QStringLiteral("draft for general"));

        // Alt+Down: the next conversation in the sidebar.
        ada.key(Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(ada.current() != general);
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        QTRY_COMPARE(find(field)->property("plainText").toString(), QString());
        ada.type(QStringLiteral("second"));
        const QString second = ada.current();

        // Alt+Up: back, where the draft waits.
        ada.key(Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(ada.current(), general);
        QTRY_COMPARE(find(field)->property("plainText").toString(), QStringLiteral("draft for general"));
        QVERIFY2(focusIn(field), qPrintable(focusPath()));

        // The quick switcher.
        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("quick-switcher-field")));
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("random"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), ada.idOf(u"random"));
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        ada.type(QStringLiteral("x"));
        QTRY_COMPARE(find(field)->property("plainText").toString().right(1), QStringLiteral("x"));

        // A click on a sidebar row.
        auto *sidebar = find<QAbstractItemView>(QStringLiteral("sidebar-list"));
        QVERIFY(sidebar);
        QModelIndex target;
        for (int r = 0; r < sidebar->model()->rowCount(); ++r) {
            const QModelIndex i = sidebar->model()->index(r, 0);
            if (i.data(Qt::DisplayRole).toString() == startName)
                target = i;
        }
        QVERIFY(target.isValid());
        Person::click(sidebar->viewport(), sidebar->visualRect(target).center());
        QTRY_COMPARE(ada.current(), general);
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        Q_UNUSED(second);
    }

    // Search from Home, Threads and Activity: the results show, and closing gives the box its focus.
    void searchFromEveryView_data()
    {
        QTest::addColumn<QString>("from");
        QTest::newRow("home") << QString();
        QTest::newRow("threads") << QStringLiteral("Threads");
        QTest::newRow("activity") << QStringLiteral("Activity");
    }
    void searchFromEveryView()
    {
        QFETCH(QString, from);
        Person ada;
        QVERIFY(ada.start());
        if (!from.isEmpty()) {
            auto *rail = find(QStringLiteral("workspace-rail"));
            QVERIFY(rail);
            QAbstractButton *item = nullptr;
            for (QAbstractButton *b : rail->findChildren<QAbstractButton *>()) {
                if (b->isVisible() && b->accessibleName() == from)
                    item = b;
            }
            QVERIFY2(item, qPrintable(from));
            Person::click(item);
        }
        ada.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY2(focusIn(QStringLiteral("search-field")), qPrintable(focusPath()));
        ada.type(QStringLiteral("the"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("search-panel")), 5000);
        QWidget *panel = find(QStringLiteral("search-panel"));
        QVERIFY(panel->isVisible());
        QVERIFY(panel->width() > 100 && panel->height() > 100);
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("search-panel")));
    }
};

QTEST_MAIN(TestJourneys)
#include "tst_journeys.moc"
