// Desktop notifications end to end: live messages from the stub server's socket, the rules, and a fake
// notification service on a private session bus that records what it was asked to show.

#include "appearance/device_notifications.h"
#include "appearance/device_tray.h"
#include "fake_notifications.h"
#include "screen_fixture.h"
#include "threads/desktop_notifier.h"
#include "threads/message_notifications.h"
#include "shell/notifications_host.h"

#include <QSignalSpy>

#include <functional>

using namespace murel;

namespace {

// An empty threadTs leaves the thread_ts field out altogether, which makes a top-level message.
// Any other value makes a reply to that root.
QJsonObject messageEvent(const QString &channel, const QString &ts, const QString &user, const QString &text,
                         const QString &threadTs = {})
{
    QJsonObject m = message(channel, ts, user, text);
    if (!threadTs.isEmpty())
        m.insert(QStringLiteral("thread_ts"), threadTs);
    return {{"type", "message"}, {"message", m}};
}

// The fixture's conversations plus a muted channel C3.
void addMutedChannel(StubServer &stub)
{
    // The names matter to the expected titles: C2 gives "#random", while D1 has no name, so a
    // title there is the sender alone.
    stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
        {"id":"C1","name":"general","is_member":true,"last_read":"1000.000001","latest_ts":"1000.000003","unread_count_display":2},
        {"id":"C2","name":"random","is_member":true,"latest_ts":"900.000001"},
        {"id":"C3","name":"noise","is_member":true,"is_muted":true,"latest_ts":"800.000001"},
        {"id":"D1","kind":"im","member_ids":["U1","U2"],"latest_ts":"950.000001"}]})"));
}

// In the order the service received them, which the tests rely on.
QStringList summaries(const FakeNotifications &fake)
{
    QStringList out;
    for (const auto &n : fake.shown)
        out.append(n.summary);
    return out;
}

} // namespace

// A pushed message travels from the stub's socket into AppState, is judged by
// MessageNotifications, goes out through DesktopNotifier over D-Bus and ends up in
// FakeNotifications::shown, where the tests read it. All tests share one private bus, and each
// takes fresh connection names from nextName(). Delivery over the bus is asynchronous, so tests
// wait for a count of shown notifications, or call settle() when they expect none.
class DesktopNotificationsTest : public QObject {
    Q_OBJECT
public:
    // A signed-in workspace whose notifications go to a fake service on the private bus.
    struct Harness {
        WorkspaceFixture workspace;
        // Service and client use separate connections, so calls and signals really cross the bus
        // as they would between two programs.
        QDBusConnection serviceBus;
        QDBusConnection clientBus;
        FakeNotifications fake;
        std::unique_ptr<DesktopNotifier> notifier;
        std::unique_ptr<MessageNotifications> notifications;

        // setUp runs after the default stubs and before the workspace loads, so it can replace an
        // answer, as the test with bob's markup name does for the user list.
        Harness(const PrivateBus &bus, const QString &name, bool withService,
                const std::function<void(StubServer &)> &setUp = {})
            : serviceBus(bus.connect(name + QStringLiteral("-service")))
            , clientBus(bus.connect(name + QStringLiteral("-client")))
        {
            // The service takes its name before the notifier exists, so the notifier finds it from
            // the start. With withService false the name stays free, and the fake can be offered
            // later.
            if (withService && !offerNotifications(serviceBus, &fake))
                qFatal("the fake notification service could not take its name");
            addMutedChannel(workspace.stub);
            if (setUp)
                setUp(workspace.stub);
            AppState &state = workspace.bootstrapped();
            notifier = std::make_unique<DesktopNotifier>(clientBus);
            MessageNotifications::Options options;
            // The selected conversation is on screen; no thread is.
            options.onScreen = [&state](const Message &m) { return !m.isReply() && state.currentId() == m.channel; };
            // Both the notifications object and its onScreen callback refer to the AppState held
            // by workspace, so the workspace has to outlive them.
            notifications = std::make_unique<MessageNotifications>(state, *notifier, options);
        }

        ~Harness()
        {
            // Torn down in reverse order of use: the notifications refer to the notifier, and the
            // notifier uses the client connection that is closed below.
            notifications.reset();
            notifier.reset();
            // QtDBus keeps a named connection registered until it is disconnected by name, so
            // dropping the members alone would not release it.
            const QString service = serviceBus.name();
            const QString client = clientBus.name();
            QDBusConnection::disconnectFromBus(client);
            QDBusConnection::disconnectFromBus(service);
        }

