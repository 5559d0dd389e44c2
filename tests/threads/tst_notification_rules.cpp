// When a live message earns a desktop notification, and how its text is cut.

#include "threads/notification_rules.h"

#include <QTest>

using namespace murel;

// Checks notifyReason(), which turns the facts about an arrived message into a reason to notify or
// none, and cutForNotification(), which shortens text to a limit. Qt Test pairs reason() and cut()
// with their _data() functions by name and runs them once for each row added there. The enum and
// the struct travel as column values, so both are registered with the meta-type system first.
Q_DECLARE_METATYPE(NotifyReason)
Q_DECLARE_METATYPE(ArrivalFacts)

class NotificationRulesTest : public QObject {
    Q_OBJECT
private slots:
    void reason_data();
    void reason();
    void cut_data();
    void cut();
};

void NotificationRulesTest::reason_data()
{
    QTest::addColumn<ArrivalFacts>("facts");
    QTest::addColumn<NotifyReason>("expected");

    // The defaults must leave enabled and conversationKnown true. Otherwise the "turned off" and
    // "unknown conversation" rows would hold the same facts as the "mention" row and yet expect
    // another answer.
    const ArrivalFacts channel; // a plain channel message from someone else
    ArrivalFacts mention = channel;
    mention.mentionsMe = true;
    ArrivalFacts dm = channel;
    dm.direct = true;
    ArrivalFacts followedReply = channel;
    followedReply.reply = true;
    followedReply.followedThread = true;
    ArrivalFacts otherReply = channel;
    otherReply.reply = true;

    // Takes the facts by value and sets one member through a member pointer, so the base cases
    // stay unchanged for later rows.
    const auto with = [](ArrivalFacts f, bool ArrivalFacts::*member, bool value) {
        f.*member = value;
        return f;
    };

    QTest::newRow("plain channel message") << channel << NotifyReason::none;
    QTest::newRow("mention") << mention << NotifyReason::mention;
    QTest::newRow("mention in a DM names the mention") << with(mention, &ArrivalFacts::direct, true) << NotifyReason::mention;
    QTest::newRow("DM") << dm << NotifyReason::direct;
    // The thread is not followed here, so the reason has to come from the DM itself.
    QTest::newRow("reply in a DM thread") << with(dm, &ArrivalFacts::reply, true) << NotifyReason::direct;
    QTest::newRow("reply in a followed thread") << followedReply << NotifyReason::threadReply;
    QTest::newRow("reply in another thread") << otherReply << NotifyReason::none;
    QTest::newRow("followed but not a reply") << with(channel, &ArrivalFacts::followedThread, true) << NotifyReason::none;
    // From here on each row takes facts that would notify and flips one member, so a result of
    // none can be put down to that member.
    QTest::newRow("own mention") << with(mention, &ArrivalFacts::own, true) << NotifyReason::none;
    QTest::newRow("own DM") << with(dm, &ArrivalFacts::own, true) << NotifyReason::none;
    QTest::newRow("muted mention") << with(mention, &ArrivalFacts::muted, true) << NotifyReason::none;
    QTest::newRow("muted DM") << with(dm, &ArrivalFacts::muted, true) << NotifyReason::none;
    QTest::newRow("muted followed reply") << with(followedReply, &ArrivalFacts::muted, true) << NotifyReason::none;
    QTest::newRow("turned off") << with(mention, &ArrivalFacts::enabled, false) << NotifyReason::none;
    QTest::newRow("paused mention") << with(mention, &ArrivalFacts::paused, true) << NotifyReason::none;
    QTest::newRow("paused DM") << with(dm, &ArrivalFacts::paused, true) << NotifyReason::none;
    QTest::newRow("paused followed reply") << with(followedReply, &ArrivalFacts::paused, true) << NotifyReason::none;
    QTest::newRow("on screen") << with(dm, &ArrivalFacts::onScreen, true) << NotifyReason::none;
    QTest::newRow("deleted") << with(mention, &ArrivalFacts::deleted, true) << NotifyReason::none;
    QTest::newRow("unknown conversation") << with(mention, &ArrivalFacts::conversationKnown, false) << NotifyReason::none;
}

void NotificationRulesTest::reason()
{
    QFETCH(ArrivalFacts, facts);
    QFETCH(NotifyReason, expected);
    QCOMPARE(notifyReason(facts), expected);
}

void NotificationRulesTest::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    QTest::newRow("short stays") << QStringLiteral("hello there") << 20 << QStringLiteral("hello there");
    QTest::newRow("lines become one") << QStringLiteral("one\n\ntwo  three") << 20 << QStringLiteral("one two three");
    QTest::newRow("exactly the limit") << QStringLiteral("abcde") << 5 << QStringLiteral("abcde");
    // The text has 24 characters. The first 19 end just before a space and the ellipsis makes 20,
    // so the limit counts the ellipsis too.
    QTest::newRow("cut at a late space") << QStringLiteral("aaaa bbbb cccc dddd eeee") << 20
                                         << QStringLiteral("aaaa bbbb cccc dddd\u2026");
    // With no space to cut at, nine letters and the ellipsis fill the limit of 10.
    QTest::newRow("a long word is cut inside")
        << QStringLiteral("abcdefghijklmnopqrstuvwxyz") << 10 << QStringLiteral("abcdefghi\u2026");
    // The emoji takes two UTF-16 units, the ninth and tenth. Keeping nine units before the
    // ellipsis would split it, so it goes as a whole and the result is 9 units long, one under the
    // limit.
    QTest::newRow("no half emoji") << (QStringLiteral("abcdefgh") + QStringLiteral("\U0001F600") + QStringLiteral("xyz"))
                                   << 10 << QStringLiteral("abcdefgh\u2026");
}

void NotificationRulesTest::cut()
{
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    const QString cut = cutForNotification(text, limit);
    QCOMPARE(cut, expected);
    QVERIFY(cut.size() <= limit);
}

QTEST_GUILESS_MAIN(NotificationRulesTest)
#include "tst_notification_rules.moc"
