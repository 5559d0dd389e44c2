// The message box driven by real key presses over the small stub workspace: sending in wire form, line
// breaks, Up-to-edit, the mention popup, formatting chords, drafts with a hand-fired debounce timer,
// failed sends and edits, emoji, reply suggestions and uploads.

#include "composer/composer.h"
#include "composer/composer_field.h"
#include "composer/suggestion_popup.h"
#include "rendering/emoji_shortcodes.h"
#include "widgets/emoji_picker.h"
#include "widgets/notice.h"
#include "widgets/view_size_scope.h"
#include "workspace_fixture.h"

#include <QLineEdit>
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryFile>
#include <QToolButton>
#include <QVBoxLayout>

using namespace murel;

using testing::run;

namespace {

// The draft debounce, fired by the test.
struct ManualTimer final : ComposerTimer {
    // The callback of the latest start(). It stays here after stop(), so active alone decides
    // whether fire() may run it.
    std::function<void()> shot;
    bool active = false;
    std::chrono::milliseconds delay{0};

    // Starting again replaces the waiting callback and delay, as a debounce does, so a burst of
    // key presses leaves one shot and not several.
    void start(std::chrono::milliseconds d, std::function<void()> fire) override
    {
        delay = d;
        shot = std::move(fire);
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    // Does nothing unless the timer is running. The flag is cleared before the callback, so the
    // timer already reads as idle while the callback runs, as a single-shot timer would.
    void fire()
    {
        if (active) {
            active = false;
            shot();
        }
    }
};

// The answer to a successful send or edit: the message as stored, written by U1.
QJsonObject echo(const QString &channel, const QString &ts, const QString &text)
{
    return {{"message", QJsonObject{{"channel", channel}, {"ts", ts}, {"user", "U1"}, {"text", text}}}};
}

} // namespace

class TestComposer : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkspaceFixture> ws;
    // Owns the box and the notice bar as their Qt ancestor. It is declared after the workspace, so
    // it is also destroyed before it, while the state the box was built on still exists.
    std::unique_ptr<QWidget> window;
    // Shared with the box through its options, so a test can look at the timer and fire it from
    // outside.
    std::shared_ptr<ManualTimer> timer;
    // Not owned here: the box is deleted with the window, and cleanup() then clears this pointer.
    Composer *composer = nullptr;
    NoticeBar *notices = nullptr;

    // Builds a fresh workspace and a window around one box for C1, and returns when the box has
    // the focus and its first draft request is over. Answers a test registers must come after this
    // call, since the stub is created here.
    void open(Composer::Options options = {}, PrimaryViewSizeScope *scope = nullptr)
    {
        ws = std::make_unique<WorkspaceFixture>();
        ws->stub.onJson("POST", "/talvo/conversations/C1/messages", echo("C1", "2000.000001", "x"));
        ws->stub.onJson("POST", "/talvo/conversations/C1/messages/1000.000001/edit", echo("C1", "1000.000001", "x"));
        AppState &state = ws->bootstrapped();
        // Drops the requests of the bootstrap, so that the wait further down sees the draft
        // request of the new box.
        ws->stub.clearRequests();
        timer = std::make_shared<ManualTimer>();
        // Replaces the draft timer in whatever options were passed in, so no test that uses open()
        // waits for the real delay.
        options.draftTimer = timer;
        if (options.hint.isEmpty())
            options.hint = QStringLiteral("Message #general");
        window = std::make_unique<QWidget>();
        window->resize(700, 500);
        auto *column = new QVBoxLayout(window.get());
        // The stretch pushes the box to the bottom and leaves empty window above it, which the
        // click outside the emoji picker relies on.
        column->addStretch(1);
        composer = new Composer(state, std::move(options));
        if (scope) {
            // The primary view's width class reaches the box through the scope around it.
            scope->setParent(window.get());
            // Adding the box to the scope's layout makes the scope its parent, and the scope
            // itself belongs to the window, so one reset of the window still deletes everything.
            scope->layout()->addWidget(composer);
            column->addWidget(scope);
        } else {
            composer->setParent(window.get());
            column->addWidget(composer);
        }
        notices = new NoticeBar(window.get());
        window->show();
        // The window must be active before the focus is set, or the later checks of the focused
        // widget would fail.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        composer->field()->setFocus();
        // The draft of C1 was asked for on creation; let it arrive (it is empty) before typing.
        QTRY_VERIFY(!ws->stub.requestsTo(QStringLiteral("/talvo/conversations/C1/draft")).isEmpty());
        // A request seen by the stub is not yet an answer seen by the box; the short wait covers
        // the way back. Without it the empty draft could arrive in the middle of a test.
        QTest::qWait(20);
        // From here on a test counts just the requests that its own steps cause.
        ws->stub.clearRequests();
    }

    // Loading and storing a draft use the same path and differ in the method alone, so both are
    // matched. The list is built anew on each call, which lets the QTRY macros poll it.
    QList<StubRequest> requests(const QByteArray &method, const QString &path) const
    {
        QList<StubRequest> found;
        for (const StubRequest &r : ws->stub.requestsTo(path)) {
            if (r.method == method)
                found.append(r);
        }
        return found;
    }

    // Sends a separate press and release for each character, so the popups and the draft timer
    // react as they do to a person typing.
    void type(const QString &text) { QTest::keyClicks(composer->field(), text); }
    void press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(composer->field(), key, mods);
    }

