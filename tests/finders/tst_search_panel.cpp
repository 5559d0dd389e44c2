// The search panel in the workspace screen over the stub server: the request a search sends, the hits
// with their marked words and filter chips, answers overtaken by newer searches, saved searches, the
// people tab, and opening a hit.

#include "finders/finder_text.h"
#include "finders/search_panel.h"
#include "finders/search_hits.h"
#include "screen_fixture.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

using namespace murel;

using testing::run;
using Slot = WorkspaceScreen::Slot;

namespace {

// The cast gives null when the slot's view is missing or is not a SearchPanel. The first test
// checks for that before it reads anything from the panel.
SearchPanel *panelOf(WorkspaceScreen &screen)
{
    return qobject_cast<SearchPanel *>(screen.slotView(Slot::searchPanel));
}

// Looks through all descendants by object name and type, and gives null when nothing fits.
// Subclasses match too, so the tabs can be asked for as QAbstractButton whatever their concrete
// button class. The filter chip loop relies on the null to know where to stop.
template <typename T>
T *part(QWidget *panel, const QString &key)
{
    return panel->findChild<T *>(key);
}

// Pages are told apart by the object name of the stack's current widget. The stack itself is found
// by type alone, so a second QStackedWidget inside the panel would make this lookup ambiguous.
QString currentPage(SearchPanel *panel)
{
    return panel->findChild<QStackedWidget *>()->currentWidget()->objectName();
}

// The headline carries its ampersand escaped twice on purpose: "&amp;amp;" becomes "&amp;" after
// one unescape and "&" after two, so a second pass would show up in the comparison. In the
// filters, "in" is a list while "from" is a plain string, so both shapes are exercised.
const char *oneHit = R"({"messages":[{"channel":"C2","channel_name":"random","ts":"900.000001","user":"U2",
    "text":"a <b> & lunch","headline":"a &lt;b&gt; &amp;amp; <mark>lunch</mark>"}],
    "filters":{"terms":["lunch"],"in":["#general","#random"],"from":"@bob"}})";

} // namespace

