#include "state/roster.h"

#include <QTest>

using namespace murel;

namespace {

User person(const QString &id, const QString &name, const QString &email = {})
{
    User u;
    u.id = id;
    u.displayName = name;
    u.realName = name + QStringLiteral(" Real");
    u.email = email.isEmpty() ? id.toLower() + QStringLiteral("@acme.test") : email;
    return u;
}

} // namespace

class TestRoster : public QObject {
    Q_OBJECT

private slots:
    // Every text comes back exactly as it went in, whatever it holds.
    void textsComeBackWhole_data()
    {
        QTest::addColumn<User>("u");
        QTest::newRow("all six") << User{"U1", "a@b.c", "Ada", "Ada Lovelace", ":wave:", "Out today"};
        QTest::newRow("only an id") << User{"U1", {}, {}, {}, {}, {}};
        QTest::newRow("empty texts between full ones") << User{"U1", {}, "Ada", {}, {}, "away"};
        QTest::newRow("nulls inside texts") << User{"U1", QStringView(u"a\0b", 3).toString(), QString(3, QChar(0)), "x",
                                                    {},   QStringView(u"\0", 1).toString()};
        QTest::newRow("outside the basic plane")
            << User{"U1", {}, QStringLiteral("\U0001F600 Ada"), {}, QStringLiteral("\U0001F3D6"), {}};
        QTest::newRow("a long name") << User{"U1", {}, QString(70000, u'n'), QString(70000, u'r'), {}, {}};
    }
    void textsComeBackWhole()
    {
        QFETCH(User, u);
        Roster r;
        r.insert(person("U0", "first"));
        r.insert(u);
        r.insert(person("U2", "last"));
        QCOMPARE(r.find("U1"), std::optional<User>(u));
        QCOMPARE(r.at(1), u);
        QCOMPARE(r.at(0), person("U0", "first"));
        QCOMPARE(r.at(2), person("U2", "last"));
        // Every text handed out ends in a null, as a string's own data does.
        const User back = r.at(1);
        for (const QString &t : {back.id, back.email, back.displayName, back.realName, back.statusEmoji, back.statusText})
            QCOMPARE(t.utf16()[t.size()], u'\0');
    }

    void findsInsertsAndReplacesInPlace()
    {
        Roster r;
        QVERIFY(r.isEmpty());
        QVERIFY(!r.find("U1"));
        for (int i = 0; i < 5000; ++i) // grows its table many times over
            r.insert(person(QStringLiteral("U%1").arg(i), QStringLiteral("n%1").arg(i)));
        QCOMPARE(r.size(), 5000);
        for (int i = 0; i < 5000; i += 7)
            QCOMPARE(r.value(QStringLiteral("U%1").arg(i)).displayName, QStringLiteral("n%1").arg(i));
        QVERIFY(!r.contains("U5000"));
        QVERIFY(!r.contains("U"));
        QCOMPARE(r.value("nobody"), User{});

        r.insert(person("U10", "renamed"));
        QCOMPARE(r.size(), 5000);
        QCOMPARE(r.at(10).displayName, QStringLiteral("renamed"));
        QCOMPARE(r.keys().mid(9, 3), QStringList({"U9", "U10", "U11"}));
        QCOMPARE(r.values().at(10), person("U10", "renamed"));
    }

    // A roster read whole (packed many people to a block) holds what adding them one by one holds.
    void wholeRosterAtOnce()
    {
        QList<User> people;
        for (int i = 0; i < 130; ++i)
            people.append(person(QStringLiteral("U%1").arg(i), QString(i % 7, u'x')));
        people.append(User{"U5", {}, "second U5", {}, {}, QStringView(u"a\0", 2).toString()});
        people.append(User{"U200", {}, {}, {}, {}, {}});
        const Roster whole(people);
        Roster oneByOne;
        for (const User &u : people)
            oneByOne.insert(u);
        QVERIFY(whole == oneByOne);
        QCOMPARE(whole.values(), oneByOne.values());
        QCOMPARE(whole.size(), 131);
        QCOMPARE(whole.at(5).displayName, QStringLiteral("second U5"));
        QCOMPARE(whole.value("U130").id, QString());
        QCOMPARE(whole.value("U129"), people.at(129));
        for (const User &u : whole.values()) {
            for (const QString &t : {u.id, u.email, u.displayName, u.realName, u.statusEmoji, u.statusText})
                QCOMPARE(t.utf16()[t.size()], u'\0');
        }
        // Replacing people of a shared block, and again, leaves their neighbours and earlier values whole.
        Roster changing(people);
        const User before = changing.at(3);
        changing.insert(person("U3", "renamed once"));
        const User once = changing.at(3);
        changing.insert(person("U3", "renamed twice, and longer than before"));
        QCOMPARE(before, people.at(3));
        QCOMPARE(once, person("U3", "renamed once"));
        QCOMPARE(changing.at(3), person("U3", "renamed twice, and longer than before"));
        QCOMPARE(changing.at(2), people.at(2));
        QCOMPARE(changing.at(4), people.at(4));
        QCOMPARE(changing.size(), whole.size());

        User kept;
        {
            Roster gone(people);
            kept = gone.at(47); // the last of the first block
        }
        QCOMPARE(kept, people.at(47));
    }

