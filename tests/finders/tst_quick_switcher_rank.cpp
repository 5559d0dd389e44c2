/*
 * Checks the ranking behind the quick switcher on plain data, without any window. fuzzy() scores
 * one query against one text, and compute() applies such scores to channels and people and sorts
 * the result. CandidateIndex has to give the same answer from prepared data, so its tests use
 * compute() as the reference instead of listing expected scores. The remaining tests cover which
 * letters of a text matched and which existing DM belongs to a person. The conversations and users
 * below are constant and shared; a test that needs more works on a copy.
 */
#include "finders/quick_switcher_rank.h"

#include <QTest>

using namespace murel;

using namespace quick_switcher;

namespace {

Conversation conversation(const QString &id, ConversationKind kind, const QString &name, const QString &topic = {})
{
    Conversation c;
    c.id = id;
    c.kind = kind;
    c.name = name;
    c.topic = topic;
    return c;
}

User user(const QString &id, const QString &name, const QString &email)
{
    User u;
    u.id = id;
    u.displayName = name;
    u.email = email;
    return u;
}

// The im and the mpim have names that match queries such as zo and adam, yet they must never be
// ranked: the list offers channels and people only. Random has a capital so that sorting with case
// would show.
const QList<Conversation> conversations{
    conversation("c-random", ConversationKind::channel, "Random", "some stuff"),
    conversation("c-general", ConversationKind::channel, "general"),
    conversation("d-zoe", ConversationKind::im, "zoe"),
    conversation("g-all", ConversationKind::mpim, "adam, bob, zoe"),
};
// u-me is passed as the user's own id. Its name and address match adam and acme, so a result that
// fails to leave it out is noticed.
const QList<User> users{
    user("u-me", "Adam Me", "me@acme.test"),
    user("u-zoe", "Zoe", "zoe@acme.test"),
    user("u-bob", "Bob", "bob@acme.test"),
    user("u-adam", "adam", "adam@acme.test"),
};

} // namespace

