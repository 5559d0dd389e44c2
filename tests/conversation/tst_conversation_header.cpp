// The conversation header, the bookmarks bar and the huddle bar over a signed-in workspace.

#include "conversation/bookmarks_bar.h"
#include "conversation/conversation_header.h"
#include "conversation/conversation_view.h"
#include "conversation/huddle_bar.h"
#include "widgets/notice.h"
#include "widgets/popup_menu.h"
#include "workspace_fixture.h"

#include <QAccessible>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace murel;

namespace {

// The three views in one window with a notice bar, as the conversation view hosts them.
struct HeaderFixture {
    // Members are destroyed in reverse order, so the window and its views go before the workspace
    // whose state they were built on. Moving this line below the window would leave the views with
    // a dead state while they are torn down.
    WorkspaceFixture workspace;
    std::unique_ptr<QWidget> window;
    // This pointer and the three below are null until open() has run. The window owns the widgets,
    // so nothing here deletes them.
    ConversationHeader *header = nullptr;
    BookmarksBar *bookmarks = nullptr;
    HuddleBar *huddle = nullptr;
    NoticeBar *notice = nullptr;

    // Signs in, builds the views and shows them. Answers that a test wants from the stub for the
    // first load have to be registered before this call; the tests do so for later requests as
    // well. It is meant to be called once for each fixture.
    AppState &open()
    {
        AppState &state = workspace.bootstrapped();
        window = std::make_unique<QWidget>();
        auto *column = new QVBoxLayout(window.get());
        header = new ConversationHeader(state);
        bookmarks = new BookmarksBar(state);
        huddle = new HuddleBar(state);
        column->addWidget(header);
        column->addWidget(bookmarks);
        column->addWidget(huddle);
        column->addStretch(1);
        notice = new NoticeBar(window.get());
        window->resize(1000, 500);
        window->show();
        // Lets the pending show and layout events run, so that sizes and visibility are settled
        // when the test makes its first check.
        QCoreApplication::processEvents();
        return state;
    }

    template <typename T>
    T *find(const QString &key) const
    {
        // The keys are object names. The result is null when no widget of that type has the name,
        // and the callers use it without a check.
        return window->findChild<T *>(key);
    }
    bool shown(const QString &key) const
    {
        // Visibility is asked relative to the window, so a hidden parent in between counts as
        // hidden too. A name that no widget has also gives false, which means that a negative
        // check passes for a misspelt key; pair it with a positive check of the same key where
        // possible.
        QWidget *w = window->findChild<QWidget *>(key);
        return w && w->isVisibleTo(window.get());
    }
};

QJsonObject huddleEvent(const QString &channel, const QStringList &users, const QString &topic = {})
{
    // U3 is the one participant sent as muted. An empty user list still makes a huddle, just
    // without people; the end of a huddle is a null in its place and is written out by the test
    // that needs it.
    QJsonArray participants;
    for (const QString &u : users)
        participants.append(QJsonObject{{"user", u}, {"is_muted", u == u"U3"}});
    return {{"type", "huddle"},
            {"channel", channel},
            {"huddle", QJsonObject{{"id", "H1"}, {"channel", channel}, {"participants", participants}, {"topic", topic}}}};
}

} // namespace

class TestConversationHeader : public QObject {
    Q_OBJECT

private slots:
    void headerLineFollowsTheConversation()
    {
        HeaderFixture f;
        AppState &state = f.open();
        // Nothing has been selected by the test, so this is the conversation the workspace opens
        // with.
        QCOMPARE(f.find<QLabel>("channel-title")->text(), QStringLiteral("# general"));
        QVERIFY(f.shown("channel-name-button"));
        QVERIFY(f.shown("channel-details-chevron"));
        QVERIFY(f.shown("channel-members-button"));
        QVERIFY(f.shown("start-huddle-button"));
        auto *star = f.find<QToolButton>("star-conversation-button");
        QCOMPARE(star->toolTip(), QStringLiteral("Star this conversation"));
        QTest::mouseClick(star, Qt::LeftButton);
        // The changed tooltip is waited for, since starring may involve the server; the state is
        // read only after the button has followed.
        QTRY_COMPARE(star->toolTip(), QStringLiteral("Unstar"));
        QVERIFY(state.isStarred("C1"));

        // The title button opens the About tab.
        QTest::mouseClick(f.find<QToolButton>("channel-name-button"), Qt::LeftButton);
        // The click is checked through the tab remembered for this channel, since the fixture has
        // no conversation view that could show the page.
        QCOMPARE(state.tabs().selectedFor("C1", ConversationKind::channel, false), ConvTab::about);

        // A DM: the other person's name, no member count, no channel details.
        testing::run(state.select("D1"));
        // Waiting for the title marks the moment the header has moved to the DM; the checks after
        // it then read a settled line.
        QTRY_COMPARE(f.find<QLabel>("channel-title")->text(), QStringLiteral("bob"));
        QVERIFY(!f.shown("channel-members-button"));
        QVERIFY(!f.shown("channel-name-button"));
        // The title has to stay although the name button is gone, so it cannot simply be hidden
        // together with it.
        QVERIFY(f.shown("channel-title"));
        QVERIFY(!f.shown("bookmarks-bar"));
    }