    // A person read from the roster is a value: it outlives the roster and changes apart from it.
    void handedOutPeopleAreValues()
    {
        User kept;
        QString id;
        {
            Roster r;
            r.insert(person("U1", "Ada"));
            kept = r.at(0);
            id = r.sharedId(QStringLiteral("U1"));
            User changed = r.at(0);
            changed.displayName.append(QStringLiteral(" and more"));
            changed.email[0] = u'X';
            QCOMPARE(r.at(0), person("U1", "Ada"));
            r.insert(person("U1", "Replaced"));
            QCOMPARE(kept, person("U1", "Ada"));
            r.clear();
        }
        QCOMPARE(kept, person("U1", "Ada"));
        QCOMPARE(id, QStringLiteral("U1"));
        // The only owner of its block left, a text grows in place over texts nobody holds any more.
        QString lone;
        {
            Roster r;
            r.insert(person("U1", "Ada"));
            lone = r.at(0).displayName;
        }
        lone.append(QStringLiteral(" and a tail longer than the rest of the block"));
        QCOMPARE(lone, QStringLiteral("Ada and a tail longer than the rest of the block"));

        Roster r;
        QCOMPARE(r.sharedId(QStringLiteral("U9")), QStringLiteral("U9")); // not held: the id given
    }

    void equalityIsPeopleInOrder()
    {
        Roster a, b;
        a.insert(person("U1", "Ada"));
        a.insert(person("U2", "Bob"));
        b.insert(person("U1", "Ada"));
        QVERIFY(!(a == b));
        b.insert(person("U2", "Bob"));
        QVERIFY(a == b);
        b.setPresence("U1", "active"); // presence aside
        QVERIFY(a == b);
        b.insert(person("U2", "Bobby"));
        QVERIFY(!(a == b));
        Roster c;
        c.insert(person("U2", "Bob"));
        c.insert(person("U1", "Ada"));
        QVERIFY(!(a == c));
        // The split between texts counts, not only the letters.
        Roster d, e;
        d.insert(User{"U1", {}, "ab", "c", {}, {}});
        e.insert(User{"U1", {}, "a", "bc", {}, {}});
        QVERIFY(!(d == e));
    }

    void presence()
    {
        Roster r;
        r.insert(person("U1", "Ada"));
        QCOMPARE(r.presence("U1"), QString());
        QVERIFY(r.setPresence("U1", "active"));
        QVERIFY(!r.setPresence("U1", "active"));
        QCOMPARE(r.presence("U1"), QStringLiteral("active"));
        QVERIFY(r.setPresence("U1", "away"));
        QCOMPARE(r.presence("U1"), QStringLiteral("away"));
        QVERIFY(r.setPresence("U1", ""));
        QCOMPARE(r.presence("U1"), QStringLiteral(""));
        QVERIFY(!r.setPresence("U1", ""));

        // Heard before the person is added: it waits, and is theirs once they are.
        QVERIFY(r.setPresence("U2", "active"));
        QVERIFY(!r.setPresence("U2", "active"));
        QCOMPARE(r.presence("U2"), QStringLiteral("active"));
        r.insert(person("U2", "Bob"));
        QCOMPARE(r.presence("U2"), QStringLiteral("active"));
        // Replacing a person keeps what was heard.
        r.insert(person("U2", "Bobby"));
        QCOMPARE(r.presence("U2"), QStringLiteral("active"));

        // Past the few distinct words a byte indexes, every word is still kept.
        for (int i = 0; i < 300; ++i)
            r.insert(person(QStringLiteral("W%1").arg(i), QStringLiteral("w")));
        for (int i = 0; i < 300; ++i)
            QVERIFY(r.setPresence(QStringLiteral("W%1").arg(i), QStringLiteral("word %1").arg(i)));
        for (int i = 0; i < 300; ++i)
            QCOMPARE(r.presence(QStringLiteral("W%1").arg(i)), QStringLiteral("word %1").arg(i));
        QVERIFY(r.setPresence("W299", "active"));
        QCOMPARE(r.presence("W299"), QStringLiteral("active"));
        QVERIFY(r.setPresence("W299", "word 299 again"));
        QCOMPARE(r.presence("W299"), QStringLiteral("word 299 again"));
    }

    // A roster that replaces another keeps what was heard of everyone, and what it heard itself wins.
    void replacingRosterKeepsPresence()
    {
        Roster old;
        old.insert(person("U1", "Ada"));
        old.insert(person("U2", "Bob"));
        old.setPresence("U1", "active");
        old.setPresence("U2", "away");
        old.setPresence("U9", "active"); // nobody held yet
        Roster fresh;
        fresh.insert(person("U2", "Bob"));
        fresh.insert(person("U3", "Cy"));
        fresh.insert(person("U9", "Ida"));
        fresh.setPresence("U2", "active");
        fresh.keepPresenceOf(old);
        QCOMPARE(fresh.presence("U1"), QStringLiteral("active")); // left the roster, still heard
        QCOMPARE(fresh.presence("U2"), QStringLiteral("active"));
        QCOMPARE(fresh.presence("U3"), QString());
        QCOMPARE(fresh.presence("U9"), QStringLiteral("active"));
        fresh.insert(person("U1", "Ada"));
        QCOMPARE(fresh.presence("U1"), QStringLiteral("active"));
    }
};

QTEST_APPLESS_MAIN(TestRoster)
#include "tst_roster.moc"
