// AppState: paging through a long conversation's history, against a stub that serves the pages of a
// synthetic conversation C9 (message i has ts "{1000+i}.000000") the way the server does, or, when told
// to, ignores the cursors and answers the newest messages.

#include "workspace_fixture.h"

#include <QUrlQuery>

using namespace murel;

using testing::run;

namespace {

// Cuts pages out of a generated conversation and checks how AppState joins them into one loaded
// run. FakeHistory computes the answer to a history request, LongConversation installs it as the
// stub's fallback and opens C9, and the tests page around, then compare the loaded messages, the
// window flags and the queries sent. Timestamps are compared as strings, which matches their
// numeric order only while they have equal length, so message numbers must stay between 0 and
// 8999. The history object is read anew for each request, so a test can change it between loads.
QString tsOf(int i)
{
    return QStringLiteral("%1.000000").arg(1000 + i);
}

// The list has to stay sorted in ascending order, since the pages are found by binary search. A
// test that adds a message must append a later timestamp.
struct FakeHistory {
    QStringList all; // oldest first
    bool ignoreCursors = false;
    int delayMs = 0;

    // Finds the half-open range [from, to) the query asks for and returns it oldest first. The
    // has_more fields are set only for the directions that the kind of request says something
    // about.
    StubResponse answer(const StubRequest &request) const
    {
        const QUrlQuery query(request.target.section(u'?', 1));
        const int limit = query.hasQueryItem(QStringLiteral("limit"))
                              ? query.queryItemValue(QStringLiteral("limit")).toInt()
                              : 50;
        qsizetype from = 0;
        qsizetype to = all.size(); // [from, to)
        QJsonObject answer;
        // Index of the first message not older than ts, or the size of the list if there is none.
        const auto firstAtOrAfter = [&](const QString &ts) {
            return qsizetype(std::lower_bound(all.cbegin(), all.cend(), ts) - all.cbegin());
        };
        if (!ignoreCursors && query.hasQueryItem(QStringLiteral("before"))) {
            // The message at the cursor is excluded, because to is exclusive. For
            // before=1070.000000 and limit 100, to is 70 and from would be -30, so it is raised to
            // 0; messages 0 to 69 are returned and has_more is false.
            to = firstAtOrAfter(query.queryItemValue(QStringLiteral("before")));
            from = std::max<qsizetype>(0, to - limit);
            answer.insert(QStringLiteral("has_more"), from > 0);
        } else if (!ignoreCursors && query.hasQueryItem(QStringLiteral("after"))) {
            const QString after = query.queryItemValue(QStringLiteral("after"));
            // upper_bound steps over the cursor's own message. With 300 messages,
            // after=1249.000000 gives from 250 and to 300, the smaller of 300 and 350, so nothing
            // is left after it.
            from = std::upper_bound(all.cbegin(), all.cend(), after) - all.cbegin();
            to = std::min<qsizetype>(all.size(), from + limit);
            answer.insert(QStringLiteral("has_more_after"), to < all.size());
        } else if (!ignoreCursors && query.hasQueryItem(QStringLiteral("around"))) {
            // Half of the limit goes before the target: for message 100 and limit 100 the range is
            // 50 to 149. Near the beginning from stops at 0 and the page extends further forward,
            // so it is still full.
            const qsizetype at = firstAtOrAfter(query.queryItemValue(QStringLiteral("around")));
            from = std::max<qsizetype>(0, at - limit / 2);
            to = std::min<qsizetype>(all.size(), from + limit);
            answer.insert(QStringLiteral("has_more"), from > 0);
            answer.insert(QStringLiteral("has_more_after"), to < all.size());
        } else {
            // The newest page, also used when cursors are ignored. The limit still counts then:
            // 500 messages with limit 100 give 400 to 499, whatever cursor was sent.
            from = std::max<qsizetype>(0, to - limit);
            answer.insert(QStringLiteral("has_more"), from > 0);
        }
        QJsonArray messages;
        for (qsizetype i = from; i < to; ++i)
            messages.append(message(QStringLiteral("C9"), all[i], QStringLiteral("U2")));
        answer.insert(QStringLiteral("messages"), messages);
        StubResponse response = StubResponse::json(answer);
        response.delayMs = delayMs;
        return response;
    }
};

// The fallback below holds a pointer to this object, so it must not be copied or moved once it is
// built.
struct LongConversation {
    WorkspaceFixture f;
    FakeHistory history;

