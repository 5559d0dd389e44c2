// The message list's derived values (grouping, the "New" divider, the open position, the pill, the
// typing line, quick reactions, failure notices) and the model's row bookkeeping.

#include "api/api_error.h"
#include "conversation/message_list_model.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace murel;

using namespace messagelist;

namespace {

// Builds a message from the fields these cases vary, with the channel fixed at C1. The defaults of
// no replies and a null thread ts make a plain message that neither starts nor belongs to a
// thread.
Message msg(const QString &ts, const QString &user, int replies = 0, const QString &threadTs = {})
{
    Message m;
    m.channel = QStringLiteral("C1");
    m.ts = ts;
    m.user = user;
    m.replyCount = replies;
    m.threadTs = threadTs;
    return m;
}

} // namespace

// Qt Test runs each private slot as a test and pairs it by name with the slot ending in _data,
// running it once per row. Rename the two together, or the QFETCH calls find no table.
class TestMessageListModel : public QObject {
    Q_OBJECT

private slots:
    void grouping_data()
    {
        // Values are streamed into a row in the order of these columns and must match their types,
        // while QFETCH looks them up by column name. A string literal is stored as a QString, so
        // it fits the text columns.
        QTest::addColumn<QString>("prevTs");
        QTest::addColumn<QString>("prevUser");
        QTest::addColumn<QString>("ts");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("replies");
        QTest::addColumn<QString>("threadTs");
        QTest::addColumn<bool>("grouped");
        // The gap is 299.000001 s, just inside the five-minute limit.
        QTest::newRow("4 min 59 s") << "1000.000001"
                                    << "U1"
                                    << "1299.000002"
                                    << "U1" << 0 << "" << true;
        // The gap is 300.000001 s. Comparing whole seconds gives 300, which must not group either,
        // so five minutes is already too long.
        QTest::newRow("5 min 0 s") << "1000.000001"
                                   << "U1"
                                   << "1300.000002"
                                   << "U1" << 0 << "" << false;
        QTest::newRow("other sender") << "1000.000001"
                                      << "U1"
                                      << "1010.000002"
                                      << "U2" << 0 << "" << false;
        // Ten seconds and the same sender would group, but two replies and no thread ts mark a
        // thread parent, which opens its own group.
        QTest::newRow("thread parent starts a group") << "1000.000001"
                                                      << "U1"
                                                      << "1010.000002"
                                                      << "U1" << 2 << "" << false;
        // A thread ts equal to the message's own ts still means a parent, so testing for an empty
        // thread ts alone would fail here.
        QTest::newRow("root naming itself is a parent") << "1000.000001"
                                                        << "U1"
                                                        << "1010.000002"
                                                        << "U1" << 2 << "1010.000002" << false;
        // This message has a reply count too, but its thread ts 900.1 names another message, so it
        // is not a parent and may group.
        QTest::newRow("a broadcast reply with replies groups") << "1000.000001"
                                                               << "U1"
                                                               << "1010.000002"
                                                               << "U1" << 1 << "900.1" << true;
        QTest::newRow("parent without replies groups") << "1000.000001"
                                                       << "U1"
                                                       << "1010.000002"
                                                       << "U1" << 0 << "" << true;
        // The gap is -30 s. A later row with an earlier ts still groups with the one above.
        QTest::newRow("out of order by 30 s") << "1030.000001"
                                              << "U1"
                                              << "1000.000002"
                                              << "U1" << 0 << "" << true;
    }

    void grouping()
    {
        QFETCH(QString, prevTs);
        QFETCH(QString, prevUser);
        QFETCH(QString, ts);
        QFETCH(QString, user);
        QFETCH(int, replies);
        QFETCH(QString, threadTs);
        QFETCH(bool, grouped);
        // The previous message keeps the default thread fields, so only the current message's
        // thread state is under test.
        const Message previous = msg(prevTs, prevUser);
        QCOMPARE(isGrouped(&previous, msg(ts, user, replies, threadTs)), grouped);
    }

