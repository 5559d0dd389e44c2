// The message box against a real murel-server: what a person types with formatting, a mention and an
// emoji arrives on the server in wire form and comes back through the live socket.

#include "composer/composer.h"
#include "composer/composer_field.h"
#include "rendering/emoji_shortcodes.h"
#include "run_task.h"
#include "server_harness.h"
#include "signed_in.h"
#include "state/app_state.h"

#include <QApplication>
#include <QVBoxLayout>

using namespace murel;

using testing::run;

class TestE2eComposer : public QObject {
    Q_OBJECT

    ServerProcess server;

private slots:
    // One server process serves the whole class. If it does not start, this check fails and Qt
    // Test skips the test functions that follow.
    void initTestCase() { QVERIFY(server.start()); }

    void typedMessageArrivesInWireForm()
    {
        const std::unique_ptr<AppState> ada = testing::signIn(server.base, QStringLiteral("ada@acme.test"));
        QVERIFY(ada);
        AppState &state = *ada;
        const QString general = testing::conversationNamed(state, u"general");
        QVERIFY(!general.isEmpty());
        run(state.select(general));
        QTRY_VERIFY_WITH_TIMEOUT(state.isConnected(), 5000);

        // Declared after the signed-in state, so it is destroyed first: the composer inside it
        // holds on to that state and must not outlive it.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *composer = new Composer(state, {.hint = QStringLiteral("Message #general")}, &window);
        column->addWidget(composer);
        window.resize(700, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ComposerField *field = composer->field();
        field->setFocus();

        QTest::keyClicks(field, QStringLiteral("ship"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); // select all
        QTest::keyClick(field, Qt::Key_B, Qt::ControlModifier); // bold
        // Bold leaves "ship" selected between its new markers. End drops that selection and moves
        // past the closing asterisk; without it the next text would replace the word.
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral(" it @Ben"));
        QVERIFY(composer->mentionPopupOpen());
        QCOMPARE(composer->mentionOptions().first().label, QStringLiteral("Ben Okafor"));
        // The id is read while the popup is still open, because the field will show only the name
        // and the wire form below needs the id.
        const QString ben = composer->mentionOptions().first().user->id;
        QTest::keyClick(field, Qt::Key_Tab);
        // No leading space is typed here, yet the text expected below has one: accepting a mention
        // with Tab adds it.
        QTest::keyClicks(field, QStringLiteral("now :roc"));
        QTest::keyClick(field, Qt::Key_Tab);
        QCOMPARE(composer->text(), QStringLiteral("*ship* it @Ben Okafor now ") + *reactionGlyph(u"rocket"));

        const qsizetype before = state.currentMessages().size();
        QTest::keyClick(field, Qt::Key_Return);
        // Checked without waiting, so the field has to be cleared by the key press itself and not
        // by the server's answer.
        QCOMPARE(composer->text(), QString());
        const QString wire = QStringLiteral("*ship* it <@%1> now %2").arg(ben, *reactionGlyph(u"rocket"));
        QTRY_COMPARE_WITH_TIMEOUT(state.currentMessages().size(), before + 1, 5000);
        QCOMPARE(state.currentMessages().last().text, wire);
        QCOMPARE(state.currentMessages().last().user, state.me());

        // The server holds the same text: a second reader sees it in the history.
        const std::unique_ptr<TalvoApi> reader = testing::signedInApi(server.base, QStringLiteral("ben@acme.test"));
        QVERIFY(reader);
        const HistoryPage page = run(reader->history(general));
        // The history is searched as a whole, so the test does not depend on where the message
        // stands in the page.
        bool found = false;
        for (const Message &m : page.messages)
            found = found || m.text == wire;
        QVERIFY(found);
    }
};

QTEST_MAIN(TestE2eComposer)
#include "tst_e2e.moc"
