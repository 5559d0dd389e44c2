// The shared emoji picker: the reaction table in order, the user's frequent emoji first, search, and
// picking by click or by keyboard.

#include "widgets/emoji_picker.h"
#include "rendering/emoji_shortcodes.h"
#include "workspace_fixture.h"

#include <QAccessible>
#include <QLineEdit>
#include <QToolButton>

class TestEmojiPicker : public QObject {
    Q_OBJECT

    static QStringList table()
    {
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
        QCOMPARE(picker.shownNames(), table());
        QCOMPARE(picker.width(), EmojiPicker::pickerWidth);
        auto *tada = picker.findChild<QToolButton *>(QStringLiteral("emoji-tada"));
        QVERIFY(tada);
        QCOMPARE(tada->text(), *reactionGlyph(u"tada"));
        QCOMPARE(tada->toolTip(), QStringLiteral(":tada:"));
        QVERIFY(!picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-tada")));
    }

    // The search field's clear button is announced by name, not as a nameless button.
    void clearButtonHasAName()
    {
        EmojiPicker picker;
        picker.show();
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
        QCOMPARE(picker.shownNames(), QStringList({"fire", "eyes"}) + table());
        QVERIFY(picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-fire"))->isVisible());
        // While searching only the table's matches show.
        QTest::keyClicks(picker.searchField(), QStringLiteral("th"));
        QCOMPARE(picker.shownNames(), QStringList({"thumbsup", "thinking_face"}));
        QVERIFY(!picker.findChild<QWidget *>(QStringLiteral("emoji-frequent-fire"))->isVisible());
    }

    void clickAndKeyboardPick()
    {
        // Embedded in a view it stays open after a pick (a pop-up closes).
        QWidget host;
        auto &picker = *new EmojiPicker(nullptr, &host);
        host.show();
        QSignalSpy picked(&picker, &EmojiPicker::picked);
        QTest::mouseClick(picker.findChild<QToolButton *>(QStringLiteral("emoji-rocket")), Qt::LeftButton);
        QCOMPARE(picked.takeFirst().value(0).toString(), QStringLiteral("rocket"));

        QLineEdit *search = picker.searchField();
        QCOMPARE(picker.currentName(), QStringLiteral("thumbsup"));
        QTest::keyClick(search, Qt::Key_Right);
        QTest::keyClick(search, Qt::Key_Down); // eight to a row: the second row's second cell
        QCOMPARE(picker.currentName(), table().at(EmojiPicker::columns + 1));
        QTest::keyClick(search, Qt::Key_Left);
        QTest::keyClick(search, Qt::Key_Left);
        QCOMPARE(picker.currentName(), table().at(EmojiPicker::columns - 1));
        QTest::keyClick(search, Qt::Key_Return);
        QCOMPARE(picked.takeFirst().value(0).toString(), table().at(EmojiPicker::columns - 1));

        // Typing narrows the grid and Enter takes the first match.
        QTest::keyClicks(search, QStringLiteral("spark"));
        QCOMPARE(picker.shownNames(), QStringList{QStringLiteral("sparkles")});
        QTest::keyClick(search, Qt::Key_Enter);
        QCOMPARE(picked.takeFirst().value(0).toString(), QStringLiteral("sparkles"));

        QSignalSpy closed(&picker, &EmojiPicker::closed);
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(!picker.isVisible());
        QCOMPARE(closed.size(), 1);
    }

    void popupClosesAfterAPick()
    {
        QWidget anchor;
        anchor.resize(400, 300);
        anchor.show();
        QPointer<EmojiPicker> picker = EmojiPicker::popup(nullptr, &anchor, anchor.mapToGlobal(QPoint(50, 250)));
        QVERIFY(picker && picker->isVisible());
        QSignalSpy picked(picker.data(), &EmojiPicker::picked);
        QTest::mouseClick(picker->findChild<QToolButton *>(QStringLiteral("emoji-heart")), Qt::LeftButton);
        QCOMPARE(picked.size(), 1);
        QTRY_VERIFY(!picker);
    }
};

QTEST_MAIN(TestEmojiPicker)
#include "tst_emoji_picker.moc"
