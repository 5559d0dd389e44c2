// The shared emoji picker: the user's frequent emoji first, the reaction table in order, the standard
// set by category, search by name and keyword, and picking by click or by keyboard.

#include "widgets/emoji_picker.h"
#include "rendering/emoji_shortcodes.h"
#include "workspace_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>

using namespace murel;

class TestEmojiPicker : public QObject {
    Q_OBJECT

    static QStringList table()
    {
        // The expected order is read from the table itself, so adding or moving a reaction needs
        // no change in these tests.
        QStringList names;
        for (const ReactionGlyph &entry : reactionGlyphs())
            names.append(entry.name);
        return names;
    }

private slots:
    void showsTheTableWithGlyphsAndTooltips()
    {
        EmojiPicker picker;
        picker.show();
        const QStringList shown = picker.shownNames();
        QCOMPARE(shown.mid(0, table().size()), table());
        // After the table, the whole standard set in its categories' order.
        QCOMPARE(shown.value(table().size()), QStringLiteral("grinning"));
        QVERIFY(shown.contains(QStringLiteral("bulb")) && shown.contains(QStringLiteral("fr")));
        QVERIFY(shown.size() > 1500);
        QVERIFY(!shown.contains(QStringLiteral("skin-tone-2")));
        QCOMPARE(picker.width(), EmojiPicker::pickerWidth);
        auto *tada = picker.findChild<QToolButton *>(QStringLiteral("emoji-tada"));
        QVERIFY(tada);
        QCOMPARE(tada->text(), *reactionGlyph(u"tada"));
        QCOMPARE(tada->toolTip(), QStringLiteral(":tada:"));
        // This picker was built without a state, so it has no frequent emoji to show and must not
        // build a row for them.
        QVERIFY(!picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-tada")));
    }

    // The search field's clear button is announced by name, not as a nameless button.
    void clearButtonHasAName()
    {
        EmojiPicker picker;
        picker.show();
        // Text goes in first because a clear button has a purpose only in a field that is not
        // empty.
        QTest::keyClicks(picker.searchField(), QStringLiteral("ro"));
        const QList<QToolButton *> buttons = picker.searchField()->findChildren<QToolButton *>();
        QVERIFY(!buttons.isEmpty());
        for (QToolButton *button : buttons) {
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
            QVERIFY(a);
            QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Clear search"));
        }
    }

    void frequentEmojiComeFirst()
    {
        WorkspaceFixture ws;
        // Names outside the reaction table and repeats are left out.
        ws.stub.onJson("GET", "/talvo/emoji/frequent?limit=24", jsonOf(R"({"emoji":["fire","custom_party","eyes","fire"]})"));
        AppState &state = ws.bootstrapped();
        EmojiPicker picker(&state);
        picker.show();
        // The four names served shrink to two: "custom_party" is not in the table and the second
        // "fire" is a repeat. The table still follows in full, so these two names appear a second
        // time there.
        const QStringList expected = QStringList({"fire", "eyes"}) + table();
        QCOMPARE(picker.shownNames().mid(0, expected.size()), expected);
        QVERIFY(picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-fire"))->isVisible());
        // While searching only matches show, the frequent row hidden.
        QTest::keyClicks(picker.searchField(), QStringLiteral("thumbs"));
        // The whole list is compared, not just its start, so one extra match for "thumbs" would
        // fail.
        QCOMPARE(picker.shownNames(), QStringList({"thumbsup", "thumbsdown"}));
        QVERIFY(!picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-fire"))->isVisible());
    }

    void clickAndKeyboardPick()
    {
        // Embedded in a view it stays open after a pick (a pop-up closes).
        QWidget host;
        // The host owns the picker and deletes it at the end of the test, so the reference needs
        // no delete of its own.
        auto &picker = *new EmojiPicker(nullptr, &host);
        host.show();
        QSignalSpy picked(&picker, &EmojiPicker::picked);
        QTest::mouseClick(picker.findChild<QToolButton *>(QStringLiteral("emoji-rocket")), Qt::LeftButton);
        // Taking the signal out empties the spy, so each later takeFirst() reads the pick made
        // just before it.
        QCOMPARE(picked.takeFirst().value(0).toString(), QStringLiteral("rocket"));

        QLineEdit *search = picker.searchField();
        // The click on the rocket has not moved the keyboard's position, which still stands on the
        // first entry. From index 0, Right gives 1 and Down adds a row of eight to give 9.
        QCOMPARE(picker.currentName(), QStringLiteral("thumbsup"));
        QTest::keyClick(search, Qt::Key_Right);
        QTest::keyClick(search, Qt::Key_Down); // eight to a row: the second row's second cell
        QCOMPARE(picker.currentName(), table().at(EmojiPicker::columns + 1));
        // Two steps left from index 9 give 7: the position runs back over the row's edge to the
        // last cell of the row above.
        QTest::keyClick(search, Qt::Key_Left);
        QTest::keyClick(search, Qt::Key_Left);
        QCOMPARE(picker.currentName(), table().at(EmojiPicker::columns - 1));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(picked.takeFirst().value(0).toString(), table().at(EmojiPicker::columns - 1));

        // Typing narrows the grid and Enter takes the first match.
        QTest::keyClicks(search, QStringLiteral("spark"));
        QCOMPARE(picker.shownNames().value(0), QStringLiteral("sparkles"));
        // Enter on the number pad is a different key from the Return pressed above, and both have
        // to pick.
        QTest::keyClick(search, Qt::Key_Enter);
        QCOMPARE(picked.takeFirst().value(0).toString(), QStringLiteral("sparkles"));

        QSignalSpy closed(&picker, &EmojiPicker::closed);
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(!picker.isVisible());
        QCOMPARE(closed.size(), 1);
    }

    // Search reads names, aliases and keywords; the best matches come first.
    void search_data()
    {
        // "first" lists the names that must lead the result, in that order; "among" lists names
        // that may stand anywhere in it. A row with both empty expects no result at all.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("among");
        QTest::newRow("name") << "rocket" << QStringList{"rocket"} << QStringList{};
        // A name that begins with the query has to come before names that merely contain it.
        QTest::newRow("prefix before inside") << "cat" << QStringList{"cat"} << QStringList{"smiley_cat", "scream_cat"};
        QTest::newRow("alias") << "thumbsdown" << QStringList{"thumbsdown"} << QStringList{};
        QTest::newRow("keyword") << "idea" << QStringList{} << QStringList{"bulb"};
        QTest::newRow("colons ignored") << ":bulb:" << QStringList{"bulb"} << QStringList{};
        QTest::newRow("nothing") << "zzqqx" << QStringList{} << QStringList{};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, first);
        QFETCH(QStringList, among);
        EmojiPicker picker;
        picker.show();
        QTest::keyClicks(picker.searchField(), query);
        const QStringList shown = picker.shownNames();
        // With an empty "first" this compares two empty lists and passes, which leaves the row to
        // the checks below.
        QCOMPARE(shown.mid(0, first.size()), first);
        for (const QString &name : among)
            QVERIFY2(shown.contains(name), qPrintable(shown.mid(0, 20).join(u' ')));
        // A set drops repeats, so equal sizes mean that no emoji is listed twice, even one that
        // matches by both name and keyword.
        QCOMPARE(QSet<QString>(shown.cbegin(), shown.cend()).size(), shown.size());
        if (first.isEmpty() && among.isEmpty())
            QVERIFY(shown.isEmpty());
    }

    // The arrows reach from the reaction table into the painted grid; Enter and a click pick there.
    void thePaintedGridPicks()
    {
        QWidget host;
        auto &picker = *new EmojiPicker(nullptr, &host);
        host.show();
        QSignalSpy picked(&picker, &EmojiPicker::picked);
        QLineEdit *search = picker.searchField();
        // The first Down goes from index 0 to 8, the second leaves the table for the first cell of
        // the standard set. This holds only while the table fills exactly two rows.
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(search, Qt::Key_Down);
        QCOMPARE(picker.currentName(), QStringLiteral("grinning"));
        QTest::keyClick(search, Qt::Key_Right);
        // Read from the picker instead of written out, so the test does not depend on which emoji
        // follows "grinning".
        const QString second = picker.shownNames().value(table().size() + 1);
        QCOMPARE(picker.currentName(), second);
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(picked.takeFirst().value(0).toString(), second);
        // End moves the position in the grid to the last emoji, although the key goes to the
        // search field.
        QTest::keyClick(search, Qt::Key_End);
        QCOMPARE(picker.currentName(), picker.shownNames().last());

        QTest::keyClicks(search, QStringLiteral("bulb"));
        auto *grid = picker.findChild<QWidget *>(QStringLiteral("emoji-set"));
        QVERIFY(grid && grid->isVisible());
        // The standard set is one painted widget without a button for each emoji, so the click has
        // to be aimed at a point inside it.
        QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(EmojiPicker::columns / 2, 30));
        QCOMPARE(picked.takeFirst().value(0).toString(), QStringLiteral("bulb"));
    }

    void popupClosesAfterAPick()
    {
        QWidget anchor;
        anchor.resize(400, 300);
        anchor.show();
        // The guarded pointer turns null when the picker is deleted, which is how the end of this
        // test sees that it is gone.
        QPointer<EmojiPicker> picker = EmojiPicker::popup(nullptr, &anchor, anchor.mapToGlobal(QPoint(50, 250)));
        QVERIFY(picker && picker->isVisible());
        QSignalSpy picked(picker.data(), &EmojiPicker::picked);
        QTest::mouseClick(picker->findChild<QToolButton *>(QStringLiteral("emoji-heart")), Qt::LeftButton);
        QCOMPARE(picked.size(), 1);
        // The deletion may need a turn of the event loop, so it is waited for, while the pick
        // itself was counted at once.
        QTRY_VERIFY(!picker);
    }
};

QTEST_MAIN(TestEmojiPicker)
#include "tst_emoji_picker.moc"