        // Sends a DM from cy that always notifies and waits until the service has it: every
        // notification asked for before it has arrived by then.
        void settle()
        {
            // That nothing was shown cannot be waited for directly. This message comes last on the
            // same path, so once it is there, a missing earlier notification was never sent. It
            // needs a conversation that is neither muted nor selected, and settings that allow
            // notifications.
            workspace.push(messageEvent(QStringLiteral("D1"), QStringLiteral("2000.000009"), QStringLiteral("U3"),
                                        QStringLiteral("sentinel")));
            QTRY_VERIFY_WITH_TIMEOUT(!fake.shown.isEmpty() && fake.shown.last().body == u"sentinel", 5000);
        }
    };

private slots:
    void initTestCase();
    void cleanupTestCase();
    void arrivals_data();
    void arrivals();
    void bodyText_data();
    void bodyText();
    void firstMessageOfANewDm();
    void aFileWithoutWordsIsNamed();
    void noServiceNothingFails();
    void titleAndBodyFollowTheServiceThatShowsThem();
    void activationOpensTheMessage();

private:
    // Gives t1, t2 and so on. QtDBus identifies connections by name, so a repeated name could hand
    // one test the connection of another.
    QString nextName() { return QStringLiteral("t%1").arg(++m_connections); }

    PrivateBus m_bus;
    int m_connections = 0;
};

void DesktopNotificationsTest::initTestCase()
{
    // When initTestCase fails, Qt Test skips the test functions, so none of them runs without a
    // bus.
    QVERIFY2(m_bus.start(), "dbus-daemon could not start a private session bus (scripts/setup installs it)");
}

void DesktopNotificationsTest::cleanupTestCase()
{
    m_bus.stop();
}

void DesktopNotificationsTest::arrivals_data()
{
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("threadTs");
    QTest::addColumn<bool>("enabled");
    // Notifications paused until this many seconds after the model's clock; 0 for no pause.
    QTest::addColumn<int>("pausedFor");
    // The summary of the one notification expected; empty for none.
    QTest::addColumn<QString>("expected");

    // C1 is the selected conversation, so a mention in C2 is off screen and notifies.
    QTest::newRow("mention in another conversation") << "C2"
                                                     << "U2"
                                                     << "hey <@U1> look"
                                                     << "" << true << 0 << "bob in #random";
    // Differs from the row above in its author: a message by U1 stays silent even when it mentions
    // U1.
    QTest::newRow("own message") << "C2"
                                 << "U1"
                                 << "<@U1> note to self"
                                 << "" << true << 0 << "";
    // The mute wins over the mention.
    QTest::newRow("muted conversation") << "C3"
                                        << "U2"
                                        << "<@U1> ping"
                                        << "" << true << 0 << "";
    QTest::newRow("turned off") << "C2"
                                << "U2"
                                << "<@U1> ping"
                                << "" << false << 0 << "";
    // A DM needs no mention, and its title has no channel part.
    QTest::newRow("DM") << "D1"
                        << "U2"
                        << "lunch?"
                        << "" << true << 0 << "bob";
    QTest::newRow("plain channel message") << "C2"
                                           << "U2"
                                           << "hello all"
                                           << "" << true << 0 << "";
    // A top-level message in the selected C1 counts as on screen, so even a mention is silent.
    QTest::newRow("mention on screen") << "C1"
                                       << "U2"
                                       << "<@U1> right here"
                                       << "" << true << 0 << "";
    // C1 is selected here too, but a reply is not on screen while its thread is closed. Following
    // the thread is enough without a mention, and the title says "replied in".
    QTest::newRow("reply in a thread I started") << "C1"
                                                 << "U2"
                                                 << "me too"
                                                 << "1000.000001" << true << 0 << "bob replied in #general";
    QTest::newRow("paused DM") << "D1"
                               << "U2"
                               << "lunch?"
                               << "" << true << 3600 << "";
    QTest::newRow("paused mention") << "C2"
                                    << "U2"
                                    << "hey <@U1> look"
                                    << "" << true << 60 << "";
    // The pause ended one second before the model's clock, so it no longer holds anything back.
    QTest::newRow("pause that has ended") << "D1"
                                          << "U2"
                                          << "lunch?"
                                          << "" << true << -1 << "bob";
    // Neither a mention nor a thread of U1's, so the reply is silent. It differs from the thread
    // row above only in its root and wording.
    QTest::newRow("reply in someone else's thread") << "C1"
                                                    << "U2"
                                                    << "sure"
                                                    << "1000.000002" << true << 0 << "";
}

