/*
 * Drives a whole workspace screen through key presses and checks what they bring up: the shortcuts
 * help, the preferences, steps through the sidebar and the focus ring of a region. Each test
 * builds its own ScreenFixture and opens the screen before pressing anything, so no dialog or
 * selection carries over. The dialogs are looked up as children of the screen, while the dimming
 * scrim is looked up under its window. The help's contents are read back through object names,
 * which makes those names part of what the tests hold fixed.
 */
#include "screen_fixture.h"

#include "shell/preferences_dialog.h"
#include "shell/shortcuts_help.h"

#include <QLabel>
#include <QScrollArea>
#include <QToolButton>

using namespace murel;

using View = WorkspaceScreen::View;

namespace {

// The section headings of the help, top to bottom.
QStringList headings(QWidget *dialog)
{
    // Only direct children of the content widget are looked at, in child order, so a heading
    // wrapped in another widget would drop out and one created out of turn would show up as a
    // wrong order.
    QStringList out;
    auto *content = dialog->findChild<QWidget *>(QStringLiteral("shortcuts-help-content"));
    for (QObject *child : content->children()) {
        auto *label = qobject_cast<QLabel *>(child);
        if (label && label->objectName().startsWith(QStringLiteral("shortcut-section-")))
            out.append(label->text());
    }
    return out;
}

// The row keys of the help, top to bottom.
QStringList rowKeys(QWidget *dialog)
{
    QStringList out;
    auto *content = dialog->findChild<QWidget *>(QStringLiteral("shortcuts-help-content"));
    for (QObject *child : content->children()) {
        // The prefix "shortcut-row-" is 13 characters long, so mid(13) turns "shortcut-row-bold"
        // into "bold". The two lengths have to change together.
        if (child->objectName().startsWith(QStringLiteral("shortcut-row-")))
            out.append(child->objectName().mid(13));
    }
    return out;
}

// Sends one press with no release, with the auto-repeat flag under the caller's control, which is
// how a key held down looks to the target. sendEvent delivers it directly, so the handler has run
// by the time this returns.
void sendKey(QWidget *target, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, QString(), autoRepeat);
    QApplication::sendEvent(target, &press);
}

} // namespace

class TestShortcutsHelp : public QObject {
    Q_OBJECT

private slots:
    void helpOpensOnlyWithExactlyItsChord_data()
    {
        // The modifiers travel through the table as a plain int and are turned back into Qt flags
        // at the press.
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");

        QTest::newRow("Ctrl+/") << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+/") << int(Qt::MetaModifier) << true;
        // An extra modifier must stop the match, so the handler has to compare the whole set and
        // not just test whether Ctrl is in it. The next row holds the same for Ctrl and Meta
        // together, though either one alone opens the help.
        QTest::newRow("Ctrl+Alt+/") << int(Qt::ControlModifier | Qt::AltModifier) << false;
        QTest::newRow("Ctrl+Meta+/") << int(Qt::ControlModifier | Qt::MetaModifier) << false;
        QTest::newRow("/ alone") << int(Qt::NoModifier) << false;
    }