    explicit LongConversation(int total, bool ignoreCursors = false)
    {
        for (int i = 0; i < total; ++i)
            history.all.append(tsOf(i));
        history.ignoreCursors = ignoreCursors;
        // The latest_ts of C9 is later than any message generated here. This lets
        // readMarksFromAStretchBack() tell the conversation's newest timestamp from the last one
        // loaded.
        f.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
            {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
            {"id":"C9","name":"archive","is_member":true,"latest_ts":"9999.000000"}]})"));
        // Only requests without an answer of their own get here. History of C9 is computed;
        // anything else gets an empty object, so features these tests do not look at load nothing.
        f.stub.fallback = [this](const StubRequest &request) {
            if (request.path() == u"/talvo/conversations/C9/history")
                return history.answer(request);
            return StubResponse::json({});
        };
    }

    AppState &open()
    {
        // The paging rows expect a single limit=50 query before their first step, so C9 has to be
        // loaded by this select and not already by the bootstrap.
        AppState &s = f.bootstrapped();
        run(s.select(QStringLiteral("C9")));
        return s;
    }

    // The queries of the history requests, in order.
    QStringList queries() const
    {
        QStringList out;
        for (const StubRequest &r : f.stub.requestsTo(QStringLiteral("/talvo/conversations/C9/history")))
            out.append(r.target.section(u'?', 1));
        return out;
    }
};

} // namespace

