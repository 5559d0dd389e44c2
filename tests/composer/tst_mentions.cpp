/*
 * Checks the decisions behind the composer's mentions, its emoji shortcodes and editing by the up
 * arrow, all as functions of text, caret and data. Small builders supply messages and a roster,
 * and table rows give the input with the expected answer. Where a function may find nothing, its
 * empty result is turned into -1 or an empty string so that one comparison covers both outcomes.
 * The last test goes the other way, from the stored wire form of a mention back to what a person
 * would type.
 */
#include "composer/mentions.h"

#include <QTest>

using namespace murel;

namespace {

Message msg(const QString &ts, const QString &user, bool deleted = false)
{
    // The text is derived from the timestamp, so two messages built here differ whenever their
    // timestamps do.
    Message m;
    m.ts = ts;
    m.user = user;
    m.text = QStringLiteral("text ") + ts;
    if (deleted)
        m.deletedAt = QStringLiteral("1");
    return m;
}

Roster roster(int extra)
{
    // The order of insertion matters: the candidate lists expected below name these people in the
    // same order. The addresses all end in "acme.test", which also shows whether a query is
    // matched against them.
    Roster users;
    auto add = [&users](const QString &id, const QString &name) {
        User u;
        u.id = id;
        u.displayName = name;
        u.email = name.toLower() + QStringLiteral("@acme.test");
        users.insert(u);
    };
    add(QStringLiteral("U0"), QStringLiteral("me"));
    add(QStringLiteral("U1"), QStringLiteral("Opsbot"));
    add(QStringLiteral("U2"), QStringLiteral("Dev Ops"));
    for (int i = 0; i < extra; ++i)
        add(QStringLiteral("X%1").arg(i), QStringLiteral("Person %1").arg(i));
    return users;
}

} // namespace

class TestMentions : public QObject {
    Q_OBJECT
private slots:
    void upArrowTarget_data()
    {
        QTest::addColumn<QString>("me");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<Message>>("messages");
        QTest::addColumn<QString>("expected"); // ts, or empty for none
        // Oldest first. For U0 the search runs back from the end: 4 belongs to someone else, 3 is
        // deleted, 2 is again someone else's, so 1 is the answer.
        const QList<Message> list{msg("1", "U0"), msg("2", "U1"), msg("3", "U0", true), msg("4", "U1")};
        QTest::newRow("newest own, skipping deleted") << "U0"
                                                      << "" << list << "1";
        QTest::newRow("a space is not empty") << "U0"
                                              << " " << list << "";
        QTest::newRow("no own messages") << "U9"
                                         << "" << list << "";
        // An empty user id must not match any message, as it would mean editing before it is known
        // who is signed in.
        QTest::newRow("unknown user") << ""
                                      << "" << list << "";
    }

    void upArrowTarget()
    {
        QFETCH(QString, me);
        QFETCH(QString, text);
        QFETCH(QList<Message>, messages);
        QFETCH(QString, expected);
        const auto found = messageToEditOnUpArrow(me, text, messages);
        QCOMPARE(found ? found->ts : QString(), expected);
    }