    // Rows of different local days are told apart, and a group never runs across the change of day,
    // however close the two messages are.
    void days_data()
    {
        QTest::addColumn<QDateTime>("previous");
        QTest::addColumn<QDateTime>("current");
        QTest::addColumn<bool>("newDay");
        QTest::addColumn<bool>("grouped");
        // A QDateTime made without a zone is in local time, so the day boundaries hold in
        // whichever zone the test runs.
        const auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
        QTest::newRow("same day, a minute apart") << at(2026, 12, 7, 10, 0) << at(2026, 12, 7, 10, 1) << false << true;
        // The day is the same, but 23 h 59 min is far beyond the five-minute limit, so false in
        // both columns is right.
        QTest::newRow("same day, morning and night") << at(2026, 12, 7, 0, 0) << at(2026, 12, 7, 23, 59) << false << false;
        // The gap of 180 s would group within one day; only midnight splits these two.
        QTest::newRow("three minutes across midnight") << at(2026, 12, 7, 23, 58) << at(2026, 12, 8, 0, 1) << true << false;
        // Both dates fall on the same weekday, so comparing weekdays would miss the change.
        QTest::newRow("a week later") << at(2026, 12, 1, 9, 0) << at(2026, 12, 8, 9, 0) << true << false;
        QTest::newRow("across the new year") << at(2026, 12, 31, 23, 59) << at(2027, 1, 1, 0, 0) << true << false;
    }

    void days()
    {
        QFETCH(QDateTime, previous);
        QFETCH(QDateTime, current);
        QFETCH(bool, newDay);
        QFETCH(bool, grouped);
        // Turns a local time into a ts of epoch seconds plus a fixed fraction. Both messages share
        // the fraction, so their gap is exactly the whole seconds between them.
        const auto ts = [](const QDateTime &t) {
            return QString::number(t.toSecsSinceEpoch()) + QStringLiteral(".000100");
        };
        const Message p = msg(ts(previous), QStringLiteral("U1"));
        const Message c = msg(ts(current), QStringLiteral("U1"));
        QCOMPARE(startsDay(&p, c), newDay);
        QCOMPARE(isGrouped(&p, c), grouped);
        // With no previous message there is no change of day to report, whatever the current date.
        QVERIFY(!startsDay(nullptr, c));
    }

    // A null pointer stands for having no row above, so isGrouped must handle it before reading
    // the previous message.
    void firstRowNeverGrouped() { QVERIFY(!isGrouped(nullptr, msg(QStringLiteral("1.0"), QStringLiteral("U1")))); }

    void openPosition_data()
    {
        QTest::addColumn<QString>("startAt"); // "-" for none
        QTest::addColumn<bool>("newest");
        QTest::addColumn<QString>("applied");
        QTest::addColumn<bool>("built");
        QTest::addColumn<int>("result");
        // The enum values are cast to int so that they fit a plain int column, without registering
        // the enum as a metatype.
        const int bottom = int(OpenPosition::bottom), anchor = int(OpenPosition::anchor), stay = int(OpenPosition::stay);
        QTest::newRow("no startAt") << "-" << false << "-" << true << bottom;
        QTest::newRow("startAtNewest wins over startAt") << "5.0" << true << "-" << true << bottom;
        QTest::newRow("anchor") << "5.0" << false << "-" << true << anchor;
        // The target is wanted but its row does not exist yet, so the view stays put instead of
        // falling back to the bottom.
        QTest::newRow("anchor not built") << "5.0" << false << "-" << false << stay;
        // A startAt equal to the applied one is not acted on twice; in the next row 6.0 differs
        // from the applied 5.0, so it anchors again.
        QTest::newRow("already applied") << "5.0" << false << "5.0" << true << stay;
        QTest::newRow("a new startAt") << "6.0" << false << "5.0" << true << anchor;
    }

    void openPosition()
    {
        QFETCH(QString, startAt);
        QFETCH(bool, newest);
        QFETCH(QString, applied);
        QFETCH(bool, built);
        QFETCH(int, result);
        // Maps the "-" marker to an empty optional. The explicit optional type gives both branches
        // of the conditional a common type.
        auto opt = [](const QString &s) { return s == u"-" ? std::nullopt : std::optional<QString>(s); };
        QCOMPARE(int(openPositionFor(opt(startAt), newest, opt(applied), built)), result);
    }

