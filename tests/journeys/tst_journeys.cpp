// A person's first hour with the whole client against murel-server, through the window's input path.

#include "journey.h"

#include "composer/suggestion_popup.h"
#include "appearance/theme_modes.h"
#include "state/app_controllers.h"
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QPlainTextEdit>

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTextLayout>

#include <csignal>

using namespace murel;

using journey::find;
using journey::focusIn;
using journey::focusPath;
using journey::Person;

namespace {

// The conversation's message box (the thread panel's is "thread-composer").
const QString field = QStringLiteral("composer");

// What the conversation's message box holds.
QString boxText()
{
    auto *box = find(field);
    auto *edit = box ? box->findChild<QPlainTextEdit *>() : nullptr;
    return edit ? edit->toPlainText() : QStringLiteral("<no box>");
}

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

// The darkest grey in RECT of IMAGE (0 is black).
int darkestIn(const QImage &image, const QRect &rect)
{
    int darkest = 255;
    const QRect r = rect.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x)
            darkest = std::min(darkest, qGray(image.pixel(x, y)));
    }
    return darkest;
}

// Where the message text of ROW is drawn, in LIST's viewport.
QRect messageTextRect(MessageList *list, int row)
{
    QRectF bounds;
    for (const RowText &t : list->rowLayout(row)->texts) {
        if (t.selectable)
            bounds = bounds.united(t.bounds());
    }
    return bounds.translated(0, list->rowTop(row)).toAlignedRect();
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
        QTest::newRow("quote") << "> one\n> two"
                               << "> one\n> two" << 2;
        QTest::newRow("code block") << "```\na = 1\nb = 2\nc = 3\nd = 4\n```"
                                    << "```\na = 1\nb = 2\nc = 3\nd = 4\n```" << 4;
        QTest::newRow("five lines") << "1\n2\n3\n4\n5"
                                    << "1\n2\n3\n4\n5" << 5;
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
        QTRY_COMPARE(boxText(), QString());
        ada.type(QStringLiteral("second"));

        // Alt+Up: back, where the draft waits.
        ada.key(Qt::Key_Up, Qt::AltModifier);
        QTRY_COMPARE(ada.current(), general);
        QTRY_COMPARE(boxText(), QStringLiteral("draft for general"));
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
        QTRY_COMPARE(boxText().right(1), QStringLiteral("x"));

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
    }

    // "@" and a few letters: the popup; what is highlighted, by the keys or by the pointer, is who is
    // mentioned in what is sent.
    void mentionPicksWhatIsHighlighted_data()
    {
        QTest::addColumn<bool>("byPointer");
        QTest::newRow("Down and Enter") << false;
        QTest::newRow("pointer then Enter") << true;
    }
    void mentionPicksWhatIsHighlighted()
    {
        QFETCH(bool, byPointer);
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        ada.type(QStringLiteral("hi @"));
        QTRY_VERIFY(find(QStringLiteral("mention-popup")));
        auto *popup = find<SuggestionPopup>(QStringLiteral("mention-popup"));
        QVERIFY(popup && popup->rows().size() >= 3);
        const QString second = popup->rows().at(1).key;
        const QString third = popup->rows().at(2).key;
        if (byPointer) {
            Person::hover(popup, popup->elementRects().value(third).center());
            QCOMPARE(popup->current(), 2);
        } else {
            ada.key(Qt::Key_Down);
        }
        const QString picked = byPointer ? third : second;
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("mention-popup")));
        ada.key(Qt::Key_Return);
        // The row key names who is mentioned; the message holds their wire form ("<@id>", "<!channel>").
        QString sent;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (sent = ada.serverTexts(general).value(ada.serverTexts(general).size() - 1)).startsWith(QStringLiteral("hi <")),
            qPrintable(sent), 5000);
        const QString wire = sent.section(u'<', 1).section(u'>', 0, 0).mid(1);
        QVERIFY2(!wire.isEmpty() && picked.endsWith(wire), qPrintable(picked + u' ' + sent));
    }

    // Up in the empty box edits the newest own message: Enter saves, Escape leaves it as it was.
    void upEditsTheNewestOwnMessage()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        ada.type(QStringLiteral("first words"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(QStringLiteral("first words")), 5000);

        // The box takes the message to edit, under its editing banner.
        ada.key(Qt::Key_Up);
        QTRY_VERIFY(find(QStringLiteral("editing-banner")));
        QCOMPARE(boxText(), QStringLiteral("first words"));
        QVERIFY2(focusIn(field), qPrintable(focusPath()));
        ada.key(Qt::Key_End, Qt::ControlModifier);
        ada.type(QStringLiteral(" and more"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(QStringLiteral("first words and more")), 5000);
        QTRY_VERIFY(!find(QStringLiteral("editing-banner")));
        QCOMPARE(boxText(), QString());

        ada.key(Qt::Key_Up);
        QTRY_VERIFY(find(QStringLiteral("editing-banner")));
        ada.type(QStringLiteral(" dropped"));
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("editing-banner")));
        QCOMPARE(boxText(), QString());
        QVERIFY2(focusIn(field), qPrintable(focusPath()));
        QVERIFY(ada.serverTexts(general).contains(QStringLiteral("first words and more")));
        QVERIFY(!ada.serverTexts(general).join(u'|').contains(QStringLiteral("dropped")));
    }

    // While the server has not answered (here it is held still), the message sent is already at the
    // bottom of the list: dimmed, "Sending…" in place of its time, with nothing to do on it, and Up edits
    // the newest listed message instead. When the server answers, the listed message takes its row, and
    // the text shows once.
    void aSendShowsAtOnceUntilTheServerHasIt()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        MessageList *list = ada.list();
        ada.type(QStringLiteral("listed before"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(Person::rowOf(list, QStringLiteral("listed before")) >= 0, 5000);

        const qint64 server = ada.server.process().processId();
        QCOMPARE(::kill(pid_t(server), SIGSTOP), 0);
        auto resume = qScopeGuard([server] { ::kill(pid_t(server), SIGCONT); });
        const QString text = QStringLiteral("on its way");
        ada.type(text);
        ada.key(Qt::Key_Return);
        MessageListModel *model = list->model();
        const int row = Person::pendingRowOf(list, text);
        QCOMPARE(row, model->rowCount() - 1);
        const QString key = model->rowKey(row);
        QVERIFY2(key.startsWith(QStringLiteral("pending-")), qPrintable(key));
        QTRY_VERIFY(list->visibleRowKeys().contains(key));
        QVERIFY(list->elementRect(key).bottom() <= list->viewport()->height());
        QVERIFY(!list->elementRect(key + QStringLiteral("/message-sending")).isNull());
        QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
        QStringList names;
        for (int i = 0; i < rows->childCount(); ++i)
            names.append(rows->child(i)->text(QAccessible::Name));
        QVERIFY2(names.last().endsWith(QStringLiteral(", Sending\u2026: on its way")), qPrintable(names.join(u'|')));
        // Dimmed: its text is drawn lighter than the listed message's.
        const QImage shown = list->viewport()->grab().toImage();
        const int listedRow = Person::rowOf(list, QStringLiteral("listed before"));
        QVERIFY(darkestIn(shown, messageTextRect(list, row)) > darkestIn(shown, messageTextRect(list, listedRow)) + 40);
        // Nothing to do on it: no toolbar under the pointer; Up edits the listed message.
        Person::hover(list->viewport(), list->elementRect(key).center());
        QCOMPARE(list->hoveredRow(), row);
        QVERIFY(!list->hoverToolbar());
        ada.key(Qt::Key_Up);
        QTRY_VERIFY(find(QStringLiteral("editing-banner")));
        QCOMPARE(boxText(), QStringLiteral("listed before"));
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("editing-banner")));

        resume.dismiss();
        QCOMPARE(::kill(pid_t(server), SIGCONT), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Person::rowOf(list, text) >= 0, 5000);
        QCOMPARE(Person::pendingRowOf(list, text), -1);
        QCOMPARE(Person::rowOf(list, text), model->rowCount() - 1);
        int shownRows = 0;
        for (int r = 0; r < model->rowCount(); ++r)
            shownRows += model->message(r).text == text ? 1 : 0;
        QCOMPARE(shownRows, 1);
        QVERIFY(!list->visibleRowKeys().contains(key));
        QVERIFY(list->visibleRowKeys().contains(model->rowKey(model->rowCount() - 1)));
        QVERIFY(list->visibleRowKeys().last().startsWith(QStringLiteral("msg-")));
        QCOMPARE(ada.serverTexts(general).count(text), 1);
    }

    // A thread opened from the hover toolbar takes the focus into its box; the reply reaches the server
    // and the count under the message in the main list.
    void replyInThread()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        ada.type(QStringLiteral("start of a thread"));
        ada.key(Qt::Key_Return);
        MessageList *list = ada.list();
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT((row = Person::rowOf(list, QStringLiteral("start of a thread"))) >= 0
                                     && ada.state().currentMessages().last().ts.size() > 0,
                                 5000);
        QTRY_VERIFY(!ada.state().currentMessages().last().ts.startsWith(u'p')); // the server's ts, not a pending one
        row = Person::rowOf(list, QStringLiteral("start of a thread"));
        const QString ts = list->model()->message(row).ts;
        Person::hover(list->viewport(), QPoint(list->viewport()->width() / 2, list->rowTop(row) + 10));
        QTRY_VERIFY(find(QStringLiteral("act-thread")));
        Person::click(find(QStringLiteral("act-thread")));
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("thread-panel")), 5000);
        QTRY_VERIFY2(focusIn(QStringLiteral("thread-composer")), qPrintable(focusPath()));
        QCOMPARE(find(QStringLiteral("thread-composer"))->findChild<QPlainTextEdit *>()->toPlainText(), QString());

        ada.type(QStringLiteral("a reply"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(ada.state().currentMessages().at(ada.state().currentMessages().size() - 1).replyCount,
                                  1, 5000);
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        const Reply replies = ben.get(QStringLiteral("/talvo/conversations/%1/replies?thread_ts=%2").arg(general, ts));
        QVERIFY2(QString::fromUtf8(replies.body).contains(QStringLiteral("a reply")), replies.body.constData());
        // The main box kept nothing of the reply.
        QCOMPARE(boxText(), QString());
    }

    // The huddle bar shows only in the conversation that has a huddle, and only while it runs.
    void huddleBarOnlyWhileAHuddleRuns()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.idOf(u"general");
        const QString random = ada.idOf(u"random");
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("general"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), general);
        QVERIFY(!find(QStringLiteral("huddle-bar")));

        QCOMPARE(ben.post(QStringLiteral("/talvo/conversations/%1/huddle/start").arg(general)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(find(QStringLiteral("huddle-bar")), 5000);

        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("random"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), random);
        QTRY_VERIFY(!find(QStringLiteral("huddle-bar")));
        // A new message elsewhere and a read mark change the conversation list: the bar stays away.
        QCOMPARE(ben.post(QStringLiteral("/talvo/conversations/%1/messages").arg(general), {{"text", "news"}}).status, 200);
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        ada.key(Qt::Key_A, Qt::ControlModifier); // over the draft waiting there
        ada.type(QStringLiteral("here"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(random, QStringLiteral("ada@acme.test")).contains(QStringLiteral("here")), 5000);
        QTest::qWait(300);
        QVERIFY(!find(QStringLiteral("huddle-bar")));

        ada.key(Qt::Key_Up, Qt::AltModifier);
        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("general"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), general);
        QTRY_VERIFY(find(QStringLiteral("huddle-bar")));
        QCOMPARE(ben.post(QStringLiteral("/talvo/conversations/%1/huddle/leave").arg(general)).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(!find(QStringLiteral("huddle-bar")), 5000);
    }

    // Keyboard only: every popup and dialog closes with Escape and gives the focus back to the box;
    // F6 reaches every region and the focus is never lost to nowhere.
    void keyboardOnly()
    {
        Person ada;
        QVERIFY(ada.start());
        QVERIFY(focusIn(field));
        const struct {
            Qt::Key key;
            Qt::KeyboardModifiers mods;
            const char *shows;
        } openers[] = {
            {Qt::Key_K, Qt::ControlModifier, "quick-switcher"},
            {Qt::Key_Comma, Qt::ControlModifier, "preferences"},
            {Qt::Key_Slash, Qt::ControlModifier, "shortcuts-help"},
        };
        for (const auto &o : openers) {
            ada.key(o.key, o.mods);
            QTRY_VERIFY2(find(QString::fromLatin1(o.shows)), o.shows);
            ada.key(Qt::Key_Escape);
            QTRY_VERIFY2(!find(QString::fromLatin1(o.shows)), o.shows);
            QTRY_VERIFY2(focusIn(field), qPrintable(QString::fromLatin1(o.shows) + u' ' + focusPath()));
        }
        // The mention popup closes and leaves what was typed.
        ada.type(QStringLiteral("@"));
        QTRY_VERIFY(find(QStringLiteral("mention-popup")));
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("mention-popup")));
        QCOMPARE(boxText(), QStringLiteral("@"));
        QVERIFY(focusIn(field));

        QStringList regions;
        for (int i = 0; i < 8; ++i) {
            ada.key(Qt::Key_F6);
            QVERIFY2(QApplication::focusWidget(), "focus lost");
            const QString path = focusPath();
            const qsizetype at = path.indexOf(QStringLiteral("region-"));
            QVERIFY2(at >= 0, qPrintable(path));
            const QString region = path.mid(at).section(u'<', 0, 0);
            if (!regions.contains(region))
                regions.append(region);
        }
        for (const char *wanted : {"region-navigationArea", "region-primaryView", "region-historyAndSearchToolbar"})
            QVERIFY2(regions.contains(QString::fromLatin1(wanted)), qPrintable(regions.join(u',')));
    }

    // Preferences apply at once and are there again after a restart.
    void preferencesStay()
    {
        Person ada;
        QVERIFY(ada.start());
        ada.key(Qt::Key_Comma, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("preferences")));
        for (const char *key : {"prefs-mode-dark", "prefs-density-compact", "prefs-clock-24h"}) {
            QWidget *choice = find(QString::fromLatin1(key));
            QVERIFY2(choice, key);
            // The person scrolls the dialog until the choice shows.
            if (auto *scroll = find<QScrollArea>(QStringLiteral("prefs-scroll")))
                scroll->ensureWidgetVisible(choice);
            QApplication::processEvents();
            Person::click(choice);
        }
        QCOMPARE(appTheme().mode(), MurelMode::dark);
        QTRY_VERIFY_WITH_TIMEOUT(ada.state().displayPrefs().isCompact() && ada.state().displayPrefs().clock24h, 5000);
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("preferences")));
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));

        QVERIFY(ada.open());
        QCOMPARE(appTheme().mode(), MurelMode::dark);
        QVERIFY(ada.state().displayPrefs().isCompact());
        QVERIFY(ada.state().displayPrefs().clock24h);
        appTheme().setMode(MurelMode::aubergineDark);
    }

    // A reaction from the hover toolbar reaches the server and shows under the message.
    void reactFromTheToolbar()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        ada.type(QStringLiteral("react to me"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ada.state().currentMessages().last().ts.startsWith(u'p')
                                     && ada.state().currentMessages().last().text == QStringLiteral("react to me"),
                                 5000);
        MessageList *list = ada.list();
        const int row = Person::rowOf(list, QStringLiteral("react to me"));
        const QString ts = list->model()->message(row).ts;
        Person::hover(list->viewport(), QPoint(list->viewport()->width() / 2, list->rowTop(row) + 10));
        QTRY_VERIFY(find(QStringLiteral("act-react")));
        Person::click(find(QStringLiteral("act-react")));
        QTRY_VERIFY(find(QStringLiteral("emoji-picker")));
        QTRY_VERIFY2(focusIn(QStringLiteral("emoji-search")), qPrintable(focusPath()));
        ada.type(QStringLiteral("tada"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("emoji-picker")));
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(ben.get(QStringLiteral("/talvo/conversations/%1/history?limit=5").arg(general)).body)
                .contains(QStringLiteral("\"tada\"")),
            5000);
        QTRY_VERIFY(list->elementRect(QStringLiteral("msg-%1/reaction-tada").arg(ts)).isValid());
        // The pointer left the focus in the list; typing on goes into the box all the same.
        ada.type(QStringLiteral("yes"));
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        QCOMPARE(boxText(), QStringLiteral("yes"));
    }

    // A member whose name is markup is shown by name: their typing and their messages show the literal
    // text, and nothing the name points at is read.
    void aNameThatIsMarkupIsJustAName()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.idOf(u"general");
        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("general"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), general);

        const QString name = QStringLiteral("<img src=\"/dev/zero\"><b>Ben</b>");
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        QCOMPARE(ben.patch(QStringLiteral("/auth/me"), {{"display_name", name}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(ada.state().nameFor(ben.userId) == name, 5000);

        LiveSocket live;
        QVERIFY(live.open(ben.wsUrl()));
        live.send({{"type", "typing"}, {"channel", general}});
        auto *typing = find<QLabel>(QStringLiteral("typing-line"));
        QTRY_VERIFY_WITH_TIMEOUT((typing = find<QLabel>(QStringLiteral("typing-line"))) && typing->text().contains(name), 5000);
        QCOMPARE(typing->textFormat(), Qt::PlainText);
        QVERIFY(typing->font().italic());

        QCOMPARE(ben.post(QStringLiteral("/talvo/conversations/%1/messages").arg(general), {{"text", "hello"}}).status, 200);
        MessageList *list = ada.list();
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT((row = Person::rowOf(list, QStringLiteral("hello"))) >= 0, 5000);
        QVERIFY2(list->rowLayout(row)->accessibleName().contains(name), qPrintable(list->rowLayout(row)->accessibleName()));
        // Hovering the author shows their name as text.
        const QString ts = list->model()->message(row).ts;
        const QRect author = list->elementRect(QStringLiteral("msg-%1/author-name").arg(ts));
        if (author.isValid()) {
            Person::hover(list->viewport(), author.center());
            QTest::qWait(100);
        }
        ada.type(QStringLiteral("still here"));
        QTRY_COMPARE(boxText(), QStringLiteral("still here"));
    }

    // A file attached through the file chooser and a picture pasted into the box both wait in the box and
    // reach the conversation as files with the next Enter.
    void attachAndPaste()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("minutes.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("we agreed on everything\n");
        }
        QVERIFY(ada.clickKey(QStringLiteral("attach-button")));
        QTRY_VERIFY(find(QStringLiteral("attach-dialog")));
        QTRY_VERIFY(QApplication::activeWindow() == find(QStringLiteral("attach-dialog")));
        ada.type(path);
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("attach-dialog")));
        QTRY_VERIFY(find(QStringLiteral("staged-file-0")));
        ada.key(Qt::Key_Return);
        QTest::qWait(1000);
        auto history = [&] {
            Client ben(ada.server.base);
            ben.signIn(QStringLiteral("ben@acme.test"));
            return QString::fromUtf8(ben.get(QStringLiteral("/talvo/conversations/%1/files").arg(general)).body);
        };
        QTRY_VERIFY_WITH_TIMEOUT(history().contains(QStringLiteral("minutes.txt")), 10000);
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));

        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QApplication::clipboard()->setImage(picture);
        ada.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("staged-file-0")));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(history().contains(QStringLiteral(".png")), 10000);
    }

    // #random holds months of history. Going up to the top again and again loads older pages in front
    // of what is read, without moving it by a pixel, until the beginning of the channel shows.
    void scrollBackToTheBeginning()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString random = ada.idOf(u"random");
        ada.key(Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
        ada.type(QStringLiteral("random"));
        ada.key(Qt::Key_Return);
        QTRY_COMPARE(ada.current(), random);
        MessageList *list = nullptr;
        QTRY_VERIFY((list = ada.list()) && list->model()->rowCount() > 0 && list->model()->conversationId() == random);
        QTRY_COMPARE(list->band(), MessageList::Band::loading);

        // What the server holds: the channel's first message and how many there are.
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        const QJsonArray oldest = ben.get(QStringLiteral("/talvo/conversations/%1/history?after=0.000000&limit=1").arg(random))
                                      .json.value(QStringLiteral("messages"))
                                      .toArray();
        QCOMPARE(oldest.size(), 1);
        int total = 0;
        QString cursor;
        for (;;) {
            const QString page = QStringLiteral("/talvo/conversations/%1/history?limit=200").arg(random)
                                 + (cursor.isEmpty() ? QString() : QStringLiteral("&before=") + cursor);
            const QJsonArray messages = ben.get(page).json.value(QStringLiteral("messages")).toArray();
            total += int(messages.size());
            if (messages.size() < 200)
                break;
            cursor = messages.first().toObject().value(QStringLiteral("ts")).toString();
        }
        QVERIFY(total > 300);

        // The keyboard in the list: Home goes to the top, where the next older page is asked for.
        Person::click(list->viewport(), QPoint(4, list->viewport()->height() / 2));
        int pages = 0;
        for (int press = 0; press < 40 && list->band() != MessageList::Band::beginning; ++press) {
            const int before = list->model()->rowCount();
            ada.key(Qt::Key_Home);
            const QStringList shown = list->visibleRowKeys();
            QVERIFY(!shown.isEmpty());
            const QString reading = shown.first().mid(4);
            const int top = list->rowTop(list->model()->rowOf(reading));
            QTRY_VERIFY_WITH_TIMEOUT(list->model()->rowCount() > before || list->band() != MessageList::Band::loading, 5000);
            if (list->model()->rowCount() > before) {
                ++pages;
                QVERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-") + reading));
                QCOMPARE(list->rowTop(list->model()->rowOf(reading)), top);
            }
        }
        QVERIFY(pages >= 2);
        QCOMPARE(list->band(), MessageList::Band::beginning);

        // Every message once, in order, from the very first one; the header stands above it.
        MessageListModel *model = list->model();
        QCOMPARE(model->rowCount(), total);
        QCOMPARE(model->message(0).ts, oldest.first().toObject().value(QStringLiteral("ts")).toString());
        for (int r = 1; r < model->rowCount(); ++r)
            QVERIFY(model->message(r - 1).ts < model->message(r).ts);
        ada.key(Qt::Key_Home);
        QWidget *header = find(QStringLiteral("history-beginning"));
        QVERIFY(header);
        QVERIFY(header->findChild<QLabel *>()->text() == QStringLiteral("This is the very beginning of #random"));
        QVERIFY(header->geometry().bottom() < list->rowTop(0));
        QVERIFY(header->geometry().top() >= 0);
        // Nothing more is asked for at the beginning.
        QTest::qWait(300);
        QCOMPARE(model->rowCount(), total);
    }

    // A search hit months back opens the channel around it, in view and marked; "Jump to latest" then
    // brings the newest messages back.
    void openAnOldSearchHit()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString random = ada.idOf(u"random");
        // The server has it, far behind the newest page.
        QVERIFY(!ada.serverTexts(random).join(u'\n').contains(QStringLiteral("blueberry")));

        ada.key(Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(focusIn(QStringLiteral("search-field")));
        ada.type(QStringLiteral("blueberry"));
        ada.key(Qt::Key_Return);
        QAbstractItemView *hits = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (hits = find<QAbstractItemView>(QStringLiteral("search-results"))) && hits->model()->rowCount() == 1, 5000);
        Person::click(hits->viewport(), hits->visualRect(hits->model()->index(0, 0)).center());

        QTRY_COMPARE(ada.current(), random);
        MessageList *list = nullptr;
        int row = -1;
        const auto hitRow = [&] {
            list = ada.list();
            if (!list)
                return -1;
            for (int r = 0; r < list->model()->rowCount(); ++r) {
                if (list->model()->message(r).text.contains(QStringLiteral("blueberry")))
                    return r;
            }
            return -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT((row = hitRow()) >= 0, 5000);
        const QString ts = list->model()->message(row).ts;
        QTRY_VERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-") + ts));
        QCOMPARE(list->highlightedTs(), std::optional<QString>(ts));
        QVERIFY(!ada.state().historyWindow(random).reachesPresent());

        // Back to the present.
        QWidget *pill = nullptr;
        QTRY_VERIFY((pill = find(QStringLiteral("jump-to-latest"))) && pill->isVisible());
        Person::click(pill);
        const QString newest = ada.serverTexts(random).last();
        QTRY_VERIFY_WITH_TIMEOUT(Person::rowOf(list, newest) == list->model()->rowCount() - 1, 5000);
        QTRY_VERIFY(list->atBottom());
        QTRY_VERIFY(list->visibleRowKeys().contains(QStringLiteral("msg-")
                                                    + list->model()->message(list->model()->rowCount() - 1).ts));
        QVERIFY(!pill->isVisible());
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
