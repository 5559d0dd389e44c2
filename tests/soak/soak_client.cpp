// The soak: the real client, signed in through a proxy that drops, stalls, cuts and refuses, against a
// server that is killed and started again, among twenty other people who never stop writing. A person at
// the window opens conversations, scrolls, reads threads, sends, edits, reacts and replies the whole time.
// Then the faults stop, and what the client shows must be what the server holds: the same messages with
// the same texts, edits, reactions and reply counts, the same unread and mention counts, no row twice,
// and every message the person saw sent stored exactly once. Memory after warm-up grows by 10% at most.
//
// Run by scripts/soak, which sets MUREL_SERVER_BIN, MUREL_SOAK_TRAFFIC (the soak_traffic program) and
// MUREL_SOAK_MINUTES.

#include "journey.h"

#include "api/models.h"

#include <QAbstractItemView>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace murel;

using journey::find;
using journey::focusIn;
using journey::Person;

namespace {

QRandomGenerator &rng()
{
    static QRandomGenerator generator(quint32(QDateTime::currentMSecsSinceEpoch()));
    return generator;
}
int between(int low, int high)
{
    return low + int(rng().bounded(high - low + 1));
}

// Resident memory of this process in kB.
qint64 residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The traffic program: the server, the proxy and the twenty others.
class Traffic {
public:
    ~Traffic()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.write("quit\n");
            if (!m_process.waitForFinished(10000))
                m_process.kill();
        }
    }

    bool start(const QString &db)
    {
        m_process.setProgram(qEnvironmentVariable("MUREL_SOAK_TRAFFIC"));
        m_process.setArguments({qEnvironmentVariable("MUREL_SERVER_BIN"), db});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        const QList<QByteArray> ready = line(60000).split(' ');
        if (ready.value(0) != "ready")
            return false;
        proxy = QString::fromUtf8(ready.value(1));
        direct = QString::fromUtf8(ready.value(2));
        return true;
    }

    void go() { m_process.write("go\n"); }

    // Stops the faults and the traffic; answers the traffic program's figures.
    QByteArray calm()
    {
        m_process.write("calm\n");
        return line(60000);
    }

    QString proxy, direct;

private:
    QByteArray line(int ms)
    {
        (void)QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, ms);
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
};

// A message the person sent: the token at the start of its text finds it on the server.
struct Sent {
    QString token;
    QString conv;
    QString threadTs;
    bool confirmed = false;
};

QString boxText(const QString &key)
{
    auto *box = find(key);
    auto *edit = box ? box->findChild<QPlainTextEdit *>() : nullptr;
    return edit ? edit->toPlainText() : QString();
}

QString describe(const Message &m)
{
    QStringList reactions;
    for (const Reaction &r : m.reactions)
        reactions.append(
            QStringLiteral("%1:%2:%3%4").arg(r.name).arg(r.count).arg(r.users.join(u',')).arg(r.reacted ? "*" : ""));
    return QStringLiteral("[%1 text=%2 edited=%3 replies=%4 reactions=%5]")
        .arg(m.ts, m.text, m.editedAt ? QStringLiteral("yes") : QStringLiteral("no"))
        .arg(m.replyCount)
        .arg(reactions.join(u' '));
}

} // namespace

class Soak : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void soak();

private:
    // ---- what the person does ----
    void step();
    void switchConversation();
    void scroll();
    void send();
    void edit();
    void react();
    void replyInThread();
    bool hoverRow(int row);
    bool clickOnRandomRow(const QString &action);
    bool settle();

    // ---- the comparison at the end ----
    QList<Message> serverHistory(const QString &conv, const QString &from);
    void compareConversation(const QString &conv);
    void compareThread();
    void compareCounts();
    void compareSent();
    void differ(const QString &what) { m_differences.append(what); }

    Person m_ada;
    std::unique_ptr<Client> m_reader; // user0 too, straight to the server
    QList<Sent> m_sent;
    QSet<QString> m_visited;
    QStringList m_differences;
    int m_tokens = 0;
    int m_steps = 0;
};