void DesktopNotificationsTest::arrivals()
{
    QFETCH(QString, channel);
    QFETCH(QString, user);
    QFETCH(QString, text);
    QFETCH(QString, threadTs);
    QFETCH(bool, enabled);
    QFETCH(int, pausedFor);
    QFETCH(QString, expected);

    Harness h(m_bus, nextName(), true);
    // The notification and pause settings belong to the application, not to the harness, so a
    // change made here would carry over into the next row.
    appNotifications().setEnabled(enabled);
    if (pausedFor != 0)
        appTray().pauseUntil(h.workspace.clock.addSecs(pausedFor));
    // The settings are restored right after this call, so the message has to be judged by the time
    // push() returns.
    h.workspace.push(messageEvent(channel, QStringLiteral("2000.000001"), user, text, threadTs));
    // Restored before settle(), whose own DM would otherwise be held back and never arrive.
    appNotifications().setEnabled(true);
    appTray().resume();
    h.settle();

    QStringList want;
    if (!expected.isEmpty())
        want.append(expected);
    // The DM sent by settle() comes last in each row. The "DM" row thus expects bob, cy, and the
    // "own message" row only cy.
    want.append(QStringLiteral("cy"));
    QCOMPARE(summaries(h.fake), want);
    if (!expected.isEmpty()) {
        const FakeNotifications::Shown &shown = h.fake.shown.first();
        QCOMPARE(shown.app, QStringLiteral("MUREL"));
        // The text arrives unchanged, including a user mention, which stays as <@U1>.
        QCOMPARE(shown.body, text);
        // By the desktop notification convention, "default" is the action invoked by clicking the
        // notification itself.
        QVERIFY(shown.actions.contains(QStringLiteral("default")));
    }
}

void DesktopNotificationsTest::bodyText_data()
{
    QTest::addColumn<bool>("markup");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("body");

    // Stored text escapes its own "<", ">" and "&"; the notification shows them as typed.
    QTest::newRow("plain service") << false << "a &lt; b &amp;&amp; c"
                                   << "a < b && c";
    // The stored text is first decoded and then escaped again for a service that reads markup. The
    // literal <b> becomes &lt;b&gt;, so it shows as typed and does not turn the text bold.
    QTest::newRow("markup service") << true << "a &lt; b &amp;&amp; c <b>"
                                    << "a &lt; b &amp;&amp; c &lt;b&gt;";
    // A link is stored as address, bar, label, and only the label is shown.
    QTest::newRow("link by its label") << false << "see <https://acme.test/x|the doc>"
                                       << "see the doc";
    QTest::newRow("broadcast") << false << "<!here> standup"
                               << "@here standup";
}

void DesktopNotificationsTest::bodyText()
{
    QFETCH(bool, markup);
    QFETCH(QString, text);
    QFETCH(QString, body);

    Harness h(m_bus, nextName(), true);
    // Has to be in place before the message goes out, because escaping depends on what the service
    // says it can do.
    if (markup)
        h.fake.capabilities.append(QStringLiteral("body-markup"));
    h.workspace.push(messageEvent(QStringLiteral("D1"), QStringLiteral("2000.000001"), QStringLiteral("U2"), text));
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 1, 5000);
    QCOMPARE(h.fake.shown.first().body, body);
}