    void atBottom_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<bool>("atBottom");
        QTest::newRow("at the end") << 500 << 500 << true;
        // 500 - 460 = 40 still counts as the bottom, and 41 no longer does, so the tolerance is
        // inclusive.
        QTest::newRow("40 above") << 460 << 500 << true;
        QTest::newRow("41 above") << 459 << 500 << false;
        QTest::newRow("nothing to scroll") << 0 << 0 << true;
    }

    void atBottom()
    {
        QFETCH(int, offset);
        QFETCH(int, maximum);
        QFETCH(bool, atBottom);
        QCOMPARE(isAtBottom(offset, maximum), atBottom);
    }

    void labels_data()
    {
        QTest::addColumn<QString>("kind");
        // One list type serves three helpers: a count written as text for the pill, names for the
        // typing line, reaction names for quick.
        QTest::addColumn<QStringList>("input");
        QTest::addColumn<QString>("expected");
        QTest::newRow("pill 0") << "pill" << QStringList{"0"} << "Jump to latest";
        QTest::newRow("pill -1") << "pill" << QStringList{"-1"} << "Jump to latest";
        QTest::newRow("pill 1") << "pill" << QStringList{"1"} << "1 new message";
        QTest::newRow("pill 3") << "pill" << QStringList{"3"} << "3 new messages";
        QTest::newRow("typing none") << "typing" << QStringList{} << "";
        QTest::newRow("typing one") << "typing" << QStringList{"bob"} << "bob is typing...";
        QTest::newRow("typing two") << "typing" << QStringList{"bob", "cy"} << "2 people are typing...";
        // The empty name and the second eyes are dropped, leaving one entry. Defaults then fill
        // the list up to three in their own order, so joy no longer fits.
        QTest::newRow("quick: repeats and empties")
            << "quick" << QStringList{"eyes", "", "eyes"} << "eyes,thumbsup,white_check_mark";
        QTest::newRow("quick: none") << "quick" << QStringList{} << "thumbsup,white_check_mark,joy";
        // Both given names keep their places, and the only default not yet present takes the
        // third.
        QTest::newRow("quick: defaults skip taken")
            << "quick" << QStringList{"thumbsup", "joy"} << "thumbsup,joy,white_check_mark";
        QTest::newRow("quick: at most three") << "quick" << QStringList{"a", "b", "c", "d"} << "a,b,c";
    }

    void labels()
    {
        QFETCH(QString, kind);
        QFETCH(QStringList, input);
        QFETCH(QString, expected);
        // Every pill row must supply one entry, since first() needs a non-empty list. Any kind
        // other than pill and typing ends up in the reactions branch.
        if (kind == u"pill")
            QCOMPARE(pillLabel(input.first().toInt()), expected);
        else if (kind == u"typing")
            QCOMPARE(typingLineText(input), expected);
        else
            QCOMPARE(oneClickReactions(input).join(u','), expected);
    }

    void failureNotices_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("403 not_allowed") << 403 << R"({"error":"not_allowed"})"
                                         << "Couldn't do that (not_allowed, http 403)";
        // Without an error code in the body, the word "error" takes its place and the status is
        // still shown.
        QTest::newRow("500 without a body") << 500 << ""
                                            << "Couldn't do that (error, http 500)";
        QTest::newRow("not a server error") << 0 << ""
                                            << "Couldn't do that";
    }

    void failureNotices()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // Status 0 is the table's marker for an exception that is not an ApiError. Its own text,
        // "unreachable", must not appear in the notice.
        std::exception_ptr error = status ? std::make_exception_ptr(ApiError(status, body))
                                          : std::make_exception_ptr(std::runtime_error("unreachable"));
        QCOMPARE(failureNotice(error), expected);
    }

    void rowOfTs()
    {
        const QList<Message> list{msg("1.1", "U1"), msg("1.2", "U1"), msg("1.3", "U2")};
        // The qualifier is needed because this slot has the same name and would hide the free
        // function.
        QCOMPARE(messagelist::rowOfTs(list, QStringLiteral("1.2")), 1);
        // 1.25 lies between two listed values, yet the result is -1: the match is exact, not the
        // nearest row.
        QCOMPARE(messagelist::rowOfTs(list, QStringLiteral("1.25")), -1);
        QCOMPARE(messagelist::rowOfTs(list, std::nullopt), -1);
        QCOMPARE(messagelist::rowOfTs(list, QString()), -1);
    }
};

// Runs the slots under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMessageListModel)
#include "tst_message_list_model.moc"
