/*
 * Runs the workspace screen's dialogs and bulk actions against a stubbed server and checks the
 * requests sent and the notices shown. Replies are registered on the stub before the code that
 * needs them runs, and the dialog tests then start a screen operation as a task, answer the dialog
 * it has opened and run the task to its end. Requests and notices are read only after that,
 * because the task does its sending after the dialog closes. The last test destroys the screen
 * while two operations are still waiting for their replies.
 */
#include "screen_fixture.h"
#include "shell/shell_dialogs.h"

#include <QMenu>
#include <QToolButton>
#include <QPushButton>

using namespace murel;

// StubResponse is used as a column type in the data tables, so Qt's meta-type system has to know
// it. The macro specialises one of Qt's own templates and therefore stands outside any namespace.
Q_DECLARE_METATYPE(StubResponse)

namespace {

// Finishes DIALOG the way SUBMIT says: "save" or "cancel" clicks that button, "enter" presses Enter in
// the field, "escape" presses Escape.
void finish(QDialog *dialog, QLineEdit *field, const QString &submit, const QString &confirmKey, const QString &dismissKey)
{
    // Both keys are sent to the field and not to the dialog, so they take the route a user's
    // typing would. Any word other than "enter", "escape" or "save" clicks the dismiss button, so
    // a misspelt word in a table would count as cancelling.
    if (submit == u"enter")
        QTest::keyClick(field, Qt::Key_Return);
    else if (submit == u"escape")
        QTest::keyClick(field, Qt::Key_Escape);
    else
        dialog->findChild<QPushButton *>(submit == u"save" ? confirmKey : dismissKey)->click();
}

} // namespace

class TestWorkspaceDialogs : public QObject {
    Q_OBJECT

private slots:
    void displayNamePromptOnlyWhenTheNameWasGuessed_data()
    {
        QTest::addColumn<bool>("guessed");
        QTest::newRow("guessed") << true;
        QTest::newRow("chosen") << false;
    }

    void displayNamePromptOnlyWhenTheNameWasGuessed()
    {
        QFETCH(bool, guessed);
        ScreenFixture f;
        // The sign-in reply carries the flag that decides about the prompt, so it has to be in
        // place before the screen is opened.
        f.stub().onJson("POST", QStringLiteral("/auth/sso-exchange"),
                        {{"access_token", "tok"}, {"user_id", "U1"}, {"display_name", "ada.l"}, {"display_name_auto", guessed}});
        WorkspaceScreen &screen = f.open();
        if (!guessed) {
            // There is no event to wait for when nothing should happen, so the test gives a
            // wrongly shown prompt 100 ms to appear.
            QTest::qWait(100);
            QVERIFY(!screen.findChild<DisplayNameDialog *>());
            return;
        }
        DisplayNameDialog *dialog = nullptr;
        // The assignment is part of the polled condition, so the lookup is repeated until the
        // dialog exists and is visible. Afterwards the pointer can be used without another check.
        QTRY_VERIFY((dialog = screen.findChild<DisplayNameDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("What should we call you?"));
        auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("display-name-field"));
        // The guessed name is offered for editing, so accepting it takes a single click.
        QCOMPARE(field->text(), QStringLiteral("ada.l"));
        QVERIFY(field->placeholderText().startsWith(QStringLiteral("e.g. ")));
        QTRY_VERIFY(field->hasFocus());
        QVERIFY(dialog->findChild<QPushButton *>(QStringLiteral("display-name-skip")));

        // Typing stops at 100 characters.
        field->clear();
        // 105 keys are sent to an emptied field and the last 5 must have no effect.
        QTest::keyClicks(field, QString(105, u'x'));
        QCOMPARE(field->text().size(), 100);
    }

    void displayNameRules_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<QString>("saved"); // empty: nothing is sent