class TestStateHistory : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the steps taken after opening C9, the run loaded at the end, the window
    // flags, and each history query sent. A step missing from the queries is one that must not
    // reach the server.
    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<bool>("ignoreCursors");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("first"); // the loaded run, as message numbers
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("hasMore");
        QTest::addColumn<bool>("hasMoreAfter");
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QStringList>("queries");

        const QString newest = QStringLiteral("limit=50");
        QTest::newRow("newest page") << 120 << false << QStringList{} << 70 << 119 << true << false << false
                                     << QStringList{newest};
        // One page of 100 reaches the beginning, so has_more is false and the second "older" sends
        // nothing.
        QTest::newRow("older pages to the beginning")
            << 120 << false << QStringList{"older", "older"} << 0 << 119 << false << false << false
            << QStringList{newest, "limit=100&before=1070.000000"};
        QTest::newRow("around a far message") << 500 << false << QStringList{"around:100"} << 50 << 149 << true << true
                                              << false << QStringList{newest, "limit=100&around=1100.000000"};
        // The run grows from 50-149 to 249 and then to 299, each time asking after its last
        // message. The third "newer" is already at the present and sends nothing.
        QTest::newRow("newer pages back to the present")
            << 300 << false << QStringList{"around:100", "newer", "newer", "newer"} << 50 << 299 << true << false << false
            << QStringList{newest, "limit=100&around=1100.000000", "limit=100&after=1149.000000", "limit=100&after=1249.000000"};
        QTest::newRow("latest after a jump back")
            << 500 << false << QStringList{"around:100", "latest"} << 450 << 499 << true << false << false
            << QStringList{newest, "limit=100&around=1100.000000", newest};
        // The server answers with its newest 100, messages 20 to 119, which overlap the loaded 70
        // to 119. The page is not used, paging stops, and the second "older" sends no request.
        QTest::newRow("server ignores before") << 120 << true << QStringList{"older", "older"} << 70 << 119 << false
                                               << false << true << QStringList{newest, "limit=100&before=1070.000000"};
        // Here the answer, 400 to 499, does become the loaded run although message 100 is not in
        // it. Paging is then stopped, so "older" sends nothing.
        QTest::newRow("server ignores around") << 500 << true << QStringList{"around:100", "older"} << 400 << 499 << false
                                               << false << true << QStringList{newest, "limit=100&around=1100.000000"};
    }

    void paging()
    {
        QFETCH(int, total);
        QFETCH(bool, ignoreCursors);
        QFETCH(QStringList, steps);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, hasMore);
        QFETCH(bool, hasMoreAfter);
        QFETCH(bool, stopped);
        QFETCH(QStringList, queries);

        LongConversation c(total, ignoreCursors);
        AppState &s = c.open();
        for (const QString &step : steps) {
            if (step == u"older")
                run(s.loadOlder(QStringLiteral("C9")));
            else if (step == u"newer")
                run(s.loadNewer(QStringLiteral("C9")));
            else if (step == u"latest")
                run(s.loadLatest(QStringLiteral("C9")));
            else if (step.startsWith(u"around:"))
                run(s.loadAround(QStringLiteral("C9"), tsOf(step.section(u':', 1).toInt())));
        }
        // messagesOf() returns a pointer, which is null for a conversation with nothing loaded.
        // The reference is taken after the last step, when the list no longer changes.
        const QList<Message> &list = *s.messagesOf(QStringLiteral("C9"));
        QStringList expected;
        for (int i = first; i <= last; ++i)
            expected.append(tsOf(i));
        QCOMPARE(c.f.ids(list), expected); // one contiguous run, in order, without repeats
        const HistoryWindow w = s.historyWindow(QStringLiteral("C9"));
        QCOMPARE(w.hasMore, hasMore);
        QCOMPARE(w.hasMoreAfter, hasMoreAfter);
        QCOMPARE(w.pagingStopped, stopped);
        QCOMPARE(c.queries(), queries);
    }

    // Older rows go in front of what the lists show, as one insert at row 0; a failed page keeps it all.
    void olderPageSignalsAndFailure()
    {
        LongConversation c(300);
        AppState &s = c.open();
        // The spies start after C9 is open, so the signals of its first page are not counted. That
        // page holds 250 to 299; the older one adds 150 to 249, which are the 100 rows inserted at
        // 0.
        QSignalSpy inserted(&s, &AppState::messagesInserted);
        QSignalSpy reset(&s, &AppState::messagesReset);
        run(s.loadOlder(QStringLiteral("C9")));
        QCOMPARE(inserted.size(), 1);
        QCOMPARE(inserted.first(), (QVariantList{QStringLiteral("C9"), 0, 100}));
        QCOMPARE(reset.size(), 0);

        // The queued failure matches the exact next query and is used up by it; the same request
        // then reaches the fallback again, which is why the retry succeeds.
        c.f.stub.queue("GET", "/talvo/conversations/C9/history?limit=100&before=1150.000000",
                       StubResponse::raw(500, R"({"error":"boom"})"));
        QVERIFY(testing::failure<ApiError>(s.loadOlder(QStringLiteral("C9"))));
        QCOMPARE(s.messagesOf(QStringLiteral("C9"))->size(), 150);
        QVERIFY(s.historyWindow(QStringLiteral("C9")).hasMore);
        run(s.loadOlder(QStringLiteral("C9"))); // trying again works
        QCOMPARE(s.messagesOf(QStringLiteral("C9"))->first().ts, tsOf(50));
    }

    // An edit that arrives while a page is out is not undone by the page, which the server made before it.
    void pagesKeepChangesThatArrivedMeanwhile_data()
    {
        // The edited number lies in the page being fetched and outside the run loaded before: 200
        // in 150-249, 100 in 50-149, 280 in 250-299. The edit thus arrives for a message that is
        // not in the list yet.
        QTest::addColumn<QString>("load");
        QTest::addColumn<int>("edited");
        QTest::newRow("older") << "older" << 200;
        QTest::newRow("around") << "around" << 100;
        QTest::newRow("latest") << "latest" << 280;
    }
    void pagesKeepChangesThatArrivedMeanwhile()
    {
        QFETCH(QString, load);
        QFETCH(int, edited);
        LongConversation c(300);
        AppState &s = c.open();
        c.f.waitConnected();
        const QString id = QStringLiteral("C9");
        // "latest" needs a run away from the present to come back from. This happens before the
        // delay is set, so only the load under test is slow.
        if (load == u"latest")
            run(s.loadAround(id, tsOf(100)));
        c.history.delayMs = 300;
        // The wrapper gives all branches the type Task<>. It takes s and id as parameters because
        // the temporary lambda is gone before the coroutine ends, and captures would go with it.
        QCoro::Task<> task = load == u"older" ? s.loadOlder(id)
                                              : load == u"around"
                                 ? [](AppState &s, QString id) -> QCoro::Task<> { co_await s.loadAround(id, tsOf(100)); }(s, id)
            : s.loadLatest(id);
        // Fifty milliseconds let the request go out while its answer is held for 300, so the edit
        // arrives in between. FakeHistory knows nothing of the edit, so the page carries the old
        // text.
        QTest::qWait(50);
        QJsonObject changed = message(id, tsOf(edited), QStringLiteral("U2"), QStringLiteral("edited meanwhile"));
        c.f.stub.sendToAll(QJsonObject{{"type", "message_changed"}, {"message", changed}});
        run(std::move(task));
        const QList<Message> &list = *s.messagesOf(id);
        const auto it = std::find_if(list.cbegin(), list.cend(), [&](const Message &m) { return m.ts == tsOf(edited); });
        QVERIFY(it != list.cend());
        QCOMPARE(it->text, QStringLiteral("edited meanwhile"));
    }

    // A live message past the end of a run far from the present is counted, not put into the gap; it
    // shows once the reader is back at the present.
    void liveMessagesInTheGap()
    {
        // The run is 50 to 149 when message 600 arrives. Appending it to the view would place it
        // right after 149 and hide the gap, so only missedLive goes up.
        LongConversation c(500);
        AppState &s = c.open();
        run(s.loadAround(QStringLiteral("C9"), tsOf(100)));
        const QString live = tsOf(600);
        // The server has to know the message too, because loadLatest() fetches it from there. The
        // newest 50 of 501 are then 451 to 499 followed by the live one.
        c.history.all.append(live);
        c.f.push({{"type", "message"}, {"message", message(QStringLiteral("C9"), live, QStringLiteral("U2"))}});
        QCOMPARE(s.messagesOf(QStringLiteral("C9"))->last().ts, tsOf(149));
        QCOMPARE(s.historyWindow(QStringLiteral("C9")).missedLive, 1);

        run(s.loadLatest(QStringLiteral("C9")));
        const QList<Message> &list = *s.messagesOf(QStringLiteral("C9"));
        QCOMPARE(list.last().ts, live);
        QCOMPARE(list[list.size() - 2].ts, tsOf(499));
        QCOMPARE(s.historyWindow(QStringLiteral("C9")).missedLive, 0);
    }

    // Marking a conversation read from a stretch far back reads it up to its newest message, not up to
    // the last one on screen; coming back to the window reads nothing it did not show.
    void readMarksFromAStretchBack()
    {
        LongConversation c(500);
        AppState &s = c.open();
        run(s.loadAround(QStringLiteral("C9"), tsOf(100)));
        // Cleared after the jump, so the single request found below comes from what follows.
        // Hiding and showing the pane must add none, or there would be two.
        c.f.stub.clearRequests();
        s.setConversationPaneShown(false);
        s.setConversationPaneShown(true);
        run(s.markCurrentRead());
        QTRY_COMPARE(c.f.stub.requestsTo(QStringLiteral("/talvo/conversations/C9/read")).size(), 1);
        const QList<StubRequest> marks = c.f.stub.requestsTo(QStringLiteral("/talvo/conversations/C9/read"));
        QCOMPARE(marks.first().json().value(QStringLiteral("ts")).toString(), QStringLiteral("9999.000000"));
    }

    // A conversation that is left keeps its newest 200 messages; a run far from the present is dropped.
    void leavingKeepsTheNewest()
    {
        // The first page is 350 to 399 and three older pages of 100 extend the run to 50-399, 350
        // messages. Leaving cuts it to 200-399, and hasMore has to be true because older messages
        // can be fetched again.
        LongConversation c(400);
        AppState &s = c.open();
        for (int i = 0; i < 3; ++i)
            run(s.loadOlder(QStringLiteral("C9")));
        QCOMPARE(s.messagesOf(QStringLiteral("C9"))->size(), 350);
        run(s.select(QStringLiteral("C2")));
        const QList<Message> &kept = *s.messagesOf(QStringLiteral("C9"));
        QCOMPARE(kept.size(), AppState::historyKeptWhenLeft);
        QCOMPARE(kept.first().ts, tsOf(200));
        QCOMPARE(kept.last().ts, tsOf(399));
        QVERIFY(s.historyWindow(QStringLiteral("C9")).hasMore);

        run(s.select(QStringLiteral("C9")));
        // The run is now 0 to 99 and does not reach the newest message. Its end is not the end of
        // the conversation, so nothing of it is kept and messagesOf() returns null.
        run(s.loadAround(QStringLiteral("C9"), tsOf(10)));
        run(s.select(QStringLiteral("C2")));
        QVERIFY(!s.messagesOf(QStringLiteral("C9")));
    }
};

// The slots run in declaration order, each building its own LongConversation. The .moc include
// supplies the meta-object code for the class declared above.
QTEST_MAIN(TestStateHistory)
#include "tst_state_history.moc"