    void sizeClassDecidesWhatTheLineShows_data()
    {
        QTest::addColumn<PrimaryViewSize>("size");
        QTest::addColumn<bool>("memberCount");
        QTest::addColumn<bool>("summarizeLabel");
        // The two parts drop out at different sizes: the summarize label goes below medium, the
        // member count only at the smallest size.
        QTest::newRow("xs") << PrimaryViewSize::xs << false << false;
        QTest::newRow("small") << PrimaryViewSize::small << true << false;
        QTest::newRow("medium") << PrimaryViewSize::medium << true << true;
        QTest::newRow("large") << PrimaryViewSize::large << true << true;
    }
    void sizeClassDecidesWhatTheLineShows()
    {
        QFETCH(PrimaryViewSize, size);
        QFETCH(bool, memberCount);
        QFETCH(bool, summarizeLabel);
        HeaderFixture f;
        f.open();
        // The class is set directly, without resizing the window. No events run before the checks,
        // so it has to take effect within this call.
        f.header->setSizeClass(size);
        QCOMPARE(f.shown("channel-members-button"), memberCount);
        // The icon-only button is square; with its label it is wider.
        QCOMPARE(f.header->summarizeButton()->width() > 40, summarizeLabel);
    }

    void summaryDialogSaysWhatHappened_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::newRow("summary") << 200 << QByteArray(R"({"summary":"All good."})") << "Summary"
                                 << "All good.";
        // A successful answer with nothing but spaces counts as no summary, so the dialog must not
        // come up empty.
        QTest::newRow("blank") << 200 << QByteArray(R"({"summary":"   "})") << "Summary"
                               << "Nothing to summarize yet.";
        QTest::newRow("no key")
            << 503 << QByteArray(R"({"error":"ai_not_configured"})") << "AI not configured"
            << "This server has no AI model key set, so summaries are unavailable.\n\nSet QWEN_API_KEY (or "
               "ANTHROPIC_API_KEY) on the server and the feature lights up with no client change.";
        // A refusal with this code is an expected case: it keeps the ordinary title and gives a
        // plain sentence without code or status.
        QTest::newRow("no messages") << 400 << QByteArray(R"({"error":"ai_no_messages"})") << "Summary"
                                     << "There are no messages to summarize yet.";
        // For a code the dialog does not know, the title says that it failed and the body quotes
        // both the code and the HTTP status.
        QTest::newRow("other") << 500 << QByteArray(R"({"error":"boom"})") << "Summarize failed"
                               << "The server could not summarize this conversation (boom, http 500).";
    }
    void summaryDialogSaysWhatHappened()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, title);
        QFETCH(QString, body);
        HeaderFixture f;
        // The answer column holds raw bytes, so it is parsed here. Text that is not valid JSON
        // would turn into an empty object without any error.
        f.workspace.stub.onJson("POST", "/talvo/ai/summarize", QJsonDocument::fromJson(answer).object(), status);
        f.open();
        SummarizeButton *button = f.header->summarizeButton();
        QTest::mouseClick(button, Qt::LeftButton);
        // No reply can be handled before the event loop runs again, so the button is certain to be
        // still waiting here.
        QVERIFY(button->busy());
        QTRY_VERIFY(button->dialog());
        // The busy state has to be over by the time the dialog exists, or the button would stay
        // blocked behind it.
        QVERIFY(!button->busy());
        QCOMPARE(button->dialog()->findChild<QLabel *>("summary-dialog-title")->text(), title);
        QCOMPARE(button->dialog()->findChild<QLabel *>("summary-body")->text(), body);
        button->dialog()->close();
    }

    void membersAndPinsDialogs()
    {
        HeaderFixture f;
        f.workspace.stub.onJson("GET", "/talvo/conversations/C1/members",
                                jsonOf(R"({"members":[{"user":"U1"},{"user":"U2"},{"user":"U9"}],"member_count":3})"));
        // The pins request is refused on purpose, so this one test covers both a list that loads
        // and a dialog that reports an error.
        f.workspace.stub.onJson("GET", "/talvo/conversations/C1/pins", {{"error", "nope"}}, 403);
        f.open();
        QTest::mouseClick(f.find<QToolButton>("channel-members-button"), Qt::LeftButton);
        QTRY_VERIFY(f.header->dialog());
        QCOMPARE(f.header->dialog()->findChild<QLabel *>("channel-members-title")->text(),
                 QStringLiteral("Members of #general"));
        QStringList names;
        // Labels are gathered from the list alone, so the dialog's title cannot count as a
        // member's name.
        QWidget *lines = f.header->dialog()->findChild<QWidget *>("channel-members-list");
        QVERIFY(lines);
        for (QLabel *l : lines->findChildren<QLabel *>())
            names.append(l->text());
        // U1 is the signed-in user and gets the "(you)" suffix. U9 belongs to nobody the workspace
        // knows, so the line falls back to "unknown" instead of showing a bare id or being left
        // out.
        QVERIFY(names.contains(QStringLiteral("ada (you)")));
        QVERIFY(names.contains(QStringLiteral("unknown")));
        f.header->dialog()->close();

        QTest::mouseClick(f.find<QToolButton>("pins-button"), Qt::LeftButton);
        // The header hands out both dialogs through the same accessor. Checking the name keeps the
        // members dialog, closed just above, from being taken for this one.
        QTRY_VERIFY(f.header->dialog() && f.header->dialog()->objectName() == u"pins-dialog");
        QCOMPARE(f.header->dialog()->findChild<QLabel *>("pins-error")->text(),
                 QStringLiteral("Could not load pins (nope, http 403)."));
        f.header->dialog()->close();
    }

    // A shown About or Bookmarks tab follows the state: a new topic, a new bookmark.
    void tabPagesFollowTheState_data()
    {
        QTest::addColumn<bool>("about");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("about: the topic") << true << "Not set"
                                          << "Ship it friday";
        QTest::newRow("bookmarks: the list") << false << "No bookmarks in this conversation yet."
                                             << "Roadmap";
    }

    void tabPagesFollowTheState()
    {
        QFETCH(bool, about);
        const ConvTab tab = about ? ConvTab::about : ConvTab::bookmarks;
        QFETCH(QString, before);
        QFETCH(QString, after);
        WorkspaceFixture f;
        AppState &state = f.bootstrapped();
        // Declared after the workspace fixture, so the view is destroyed before the state it
        // displays.
        ConversationView view(state);
        view.resize(800, 500);
        view.show();
        state.selectTab(tab);
        // Asks the view for its page on each call and keeps no pointer, because a change may
        // replace the page between two tries. No page yet counts as not showing the text, and a
        // label must match it exactly.
        const auto shows = [&view](const QString &text) {
            if (!view.page())
                return false;
            for (const QLabel *l : view.page()->findChildren<QLabel *>()) {
                if (l->text() == text)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(shows(before));
        if (tab == ConvTab::about) {
            // The event pushed below names only the channel, so the new topic has to come from
            // loading the list again. Both channels are in the new answer, so that "random" does
            // not disappear with the reload.
            const QJsonObject general{
                {"id", "C1"}, {"name", "general"}, {"is_member", true}, {"topic", "Ship it friday"}, {"latest_ts", "1000.000003"}};
            const QJsonObject random{{"id", "C2"}, {"name", "random"}, {"is_member", true}, {"latest_ts", "900.000001"}};
            // The new answer must be in place before the event goes out, or the reload could still
            // fetch the old topic.
            f.stub.onJson("GET", "/talvo/conversations", QJsonObject{{"conversations", QJsonArray{general, random}}});
            f.push({{"type", "conversation_updated"}, {"channel", "C1"}});
        } else {
            f.stub.onJson(
                "POST", "/talvo/conversations/C1/bookmarks",
                jsonOf(
                    "{\"bookmarks\":[{\"id\":\"B1\",\"title\":\"Roadmap\",\"link\":\"https://acme.test/roadmap\"}]}"));
            // The stubbed answer carries the whole list of bookmarks, and the page has to change
            // from that without being opened again.
            testing::run(state.addBookmark(QStringLiteral("C1"), QStringLiteral("https://acme.test/roadmap"),
                                           QStringLiteral("Roadmap")));
        }
        QTRY_VERIFY(shows(after));
        if (!about) // the About tab says "Not set" for the description as well
            QVERIFY(!shows(before));
    }

    // The conversation's tabs are page tabs to assistive technology, the shown one selected.
    void tabsArePageTabs()
    {
        WorkspaceFixture f;
        AppState &state = f.bootstrapped();
        ConversationView view(state);
        view.resize(800, 500);
        view.show();
        const QStringList keys{"tab-messages", "tab-files", "tab-pins", "tab-bookmarks", "tab-about"};
        for (const QString &key : keys) {
            auto *tab = view.findChild<QPushButton *>(key);
            QVERIFY2(tab, qPrintable(key));
            QAccessibleInterface *a = QAccessible::queryAccessibleInterface(tab);
            QVERIFY(a);
            QCOMPARE(a->role(), QAccessible::PageTab);
            // Exactly one tab is selected in a fresh view, so each of the others is also checked
            // to be not selected.
            QCOMPARE(a->state().selected, key == u"tab-messages");
            // These are push buttons underneath. Announced as checkable, they would sound like
            // switches and not like tabs.
            QVERIFY(!a->state().checkable);
        }
    }

    void bookmarksRoundTripThroughTheModel()
    {
        HeaderFixture f;
        f.workspace.stub.onJson(
            "POST", "/talvo/conversations/C1/bookmarks",
            jsonOf("{\"bookmarks\":[{\"id\":\"B1\",\"title\":\"Roadmap\",\"link\":\"https://acme.test/roadmap\"}]}"));
        // Removing answers with the list that is left, here an empty one, and the bar has to
        // follow it.
        f.workspace.stub.onJson("DELETE", "/talvo/conversations/C1/bookmarks/B1", jsonOf(R"({"bookmarks":[]})"));
        AppState &state = f.open();
        QVERIFY(f.shown("bookmarks-bar"));
        QVERIFY(!f.bookmarks->pill("B1"));

        QTest::mouseClick(f.find<QToolButton>("bookmark-add"), Qt::LeftButton);
        QTRY_VERIFY(f.bookmarks->addDialog());
        AddBookmarkDialog *dialog = f.bookmarks->addDialog();
        // The spaces around the title are there to be trimmed before the request is sent.
        dialog->titleField()->setText(" Roadmap ");
        dialog->linkField()->setText("https://acme.test/roadmap");
        QTest::mouseClick(dialog->findChild<QPushButton *>("bookmark-add-confirm"), Qt::LeftButton);
        QTRY_VERIFY(f.bookmarks->pill("B1"));
        QCOMPARE(state.bookmarksFor("C1").size(), 1);
        // The trimming has to be read from the request: the stubbed answer says "Roadmap" whatever
        // was typed, so the pill would look right either way.
        QCOMPARE(f.workspace.stub.requestsTo("/talvo/conversations/C1/bookmarks").last().json().value("title").toString(),
                 QStringLiteral("Roadmap"));
        QCOMPARE(f.bookmarks->pill("B1")->toolTip(), QStringLiteral("https://acme.test/roadmap"));

        PopupMenu *menu = f.bookmarks->openPillMenu("B1");
        QVERIFY(menu->item("bookmark-remove-B1"));
        // Choosing the entry sends the DELETE stubbed above, and the pill goes once the answer is
        // in.
        menu->choose("bookmark-remove-B1");
        QTRY_VERIFY(!f.bookmarks->pill("B1"));
        QVERIFY(state.bookmarksFor("C1").isEmpty());
    }

    void addingABookmarkNeedsBothFieldsAndReportsTheLimit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("sent");
        // Two spaces count as an empty link, so no request may go out. The status in this row is
        // never used.
        QTest::newRow("empty link") << "Roadmap"
                                    << "  " << 200 << "" << false;
        // The limit is recognised by status 409; the next row's 400 gets the general wording.
        QTest::newRow("limit") << "Roadmap"
                               << "https://x.test" << 409 << "This channel has reached the bookmark limit." << true;
        QTest::newRow("other refusal") << "Roadmap"
                                       << "https://x.test" << 400 << "Couldn't add that bookmark." << true;
    }
    void addingABookmarkNeedsBothFieldsAndReportsTheLimit()
    {
        QFETCH(QString, title);
        QFETCH(QString, link);
        QFETCH(int, status);
        QFETCH(QString, notice);
        QFETCH(bool, sent);
        HeaderFixture f;
        // The error text is the same in each row, so the notice can only be chosen by the status.
        f.workspace.stub.onJson("POST", "/talvo/conversations/C1/bookmarks", {{"error", "x"}}, status);
        f.open();
        QTest::mouseClick(f.find<QToolButton>("bookmark-add"), Qt::LeftButton);
        QTRY_VERIFY(f.bookmarks->addDialog());
        f.bookmarks->addDialog()->titleField()->setText(title);
        f.bookmarks->addDialog()->linkField()->setText(link);
        // Return in the link field confirms the dialog, the way that the round trip above does
        // with the button.
        QTest::keyClick(f.bookmarks->addDialog()->linkField(), Qt::Key_Return);
        // When nothing is sent there is no change to wait for. The short pause gives a request
        // sent by mistake time to show up in the count below.
        if (sent)
            QTRY_COMPARE(f.notice->text(), notice);
        else
            QTest::qWait(50);
        // Only POST requests are counted, because loading the bookmarks may use the same path. The
        // comparison adds 1 for a match and 0 otherwise.
        int posts = 0;
        for (const StubRequest &r : f.workspace.stub.requestsTo("/talvo/conversations/C1/bookmarks"))
            posts += r.method == "POST";
        QCOMPARE(posts > 0, sent);
    }

    void huddleBarFollowsHuddleEvents()
    {
        HeaderFixture f;
        // Joining uses the start endpoint too. Its answer lists both people, built with the event
        // helper so that the reply and the pushed events have the same shape.
        f.workspace.stub.onJson("POST", "/talvo/conversations/C1/huddle/start",
                                QJsonObject{{"huddle", huddleEvent("C1", {"U2", "U1"}).value("huddle")}});
        f.open();
        QVERIFY(!f.shown("huddle-bar"));
        QVERIFY(f.shown("start-huddle-button"));

        f.workspace.push(huddleEvent("C1", {"U2"}, "Standup"));
        QTRY_VERIFY(f.shown("huddle-bar"));
        QCOMPARE(f.huddle->shownParticipants(), QStringList{"U2"});
        QCOMPARE(f.find<QLabel>("huddle-topic")->text(), QStringLiteral("Standup"));
        // U1, the signed-in user, is not among the participants yet, so the bar offers Join and no
        // Leave. The start button goes away as long as the channel has a huddle.
        QVERIFY(f.shown("huddle-join"));
        QVERIFY(!f.shown("huddle-leave"));
        QVERIFY(!f.shown("start-huddle-button"));

        // Joining puts the user in the bar with Mute and Leave.
        QTest::mouseClick(f.find<QPushButton>("huddle-join"), Qt::LeftButton);
        // The order is the server's, with U2 first. The extra parentheses are needed because the
        // macro would otherwise split its arguments at the comma inside the braces.
        QTRY_COMPARE(f.huddle->shownParticipants(), (QStringList{"U2", "U1"}));
        QVERIFY(f.shown("huddle-leave"));
        QVERIFY(f.shown("huddle-mute"));
        // The helper sends U1 as not muted, so the button offers to mute.
        QCOMPARE(f.find<QPushButton>("huddle-mute")->text(), QStringLiteral("Mute"));
        QVERIFY(!f.shown("huddle-join"));

        // Eight people: six avatars and "+2".
        f.workspace.push(huddleEvent("C1", {"U1", "U2", "U3", "a", "b", "c", "d", "e"}));
        // The list of shown participants stops at the avatars, so it has 6 entries and not 8; the
        // remaining 8 - 6 = 2 appear only in the label.
        QTRY_COMPARE(f.huddle->shownParticipants().size(), 6);
        QCOMPARE(f.find<QLabel>("huddle-more")->text(), QStringLiteral("+2"));

        // The huddle ends.
        f.workspace.push({{"type", "huddle"}, {"channel", "C1"}, {"huddle", QJsonValue::Null}});
        // The null in place of the huddle is what ends it. The bar leaves and the header offers to
        // start one again, as at the beginning of the test.
        QTRY_VERIFY(!f.shown("huddle-bar"));
        QVERIFY(f.shown("start-huddle-button"));
    }
};

QTEST_MAIN(TestConversationHeader)
#include "tst_conversation_header.moc"