        // Blanks at both ends go, and each run of blanks or tabs inside becomes one space.
        QTest::newRow("normalised") << QStringLiteral("  Ada \t  Lovelace ") << QStringLiteral("save")
                                    << QStringLiteral("Ada Lovelace");
        QTest::newRow("Enter submits") << QStringLiteral("Grace") << QStringLiteral("enter") << QStringLiteral("Grace");
        QTest::newRow("skipped") << QStringLiteral("Grace") << QStringLiteral("cancel") << QString();
        QTest::newRow("escape") << QStringLiteral("Grace") << QStringLiteral("escape") << QString();
        // Nothing is left after normalising, so saving acts like skipping.
        QTest::newRow("only blanks") << QStringLiteral("  \t ") << QStringLiteral("save") << QString();
        // The raw text is 2 + 100 + 2 = 104 characters long and still passes, because the limit
        // applies to the normalised name. In the next row 101 characters remain, and the name is
        // dropped, not cut to 100.
        QTest::newRow("100 after normalising") << QStringLiteral("  ") + QString(100, u'n') + QStringLiteral("  ")
                                               << QStringLiteral("save") << QString(100, u'n');
        QTest::newRow("101 after normalising") << QString(101, u'n') << QStringLiteral("save") << QString();
    }

    void displayNameRules()
    {
        QFETCH(QString, answer);
        QFETCH(QString, submit);
        QFETCH(QString, saved);

        ScreenFixture f;
        f.stub().onJson("PATCH", QStringLiteral("/auth/me"), {{"display_name", saved}});
        WorkspaceScreen &screen = f.open();
        // The call runs as far as opening the dialog before it returns, which is why the dialog
        // can be looked up on the next line without waiting.
        auto task = screen.promptForDisplayName();
        auto *dialog = screen.findChild<DisplayNameDialog *>();
        QVERIFY(dialog);
        // Set as a whole, as a paste or the prefilled guess would be; typing is limited separately.
        dialog->field()->setText(answer);
        finish(dialog, dialog->field(), submit, QStringLiteral("display-name-save"), QStringLiteral("display-name-skip"));
        // The task is moved in, since it is handed over to be finished here. Counting requests any
        // earlier could miss one that was still to be sent.
        testing::run(std::move(task));

        const QList<StubRequest> sent = f.requests("PATCH", QStringLiteral("/auth/me"));
        if (saved.isEmpty()) {
            QCOMPARE(sent.size(), 0);
        } else {
            QCOMPARE(sent.size(), 1);
            QCOMPARE(sent.at(0).json().value(QStringLiteral("display_name")).toString(), saved);
        }
        // Holds for every row: a saved name, a skipped prompt and an unusable answer all end
        // without a notice.
        QVERIFY(f.notice().isEmpty());
    }

    void displayNameFailureNotices_data()
    {
        QTest::addColumn<StubResponse>("response");
        QTest::addColumn<QString>("notice");

        // The error code from the body and the HTTP status both go into the text.
        QTest::newRow("refused")
            << StubResponse::raw(409, "{\"error\":\"name_locked\"}")
            << QStringLiteral(
                   "Could not save your name (name_locked, http 409) -- you can retry from your profile later.");
        // The body isn't JSON and has no code to show, so the word "error" takes its place beside
        // the status.
        QTest::newRow("refused without a code")
            << StubResponse::raw(500, "oops")
            << QStringLiteral("Could not save your name (error, http 500) -- you can retry from your profile later.");
        // Without any reply there is no code or status, and the whole bracket is left out.
        QTest::newRow("unreachable") << StubResponse::dropped()
                                     << QStringLiteral(
                                            "Could not save your name -- you can retry from your profile later.");
    }

    void displayNameFailureNotices()
    {
        QFETCH(StubResponse, response);
        QFETCH(QString, notice);

        ScreenFixture f;
        f.stub().on("PATCH", QStringLiteral("/auth/me"), response);
        WorkspaceScreen &screen = f.open();
        auto task = screen.promptForDisplayName();
        auto *dialog = screen.findChild<DisplayNameDialog *>();
        dialog->field()->setText(QStringLiteral("Ada"));
        dialog->findChild<QPushButton *>(QStringLiteral("display-name-save"))->click();
        testing::run(std::move(task));
        QCOMPARE(f.notice(), notice);
    }

    void newChannel_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("submit");
        QTest::addColumn<StubResponse>("response");
        QTest::addColumn<QString>("requested"); // empty: nothing is sent
        QTest::addColumn<QString>("notice");

        // Shared by the rows that should succeed or send nothing. In the latter the reply is there
        // but must not be fetched.
        const StubResponse created = StubResponse::json(
            jsonOf(R"({"conversation":{"id":"C9","name":"falcon","is_member":true}})"));
        // The blanks around the name are trimmed before sending, so the server is asked for
        // "falcon".
        QTest::newRow("created") << QStringLiteral("  falcon ") << QStringLiteral("enter") << created
                                 << QStringLiteral("falcon") << QString();
        QTest::newRow("cancelled") << QStringLiteral("falcon") << QStringLiteral("cancel") << created << QString()
                                   << QString();
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("save") << created << QString() << QString();
        // The client sends whatever was typed; the server decides.
        QTest::newRow("taken") << QStringLiteral("Falcon!") << QStringLiteral("save")
                               << StubResponse::raw(409, "{\"error\":\"name_taken\"}") << QStringLiteral("Falcon!")
                               << QStringLiteral("That channel name is already taken.");
        // Two error codes have a text of their own, name_taken and invalid_name.
        QTest::newRow("invalid") << QStringLiteral("Falcon!") << QStringLiteral("save")
                                 << StubResponse::raw(400, "{\"error\":\"invalid_name\"}") << QStringLiteral("Falcon!")
                                 << QStringLiteral(
                                        "Names must be lowercase letters, numbers, hyphens or underscores (max 80).");
        // Any other code falls back to the general text, which a dropped connection gets as well.
        QTest::newRow("other refusal") << QStringLiteral("falcon") << QStringLiteral("save")
                                       << StubResponse::raw(403, "{\"error\":\"restricted\"}")
                                       << QStringLiteral("falcon") << QStringLiteral("Could not create the channel.");
        QTest::newRow("unreachable") << QStringLiteral("falcon") << QStringLiteral("save") << StubResponse::dropped()
                                     << QStringLiteral("falcon") << QStringLiteral("Could not create the channel.");
    }

    void newChannel()
    {
        QFETCH(QString, answer);
        QFETCH(QString, submit);
        QFETCH(StubResponse, response);
        QFETCH(QString, requested);
        QFETCH(QString, notice);

        ScreenFixture f;
        f.stub().on("POST", QStringLiteral("/talvo/conversations"), response);
        // After creating C9 the screen opens it and loads its latest 50 messages, so that request
        // needs a reply too.
        f.stub().onJson("GET", QStringLiteral("/talvo/conversations/C9/history?limit=50"), jsonOf(R"({"messages":[]})"));
        WorkspaceScreen &screen = f.open();
        auto task = screen.newChannel();
        auto *dialog = screen.findChild<NewChannelDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Create a channel"));
        QCOMPARE(dialog->field()->objectName(), QStringLiteral("new-channel-field"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("e.g. project-falcon"));
        // Setting the text from code leaves it as it is: "Falcon!" goes out with its capital and
        // its exclamation mark. Only typed text is reshaped, which
        // newChannelNameTakesItsShapeAsTyped covers.
        dialog->field()->setText(answer);
        finish(dialog, dialog->field(), submit, QStringLiteral("new-channel-create"), QStringLiteral("new-channel-cancel"));
        testing::run(std::move(task));

        const QList<StubRequest> sent = f.requests("POST", QStringLiteral("/talvo/conversations"));
        if (requested.isEmpty()) {
            QCOMPARE(sent.size(), 0);
        } else {
            // (A dropped connection is retried once by the network layer.)
            QVERIFY(!sent.isEmpty());
            // Only the first request is compared, so a repeated attempt after a dropped connection
            // doesn't fail the row.
            QCOMPARE(sent.at(0).json().value(QStringLiteral("name")).toString(), requested);
        }
        QCOMPARE(f.notice(), notice);
        // Comparing with a QByteArray compares the characters; two bare char pointers would be
        // compared by address. Only the successful row has a new channel that can become the
        // current one.
        if (QTest::currentDataTag() == QByteArray("created"))
            QCOMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C9")));
    }

    // What is typed takes a channel name's shape at once: lowercase, a hyphen for each space.
    void newChannelNameTakesItsShapeAsTyped()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        auto task = screen.newChannel();
        auto *dialog = screen.findChild<NewChannelDialog *>();
        QVERIFY(dialog);
        QTest::keyClicks(dialog->field(), QStringLiteral("Sync Demo"));
        QCOMPARE(dialog->field()->text(), QStringLiteral("sync-demo"));
        // The text is replaced while it is being typed, and that must not move the cursor. After 9
        // characters it has to stand at position 9, or the next key would land in the wrong place.
        QCOMPARE(dialog->field()->cursorPosition(), 9);
        // The task waits for the dialog's answer, so the dialog is dismissed first to let the task
        // come to its end.
        dialog->reject();
        testing::run(std::move(task));
    }

    void addChannelsMenu()
    {
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        screen.addChannels();
        auto *menu = screen.findChild<QMenu *>(QStringLiteral("add-channels-menu"));
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        // Under the Channels "+" that asks for it.
        auto *plus = screen.findChild<QToolButton *>(QStringLiteral("new-channel-button"));
        QVERIFY(plus && plus->isVisible());
        // A popup's position is in screen coordinates, so the button's lower left corner is mapped
        // to them before comparing.
        QCOMPARE(menu->pos(), plus->mapToGlobal(QPoint(0, plus->height())));
        auto *create = menu->findChild<QAction *>(QStringLiteral("menu-create-channel"));
        auto *browse = menu->findChild<QAction *>(QStringLiteral("menu-browse-channels"));
        QVERIFY(create && browse);
        QCOMPARE(create->text(), QStringLiteral("Create a new channel"));
        QCOMPARE(browse->text(), QStringLiteral("Browse channels"));

        // Triggers the action directly, which tests what it leads to without relying on where the
        // menu draws the entry.
        create->trigger();
        NewChannelDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = screen.findChild<NewChannelDialog *>()) && dialog->isVisible());
        dialog->reject();
        // Closing is finished later than reject() returns. The dialog must be gone before the
        // second half, where finding one would count as a failure.
        QTRY_VERIFY(!screen.findChild<NewChannelDialog *>());

        // Dismissing the menu does nothing.
        screen.addChannels();
        menu = screen.findChild<QMenu *>(QStringLiteral("add-channels-menu"));
        QTRY_VERIFY(menu && menu->isVisible());
        menu->close();
        // Leaves time for anything the dismissal may have queued, so that a dialog opening late
        // would still be caught.
        QTest::qWait(50);
        QVERIFY(!screen.findChild<NewChannelDialog *>());
        QVERIFY(f.notice().isEmpty());
    }

    void markAllReadNotices_data()
    {
        QTest::addColumn<StubResponse>("response");
        QTest::addColumn<QString>("notice");

        // Only a count of 1 takes the singular; 0 reads "0 conversations", like any larger number.
        QTest::newRow("one") << StubResponse::json({{"cleared", 1}}) << QStringLiteral("Marked 1 conversation as read");
        QTest::newRow("several") << StubResponse::json({{"cleared", 3}}) << QStringLiteral("Marked 3 conversations as read");
        QTest::newRow("none") << StubResponse::json({{"cleared", 0}}) << QStringLiteral("Marked 0 conversations as read");
        // Unlike the display name notices, this text shows neither code nor status, so a refusal
        // and a lost connection read the same.
        QTest::newRow("refused") << StubResponse::raw(500, "{\"error\":\"boom\"}")
                                 << QStringLiteral("Could not mark everything as read");
        QTest::newRow("unreachable") << StubResponse::dropped() << QStringLiteral("Could not mark everything as read");
    }

    void markAllReadNotices()
    {
        QFETCH(StubResponse, response);
        QFETCH(QString, notice);

        ScreenFixture f;
        f.stub().on("POST", QStringLiteral("/talvo/read-all"), response);
        WorkspaceScreen &screen = f.open();
        testing::run(screen.markAllRead());
        QCOMPARE(f.notice(), notice);
    }

    void operationsStopQuietlyOnceTheScreenIsGone()
    {
        ScreenFixture f;
        StubResponse slow = StubResponse::json({{"cleared", 2}});
        // The delay keeps both replies outstanding until after the screen has been destroyed.
        slow.delayMs = 200;
        f.stub().on("POST", QStringLiteral("/talvo/read-all"), slow);
        f.stub().on("GET", QStringLiteral("/talvo/search"), slow);
        WorkspaceScreen &screen = f.open();
        auto mark = screen.markAllRead();
        // Both operations have to be under way before the reset, so they are started here and
        // finished further down.
        auto search = screen.runSearch(QStringLiteral("hello"));
        // From here on the reference "screen" dangles and must not be used. The fixture itself,
        // with its stub and state, lives on.
        f.screen.reset();
        // Each task resumes after its screen is gone and has to finish without touching it; a
        // stray access would show up here as a crash.
        testing::run(std::move(mark));
        testing::run(std::move(search));
        // The request had gone out before the screen went away, and the loss of the screen must
        // not cause a second one.
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/read-all")).size(), 1);
    }
};

QTEST_MAIN(TestWorkspaceDialogs)
#include "tst_workspace_dialogs.moc"