bool Soak::settle()
{
    // A popup, a picker or an edit left open by a step that did not finish is closed first.
    for (int i = 0; i < 3
                    && (QApplication::activePopupWidget() || find(QStringLiteral("editing-banner"))
                        || find(QStringLiteral("emoji-picker")));
         ++i)
        m_ada.key(Qt::Key_Escape);
    return m_ada.app->workspaceScreen() != nullptr;
}

void Soak::step()
{
    ++m_steps;
    const int roll = between(0, 99);
    if (roll < 20)
        switchConversation();
    else if (roll < 33)
        scroll();
    else if (roll < 60)
        send();
    else if (roll < 70)
        edit();
    else if (roll < 82)
        react();
    else if (roll < 95)
        replyInThread();
    else
        QTest::qWait(between(500, 2000));
    // What the person saw arrive counts as sent.
    for (Sent &s : m_sent) {
        if (s.confirmed)
            continue;
        const QList<Message> *list = s.threadTs.isEmpty() ? m_ada.state().messagesOf(s.conv) : &m_ada.state().threadReplies();
        if (list && std::any_of(list->cbegin(), list->cend(), [&](const Message &m) {
                return m.text.startsWith(s.token + u' ');
            }))
            s.confirmed = true;
    }
}

void Soak::switchConversation()
{
    m_ada.key(rng().bounded(3) == 0 ? Qt::Key_Up : Qt::Key_Down, Qt::AltModifier);
    (void)QTest::qWaitFor([this] { return !m_ada.current().isEmpty() && m_ada.state().messagesOf(m_ada.current()); }, 5000);
    m_visited.insert(m_ada.current());
}

void Soak::scroll()
{
    MessageList *list = m_ada.list();
    if (!list)
        return;
    const QPoint at = list->viewport()->rect().center();
    for (int i = between(1, 6), up = rng().bounded(2) ? 1 : -1; i > 0; --i) {
        QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), {}, {0, up * 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &wheel);
        QTest::qWait(between(50, 300));
    }
}

void Soak::send()
{
    if (!focusIn(QStringLiteral("composer")))
        m_ada.clickKey(QStringLiteral("composer"));
    if (!focusIn(QStringLiteral("composer")))
        return;
    // A send that failed put its text back in the box: the person sends it again as it is.
    if (boxText(QStringLiteral("composer")).isEmpty()) {
        Sent s{QStringLiteral("ada%1").arg(++m_tokens), m_ada.current(), {}, false};
        m_ada.type(s.token + QStringLiteral(" said ") + QString::number(rng().bounded(100000)));
        m_sent.append(s);
    }
    m_ada.key(Qt::Key_Return);
    QTest::qWait(between(300, 1500));
}

void Soak::edit()
{
    if (!focusIn(QStringLiteral("composer")) || !boxText(QStringLiteral("composer")).isEmpty())
        return;
    m_ada.key(Qt::Key_Up);
    if (!QTest::qWaitFor([] { return find(QStringLiteral("editing-banner")) != nullptr; }, 1500))
        return;
    m_ada.key(Qt::Key_End, Qt::ControlModifier);
    m_ada.type(QStringLiteral(" again"));
    m_ada.key(Qt::Key_Return);
    QTest::qWait(between(300, 1200));
}

bool Soak::hoverRow(int row)
{
    MessageList *list = m_ada.list();
    if (!list || row < 0 || row >= list->model()->rowCount())
        return false;
    const int top = list->rowTop(row);
    if (top < 0 || top > list->viewport()->height() - 20)
        return false;
    Person::hover(list->viewport(), QPoint(list->viewport()->width() / 2, top + 10));
    return true;
}

// Hovers a row somewhere in view and clicks ACTION on its toolbar; false when any step did not happen.
bool Soak::clickOnRandomRow(const QString &action)
{
    MessageList *list = m_ada.list();
    if (!list || list->model()->rowCount() == 0)
        return false;
    const int y = between(10, qMax(10, list->viewport()->height() - 40));
    if (!hoverRow(list->rowAtViewportY(y)))
        return false;
    if (!QTest::qWaitFor([&action] { return find(action) != nullptr; }, 1500))
        return false;
    Person::click(find(action));
    return true;
}