// Tests that need a screen build their own ScreenFixture, so stub answers, recorded requests and
// saved searches do not carry over from one test to the next. Request counts can therefore be
// compared with exact numbers.
class TestSearchPanel : public QObject {
    Q_OBJECT

private slots:
    void aSearchSendsItsQueryAndShowsMarkedHits()
    {
        ScreenFixture f;
        // Set without a query string, yet it answers the request with limit and q checked below.
        // The test about overtaken answers gives the full target instead, to tell two queries
        // apart.
        f.stub().on("GET", QStringLiteral("/talvo/search"), StubResponse::json(jsonOf(oneHit)));
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        QVERIFY(panel);
        QCOMPARE(panel->objectName(), QStringLiteral("search-panel"));

        // The outer spaces must be gone from the request, while the inner ones arrive as "+". The
        // "&" has to be sent as %26, since a bare one would end the q parameter and lose "lunch".
        screen.searchField()->setText(QStringLiteral(" from:@bob in:#general \"a b\" & lunch "));
        QTest::keyClick(screen.searchField(), Qt::Key_Return);
        QVERIFY(screen.searchOpen());
        // The answer arrives through the event loop, so the test waits for the search to end
        // before it counts requests.
        QTRY_VERIFY(!screen.searching());
        const QList<StubRequest> sent = f.requests("GET", QStringLiteral("/talvo/search"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().target,
                 QStringLiteral("/talvo/search?limit=40&q=from%3A%40bob+in%3A%23general+%22a+b%22+%26+lunch"));

        QTRY_COMPARE(currentPage(panel), QStringLiteral("search-results"));
        QCOMPARE(part<QLabel>(panel, "search-count")->text(), QStringLiteral("1 result"));
        QCOMPARE(part<QAbstractButton>(panel, "search-tab-messages")->text(), QStringLiteral("Messages  1"));
        QCOMPARE(part<QAbstractButton>(panel, "search-tab-people")->text(), QStringLiteral("People"));
        QVERIFY(part<QToolButton>(panel, "search-save")->isVisible());
        QCOMPARE(part<QToolButton>(panel, "search-close")->toolTip(), QStringLiteral("Close search"));

        // The filter chips: one per value, none for the terms.
        QStringList chips;
        // Chips are numbered from 0 without gaps, and the first number with no label ends the
        // loop. A skipped number would hide the chips after it from this check.
        for (int i = 0; auto *chip = part<QLabel>(panel, QStringLiteral("search-filter-%1").arg(i)); ++i)
            chips << chip->text();
        // The order is the panel's own: "from" comes before "in" although the JSON lists "in"
        // first. The two channels keep their order from the answer.
        QCOMPARE(chips, (QStringList{"from:@bob", "in:#general", "in:#random"}));
        QVERIFY(part<QWidget>(panel, "search-filters")->isVisible());

        // The hit row, painted under its key, with the matched word marked and the text unescaped once.
        QCOMPARE(panel->hitModel().rowCount(), 1);
        // The row is painted by the list and is not a widget, so it is found through its recorded
        // rectangle instead of findChild. The wait gives the list time to paint.
        QTRY_VERIFY(panel->elementRects().contains(QStringLiteral("search-hit-900.000001")));
        QVERIFY(panel->elementRects().value(QStringLiteral("search-hit-900.000001")).height() > 60);
        const QList<finders::HeadlinePiece> pieces = finders::headlinePieces(panel->hitModel().at(0).headline);
        // "&lt;b&gt;" has become "<b>" and "&amp;amp;" has become "&amp;", which is exactly one
        // unescape. The mark tags are gone and survive as the true flag on "lunch".
        QCOMPARE(pieces, (QList<finders::HeadlinePiece>{{"a <b> &amp; ", false}, {"lunch", true}}));
        const QImage shot = panel->hitList()->viewport()->grab().toImage();
        bool yellow = false;
        // Stops at the first pixel of exactly this colour. Blended pixels at glyph edges do not
        // count, so some plain background has to show around the word.
        for (int y = 0; y < shot.height() && !yellow; ++y) {
            for (int x = 0; x < shot.width() && !yellow; ++x)
                yellow = shot.pixelColor(x, y) == QColor(0xFF, 0xF3, 0xC4);
        }
        QVERIFY2(yellow, "the matched word is painted on its pale yellow");
    }

    void emptyAndFailedSearchesShowTheNoMatchLine_data()
    {
        QTest::addColumn<StubResponse>("answer");
        QTest::newRow("no hits") << StubResponse::json(jsonOf(R"({"messages":[]})"));
        // A server error is expected to look just like an answer without hits: the same page, the
        // same count, and no notice.
        QTest::newRow("refused") << StubResponse::raw(500, "{\"error\":\"boom\"}");
    }
    void emptyAndFailedSearchesShowTheNoMatchLine()
    {
        QFETCH(StubResponse, answer);
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/search"), answer);
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        run(screen.runSearch(QStringLiteral("zebra")));
        QTRY_COMPARE(currentPage(panel), QStringLiteral("search-empty"));
        QCOMPARE(part<QLabel>(panel, "search-empty-line")->text(), QStringLiteral("No matches for \"zebra\""));
        QCOMPARE(part<QLabel>(panel, "search-empty-hint")->text(),
                 QStringLiteral("Try in:#channel, from:@someone, or \"an exact phrase\""));
        QCOMPARE(part<QLabel>(panel, "search-count")->text(), QStringLiteral("0 results"));
        QCOMPARE(part<QAbstractButton>(panel, "search-tab-messages")->text(), QStringLiteral("Messages"));
        // With no filters in the answer, the whole chip row is hidden instead of standing empty.
        QVERIFY(!part<QWidget>(panel, "search-filters")->isVisible());
        QVERIFY(f.notice().isEmpty());
    }

    // Both searches are started before either is run to its end, and the first one's answer is
    // held back by 400 ms. The hit's ts tells which answer is shown: 1.000001 is the old one,
    // 2.000001 the new one.
    void aNewerQueryWinsOverAnOlderAnswer()
    {
        ScreenFixture f;
        StubResponse slow = StubResponse::json(jsonOf(
            R"({"messages":[{"channel":"C1","channel_name":"general","ts":"1.000001","user":"U2","headline":"old"}]})"));
        slow.delayMs = 400;
        f.stub().on("GET", QStringLiteral("/talvo/search?limit=40&q=old"), slow);
        f.stub().on(
            "GET", QStringLiteral("/talvo/search?limit=40&q=new"),
            StubResponse::json(jsonOf(
                R"({"messages":[{"channel":"C2","channel_name":"random","ts":"2.000001","user":"U3","headline":"new"}]})")));
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        auto older = screen.runSearch(QStringLiteral("old"));
        auto newer = screen.runSearch(QStringLiteral("new"));
        run(std::move(newer));
        // The overtaken search is run to its end too, so that the checks below come after it has
        // finished and not while it is still pending.
        run(std::move(older));
        QCOMPARE(screen.query(), QStringLiteral("new"));
        QTRY_COMPARE(panel->hitModel().rowCount(), 1);
        QCOMPARE(panel->hitModel().at(0).ts, QStringLiteral("2.000001"));
        // Gives the event loop another 50 ms, in which a late update from the older search could
        // still replace the row. The same check is then made again.
        QTest::qWait(50);
        QCOMPARE(panel->hitModel().at(0).ts, QStringLiteral("2.000001"));
    }

    void openingAHitSelectsItsConversationAtTheMessage()
    {
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/search"), StubResponse::json(jsonOf(oneHit)));
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        run(screen.runSearch(QStringLiteral("lunch")));
        QTRY_VERIFY(panel->elementRects().contains(QStringLiteral("search-hit-900.000001")));
        // The recorded rectangles are in viewport coordinates, so the click goes to the viewport
        // and not to the list widget.
        QTest::mouseClick(panel->hitList()->viewport(), Qt::LeftButton, {},
                          panel->elementRects().value(QStringLiteral("search-hit-900.000001")).center());
        // Closing the search and dropping its results happen within the click itself, so these two
        // checks do not wait. Selecting the conversation may take longer and is waited for.
        QVERIFY(!screen.searchOpen());
        QVERIFY(!screen.results());
        QTRY_COMPARE(f.state().currentId(), std::optional<QString>(QStringLiteral("C2")));
        QTRY_VERIFY(f.state().openPlan().has_value());
        // The plan must start at the hit's own ts and not at the newest message, otherwise the
        // conversation would open at its end with the hit possibly out of view.
        QCOMPARE(f.state().openPlan()->startAt, QStringLiteral("900.000001"));
        QVERIFY(!f.state().openPlan()->startAtNewest);
    }

    void savedSearchesRoundTrip()
    {
        ScreenFixture f;
        f.stub().on("GET", QStringLiteral("/talvo/search"), StubResponse::json(jsonOf(oneHit)));
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        QVERIFY(f.state().savedSearches().isEmpty());
        // The padding is there to be trimmed: the dialog, the posted JSON and the later rerun all
        // expect "lunch plans".
        run(screen.runSearch(QStringLiteral("  lunch plans ")));
        QTRY_VERIFY(!part<QWidget>(panel, "saved-searches-strip")->isVisible());

        // Save: the dialog starts with the query; its name and the query go to the server, the list reloads.
        f.stub().onJson("GET", "/talvo/searches", jsonOf(R"({"searches":[{"id":"S1","name":"Lunch","query":"lunch plans"}]})"));
        part<QToolButton>(panel, "search-save")->click();
        SaveSearchDialog *dialog = nullptr;
        // The dialog may appear some time after the click, so the lookup sits inside the retried
        // condition and sets the pointer again on each try.
        QTRY_VERIFY((dialog = panel->findChild<SaveSearchDialog *>()) && dialog->isVisible());
        QCOMPARE(dialog->objectName(), QStringLiteral("save-search-dialog"));
        QCOMPARE(dialog->field()->text(), QStringLiteral("lunch plans"));
        QCOMPARE(dialog->field()->placeholderText(), QStringLiteral("e.g. My mentions"));
        dialog->field()->setText(QStringLiteral("  Lunch "));
        dialog->findChild<QPushButton *>(QStringLiteral("save-search-confirm"))->click();
        // The entry comes from the list answer set above, which is where the id S1 used in the
        // chip names below originates.
        QTRY_COMPARE(f.state().savedSearches().size(), 1);
        const QList<StubRequest> posted = f.requests("POST", QStringLiteral("/talvo/searches"));
        QCOMPARE(posted.size(), 1);
        QCOMPARE(posted.first().json(), (QJsonObject{{"name", "Lunch"}, {"query", "lunch plans"}}));

        // The strip shows it; its chip runs it again.
        QTRY_VERIFY(part<QWidget>(panel, "saved-searches-strip")->isVisible());
        auto *chip = part<QToolButton>(panel, "saved-search-S1");
        QVERIFY(chip);
        QCOMPARE(chip->text(), QStringLiteral("Lunch"));
        // The search is closed first, so that finding it open after the chip's click shows that
        // the chip opened it.
        screen.closeSearch();
        chip->click();
        QVERIFY(screen.searchOpen());
        QCOMPARE(screen.query(), QStringLiteral("lunch plans"));
        // Two in total: the search run at the start of the test and the one started by the chip.
        QTRY_COMPARE(f.requests("GET", QStringLiteral("/talvo/search")).size(), 2);

        // Its cross deletes it on the server and from the strip.
        QTRY_VERIFY(part<QToolButton>(panel, "saved-search-remove-S1"));
        auto *remove = part<QToolButton>(panel, "saved-search-remove-S1");
        QCOMPARE(remove->toolTip(), QStringLiteral("Remove saved search"));
        remove->click();
        QTRY_VERIFY(f.state().savedSearches().isEmpty());
        QCOMPARE(f.requests("DELETE", QStringLiteral("/talvo/searches/S1")).size(), 1);
        QTRY_VERIFY(!part<QWidget>(panel, "saved-searches-strip")->isVisible());
    }

    // Covers the two ways a save can end without a saved search: the server refuses it, or the
    // person cancels the dialog.
    void savingFailsWithANotice()
    {
        ScreenFixture f;
        f.stub().on("POST", QStringLiteral("/talvo/searches"), StubResponse::raw(500, "{\"error\":\"boom\"}"));
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        run(screen.runSearch(QStringLiteral("lunch")));
        // Called directly instead of through the button, so that the test holds the task. The
        // dialog is answered first and the task is run to its end afterwards; by then the notice
        // has been set.
        auto task = panel->saveCurrentSearch();
        SaveSearchDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = panel->findChild<SaveSearchDialog *>()) && dialog->isVisible());
        // Return in the field confirms the dialog with the name it was prefilled with.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        run(std::move(task));
        QCOMPARE(f.notice(), QStringLiteral("Couldn't save that search"));