    void helpOpensOnlyWithExactlyItsChord()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, opens);

        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        f.press(Qt::Key_Slash, Qt::KeyboardModifiers(modifiers));
        auto *dialog = screen.findChild<ShortcutsHelpDialog *>();
        // The dialog has to exist as soon as the press has been handled; only its becoming visible
        // is waited for. A failed QCOMPARE leaves the function, so the code below the early return
        // can rely on a dialog being there.
        QCOMPARE(dialog != nullptr, opens);
        if (!opens)
            return;
        QTRY_VERIFY(dialog->isVisible());
        // Modal over a dimmed window, and not in the way once closed.
        QVERIFY(dialog->isModal());
        auto *scrim = screen.window()->findChild<DialogScrim *>();
        QVERIFY(scrim && scrim->isVisible());
        // Both rectangles are in the window's own coordinates, so equality means the scrim covers
        // all of it.
        QCOMPARE(scrim->geometry(), screen.window()->rect());
        // The guard turns null when the dialog is destroyed. Waiting on it proves that closing
        // deletes the dialog and does not merely hide it, which reading the raw pointer could not
        // do.
        QPointer<ShortcutsHelpDialog> guard(dialog);
        QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("shortcuts-help-close")), Qt::LeftButton);
        QTRY_VERIFY(!guard);
        QTRY_VERIFY(!screen.window()->findChild<DialogScrim *>());
    }

    void helpListsEveryEntryByCategoryWithItsKeyCaps()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        // Opens the help by a direct call, so this test doesn't depend on the chord.
        screen.showShortcutsHelp();
        auto *dialog = screen.findChild<ShortcutsHelpDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->objectName(), QStringLiteral("shortcuts-help"));
        QCOMPARE(dialog->accessibleName(), QStringLiteral("Keyboard shortcuts"));
        QVERIFY(dialog->width() <= 560 && dialog->height() <= 660);
        QVERIFY(dialog->findChild<QScrollArea *>(QStringLiteral("shortcuts-help-list")));
        QCOMPARE(dialog->findChild<QToolButton *>(QStringLiteral("shortcuts-help-close"))->toolTip(),
                 QStringLiteral("Close"));

        // The lists are wrapped in parentheses because the preprocessor would otherwise split the
        // macro's arguments at the commas inside the braces.
        QCOMPARE(headings(dialog), (QStringList{"NAVIGATION", "UNREADS", "THREADS", "GENERAL", "FORMATTING"}));
        // Categories in order, entries in table order within each; the formatting rows are there even
        // though the screen binds none of them.
        QCOMPARE(rowKeys(dialog), (QStringList{"quickSwitch",
                                               "threads",
                                               "prevChannel",
                                               "nextChannel",
                                               "switchToTab",
                                               "nextRegion",
                                               "prevRegion",
                                               "toggleSecondaryView",
                                               "activity",
                                               "prevUnread",
                                               "nextUnread",
                                               "markRead",
                                               "markAllRead",
                                               "openThreadFromList",
                                               "focusThreadComposer",
                                               "search",
                                               "showShortcuts",
                                               "preferences",
                                               "bold",
                                               "italic",
                                               "strikethrough",
                                               "code",
                                               "codeBlock",
                                               "blockquote",
                                               "link",
                                               "bulletedList",
                                               "numberedList"}));

        // The caps follow a fixed order of modifiers, Ctrl, Alt, Shift, then the key. A range of
        // keys such as 1-9 is a single cap.
        QCOMPARE(dialog->capsOf(QStringLiteral("switchToTab")), (QStringList{"Ctrl", "Shift", "1-9"}));
        QCOMPARE(dialog->capsOf(QStringLiteral("codeBlock")), (QStringList{"Ctrl", "Alt", "Shift", "C"}));
        QCOMPARE(dialog->capsOf(QStringLiteral("prevUnread")), (QStringList{"Alt", "Shift", "Up"}));
        QCOMPARE(dialog->capsOf(QStringLiteral("markRead")), (QStringList{"Esc"}));
        QCOMPARE(dialog->capsOf(QStringLiteral("preferences")), (QStringList{"Ctrl", ","}));

        auto *row = dialog->findChild<QWidget *>(QStringLiteral("shortcut-row-quickSwitch"));
        // An unnamed findChild takes the first label it meets, so the description has to come
        // before any other label in the row.
        QCOMPARE(row->findChild<QLabel *>()->text(), QStringLiteral("Open the quick switcher"));
        // Short keys such as "," still ask for at least 26 pixels of width.
        for (KeyCap *cap : dialog->findChildren<KeyCap *>())
            QVERIFY(cap->sizeHint().width() >= 26);

        // Asking again while it is open keeps the one dialog.
        f.press(Qt::Key_Slash, Qt::ControlModifier);
        QCOMPARE(screen.findChildren<ShortcutsHelpDialog *>().size(), 1);
    }

    void preferencesOpenOnlyWithExactlyTheirChord_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("opens");

        QTest::newRow("Ctrl+,") << int(Qt::ControlModifier) << true;
        QTest::newRow("Meta+,") << int(Qt::MetaModifier) << true;
        // Shift is the extra modifier here, and it must keep the preferences closed.
        QTest::newRow("Ctrl+Shift+,") << int(Qt::ControlModifier | Qt::ShiftModifier) << false;
    }

    void preferencesOpenOnlyWithExactlyTheirChord()
    {
        QFETCH(int, modifiers);
        QFETCH(bool, opens);

        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        f.press(Qt::Key_Comma, Qt::KeyboardModifiers(modifiers));
        // Checked without waiting, so the dialog must be created while the press is being handled.
        QCOMPARE(screen.findChild<PreferencesDialog *>() != nullptr, opens);
    }

    void heldChordsRepeat()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        // Starting outside home lets the first press show two things: it moves the selection and
        // also brings the home view back.
        screen.go(View::threads);
        screen.setFocus();
        // Alt+Down held: the first press and each auto-repeated one step to the next sidebar item.
        const QString first = *f.state().currentId();
        sendKey(&screen, Qt::Key_Down, Qt::AltModifier, false);
        QCOMPARE(screen.view(), View::home);
        // The view switches at once, but the selection may follow later, so it is polled.
        // Dereferencing currentId needs a conversation to be selected already.
        QTRY_VERIFY(*f.state().currentId() != first);
        const QString second = *f.state().currentId();
        sendKey(&screen, Qt::Key_Down, Qt::AltModifier, true);
        QTRY_VERIFY(*f.state().currentId() != second);
        // Differing from both earlier ids shows that the repeat went on to a third item and did
        // not bounce back to the first.
        QVERIFY(*f.state().currentId() != first);
    }

    void regionFocusShowsARingAboveTheContent()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        screen.setFocus();
        // With focus on the screen itself, the first F6 goes to the history and search toolbar,
        // and the next one to the tab list.
        f.press(Qt::Key_F6);
        ShellRegionFrame *top = screen.regionHandle(ShellRegion::historyAndSearchToolbar);
        QVERIFY(top->hasFocus());
        QWidget *ring = top->focusRing();
        QVERIFY(ring->isVisible());
        QCOMPARE(ring->geometry(), top->rect());
        // Drawn after (above) every other child, so the content cannot hide it.
        QCOMPARE(top->children().last(), ring);
        // The ring covers the whole region, so without this attribute it would swallow the clicks
        // meant for the controls below it.
        QVERIFY(ring->testAttribute(Qt::WA_TransparentForMouseEvents));

        // Moving on must hide the old ring as well as show the new one, so that just the focused
        // region is marked.
        f.press(Qt::Key_F6);
        QVERIFY(!ring->isVisible());
        QVERIFY(screen.regionHandle(ShellRegion::tablist)->focusRing()->isVisible());
    }
};

QTEST_MAIN(TestShortcutsHelp)
#include "tst_shortcuts_help.moc"