void Soak::react()
{
    if (!clickOnRandomRow(QStringLiteral("act-react")))
        return;
    if (!QTest::qWaitFor([] { return find(QStringLiteral("emoji-picker")) != nullptr; }, 1500))
        return;
    static const QStringList names{QStringLiteral("eyes"), QStringLiteral("tada"), QStringLiteral("rocket"),
                                   QStringLiteral("heart")};
    m_ada.type(names.at(int(rng().bounded(int(names.size())))));
    m_ada.key(Qt::Key_Return);
    QTest::qWait(between(300, 1200));
}

void Soak::replyInThread()
{
    if (!clickOnRandomRow(QStringLiteral("act-thread")))
        return;
    if (!QTest::qWaitFor(
            [] { return find(QStringLiteral("thread-panel")) != nullptr && focusIn(QStringLiteral("thread-composer")); }, 5000))
        return;
    QTest::qWait(between(300, 2000)); // reads the thread
    if (boxText(QStringLiteral("thread-composer")).isEmpty() && m_ada.state().openThreadTs()) {
        Sent s{QStringLiteral("ada%1").arg(++m_tokens), m_ada.current(), *m_ada.state().openThreadTs(), false};
        m_ada.type(s.token + QStringLiteral(" replied ") + QString::number(rng().bounded(100000)));
        m_sent.append(s);
    }
    m_ada.key(Qt::Key_Return);
    QTest::qWait(between(500, 2000));
    // Confirmed while the thread is still open.
    for (Sent &s : m_sent) {
        if (!s.confirmed && !s.threadTs.isEmpty()) {
            const QList<Message> &replies = m_ada.state().threadReplies();
            s.confirmed = std::any_of(replies.cbegin(), replies.cend(),
                                      [&](const Message &m) { return m.text.startsWith(s.token + u' '); });
        }
    }
    // Mostly the thread is closed again; sometimes it stays open to the end.
    if (rng().bounded(4) != 0 && find(QStringLiteral("thread-close")))
        Person::click(find(QStringLiteral("thread-close")));
}

// ---- the comparison ------------------------------------------------------------------------------------

QList<Message> Soak::serverHistory(const QString &conv, const QString &from)
{
    // Pages back from the newest message until FROM (or the start), oldest first.
    QList<Message> out;
    QString before;
    for (int page = 0; page < 100; ++page) {
        const Reply r = m_reader->get(QStringLiteral("/talvo/conversations/%1/history?limit=200%2")
                                          .arg(conv, before.isEmpty() ? QString() : QStringLiteral("&before=") + before));
        QList<Message> older;
        for (const QJsonValue &v : r.json.value(QStringLiteral("messages")).toArray()) {
            const Message m = Message::fromJson(v.toObject());
            if (!tsBefore(m.ts, from))
                older.append(m);
        }
        out = older + out;
        const QJsonArray messages = r.json.value(QStringLiteral("messages")).toArray();
        if (!r.json.value(QStringLiteral("has_more")).toBool() || messages.isEmpty()
            || tsBefore(messages.first().toObject().value(QStringLiteral("ts")).toString(), from))
            break;
        before = messages.first().toObject().value(QStringLiteral("ts")).toString();
    }
    return out;
}

void Soak::compareConversation(const QString &conv)
{
    const QList<Message> *listed = m_ada.state().messagesOf(conv);
    if (!listed || listed->isEmpty())
        return;
    const QList<Message> server = serverHistory(conv, listed->first().ts);
    QSet<QString> seen;
    for (const Message &m : *listed) {
        if (seen.contains(m.ts))
            differ(QStringLiteral("%1: %2 is listed twice").arg(conv, m.ts));
        seen.insert(m.ts);
    }
    const qsizetype n = qMax(listed->size(), server.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString mine = i < listed->size() ? describe(listed->at(i)) : QStringLiteral("(none)");
        const QString theirs = i < server.size() ? describe(server.at(i)) : QStringLiteral("(none)");
        if (mine != theirs) {
            differ(QStringLiteral("%1 row %2: client %3, server %4").arg(conv).arg(i).arg(mine, theirs));
            break; // one difference per conversation says enough
        }
    }
    // The list on screen shows each of those messages once.
    if (conv == m_ada.current() && m_ada.list()) {
        MessageListModel *model = m_ada.list()->model();
        QSet<QString> rows;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (rows.contains(model->message(row).ts))
                differ(QStringLiteral("%1: the row of %2 shows twice").arg(conv, model->message(row).ts));
            rows.insert(model->message(row).ts);
        }
        if (model->rowCount() != listed->size())
            differ(QStringLiteral("%1: %2 rows on screen for %3 messages").arg(conv).arg(model->rowCount()).arg(listed->size()));
    }
}