// A file shared without words says what came: its name when the model knows the file, else that a file came.
void DesktopNotificationsTest::aFileWithoutWordsIsNamed()
{
    Harness h(m_bus, nextName(), true);
    // No text and no known file for this timestamp, which leads to the general wording.
    QJsonObject m = message(QStringLiteral("D1"), QStringLiteral("2000.000001"), QStringLiteral("U2"), QString());
    m.insert(QStringLiteral("subtype"), QStringLiteral("file_share"));
    h.workspace.push({{"type", "message"}, {"message", m}});
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 1, 5000);
    QCOMPARE(h.fake.shown.first().body, QStringLiteral("Shared a file"));

    TalvoFile file;
    file.id = QStringLiteral("F1");
    file.name = QStringLiteral("plan.pdf");
    // Ties the file to the second message below, which carries the same timestamp.
    file.messageTs = QStringLiteral("2000.000002");
    AppStateTestAccess::setFiles(*h.workspace.state, QStringLiteral("D1"), {file});
    // Replaces the timestamp and keeps the rest, so the only other difference from the first
    // message is that the model now knows a file for it.
    m.insert(QStringLiteral("ts"), QStringLiteral("2000.000002"));
    h.workspace.push({{"type", "message"}, {"message", m}});
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 2, 5000);
    QCOMPARE(h.fake.shown.last().body, QStringLiteral("plan.pdf"));
}

void DesktopNotificationsTest::firstMessageOfANewDm()
{
    Harness h(m_bus, nextName(), true);
    // Someone opens a DM: its first message arrives before the client knows the conversation.
    h.workspace.stub.onJson("GET", "/talvo/conversations", jsonOf(R"({"conversations":[
        {"id":"C1","name":"general","is_member":true},
        {"id":"D9","kind":"im","member_ids":["U1","U3"],"latest_ts":"2000.000001"}]})"));
    // The list with D9 is stubbed only after the harness has loaded the earlier one, so D9 is
    // unknown when this message arrives. The notification still has to come, titled as a DM with
    // the sender's name alone.
    h.workspace.push(messageEvent(QStringLiteral("D9"), QStringLiteral("2000.000001"), QStringLiteral("U3"),
                                  QStringLiteral("hi ada")));
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 1, 5000);
    QCOMPARE(h.fake.shown.first().summary, QStringLiteral("cy"));
    QCOMPARE(h.fake.shown.first().body, QStringLiteral("hi ada"));
}

void DesktopNotificationsTest::noServiceNothingFails()
{
    // The service connection exists, but nobody owns the notification name yet.
    Harness h(m_bus, nextName(), false);
    QStringList arrived;
    connect(h.workspace.state.get(), &AppState::messageArrived, this, [&](const Message &m) { arrived.append(m.ts); });
    h.workspace.push(messageEvent(QStringLiteral("C2"), QStringLiteral("2000.000001"), QStringLiteral("U2"),
                                  QStringLiteral("<@U1> one")));
    // The refused call comes back and is dropped; the model goes on as before. (C2 was never opened: the
    // model takes the message in for its sidebar row and keeps nothing of it.)
    QTest::qWait(200);
    // The model announces the message whether or not a notification could be shown.
    QCOMPARE(arrived, QStringList{QStringLiteral("2000.000001")});
    QVERIFY(!h.workspace.state->messagesOf(QStringLiteral("C2")));

    // A service that starts later gets the next notification.
    QVERIFY(offerNotifications(h.serviceBus, &h.fake));
    h.workspace.push(messageEvent(QStringLiteral("C2"), QStringLiteral("2000.000002"), QStringLiteral("U2"),
                                  QStringLiteral("<@U1> two")));
    // The count of one and the body "two" together show that the first notification was dropped
    // and not kept for later delivery.
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 1, 5000);
    QCOMPARE(h.fake.shown.first().body, QStringLiteral("<@U1> two"));
}