class TestQuickSwitcherRank : public QObject {
    Q_OBJECT

private slots:
    void fuzzyScores_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<int>("score"); // -1 for none
        // The kinds of match lie in separate bands, so a better kind wins whatever the lengths:
        // exact 1000, prefix up to 900, substring up to 700, subsequence up to 400.
        QTest::newRow("exact") << "abc"
                               << "abc" << 1000;
        QTest::newRow("exact, other case") << "abc"
                                           << "ABC" << 1000;
        // A prefix scores 900 less the length of the candidate: 900 - 7 = 893. Shorter names
        // therefore come first.
        QTest::newRow("seven-letter prefix") << "abc"
                                             << "abcdefg" << 893;
        // A substring scores 700 less the index where it starts: 700 - 4 = 696.
        QTest::newRow("substring at 4") << "abc"
                                        << "xxxxabcx" << 696;
        // A subsequence scores 400 less the letters skipped between the first and the last match:
        // x twice gives 398.
        QTest::newRow("subsequence, two skipped") << "abc"
                                                  << "axbxc" << 398;
        // The seven letters before the a cost nothing; only the z between a and b is deducted.
        QTest::newRow("first match's position is free") << "abc"
                                                        << "zzzzzzzazbc" << 399;
        // The candidate has 152 letters but at most 100 are deducted, which keeps a long prefix
        // match above every substring match.
        QTest::newRow("prefix length capped") << "ab"
                                              << "ab" + QString(150, u'x') << 800;
        QTest::newRow("substring index capped") << "ab" << QString(150, u'x') + "ab" << 600;
        // The 300 skipped letters count as 200, so a subsequence never scores below 200.
        QTest::newRow("gap capped") << "ab"
                                    << "a" + QString(300, u'x') + "b" << 200;
        QTest::newRow("letters out of order") << "abc"
                                              << "cab" << -1;
        QTest::newRow("repeated letter needs two") << "aa"
                                                   << "xa" << -1;
        // An empty query does not count as an exact match of an empty text.
        QTest::newRow("empty candidate") << ""
                                         << "" << -1;
    }
    void fuzzyScores()
    {
        QFETCH(QString, query);
        QFETCH(QString, candidate);
        QFETCH(int, score);
        // fuzzy() returns no value when nothing matches. -1 can stand for that because real scores
        // are not negative.
        QCOMPARE(fuzzy(query, candidate).value_or(-1), score);
    }

    void ranking_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("entries"); // id:score, best first
        // Without search text channels get 1 and people 0, which alone puts channels first. Within
        // each group the label decides, ignoring case, so general precedes Random.
        QTest::newRow("empty: channels, then people, each by label")
            << ""
            << "c-general:1 c-Random:1 u-adam:0 u-bob:0 u-zoe:0";
        QTest::newRow("# alone: channels only") << "#"
                                                << "c-general:1 c-Random:1";
        QTest::newRow("@ alone: people only") << " @ "
                                              << "u-adam:0 u-bob:0 u-zoe:0";
        QTest::newRow("trimmed and lower-cased") << "  @ZO "
                                                 << "u-zoe:897";
        QTest::newRow("# narrows to channels") << "#zo"
                                               << "";
        // stuff starts at index 5 of the topic: 700 - 5 - 300 = 395.
        QTest::newRow("topic counts 300 less") << "stuff"
                                               << "c-Random:395";
        // acme starts at index 4 in the addresses of Bob and Zoe, 700 - 4 - 300 = 396, and at
        // index 5 in adam's, which gives 395.
        QTest::newRow("e-mail counts 300 less, ties by label") << "acme"
                                                               << "u-bob:396 u-zoe:396 u-adam:395";
        // The better of the two scores counts and they are not added: the name is exact with 1000,
        // while the address reaches only 900 - 14 - 300 = 586.
        QTest::newRow("name beats e-mail") << "adam"
                                           << "u-adam:1000";
    }
    void ranking()
    {
        QFETCH(QString, query);
        QFETCH(QString, entries);
        QStringList shown;
        for (const Entry &entry : compute(query, conversations, users, QStringLiteral("u-me"))) {
            // An entry holds either a conversation or a user, never both and never neither.
            QVERIFY(entry.conversation.has_value() != entry.user.has_value());
            // Channel ids are shown with their label so that the order by label is visible.
            const QString id = entry.conversation ? "c-" + entry.label() : entry.id();
            shown << id + u':' + QString::number(entry.score);
        }
        QCOMPARE(shown.join(u' '), entries);
    }

    // The prepared index gives exactly compute()'s order, also for equal scores and equal labels.
    void indexRanksAsCompute_data()
    {
        QTest::addColumn<QString>("query");
        for (const char *q : {"", "#", "@", "a", "ad", "zo", "acme", "stuff", "#gen", "@b", "xyz", " RAN "})
            QTest::newRow(q) << QString::fromLatin1(q);
    }
    void indexRanksAsCompute()
    {
        QFETCH(QString, query);
        QList<Conversation> manyConversations = conversations;
        // With these additions two channels and two people share the label adam apart from case,
        // so score and label no longer settle the order.
        manyConversations.append(conversation("c-adam", ConversationKind::channel, "Adam", "same label as a person"));
        manyConversations.append(conversation("c-adam2", ConversationKind::channel, "adam"));
        QList<User> manyUsers = users;
        manyUsers.append(user("u-adam2", "Adam", "adam2@acme.test"));
        const CandidateIndex index(manyConversations, manyUsers, QStringLiteral("u-me"));
        QStringList expected;
        // Ids are compared here and not labels, since only they tell entries with the same label
        // apart.
        for (const Entry &entry : compute(query, manyConversations, manyUsers, QStringLiteral("u-me")))
            expected << entry.id() + u':' + QString::number(entry.score);
        QStringList ranked;
        for (const CandidateIndex::Ranked &r : index.rank(query)) {
            const Entry entry = index.entry(r);
            ranked << entry.id() + u':' + QString::number(entry.score);
        }
        QCOMPARE(ranked, expected);
    }

    // One index ranking query after query, as the switcher does while the user types and erases: typing
    // on narrows from the previous matches and must still give compute()'s answer.
    void indexFollowsTyping()
    {
        const CandidateIndex index(conversations, users, QStringLiteral("u-me"));
        // The order of the queries matters. Going from ada back to ad must bring back entries that
        // were dropped, and from #r to r must admit people again; narrowing from the previous
        // matches would be wrong in both cases.
        for (const char *q : {"a", "ad", "ada", "ad", "a", "", "@", "@b", "@bo", "#", "#r", "r", "ra", "z", "zo", "zoe@"}) {
            QStringList expected;
            for (const Entry &entry : compute(QString::fromLatin1(q), conversations, users, QStringLiteral("u-me")))
                expected << entry.id() + u':' + QString::number(entry.score);
            QStringList ranked;
            for (const CandidateIndex::Ranked &r : index.rank(QString::fromLatin1(q)))
                ranked << index.entry(r).id() + u':' + QString::number(r.score);
            // The query is the failure message, as one loop covers all steps and the line number
            // would not tell which one failed.
            QVERIFY2(ranked == expected, q);
        }
    }

    void matched_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("positions");
        QTest::newRow("exact") << "abc"
                               << "abc"
                               << "0 1 2";
        QTest::newRow("prefix") << "ab"
                                << "abcd"
                                << "0 1";
        QTest::newRow("substring") << "cd"
                                   << "abcd"
                                   << "2 3";
        QTest::newRow("subsequence") << "ace"
                                     << "abcde"
                                     << "0 2 4";
        // The a does match, but a query that matches only in part gives no positions at all.
        QTest::newRow("none") << "ax"
                              << "abc"
                              << "";
    }
    void matched()
    {
        QFETCH(QString, query);
        QFETCH(QString, candidate);
        QFETCH(QString, positions);
        QStringList shown;
        for (qsizetype at : matchedPositions(query, candidate))
            shown << QString::number(at);
        QCOMPARE(shown.join(u' '), positions);
    }

    void directMessage()
    {
        auto dm = [](const QString &id, ConversationKind kind, const QStringList &members) {
            Conversation c = conversation(id, kind, id);
            c.memberIds = members;
            return c;
        };
        // The three entries ahead of the right one each fail for one reason: group has the wrong
        // kind, crowd has a third member, and bob lacks Zoe. The last lists its members in the
        // other order, which must not matter.
        const QList<Conversation> list{
            dm("group", ConversationKind::mpim, {"u-me", "u-zoe"}),
            dm("crowd", ConversationKind::im, {"u-me", "u-zoe", "u-bob"}),
            dm("bob", ConversationKind::im, {"u-me", "u-bob"}),
            dm("zoe", ConversationKind::im, {"u-zoe", "u-me"}),
        };
        // Should no DM be found, value_or() supplies an empty id, and the comparison fails instead
        // of reading an empty optional.
        QCOMPARE(existingDM(list, "u-zoe").value_or(Conversation{}).id, QStringLiteral("zoe"));
        QVERIFY(!existingDM(list, "u-adam"));
    }
};

QTEST_APPLESS_MAIN(TestQuickSwitcherRank)
#include "tst_quick_switcher_rank.moc"