void Soak::compareThread()
{
    const std::optional<QString> thread = m_ada.state().openThreadTs();
    if (!thread)
        return;
    const Reply r = m_reader->get(QStringLiteral("/talvo/conversations/%1/replies?thread_ts=%2").arg(m_ada.current(), *thread));
    QStringList server, client;
    for (const QJsonValue &v : r.json.value(QStringLiteral("messages")).toArray())
        server.append(describe(Message::fromJson(v.toObject())));
    for (const Message &m : m_ada.state().threadReplies())
        client.append(describe(m));
    if (client != server)
        differ(QStringLiteral("thread %1: client %2, server %3").arg(*thread, client.join(u' '), server.join(u' ')));
}

void Soak::compareCounts()
{
    const Reply r = m_reader->get(QStringLiteral("/talvo/conversations"));
    QHash<QString, Conversation> server;
    for (const QJsonValue &v : r.json.value(QStringLiteral("conversations")).toArray()) {
        const Conversation c = Conversation::fromJson(v.toObject());
        server.insert(c.id, c);
    }
    for (const Conversation &c : m_ada.state().conversations()) {
        const Conversation s = server.value(c.id);
        if (c.unreadDisplay != s.unreadDisplay || c.badgeCount != s.badgeCount || c.lastRead != s.lastRead)
            differ(
                QStringLiteral("%1: client unread %2 mentions %3 read to %4, server unread %5 mentions %6 read to %7")
                    .arg(c.id)
                    .arg(c.unreadDisplay)
                    .arg(c.badgeCount)
                    .arg(c.lastRead)
                    .arg(s.unreadDisplay)
                    .arg(s.badgeCount)
                    .arg(s.lastRead));
    }
}

void Soak::compareSent()
{
    // Every message the person sent is on the server once at most; one they saw arrive, exactly once.
    QHash<QString, QList<Message>> server; // conversation or "conv/thread" -> messages
    QSet<QString> gone;
    for (const Sent &s : std::as_const(m_sent)) {
        const QString key = s.threadTs.isEmpty() ? s.conv : s.conv + u'/' + s.threadTs;
        if (!server.contains(key)) {
            QList<Message> list;
            if (s.threadTs.isEmpty()) {
                list = serverHistory(s.conv, {});
            } else {
                const Reply r = m_reader->get(
                    QStringLiteral("/talvo/conversations/%1/replies?thread_ts=%2").arg(s.conv, s.threadTs));
                // A thread whose root its author deleted can no longer be read; its replies are not counted.
                if (r.status == 404)
                    gone.insert(key);
                for (const QJsonValue &v : r.json.value(QStringLiteral("messages")).toArray())
                    list.append(Message::fromJson(v.toObject()));
            }
            server.insert(key, list);
        }
        if (gone.contains(key))
            continue;
        const QList<Message> &list = server[key];
        const auto count = std::count_if(list.cbegin(), list.cend(),
                                         [&](const Message &m) { return m.text.startsWith(s.token + u' '); });
        if (count > 1 || (s.confirmed && count != 1))
            differ(QStringLiteral("%1 (%2) is on the server %3 times")
                       .arg(s.token, s.confirmed ? "confirmed" : "not confirmed")
                       .arg(count));
    }
}

// ---- the run -------------------------------------------------------------------------------------------

