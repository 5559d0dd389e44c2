// What the activity view collects from the messages the client holds, and how it words them.

#include "state_access.h"
#include "threads/activity.h"
#include "workspace_fixture.h"

using namespace murel;

using activity::Activity;

namespace {

// me is U1 ("ada"); U2 "bob" and U3 "cy" are the others.
const QByteArray conversations = R"([
    {"id":"C1","name":"general"},
    {"id":"C2","name":"secret","is_private":true},
    {"id":"D1","kind":"im","member_ids":["U1","U2"]},
    {"id":"D2","kind":"im","member_ids":["U1"]}])";

// "kind actor ts [others reaction | replies]" for each item, in order.
QStringList describe(const QList<Activity> &items)
{
    // A reaction by bob and one more person on the message at 10.1 reads "reaction C1 U2 10.1 1
    // heart": the number leaves out the actor. A mention ends after its ts, and a thread adds its
    // reply count.
    QStringList out;
    for (const Activity &a : items) {
        QString line = activity::kindName(a.kind) + u' ' + a.conversation.id + u' ' + a.actor + u' ' + a.ts;
        if (a.kind == activity::ActKind::reaction)
            line += QStringLiteral(" %1 %2").arg(a.others).arg(a.reaction.value_or(QString()));
        if (a.kind == activity::ActKind::thread)
            line += QStringLiteral(" %1").arg(a.replies);
        out.append(line);
    }
    return out;
}

} // namespace

// Runs tables of messages through the activity functions. Each row goes through workspace(), which
// puts the shared model back to a known state, and then loads only its own messages. The rows
// therefore do not depend on their order.
class ActivityTest : public QObject {
    Q_OBJECT
private slots:
    void collect_data();
    void collect();
    void wording_data();
    void wording();
    void plainText_data();
    void plainText();

private:
    AppState &workspace();
    WorkspaceFixture m_fixture;
    // One sign-in serves all rows, as the fixture lives as long as the test object.
    bool m_signedIn = false;
};

// The model is signed in but never bootstrapped, so its users, conversations and messages are the
// ones set here and by the row. Call it before loading a row's messages, since it empties every
// loaded list.
AppState &ActivityTest::workspace()
{
    if (!m_signedIn) {
        m_fixture.signIn();
        m_signedIn = true;
    }
    AppState &s = *m_fixture.state;
    // dee has a long id because the plain text rows need a mention in that form; the short ids
    // serve the other tables.
    AppStateTestAccess::setUsers(s, recordsOf<User>(R"([{"id":"U1","display_name":"ada"},{"id":"U2","display_name":"bob"},
        {"id":"U3","display_name":"cy"},{"id":"00000000-0000-0000-0000-0000000000b2","display_name":"dee"}])"));
    AppStateTestAccess::setConversations(s, recordsOf<Conversation>(conversations));
    // Without this, messages of an earlier row would still be collected in the next one.
    for (const QString &id : s.loadedIds())
        AppStateTestAccess::setMessages(s, id, {});
    // An empty ts with no replies clears the thread that an earlier row may have left open.
    AppStateTestAccess::openThread(s, QStringLiteral("C1"), QString(), {});
    return s;
}