private slots:
    // Runs after each test and each data row. The window goes first, because deleting it deletes
    // the box, which still uses the workspace's state; only then may the workspace go.
    void cleanup()
    {
        window.reset();
        composer = nullptr;
        ws.reset();
    }

    void enterSendsWireTextAndEmptiesTheBox()
    {
        open();
        // With the caret right behind the name the popup is still open, and Return would complete
        // instead of send. The space typed next closes it.
        type(QStringLiteral("hi @bob"));
        QVERIFY(composer->mentionPopupOpen());
        type(QStringLiteral(" and *you* @here today"));
        QVERIFY(composer->hasText());
        press(Qt::Key_Return);
        // The box is emptied at once, without waiting for the server; the request itself arrives
        // later, so it is polled for.
        QCOMPARE(composer->text(), QString());
        QVERIFY(!composer->hasText());
        QTRY_COMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).size(), 1);
        const QJsonObject body = requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).first().json();
        // Mentions are translated for the wire, bob to his id and the broadcast to its own form,
        // while the asterisks go out as typed.
        QCOMPARE(body.value("text").toString(), QStringLiteral("hi <@U2> and *you* <!here> today"));
        // The pending draft save is dropped and the empty draft stored at once.
        QVERIFY(!timer->isActive());
        QTRY_COMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).size(), 1);
        QCOMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).first().json().value("text").toString(),
                 QString());
        QCOMPARE(QApplication::focusWidget(), composer->field());
    }

    void onlySpacesNeverSend()
    {
        open();
        type(QStringLiteral("   "));
        QVERIFY(!composer->hasText());
        QVERIFY(!composer->findChild<QAbstractButton *>(QStringLiteral("send-button"))->isEnabled());
        press(Qt::Key_Return);
        // There is no event to wait for when nothing should happen. The pause gives a request sent
        // by mistake time to reach the stub before the check that there is none.
        QTest::qWait(50);
        // Refusing to send must not clear the box either: the spaces stay.
        QCOMPARE(composer->text(), QStringLiteral("   "));
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
    }

    void shiftEnterBreaksTheLine()
    {
        open();
        type(QStringLiteral("first"));
        press(Qt::Key_Return, Qt::ShiftModifier);
        type(QStringLiteral("second"));
        QCOMPARE(composer->text(), QStringLiteral("first\nsecond"));
        QTest::qWait(50);
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
    }

    void fieldGrowsToFiveLinesThenScrolls()
    {
        open();
        const int one = composer->field()->height();
        QList<int> heights;
        for (int line = 2; line <= 8; ++line) {
            press(Qt::Key_Return, Qt::ShiftModifier);
            type(QStringLiteral("line"));
            // The loop starts at two lines, so the height for n lines is at index n - 2: index 3
            // holds five lines and index 6 holds eight.
            heights.append(composer->field()->height());
        }
        QVERIFY(heights[0] > one);        // 2 lines
        QVERIFY(heights[3] > heights[2]); // 5 lines > 4 lines
        QCOMPARE(heights[4], heights[3]); // 6 lines: no taller than 5
        QCOMPARE(heights[6], heights[3]); // 8 lines
    }

    // Up recalls a message only when the box is truly empty. One space is enough to prevent it,
    // although hasText() treats spaces as no text.
    void upRecallsTheNewestOwnMessage_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("recalled");
        QTest::newRow("empty box") << QString() << true;
        QTest::newRow("a space") << QStringLiteral(" ") << false;
        QTest::newRow("text") << QStringLiteral("draft") << false;
    }

    void upRecallsTheNewestOwnMessage()
    {
        QFETCH(QString, typed);
        QFETCH(bool, recalled);
        open();
        type(typed);
        press(Qt::Key_Up);
        QCOMPARE(composer->editing().has_value(), recalled);
        QCOMPARE(composer->findChild<QWidget *>(QStringLiteral("editing-banner"))->isVisible(), recalled);
        if (!recalled) {
            QCOMPARE(composer->text(), typed);
            return;
        }
        QCOMPARE(composer->editing()->ts, QStringLiteral("1000.000001"));
        // Recalling leaves the caret behind the text, which is why " all" typed below ends up
        // after "morning".
        QCOMPARE(composer->text(), QStringLiteral("morning"));
        // Enter saves the edit through the edit request and leaves the box empty and not editing.
        type(QStringLiteral(" all"));
        press(Qt::Key_Return);
        QVERIFY(!composer->editing());
        QCOMPARE(composer->text(), QString());
        QTRY_COMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/messages/1000.000001/edit")).size(), 1);
        QCOMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/messages/1000.000001/edit"))
                     .first()
                     .json()
                     .value("text")
                     .toString(),
                 QStringLiteral("morning all"));
        // Saving an edit must not post a new message as well.
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
    }

    void escapeCancelsTheEdit()
    {
        open();
        press(Qt::Key_Up);
        QVERIFY(composer->editing());
        press(Qt::Key_Escape);
        QVERIFY(!composer->editing());
        // The empty box also matters for the next step, since Up would not recall the message
        // again otherwise.
        QCOMPARE(composer->text(), QString());
        QVERIFY(!composer->findChild<QWidget *>(QStringLiteral("editing-banner"))->isVisible());
        // "Cancel (Esc)" does the same.
        press(Qt::Key_Up);
        QTest::mouseClick(composer->findChild<QPushButton *>(QStringLiteral("cancel-edit")), Qt::LeftButton);
        QVERIFY(!composer->editing());
        QCOMPARE(composer->text(), QString());
    }

    void mentionPopupOpensFilters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("labels");
        // Fixes the order: the broadcasts come first, then the people. The person's own name is
        // missing, as the last row checks too.
        QTest::newRow("@ alone") << QStringLiteral("@") << QStringList{"here", "channel", "everyone", "bob", "cy"};
        QTest::newRow("after a space") << QStringLiteral("hi @b") << QStringList{"bob"};
        // An @ inside a word, as in a mail address, is not the start of a mention.
        QTest::newRow("after a letter") << QStringLiteral("hi@b") << QStringList{};
        QTest::newRow("broadcast by prefix") << QStringLiteral("@ch") << QStringList{"channel"};
        QTest::newRow("name contains the query") << QStringLiteral("@y") << QStringList{"cy"};
        // "ere" is part of "here" but not its beginning, so nothing is offered. People are matched
        // more loosely: "y" finds cy in the row above.
        QTest::newRow("broadcasts only by prefix") << QStringLiteral("@ere") << QStringList{};
        QTest::newRow("a space ends it") << QStringLiteral("@bob ") << QStringList{};
        QTest::newRow("not myself") << QStringLiteral("@ad") << QStringList{};
    }

    void mentionPopupOpensFilters()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, labels);
        open();
        type(typed);
        QStringList shown;
        for (const MentionOption &o : composer->mentionOptions())
            shown.append(o.label);
        QCOMPARE(shown, labels);
        QCOMPARE(composer->mentionPopupOpen(), !labels.isEmpty());
        auto *popup = window->findChild<SuggestionPopup *>(QStringLiteral("mention-popup"));
        // The popup may not exist when nothing has opened it, so the pointer is tested before its
        // visibility.
        QCOMPARE(popup && popup->isVisible(), !labels.isEmpty());
    }

    void mentionKeysMoveAndInsert()
    {
        open();
        type(QStringLiteral("hey @"));
        QCOMPARE(composer->mentionIndex(), 0);
        press(Qt::Key_Up);
        // A bare @ offers five rows, so the last one has index 4.
        QCOMPARE(composer->mentionIndex(), 4); // wraps to the last row
        press(Qt::Key_Down);
        QCOMPARE(composer->mentionIndex(), 0);
        type(QStringLiteral("b"));
        // The b has narrowed the list to bob. Tab replaces the typed "@b" with the full name and a
        // space.
        press(Qt::Key_Tab);
        QCOMPARE(composer->text(), QStringLiteral("hey @bob "));
        QVERIFY(!composer->mentionPopupOpen());
        // "hey @bob " is nine characters long, so the caret stands behind the added space and the
        // next @ can open the popup again.
        QCOMPARE(composer->field()->textCursor().position(), 9);
        type(QStringLiteral("@he"));
        // While the mention popup is open Return completes, even though no arrow key was pressed;
        // the check after the wait makes sure that it did not send too.
        press(Qt::Key_Return);
        QCOMPARE(composer->text(), QStringLiteral("hey @bob @here "));
        QTest::qWait(30);
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
        // Escape closes the popup; the text stays.
        type(QStringLiteral("@c"));
        QVERIFY(composer->mentionPopupOpen());
        press(Qt::Key_Escape);
        QVERIFY(!composer->mentionPopupOpen());
        QCOMPARE(composer->text(), QStringLiteral("hey @bob @here @c"));
    }

    void chordFormatsTheSelection_data()
    {
        // Keys and modifiers are stored as plain ints, which the test table can carry without
        // further declarations, and are cast back before the key press.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("mods");
        QTest::addColumn<QString>("result");
        QTest::newRow("bold") << int(Qt::Key_B) << int(Qt::ControlModifier) << QStringLiteral("say *hello*");
        QTest::newRow("italic") << int(Qt::Key_I) << int(Qt::ControlModifier) << QStringLiteral("say _hello_");
        QTest::newRow("strike") << int(Qt::Key_X) << int(Qt::ControlModifier | Qt::ShiftModifier)
                                << QStringLiteral("say ~hello~");
        QTest::newRow("code") << int(Qt::Key_C) << int(Qt::ControlModifier | Qt::ShiftModifier)
                              << QStringLiteral("say `hello`");
        // A quote belongs to the line: the mark goes in front of "say", although only "hello" is
        // selected. The key is the opening bracket itself, as that is what arrives with Shift
        // held.
        QTest::newRow("quote") << int(Qt::Key_ParenLeft) << int(Qt::ControlModifier | Qt::ShiftModifier)
                               << QStringLiteral("> say hello");
    }

    void chordFormatsTheSelection()
    {
        QFETCH(int, key);
        QFETCH(int, mods);
        QFETCH(QString, result);
        open();
        type(QStringLiteral("say hello"));
        // Five steps to the left with Shift held select "hello", with the caret at its front end.
        for (int i = 0; i < 5; ++i)
            press(Qt::Key_Left, Qt::ShiftModifier);
        // Typing has already started the timer. It is switched off here so that finding it active
        // afterwards proves that the formatting itself schedules a draft save.
        timer->active = false;
        QTest::keyClick(composer->field(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(composer->text(), result);
        // The selection covers the word without its marks, and that is what the second chord works
        // on to take them off again.
        QCOMPARE(composer->field()->textCursor().selectedText(), QStringLiteral("hello"));
        QVERIFY(timer->isActive());
        // A quote is checked in one direction only; the toggle below concerns the marks that
        // surround the selection.
        if (result.startsWith(u'>'))
            return;
        // The same chord again toggles it off.
        QTest::keyClick(composer->field(), Qt::Key(key), Qt::KeyboardModifiers(mods));
        QCOMPARE(composer->text(), QStringLiteral("say hello"));
    }

    void toolbarButtonsFormatAndFollowThePreference()
    {
        open();
        type(QStringLiteral("word"));
        QTest::mouseClick(composer->findChild<QAbstractButton *>(QStringLiteral("fmt-bold")), Qt::LeftButton);
        // With nothing selected the button inserts an empty pair of marks and puts the caret
        // between them: four letters and one asterisk make position 5.
        QCOMPARE(composer->text(), QStringLiteral("word**"));
        QCOMPARE(composer->field()->textCursor().position(), 5);
        QVERIFY(composer->findChild<QWidget *>(QStringLiteral("formatting-toolbar"))->isVisible());
        auto *toggle = composer->findChild<QAbstractButton *>(QStringLiteral("toggle-formatting-toolbar"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Hide formatting toolbar"));
        // Registered before the click, so that the preference save it causes finds an answer that
        // agrees with the hidden toolbar.
        ws->stub.onJson("POST", "/talvo/settings/prefs", jsonOf(R"({"prefs":{"formatting_toolbar":false}})"));
        QTest::mouseClick(toggle, Qt::LeftButton);
        QTRY_VERIFY(!composer->findChild<QWidget *>(QStringLiteral("formatting-toolbar"))->isVisible());
        QCOMPARE(toggle->toolTip(), QStringLiteral("Show formatting toolbar"));
        // The chords work without the toolbar.
        press(Qt::Key_I, Qt::ControlModifier);
        // The caret still stands between the two asterisks of the bold pair, so the italic pair
        // lands inside it.
        QCOMPARE(composer->text(), QStringLiteral("word*__*"));
    }

    void toolbarLeavesTheNarrowestView()
    {
        // Created without a parent: open() hands it to the window, which deletes it later.
        auto *scope = new PrimaryViewSizeScope;
        open({}, scope);
        auto *toolbar = composer->findChild<QWidget *>(QStringLiteral("formatting-toolbar"));
        QVERIFY(toolbar->isVisible());
        scope->setSizeClass(PrimaryViewSize::xs);
        QVERIFY(!toolbar->isVisible());
        // One class wider is enough to bring the toolbar back; the preference was not touched in
        // between.
        scope->setSizeClass(PrimaryViewSize::small);
        QVERIFY(toolbar->isVisible());
    }

    // A workspace painted from the cache has no session yet: its box asks for the conversation's draft only
    // once the bootstrap is done, and shows it unless something was typed meanwhile.
    void cachedWorkspaceAsksForTheDraftOnceConnected_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("untouched") << QString() << QStringLiteral("half a thought");
        QTest::newRow("typed meanwhile") << QStringLiteral("hello") << QStringLiteral("hello");
    }
    void cachedWorkspaceAsksForTheDraftOnceConnected()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        // This test builds its window itself, because open() bootstraps the workspace before the
        // box exists and here the box must come first.
        ws = std::make_unique<WorkspaceFixture>();
        ws->stub.onJson("GET", "/talvo/conversations/C1/draft", jsonOf(R"({"draft":{"text":"half a thought"}})"));
        AppState &state = ws->paintedFromCache();
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        Composer::Options options;
        options.draftTimer = std::make_shared<ManualTimer>();
        options.hint = QStringLiteral("Message #general");
        composer = new Composer(state, std::move(options));
        column->addWidget(composer);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // An empty string sends no keys, so the "untouched" row leaves the box as it is.
        type(typed);
        QTest::qWait(50);
        // Covers both rows: neither showing the box nor typing into it may ask for the draft
        // before there is a session.
        QVERIFY(ws->stub.requestsTo(QStringLiteral("/talvo/conversations/C1/draft")).isEmpty());

        run(state.bootstrap());
        // Polled for exactly one request: the end of the bootstrap must not make the box ask
        // twice.
        QTRY_COMPARE(requests("GET", QStringLiteral("/talvo/conversations/C1/draft")).size(), 1);
        QTRY_COMPARE(composer->text(), shown);
        // The request log starts with the user list, so the box put nothing in front of the
        // bootstrap.
        QCOMPARE(ws->stub.requestLines().first(), QStringLiteral("GET /talvo/users"));
    }

    void draftIsSavedOnceAfterABurstAndRestored()
    {
        open();
        type(QStringLiteral("half a thought"));
        QVERIFY(timer->isActive());
        // The test timer merely records the delay it was given, so the real length can be checked
        // without waiting for it.
        QCOMPARE(timer->delay, Composer::draftDelay);
        QTest::qWait(30);
        QVERIFY(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).isEmpty());
        // Stands for the end of the delay. The fourteen characters typed above must lead to a
        // single save with the full text.
        timer->fire();
        QTRY_COMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).size(), 1);
        QCOMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).first().json().value("text").toString(),
                 QStringLiteral("half a thought"));

        // Switching with a save pending stores the current text under the old conversation at once.
        type(QStringLiteral("!"));
        QVERIFY(timer->isActive());
        ws->stub.onJson("GET", "/talvo/conversations/C2/draft", jsonOf(R"({"draft":{"text":"for random"}})"));
        run(ws->state->select(QStringLiteral("C2")));
        // The switch saves by itself and stops the timer; a shot left waiting could fire when the
        // box already belongs to C2.
        QVERIFY(!timer->isActive());
        // Two in total: the save fired by hand and the one caused by the switch, which carries the
        // added "!".
        QTRY_COMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).size(), 2);
        QCOMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).last().json().value("text").toString(),
                 QStringLiteral("half a thought!"));
        // This is the conversation the box's text belongs to, and therefore where the next save
        // would go.
        QCOMPARE(composer->draftChannel(), std::optional<QString>(QStringLiteral("C2")));
        QTRY_COMPARE(composer->text(), QStringLiteral("for random"));
        QVERIFY(composer->hasText());

        // Coming back restores C1's stored draft.
        ws->stub.onJson("GET", "/talvo/conversations/C1/draft", jsonOf(R"({"draft":{"text":"half a thought!"}})"));
        run(ws->state->select(QStringLiteral("C1")));
        QTRY_COMPARE(composer->text(), QStringLiteral("half a thought!"));
    }

    // Leaving a conversation or closing with nothing typed stores nothing: above all, not an empty text
    // over a draft still on its way to the box.
    void leavingWithNothingTypedStoresNothing()
    {
        open();
        StubResponse slow = StubResponse::json(jsonOf(R"({"draft":{"text":"kept for later"}})"));
        // The delay keeps the draft of C2 on its way while the person goes to C1 and back, so the
        // box is left while it is still empty.
        slow.delayMs = 300;
        ws->stub.on("GET", "/talvo/conversations/C2/draft", slow);
        run(ws->state->select(QStringLiteral("C2")));
        run(ws->state->select(QStringLiteral("C1")));
        run(ws->state->select(QStringLiteral("C2")));
        // After the detour the draft must still show up; it would be lost if the empty box had
        // been stored over it.
        QTRY_COMPARE(composer->text(), QStringLiteral("kept for later"));
        // Closing is the other moment at which a draft is stored. The box now holds text, but it
        // came from the server and not from the keyboard, so there is nothing to save.
        window->close();
        QTest::qWait(50);
        QVERIFY(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).isEmpty());
        QVERIFY(requests("PUT", QStringLiteral("/talvo/conversations/C2/draft")).isEmpty());
    }

    void aDraftArrivingAfterTypingIsNotApplied()
    {
        open();
        StubResponse slow = StubResponse::json(jsonOf(R"({"draft":{"text":"old draft"}})"));
        slow.delayMs = 300;
        ws->stub.on("GET", "/talvo/conversations/C2/draft", slow);
        run(ws->state->select(QStringLiteral("C2")));
        // Typed right after the switch, well inside the 300 ms before the old draft arrives.
        type(QStringLiteral("new"));
        // Longer than the 300 ms delay, so the old draft has come in and been ignored by the time
        // the text is compared.
        QTest::qWait(500);
        QCOMPARE(composer->text(), QStringLiteral("new"));
    }

    void failedSendOrEditKeepsTheText_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("send") << false;
        QTest::newRow("edit") << true;
    }

    void failedSendOrEditKeepsTheText()
    {
        QFETCH(bool, edit);
        open();
        const QJsonObject refusal{{"error", "boom"}};
        // Replaces the successful answers that open() registered, and so has to come after it.
        ws->stub.onJson("POST", "/talvo/conversations/C1/messages", refusal, 500);
        ws->stub.onJson("POST", "/talvo/conversations/C1/messages/1000.000001/edit", refusal, 500);
        if (edit) {
            press(Qt::Key_Up);
            press(Qt::Key_End, Qt::ControlModifier);
            type(QStringLiteral(" again"));
        } else {
            type(QStringLiteral("keep @bob safe"));
        }
        // The text as the person sees it, with "@bob" and not the id that goes over the wire. That
        // readable form is what must come back.
        const QString typed = composer->text();
        press(Qt::Key_Return);
        // First the box empties as for a successful send, then the failure brings the text back.
        // Checking both steps shows that the text was restored and had not simply stayed.
        QCOMPARE(composer->text(), QString());
        QTRY_COMPARE(composer->text(), typed);
        QVERIFY(composer->hasText());
        // After a failed edit the box is editing again, so another Enter retries the edit and does
        // not post a second message.
        QCOMPARE(composer->editing().has_value(), edit);
        // The notice names the server's error and the status, and the next check wants it to say
        // where the text went.
        QVERIFY(notices->text().contains(QStringLiteral("(boom, http 500)")));
        QVERIFY(notices->text().contains(QStringLiteral("back in the box")));
        // The restored text is kept as the draft again.
        QVERIFY(timer->isActive());
    }

    void emojiInsertsAtTheCaret()
    {
        open();
        type(QStringLiteral("great work"));
        // " work" is five characters, so the caret ends up directly behind "great".
        for (int i = 0; i < 5; ++i)
            press(Qt::Key_Left);
        // Typing left the timer running; reset, it shows further down whether the inserted emoji
        // schedules a save of its own.
        timer->active = false;
        composer->setEmojiOpen(true);
        QVERIFY(composer->emojiOpen());
        composer->insertEmoji(QStringLiteral("tada"));
        QCOMPARE(composer->text(), QStringLiteral("great") + *reactionGlyph(u"tada") + QStringLiteral(" work"));
        // Choosing an emoji closes the picker without a further call.
        QVERIFY(!composer->emojiOpen());
        QVERIFY(timer->isActive());
        // A name neither the reaction table nor the standard set knows inserts nothing.
        composer->insertEmoji(QStringLiteral("not-an-emoji"));
        QCOMPARE(composer->text(), QStringLiteral("great") + *reactionGlyph(u"tada") + QStringLiteral(" work"));
    }

    // However the picker closes, the emoji button says what it does next.
    void emojiButtonFollowsThePicker_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("a click elsewhere") << "outside";
    }

    void emojiButtonFollowsThePicker()
    {
        QFETCH(QString, how);
        open();
        auto *button = composer->findChild<QToolButton *>(QStringLiteral("emoji-button"));
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Emoji"));
        QTest::mouseClick(button, Qt::LeftButton);
        // Both are awaited: the box's own idea that the picker is open, and the picker really
        // being on the screen.
        QTRY_VERIFY(composer->emojiOpen() && composer->emojiPicker()->isVisible());
        // The label names what the next click will do, not the present state, and the accessible
        // name has to change along with it.
        QCOMPARE(button->toolTip(), QStringLiteral("Close emoji"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Close emoji"));
        EmojiPicker *picker = composer->emojiPicker();
        if (how == u"button") {
            composer->setEmojiOpen(false);
        } else if (how == u"escape") {
            // A key press needs a receiver: the child of the picker that has the focus, or the
            // picker itself if none has.
            QTest::keyClick(picker->focusWidget() ? picker->focusWidget() : picker, Qt::Key_Escape);
        } else {
            // Sent to the native window and not to a widget, so it takes the normal path for mouse
            // input. The point is near the top left corner, in the empty space above the box.
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        }
        QTRY_VERIFY(!composer->emojiOpen());
        QCOMPARE(button->toolTip(), QStringLiteral("Emoji"));
        QCOMPARE(button->accessibleName(), QStringLiteral("Emoji"));
    }

    // With the picker open, typing goes on into the box; the picker's search takes it once clicked into.
    void typingGoesOnIntoTheBoxWhileThePickerIsOpen()
    {
        open();
        QTest::mouseClick(composer->findChild<QToolButton *>(QStringLiteral("emoji-button")), Qt::LeftButton);
        QTRY_VERIFY(composer->emojiOpen() && composer->emojiPicker()->isVisible());
        EmojiPicker *picker = composer->emojiPicker();
        QWidget *keys = picker->focusWidget() ? picker->focusWidget() : picker;
        // The keys are given to the picker, yet they must arrive in the box. Backspace takes the
        // same way and removes the "!", which leaves "hi".
        QTest::keyClicks(keys, QStringLiteral("hi!"));
        QTest::keyClick(keys, Qt::Key_Backspace);
        QCOMPARE(composer->text(), QStringLiteral("hi"));
        QCOMPARE(picker->searchField()->text(), QString());
        QVERIFY(composer->emojiOpen());

        // The click is the turning point: from here the search field keeps its keys, and the box's
        // text must stay "hi".
        QTest::mouseClick(picker->searchField(), Qt::LeftButton);
        QTest::keyClicks(picker->searchField(), QStringLiteral("tada"));
        QCOMPARE(picker->searchField()->text(), QStringLiteral("tada"));
        QCOMPARE(composer->text(), QStringLiteral("hi"));
    }

    void shortcodeCompletion()
    {
        open();
        type(QStringLiteral("ship it :r"));
        QVERIFY(composer->shortcodeOptions().isEmpty()); // one letter is not enough
        type(QStringLiteral("o"));
        // The whole standard set answers, the reaction table's names first, one row per emoji.
        const QStringList options = composer->shortcodeOptions();
        // value(0) gives an empty string if the list is empty, so a missing suggestion shows up as
        // a failed comparison and not as an access out of range.
        QCOMPARE(options.value(0), QStringLiteral("rocket"));
        QVERIFY(options.contains(QStringLiteral("robot_face")));
        QVERIFY(options.size() <= maxMentionOptions);
        // Tab takes the first row without any arrow key. The glyph replaces ":ro" including the
        // colon, and no space is added, unlike after a mention.
        press(Qt::Key_Tab);
        QCOMPARE(composer->text(), QStringLiteral("ship it ") + *reactionGlyph(u"rocket"));
        QVERIFY(composer->shortcodeOptions().isEmpty());
        // A colon inside a word (a time, a link) does not complete.
        type(QStringLiteral(" at 10:30"));
        QVERIFY(composer->shortcodeOptions().isEmpty());
    }

    // Enter sends what was typed unless the person moved to a match first; then it completes.
    void enterSendsAShortcodeNobodyChose_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QString>("sent");
        // Suggestions are showing, but nobody picked one, so ":re" goes out exactly as typed.
        QTest::newRow("not moved") << QList<int>{} << QStringLiteral("ok :re");
        // The two keys lead back to the first row, but having moved at all counts as choosing, so
        // Return completes. The empty string means that nothing is sent.
        QTest::newRow("down then up") << QList<int>{Qt::Key_Down, Qt::Key_Up} << QString();
    }
    void enterSendsAShortcodeNobodyChose()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QString, sent);
        open();
        type(QStringLiteral("ok :re"));
        QVERIFY(!composer->shortcodeOptions().isEmpty());
        // Remembered before Return, because the list is empty once the completion is done.
        const QString first = composer->shortcodeOptions().first();
        for (int key : moves)
            press(Qt::Key(key));
        press(Qt::Key_Return);
        if (!sent.isEmpty()) {
            QTRY_COMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).size(), 1);
            const QJsonObject body = requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).first().json();
            QCOMPARE(body.value("text").toString(), sent);
            QCOMPARE(composer->text(), QString());
        } else {
            QCOMPARE(composer->text(), QStringLiteral("ok ") + *shortcodeGlyph(first));
            QTest::qWait(20);
            QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
        }
        QVERIFY(composer->shortcodeOptions().isEmpty());
    }

    void replySuggestionsBecomeChips()
    {
        open();
        StubResponse answer = StubResponse::json(jsonOf(R"({"replies":["Sounds good","On it"]})"));
        // Without a delay the answer could arrive before the waiting state and the disabled button
        // are checked.
        answer.delayMs = 200;
        ws->stub.on("POST", "/talvo/ai/replies", answer);
        QTest::mouseClick(composer->findChild<QAbstractButton *>(QStringLiteral("suggest-replies-button")), Qt::LeftButton);
        QVERIFY(composer->suggesting());
        QVERIFY(!composer->findChild<QAbstractButton *>(QStringLiteral("suggest-replies-button"))->isEnabled());
        QTRY_COMPARE(composer->suggestedReplies(), (QStringList{"Sounds good", "On it"}));
        QVERIFY(!composer->suggesting());
        // The chips are numbered from 0, so this is the second reply, "On it".
        auto *chip = composer->findChild<QPushButton *>(QStringLiteral("reply-chip-1"));
        QVERIFY(chip && chip->isVisible());
        QTest::mouseClick(chip, Qt::LeftButton);
        // A chip only fills the box, where the reply can still be changed before it is sent.
        QCOMPARE(composer->text(), QStringLiteral("On it"));
        QVERIFY(composer->suggestedReplies().isEmpty());
        QVERIFY(!composer->findChild<QWidget *>(QStringLiteral("smart-replies"))->isVisible());

        // A failure clears the chips quietly.
        ws->stub.onJson("POST", "/talvo/ai/replies", QJsonObject{{"error", "ai_down"}}, 503);
        composer->suggestReplies();
        QTRY_VERIFY(!composer->suggesting());
        QVERIFY(composer->suggestedReplies().isEmpty());
    }

    // Replies suggested for one conversation are not offered in the next one the person went to.
    void replySuggestionsForAConversationLeftAreDropped()
    {
        open();
        StubResponse answer = StubResponse::json(jsonOf(R"({"replies":["Sounds good"]})"));
        // Long enough for the switch to C2 to happen while the replies for C1 are still on their
        // way.
        answer.delayMs = 300;
        ws->stub.on("POST", "/talvo/ai/replies", answer);
        composer->suggestReplies();
        QVERIFY(composer->suggesting());
        run(ws->state->select(QStringLiteral("C2")));
        // The waiting state must end as well, or the box in C2 would go on showing a request that
        // no longer concerns it.
        QTRY_VERIFY(!composer->suggesting());
        QVERIFY(composer->suggestedReplies().isEmpty());
        QVERIFY(!composer->findChild<QWidget *>(QStringLiteral("smart-replies"))->isVisible());
    }

    void uploadsReportTooLargeAndCanBeCancelled()
    {
        open();
        ws->stub.onJson("POST", "/talvo/conversations/C1/files", QJsonObject{{"error", "payload_too_large"}}, 413);
        QTemporaryFile file;
        QVERIFY(file.open());
        file.write("some bytes");
        // Closing writes the bytes out but keeps the file, which is removed when the
        // QTemporaryFile goes out of scope.
        file.close();
        composer->uploadFiles({file.fileName()});
        // True as soon as the call returns, so the progress row and the disabled attach button
        // need no waiting.
        QVERIFY(composer->uploading());
        QVERIFY(composer->findChild<QWidget *>(QStringLiteral("upload-progress"))->isVisible());
        QVERIFY(!composer->findChild<QAbstractButton *>(QStringLiteral("attach-button"))->isEnabled());
        QTRY_VERIFY(!composer->uploading());
        QVERIFY(notices->text().contains(QStringLiteral("too large to upload (payload_too_large, http 413)")));
        QVERIFY(composer->findChild<QAbstractButton *>(QStringLiteral("attach-button"))->isEnabled());

        StubResponse slow = StubResponse::json(jsonOf(R"({"file":{"id":"F1","name":"a.txt"}})"));
        // Three seconds hold the upload open while the bar fills and the cancel button is pressed.
        slow.delayMs = 3000;
        ws->stub.on("POST", "/talvo/conversations/C1/files", slow);
        composer->uploadBytes(QStringLiteral("a.txt"), QByteArray(1000, 'a'));
        // The refused upload above counts too, so the second request is this one.
        QTRY_COMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/files")).size(), 2);
        // The bar follows the bytes sent; all of them are out while the server still thinks.
        auto *bar = composer->findChild<QProgressBar *>();
        // The maximum is checked first, because a value of 100 means "everything sent" only on a
        // scale that ends at 100.
        QTRY_COMPARE(bar->maximum(), 100);
        QTRY_COMPARE(bar->value(), 100);
        QVERIFY(composer->uploading());
        QTest::mouseClick(composer->findChild<QPushButton *>(QStringLiteral("cancel-upload")), Qt::LeftButton);
        QTRY_VERIFY(!composer->uploading());
        // The exact text tells a cancelled upload from one that ended because the slow answer came
        // in.
        QCOMPARE(notices->text(), QStringLiteral("Upload cancelled"));
        QVERIFY(!composer->findChild<QWidget *>(QStringLiteral("upload-progress"))->isVisible());
    }

    void pastedImagesAndFilesWaitThenGoWithTheText_data()
    {
        QTest::addColumn<bool>("image");
        QTest::newRow("image from the clipboard") << true;
        QTest::newRow("file from the clipboard or a drop") << false;
    }

    void pastedImagesAndFilesWaitThenGoWithTheText()
    {
        QFETCH(bool, image);
        open();
        ws->stub.onJson("POST", "/talvo/conversations/C1/files", jsonOf(R"({"file":{"id":"F1","name":"x"}})"));
        // The X's are replaced to make the name unique, and the .txt ending stays.
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/notes-XXXXXX.txt"));
        QVERIFY(file.open());
        file.write("meeting notes");
        file.close();
        // Not deleted here: the clipboard takes ownership in setMimeData().
        auto *mime = new QMimeData;
        if (image) {
            // Bare pixels with no file behind them, so the box has to supply both a file name and
            // an encoding; the checks at the end look for these.
            QImage picture(8, 8, QImage::Format_ARGB32);
            picture.fill(Qt::red);
            mime->setImageData(picture);
        } else {
            mime->setUrls({QUrl::fromLocalFile(file.fileName())});
        }
        QGuiApplication::clipboard()->setMimeData(mime);
        press(Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(composer->text(), QString()); // nothing lands in the box as text
        // Searched for in the whole window, as the prompt is found among its children; for picture
        // data the result must be null.
        auto *confirm = window->findChild<QDialog *>(QStringLiteral("upload-files-confirm"));
        if (image) {
            QVERIFY(!confirm); // pasted picture data is the person's own: no prompt
        } else {
            // A file address (a page in a browser can put any there) is listed and waits for a yes.
            QVERIFY(confirm);
            QVERIFY(confirm->isVisible());
            QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("upload-files-list"))->text(),
                     QDir::toNativeSeparators(file.fileName()));
            QTest::qWait(50);
            // The prompt alone must not start anything: before the yes there is no request.
            QCOMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/files")).size(), 0);
            QTest::mouseClick(confirm->findChild<QPushButton *>(QStringLiteral("upload-files-upload")), Qt::LeftButton);
        }
        // Staged in the box, with a thumbnail for the picture; nothing goes before Enter.
        QTRY_COMPARE(composer->staged().size(), 1);
        // A thumbnail is expected for the picture and none for the text file, hence the comparison
        // with !image.
        QCOMPARE(composer->staged().first().thumbnail.isNull(), !image);
        QVERIFY(composer->findChild<QWidget *>(QStringLiteral("staged-file-0"))->isVisible());
        QTest::qWait(50);
        QCOMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/files")).size(), 0);
        type(QStringLiteral("see *this*"));
        press(Qt::Key_Return);
        QTRY_COMPARE(requests("POST", QStringLiteral("/talvo/conversations/C1/files")).size(), 1);
        QVERIFY(composer->staged().isEmpty());
        QCOMPARE(composer->text(), QString());
        // The text is the file's message, not a message of its own.
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/messages")).isEmpty());
        // The upload is a multipart body and not JSON, so the raw bytes are searched.
        const QByteArray body = requests("POST", QStringLiteral("/talvo/conversations/C1/files")).first().body;
        if (image) {
            QVERIFY(body.contains("filename=\"Pasted image "));
            // These are the first four bytes of any PNG file, which shows that the pixels were
            // encoded as PNG.
            QVERIFY(body.contains("\x89PNG"));
        } else {
            // The bare file name is expected, without the directory it came from.
            QVERIFY(body.contains("filename=\"" + QFileInfo(file.fileName()).fileName().toUtf8() + "\""));
            QVERIFY(body.contains("meeting notes"));
        }
        // A blank line separates the part's header from its content, so this matches the message
        // text itself in the part called "text".
        QVERIFY(body.contains("name=\"text\"\r\n\r\nsee *this*"));
        QTRY_VERIFY(!composer->uploading());
    }

    // Staged files belong to the conversation they were put in; a cross removes one; the send button
    // is ready with files and no text.
    void stagedFilesStayWithTheirConversation()
    {
        open();
        auto *send = composer->findChild<QAbstractButton *>(QStringLiteral("send-button"));
        QVERIFY(!send->isEnabled());
        composer->stageBytes(QStringLiteral("a.txt"), QByteArray("aaa"));
        composer->stageBytes(QStringLiteral("b.txt"), QByteArray("bbb"));
        // The box has no text at all here; the two staged files alone make it ready to send.
        QVERIFY(send->isEnabled());
        run(ws->state->select(QStringLiteral("C2")));
        QTRY_COMPARE(composer->draftChannel(), std::optional<QString>(QStringLiteral("C2")));
        // The files are put aside and not thrown away: they are back in the box further down, when
        // C1 is selected again.
        QVERIFY(composer->staged().isEmpty());
        QVERIFY(!send->isEnabled());
        run(ws->state->select(QStringLiteral("C1")));
        QTRY_COMPARE(composer->staged().size(), 2);
        // Index 0 is a.txt, so b.txt has to be the one left over.
        QTest::mouseClick(composer->findChild<QAbstractButton *>(QStringLiteral("staged-remove-0")), Qt::LeftButton);
        QCOMPARE(composer->staged().size(), 1);
        QCOMPARE(composer->staged().first().name, QStringLiteral("b.txt"));
        // The click on the cross must hand the focus back, so that typing can go on without
        // another click.
        QVERIFY(composer->field()->hasFocus());
        QVERIFY(requests("POST", QStringLiteral("/talvo/conversations/C1/files")).isEmpty());
    }

    void closingTheWindowStoresTheDraft()
    {
        open();
        type(QStringLiteral("unsent"));
        QVERIFY(timer->isActive());
        window->close();
        // Nobody fired the timer: closing stops it and saves at once, since a save left waiting
        // might find no box to read from.
        QVERIFY(!timer->isActive());
        QTRY_COMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).size(), 1);
        QCOMPARE(requests("PUT", QStringLiteral("/talvo/conversations/C1/draft")).first().json().value("text").toString(),
                 QStringLiteral("unsent"));
    }

    void typingIsReported()
    {
        int typed = 0;
        Composer::Options options;
        options.onTyping = [&typed] { ++typed; };
        // The hint is left empty, so open() fills it in along with the test timer and leaves the
        // callback as it is.
        open(std::move(options));
        type(QStringLiteral("abc"));
        // Reported once per character, without any grouping on the box's side.
        QCOMPARE(typed, 3);
        // Moving the caret is not typing.
        press(Qt::Key_Left);
        QCOMPARE(typed, 3);
    }
};

QTEST_MAIN(TestComposer)
#include "tst_composer.moc"