    void mentionStart_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("caret");
        QTest::addColumn<int>("expected"); // -1 for none
        QTest::newRow("at the start") << "@bo" << 3 << 0;
        // The result is the index of the "@" and not of the name behind it: in "hi @bo" that is 3,
        // with the caret at 6.
        QTest::newRow("after a space") << "hi @bo" << 6 << 3;
        QTest::newRow("after a line break") << "hi\n@" << 4 << 3;
        QTest::newRow("after a letter") << "mail@bo" << 7 << -1;
        QTest::newRow("space after the @") << "@bo b" << 5 << -1;
        // Caret 3 stands just in front of the "@", so the sign is not yet part of what was typed
        // before the caret.
        QTest::newRow("caret before the @") << "hi @bo" << 3 << -1;
        QTest::newRow("no valid caret") << "@bo" << -1 << -1;
    }

    void mentionStart()
    {
        QFETCH(QString, text);
        QFETCH(int, caret);
        QFETCH(int, expected);
        QCOMPARE(mentionStartAt(text, caret).value_or(-1), expected);
    }

    void candidates_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("labels");
        // The three broadcast words come first and count towards the limit, which leaves five
        // places for the twelve other people in the roster. The user's own entry is skipped.
        QTest::newRow("everything, capped at eight")
            << ""
            << QStringList{"here", "channel", "everyone", "Opsbot", "Dev Ops", "Person 0", "Person 1", "Person 2"};
        QTest::newRow("prefix and middle") << "ops" << QStringList{"Opsbot", "Dev Ops"};
        // Broadcast words match from their beginning, so "here" and "channel" are out although
        // they contain an "e". People match in the middle of the name as well. Opsbot is missing
        // although the address has an "e": addresses are not searched.
        QTest::newRow("broadcast prefix only") << "e" << QStringList{"everyone", "Dev Ops",  "Person 0", "Person 1",
                                                                     "Person 2", "Person 3", "Person 4", "Person 5"};
        QTest::newRow("not myself") << "me" << QStringList{};
    }

    void candidates()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, labels);
        QStringList shown;
        for (const MentionOption &o : mentionCandidates(roster(10), QStringLiteral("U0"), query))
            shown.append(o.label);
        QCOMPARE(shown, labels);
    }

    void optionKeys()
    {
        // "h" begins just one broadcast word and occurs in neither of the other two names, so the
        // first option is certain to be "here".
        const auto options = mentionCandidates(roster(0), QStringLiteral("U0"), QStringLiteral("h"));
        QCOMPARE(options.first().elementKey(), QStringLiteral("mention-opt-here"));
        QVERIFY(options.first().isBroadcast);
        QCOMPARE(options.first().detail, QStringLiteral("Notify only the members who are active"));
        const auto people = mentionCandidates(roster(0), QStringLiteral("U0"), QStringLiteral("opsb"));
        QCOMPARE(people.first().elementKey(), QStringLiteral("mention-opt-U1"));
        QCOMPARE(people.first().detail, QStringLiteral("opsbot@acme.test"));
    }

    void shortcode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("name"); // empty for none
        QTest::addColumn<int>("start");
        QTest::newRow("at the start") << ":ta"
                                      << "ta" << 0;
        QTest::newRow("after a space") << "nice :+1"
                                       << "+1" << 5;
        // A single letter after the colon is too little to offer anything; the rows above show
        // that two characters are enough.
        QTest::newRow("one letter") << "nice :t"
                                    << "" << -1;
        // The colon follows a digit, so a time of day does not open the emoji list.
        QTest::newRow("inside a word") << "at 10:30"
                                       << "" << -1;
        QTest::newRow("a link") << "http://x"
                                << "" << -1;
        QTest::newRow("closed shortcode") << ":tada: "
                                          << "" << -1;
    }

    void shortcode()
    {
        QFETCH(QString, text);
        QFETCH(QString, name);
        QFETCH(int, start);
        // The caret is put at the end of the text in each row, as it is while someone types.
        const auto found = shortcodeAt(text, int(text.size()));
        QCOMPARE(found ? found->name : QString(), name);
        QCOMPARE(found ? found->start : -1, start);
    }

    // What an edit shows: names for the mentions of known people, the broadcast words, and the wire form
    // of anyone unknown, so that saving gives the same mentions back.
    void mentionsAsTyped_data()
    {
        QTest::addColumn<QString>("wire");
        QTest::addColumn<QString>("typed");
        // This id is the one given to Ben in the test below; the second id is in no roster, so
        // there is no name to show for it.
        const QString ben = QStringLiteral("<@0000000a-0000-0000-0000-000000000001>");
        const QString stranger = QStringLiteral("<@0000000a-0000-0000-0000-00000000000f>");
        QTest::newRow("a person") << "ask " + ben + " first"
                                  << "ask @Ben Okafor first";
        QTest::newRow("broadcasts") << "<!here> <!channel> <!everyone>"
                                    << "@here @channel @everyone";
        QTest::newRow("someone unknown keeps the wire form") << "hi " + stranger << "hi " + stranger;
        QTest::newRow("markup around stays") << "*bold* " + ben + " `code`"
                                             << "*bold* @Ben Okafor `code`";
        QTest::newRow("no mentions") << "plain text"
                                     << "plain text";
    }
    void mentionsAsTyped()
    {
        QFETCH(QString, wire);
        QFETCH(QString, typed);
        Roster users;
        User ben;
        ben.id = QStringLiteral("0000000a-0000-0000-0000-000000000001");
        ben.displayName = QStringLiteral("Ben Okafor");
        users.insert(ben);
        // The leading colons are needed: inside the class the plain name means this test method,
        // which hides the function under test.
        QCOMPARE(::mentionsAsTyped(users, wire), typed);
    }
};

QTEST_GUILESS_MAIN(TestMentions)
#include "tst_mentions.moc"