// Each row gives the messages held and the lines describe() should make of them, in order.
// Messages in the first column carry no channel, as collect() fills in C1.
void ActivityTest::collect_data()
{
    QTest::addColumn<QByteArray>("general");   // C1's loaded messages
    QTest::addColumn<QByteArray>("elsewhere"); // messages of other conversations (their "channel" says where)
    QTest::addColumn<QString>("openThread");   // ts of the open thread in C1, or empty
    QTest::addColumn<QByteArray>("replies");   // the open thread's messages
    QTest::addColumn<QStringList>("expected");

    // Newest first goes by ts, so 11.1 comes before 10.1 although the messages are loaded the
    // other way round.
    QTest::newRow("a mention, newest first")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"hi <@U1>"},{"ts":"11.1","user":"U3","text":"<@U1> again"}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{"mention C1 U3 11.1", "mention C1 U2 10.1"};
    QTest::newRow("broadcasts and my own mentions are not mentions")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<!channel> standup"},{"ts":"10.2","user":"U1","text":"me <@U1>"}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{};
    QTest::newRow("deleted messages count for nothing")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>","deleted_at":"11"}])") << QByteArray("[]") << ""
        << QByteArray("[]") << QStringList{};
    // Without me, U1, U2 and U3 leave U2 and U3. The first is the actor and one other remains,
    // whatever the count of 3 says.
    QTest::newRow("a heart by two others and me")
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"lunch","reactions":[{"name":"heart","count":3,"users":["U1","U2","U3"]}]}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{"reaction C1 U2 10.1 1 heart"};
    QTest::newRow("a reaction only by me")
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"lunch","reactions":[{"name":"heart","count":1,"users":["U1"]}]}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{};
    QTest::newRow("reactions to someone else's message")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"x","reactions":[{"name":"heart","count":1,"users":["U3"]}]}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{};
    // There is no count here, so the numbers can only come from the users: heart has U2 and 0
    // others, tada has U3 and 1 other. Both items carry the ts of the message, 10.1.
    QTest::newRow("each reaction is its own item")
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"x","reactions":[{"name":"heart","users":["U2"]},{"name":"tada","users":["U3","U2"]}]}])")
        << QByteArray("[]") << "" << QByteArray("[]")
        << QStringList{"reaction C1 U2 10.1 0 heart", "reaction C1 U3 10.1 1 tada"};
    // Actor and time come from the newest loaded reply, U3 at 12.5. The 2 is the parent's
    // reply_count, although only one reply is loaded.
    QTest::newRow("a thread I started, newest reply from the open thread")
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"plan","reply_count":2,"reply_users":["U2","U3"]}])")
        << QByteArray("[]") << "10.1"
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"plan"},{"ts":"12.5","user":"U3","text":"ok","thread_ts":"10.1"}])")
        << QStringList{"thread C1 U3 12.5 2"};
    QTest::newRow("a thread only I replied to")
        << QByteArray(R"([{"ts":"10.1","user":"U1","text":"plan","reply_count":1,"reply_users":["U1"]}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{};
    QTest::newRow("a thread I do not follow")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"plan","reply_count":1,"reply_users":["U3"]}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{};
    // No thread is open, so the actor is the last of U3, U1, U2 who is not me: U2. The time 10.4
    // comes from the reply also shown in the channel, though U3 wrote that one. The parent gives a
    // mention of its own at 10.1, which sorts below.
    QTest::newRow("a thread whose parent mentions me; the last other reply user acts")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>?","reply_count":3,"reply_users":["U3","U1","U2"]},
                         {"ts":"10.4","user":"U3","text":"also here","thread_ts":"10.1","is_thread_broadcast":true}])")
        << QByteArray("[]") << "" << QByteArray("[]") << QStringList{"thread C1 U2 10.4 3", "mention C1 U2 10.1"};
    QTest::newRow("every DM thread is followed")
        << QByteArray("[]")
        << QByteArray(R"([{"channel":"D1","ts":"10.1","user":"U2","text":"q","reply_count":1,"reply_users":["U2"]}])")
        << "" << QByteArray("[]") << QStringList{"thread D1 U2 10.1 1"};
    // The reply at 10.3 is held twice, in the channel and in the open thread, and must give one
    // item. The one at 10.2 is found only through the open thread.
    QTest::newRow("a mention in the open thread, listed once")
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"root"},{"ts":"10.3","user":"U3","text":"<@U1> both","thread_ts":"10.1","is_thread_broadcast":true}])")
        << QByteArray("[]") << "10.1"
        << QByteArray(R"([{"ts":"10.1","user":"U2","text":"root"},{"ts":"10.2","user":"U2","text":"<@U1> only here","thread_ts":"10.1"},
                         {"ts":"10.3","user":"U3","text":"<@U1> both","thread_ts":"10.1"}])")
        << QStringList{"mention C1 U3 10.3", "mention C1 U2 10.2"};
    // C9 is not among the conversations set by workspace(), so there is nothing to name it by.
    QTest::newRow("an unknown conversation is left out")
        << QByteArray("[]") << QByteArray(R"([{"channel":"C9","ts":"10.1","user":"U2","text":"<@U1>"}])") << ""
        << QByteArray("[]") << QStringList{};
}

void ActivityTest::collect()
{
    QFETCH(QByteArray, general);
    QFETCH(QByteArray, elsewhere);
    QFETCH(QString, openThread);
    QFETCH(QByteArray, replies);
    QFETCH(QStringList, expected);

    AppState &s = workspace();
    QList<Message> inGeneral = recordsOf<Message>(general);
    // The rows leave the channel out to stay short, but an item has to know its conversation.
    for (Message &m : inGeneral)
        m.channel = QStringLiteral("C1");
    AppStateTestAccess::setMessages(s, QStringLiteral("C1"), inGeneral);
    QHash<QString, QList<Message>> others;
    // Lists are set per conversation, so the messages are grouped by their channel first and keep
    // their order within it.
    for (const Message &m : recordsOf<Message>(elsewhere))
        others[m.channel].append(m);
    for (auto it = others.cbegin(); it != others.cend(); ++it)
        AppStateTestAccess::setMessages(s, it.key(), it.value());
    if (!openThread.isEmpty())
        AppStateTestAccess::openThread(s, QStringLiteral("C1"), openThread, recordsOf<Message>(replies));

    // Comparing whole lists checks the order and the absence of extra items as well as the
    // content.
    QCOMPARE(describe(activity::collect(s)), expected);
}