void Soak::soak()
{
    const double minutes = qEnvironmentVariable("MUREL_SOAK_MINUTES", QStringLiteral("2")).toDouble();
    const qint64 total = qint64(minutes * 60000);
    QTemporaryDir dir;
    Traffic traffic;
    QVERIFY2(traffic.start(dir.filePath(QStringLiteral("soak.db"))), "the traffic program did not start");

    m_ada.server.base = traffic.proxy; // the client reaches the server only through the proxy
    m_ada.email = QStringLiteral("user0@acme.test");
    QVERIFY2(m_ada.open(), "the client did not sign in");
    m_reader = std::make_unique<Client>(traffic.direct);
    m_reader->signIn(m_ada.email);
    QVERIFY(!m_reader->token.isEmpty());
    m_visited.insert(m_ada.current());

    traffic.go();
    QElapsedTimer clock;
    clock.start();
    const qint64 warmUp = qMin<qint64>(total / 4, 5 * 60000);
    qint64 warmKb = 0;
    qint64 peakKb = 0;
    while (clock.elapsed() < total) {
        if (!settle())
            break;
        step();
        QTest::qWait(between(200, 1200));
        if (!warmKb && clock.elapsed() >= warmUp)
            warmKb = residentKb();
        peakKb = qMax(peakKb, residentKb());
    }

    // The faults end and the network is steady: the client reconnects, catches up and settles.
    const QByteArray figures = traffic.calm();
    QVERIFY2(figures.startsWith("calm"), figures.constData());
    QVERIFY2(figures.contains(" server_crashes=0 ") && figures.contains(" sanitizer_reports=0 "), figures.constData());
    settle();
    (void)QTest::qWaitFor([this] { return m_ada.state().isConnected(); }, 60000);
    QVERIFY2(m_ada.state().isConnected(), "the live socket did not come back");
    QTest::qWait(5000);
    const qint64 endKb = residentKb();

    compareCounts();
    compareThread();
    compareConversation(m_ada.current());
    // Every other conversation the person read, opened again as a person would.
    for (const QString &conv : std::as_const(m_visited)) {
        if (conv == m_ada.current())
            continue;
        auto *sidebar = find<QAbstractItemView>(QStringLiteral("sidebar-list"));
        if (!sidebar)
            break;
        const QString label = [&] {
            for (const Conversation &c : m_ada.state().conversations()) {
                if (c.id == conv)
                    return m_ada.state().sidebarLabel(c);
            }
            return QString();
        }();
        QModelIndex target;
        for (int r = 0; r < sidebar->model()->rowCount(); ++r) {
            const QModelIndex i = sidebar->model()->index(r, 0);
            if (!label.isEmpty() && i.data(Qt::DisplayRole).toString() == label)
                target = i;
        }
        if (!target.isValid())
            continue;
        sidebar->scrollTo(target);
        Person::click(sidebar->viewport(), sidebar->visualRect(target).center());
        if (!QTest::qWaitFor([&] { return m_ada.current() == conv && !m_ada.state().loading(); }, 5000))
            continue;
        QTest::qWait(2000);
        compareConversation(conv);
    }
    compareSent();

    const int confirmed = int(std::count_if(m_sent.cbegin(), m_sent.cend(), [](const Sent &s) { return s.confirmed; }));
    const double growth = warmKb > 0 ? 100.0 * double(endKb - warmKb) / double(warmKb) : 0.0;
    qInfo().noquote() << QStringLiteral("soak: %1 minutes, %2 steps; %3; the person sent %4 (%5 seen arrive); "
                                        "%6 conversations compared; %7 differences; memory after warm-up %8 MB, at the "
                                        "end %9 MB (%10%), peak %11 MB")
                             .arg(minutes)
                             .arg(m_steps)
                             .arg(QString::fromUtf8(figures.mid(5)))
                             .arg(m_sent.size())
                             .arg(confirmed)
                             .arg(m_visited.size())
                             .arg(m_differences.size())
                             .arg(double(warmKb) / 1024, 0, 'f', 1)
                             .arg(double(endKb) / 1024, 0, 'f', 1)
                             .arg(growth, 0, 'f', 1)
                             .arg(double(peakKb) / 1024, 0, 'f', 1);
    for (const QString &d : std::as_const(m_differences))
        qWarning().noquote() << "difference:" << d;
    QVERIFY2(m_differences.isEmpty(), "the client and the server differ");
    // A sanitized build keeps freed memory in quarantine, so its resident size says nothing about leaks.
    if (qEnvironmentVariableIsEmpty("MUREL_SOAK_SANITIZED"))
        QVERIFY2(growth <= 10.0, "memory grew by more than 10% after warm-up");
}

QTEST_MAIN(Soak)
#include "soak_client.moc"