        // Cancelling saves nothing.
        auto cancelled = panel->saveCurrentSearch();
        QTRY_VERIFY((dialog = panel->findChild<SaveSearchDialog *>()) && dialog->isVisible());
        dialog->reject();
        run(std::move(cancelled));
        // The one request is the refused save from above, so cancelling has added none.
        QCOMPARE(f.requests("POST", QStringLiteral("/talvo/searches")).size(), 1);
    }

    // Each row gives a query and the ids expected in the order shown. An empty list selects the
    // branch for the page without matches.
    void thePeopleTab_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("people");
        QTest::newRow("by e-mail, in roster order") << "acme" << QStringList{"U1", "U2", "U3"};
        QTest::newRow("by full name") << "lovelace" << QStringList{"U1"};
        QTest::newRow("nobody") << "zebra" << QStringList{};
    }
    void thePeopleTab()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, people);
        ScreenFixture f;
        WorkspaceScreen &screen = f.open();
        SearchPanel *panel = panelOf(screen);
        run(screen.runSearch(query));
        auto *tab = part<QAbstractButton>(panel, "search-tab-people");
        // The count is part of the label only when somebody matches: three matches read "People
        // 3", none reads "People".
        QTRY_COMPARE(tab->text(),
                     people.isEmpty() ? QStringLiteral("People") : QStringLiteral("People  %1").arg(people.size()));
        tab->click();
        QCOMPARE(f.state().searchTab(), QStringLiteral("people"));
        if (people.isEmpty()) {
            QTRY_COMPARE(currentPage(panel), QStringLiteral("people-empty"));
            QCOMPARE(part<QLabel>(panel, "people-empty")->text(), QStringLiteral("No people match \"%1\"").arg(query));
            // The rest of the test takes the first expected person, which needs a list that is not
            // empty.
            return;
        }
        QTRY_COMPARE(currentPage(panel), QStringLiteral("people-results"));
        QStringList shown;
        for (const User &u : panel->peopleModel().records())
            shown << u.id;
        QCOMPARE(shown, people);
        // A click on a person closes the search.
        QTRY_VERIFY(panel->elementRects().contains(QStringLiteral("person-") + people.first()));
        QTest::mouseClick(panel->peopleList()->viewport(), Qt::LeftButton, {},
                          panel->elementRects().value(QStringLiteral("person-") + people.first()).center());
        QVERIFY(!screen.searchOpen());
    }

    // The letter comes from the display name if there is one, otherwise from the e-mail address,
    // and is "?" when both are empty. It is upper-cased beyond ASCII as well: "émile" gives "É"
    // and not "E".
    void personLetters()
    {
        User u;
        QCOMPARE(finders::personLetter(u), QStringLiteral("?"));
        u.email = QStringLiteral("zed@acme.test");
        QCOMPARE(finders::personLetter(u), QStringLiteral("Z"));
        u.displayName = QStringLiteral("émile");
        QCOMPARE(finders::personLetter(u), QStringLiteral("É"));
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests. The moc file
// is included below it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestSearchPanel)
#include "tst_search_panel.moc"