// The expected texts start with a space and leave out the actor's name, so they can follow a name
// shown separately. The conversation column says where the row's messages are loaded.
void ActivityTest::wording_data()
{
    QTest::addColumn<QByteArray>("general");
    QTest::addColumn<QString>("conversation");
    QTest::addColumn<QString>("action");

    QTest::newRow("mention in a channel") << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>"}])") << "C1"
                                          << " mentioned you in #general";
    QTest::newRow("mention in a private channel") << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>"}])") << "C2"
                                                  << " mentioned you in \U0001F512 secret";
    // A DM goes by the name of its other member: D1 holds U1 and U2, hence bob.
    QTest::newRow("mention in a DM") << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>"}])") << "D1"
                                     << " mentioned you in bob";
    // D2 has me as its only member, so there is no other name to show.
    QTest::newRow("mention in a self-DM") << QByteArray(R"([{"ts":"10.1","user":"U2","text":"<@U1>"}])") << "D2"
                                          << " mentioned you in your DM";
    QTest::newRow("one reactor") << QByteArray(R"([{"ts":"10.1","user":"U1","reactions":[{"name":"heart","users":["U2"]}]}])")
                                 << "C1"
                                 << " reacted to your message  \u2764";
    QTest::newRow("two reactors") << QByteArray(R"([{"ts":"10.1","user":"U1","reactions":[{"name":"heart","users":["U2","U3","U1"]}]}])")
                                  << "C1"
                                  << " and 1 other reacted to your message  \u2764";
    // U2 acts, which leaves 2 others in the plural. U4 is not a known user and still counts. A
    // name without a glyph stays in its colons.
    QTest::newRow("three reactors, a name without a glyph")
        << QByteArray(R"([{"ts":"10.1","user":"U1","reactions":[{"name":"partyparrot","users":["U2","U3","U4"]}]}])") << "C1"
        << " and 2 others reacted to your message  :partyparrot:";
    QTest::newRow("thread") << QByteArray(R"([{"ts":"10.1","user":"U1","reply_count":1,"reply_users":["U2"]}])") << "C1"
                            << " replied to a thread in #general";
}

void ActivityTest::wording()
{
    QFETCH(QByteArray, general);
    QFETCH(QString, conversation);
    QFETCH(QString, action);

    AppState &s = workspace();
    QList<Message> list = recordsOf<Message>(general);
    for (Message &m : list)
        m.channel = conversation;
    AppStateTestAccess::setMessages(s, conversation, list);
    const QList<Activity> items = activity::collect(s);
    // Has to come before first(), which needs a list that is not empty. A failed comparison leaves
    // the function here.
    QCOMPARE(items.size(), 1);
    QCOMPARE(activity::actionText(items.first(), s), action);
}

// Covers how message markup becomes one plain line: mentions, links, entities and shortcodes, and
// the cases where the text has to stay as written.
void ActivityTest::plainText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The spaces at both ends go as well, and the name comes from the users set by workspace().
    QTest::newRow("user mention") << "  hi <@00000000-0000-0000-0000-0000000000b2>!  "
                                  << "hi @dee!";
    QTest::newRow("unknown user") << "<@00000000-0000-0000-0000-0000000000ff> there"
                                  << "@unknown there";
    QTest::newRow("broadcasts") << "<!here> and <!everyone>"
                                << "@here and @everyone";
    // The label stands in for the whole link, so the escaped & in the address does not show.
    QTest::newRow("link with a label") << "see <https://acme.test/a?b=1&amp;c=2|the plan>"
                                       << "see the plan";
    QTest::newRow("bare link") << "<https://acme.test/a>"
                               << "https://acme.test/a";
    // Unescaping yields <b> as visible text, which must not then be taken for markup and removed.
    QTest::newRow("entities") << "a &lt;b&gt; &amp; c"
                              << "a <b> & c";
    // U1 is a known user, yet the text is left alone: the short id does not have the form of the
    // ids in the rows above.
    QTest::newRow("not a mention") << "<@U1> is short"
                                   << "<@U1> is short";
    // Shortcodes and mentions are replaced in the same text, while a shortcode without a glyph
    // stays as typed.
    QTest::newRow("shortcodes") << ":wave: <!here> :rocket: :party_parrot:"
                                << QStringLiteral("\U0001F44B @here \U0001F680 :party_parrot:");
    // Inline code and fenced blocks keep their shortcodes, while the same ones outside turn into
    // glyphs. The text after the closing fence shows that replacing starts again there.
    QTest::newRow("shortcodes in code") << "`:wave:` :wave: ```\n:bug:\n``` :bug:"
                                        << QStringLiteral("`:wave:` \U0001F44B ```\n:bug:\n``` \U0001F41B");
    // The label is taken as it stands, with no shortcode replaced inside it.
    QTest::newRow("shortcode in a link label") << "<https://acme.test|:wave:>"
                                               << ":wave:";
}

void ActivityTest::plainText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // workspace() is needed even though no messages are loaded, since the names in mentions are
    // looked up in the model.
    QCOMPARE(activity::plain(text, workspace()), expected);
}

// Runs with a QCoreApplication: the stub server gets the event loop it needs, and no display is
// required.
QTEST_GUILESS_MAIN(ActivityTest)
#include "tst_activity.moc"