void DesktopNotificationsTest::titleAndBodyFollowTheServiceThatShowsThem()
{
    // bob's display name is markup; a plain service shows it as is, one that reads markup gets it escaped.
    Harness h(m_bus, nextName(), true, [](StubServer &stub) {
        // Replaces the user list before the workspace loads, so bob carries this name from the
        // start.
        stub.onJson("GET", "/talvo/users", jsonOf(R"({"users":[{"id":"U1","display_name":"ada"},
            {"id":"U2","display_name":"<b>bob</b> & co"},{"id":"U3","display_name":"cy"}]})"));
    });
    h.workspace.push(messageEvent(QStringLiteral("D1"), QStringLiteral("2000.000001"), QStringLiteral("U2"),
                                  QStringLiteral("x & y")));
    QTRY_COMPARE_WITH_TIMEOUT(h.fake.shown.size(), 1, 5000);
    QCOMPARE(h.fake.shown.first().summary, QStringLiteral("<b>bob</b> & co"));
    QCOMPARE(h.fake.shown.first().body, QStringLiteral("x & y"));

    // Another service takes the name, one that reads markup: it is asked what it can do.
    QVERIFY(h.serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications")));
    // The new service gets a connection of its own, so the bus sees the name pass to another
    // owner.
    const QString other = nextName() + QStringLiteral("-other");
    QDBusConnection otherBus = m_bus.connect(other);
    FakeNotifications markup;
    markup.capabilities.append(QStringLiteral("body-markup"));
    QVERIFY(offerNotifications(otherBus, &markup));
    // Without this pause the next message could go out while the client still holds the first
    // service's abilities, and be sent unescaped.
    QTest::qWait(100); // the owner change reaches the client
    h.workspace.push(messageEvent(QStringLiteral("D1"), QStringLiteral("2000.000002"), QStringLiteral("U2"),
                                  QStringLiteral("x & z")));
    QTRY_COMPARE_WITH_TIMEOUT(markup.shown.size(), 1, 5000);
    // Title and body are both escaped for this service: "x & z" arrives as "x &amp; z".
    QCOMPARE(markup.shown.first().summary, QStringLiteral("&lt;b&gt;bob&lt;/b&gt; &amp; co"));
    QCOMPARE(markup.shown.first().body, QStringLiteral("x &amp; z"));
    QDBusConnection::disconnectFromBus(other);
}

void DesktopNotificationsTest::activationOpensTheMessage()
{
    const QString name = nextName();
    // Built by hand, not with Harness, because opening a message needs the whole screen and the
    // wiring of installDesktopNotifications().
    QDBusConnection serviceBus = m_bus.connect(name + QStringLiteral("-service"));
    FakeNotifications fake;
    QVERIFY(offerNotifications(serviceBus, &fake));
    {
        // The inner scope destroys the screen, and what was installed on it, before the
        // connections are dropped at the end.
        ScreenFixture f;
        addMutedChannel(f.stub());
        WorkspaceScreen &screen = f.open();
        installDesktopNotifications(screen, m_bus.connect(name + QStringLiteral("-client")));
        AppState &state = f.state();
        QCOMPARE(state.currentId(), QStringLiteral("C1"));

        // The conversation on screen in the active window gets none; another one does.
        f.workspace.push(messageEvent(QStringLiteral("C1"), QStringLiteral("2000.000001"), QStringLiteral("U2"),
                                      QStringLiteral("<@U1> here")));
        f.workspace.push(messageEvent(QStringLiteral("C2"), QStringLiteral("2000.000002"), QStringLiteral("U2"),
                                      QStringLiteral("<@U1> there")));
        // The C1 message was pushed first, so had it notified, it would stand first here in place
        // of the one from #random.
        QTRY_COMPARE_WITH_TIMEOUT(fake.shown.size(), 1, 5000);
        QCOMPARE(fake.shown.first().summary, QStringLiteral("bob in #random"));

        // Leaves home first, so that the check for home below proves the activation switched the
        // view back.
        screen.go(WorkspaceScreen::View::activity);
        QSignalSpy reveal(&state, &AppState::revealRequested);
        // Another program's notification is not ours.
        emit fake.ActionInvoked(7, QStringLiteral("default"));
        // Signals cross the bus in the order sent, so the foreign id 7 has been handled before
        // this one. A single reveal then shows that it was ignored.
        emit fake.ActionInvoked(fake.shown.first().id, QStringLiteral("default"));
        QTRY_COMPARE_WITH_TIMEOUT(reveal.size(), 1, 5000);
        QCOMPARE(reveal.first().at(0).toString(), QStringLiteral("C2"));
        QCOMPARE(reveal.first().at(1).toString(), QStringLiteral("2000.000002"));
        QCOMPARE(state.currentId(), QStringLiteral("C2"));
        QCOMPARE(screen.view(), WorkspaceScreen::View::home);
        QVERIFY(!state.openThreadTs());
    }
    // Only now is the client connection unused, since the screen that held it is gone.
    QDBusConnection::disconnectFromBus(name + QStringLiteral("-client"));
    QDBusConnection::disconnectFromBus(name + QStringLiteral("-service"));
}

QTEST_MAIN(DesktopNotificationsTest)
#include "tst_desktop_notifications.moc"
