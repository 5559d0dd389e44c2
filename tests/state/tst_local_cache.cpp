// The local cache: what is written reads back whole, and anything that is not a whole cache of this schema
// for the same server and user is deleted and rebuilt, never shown.

#include "state/local_cache.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

namespace {

const QString base = QStringLiteral("http://127.0.0.1:8001");
const QString user = QStringLiteral("U1");

// An empty name makes a direct message between U1 and U2; a given name makes a channel with no
// member ids. The unread count also sets the flags: 2 gives a badge of 1 and not muted, 0 gives no
// badge and muted, so the two conversations of fullBatch differ in each of these fields.
Conversation conversation(const QString &id, const QString &name, int unread)
{
    Conversation c;
    c.id = id;
    c.name = name;
    c.kind = name.isEmpty() ? ConversationKind::im : ConversationKind::channel;
    c.memberIds = name.isEmpty() ? QStringList{user, QStringLiteral("U2")} : QStringList{};
    c.memberCount = 2;
    c.isMember = true;
    c.lastRead = QStringLiteral("1700000000.000100");
    c.latestTs = QStringLiteral("1700000005.000100");
    c.unreadDisplay = unread;
    c.badgeCount = unread > 1 ? 1 : 0;
    c.isMuted = unread == 0;
    return c;
}

Message message(const QString &channel, int n)
{
    Message m;
    m.channel = channel;
    // Padding to two digits keeps the seconds at ten digits for n up to 99: n = 3 gives
    // 1700000003.000100.
    m.ts = QStringLiteral("17000000%1.000100").arg(n, 2, 10, QLatin1Char('0'));
    m.user = n % 2 ? user : QStringLiteral("U2");
    m.text = QStringLiteral("line %1 with *bold* and <@U2>").arg(n);
    // Only message 3 carries a thread, reactions, an edit and blocks. Its neighbours leave them
    // unset, so a test can check both states on one page.
    if (n == 3) {
        m.threadTs = m.ts;
        m.replyCount = 2;
        m.replyUsers = {QStringLiteral("U2")};
        m.editedAt = QStringLiteral("1700000009");
        m.reactions = {Reaction{QStringLiteral("tada"), 2, {user, QStringLiteral("U2")}, true}};
        m.blocks = QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("divider")}}};
    }
    return m;
}

// Fills every part of a batch that the tests read back. The conversation list matters most: a file
// without one is rejected as a whole.
CacheBatch fullBatch()
{
    CacheBatch batch;
    batch.conversations = QList<Conversation>{conversation(QStringLiteral("C1"), QStringLiteral("general"), 2),
                                              conversation(QStringLiteral("D1"), QString(), 0)};
    User ada;
    ada.id = user;
    ada.email = QStringLiteral("ada@acme.test");
    ada.displayName = QStringLiteral("ada");
    ada.realName = QStringLiteral("Ada L");
    ada.statusEmoji = QStringLiteral("coffee");
    batch.people = QList<User>{ada};
    DisplayPrefs prefs;
    prefs.density = QStringLiteral("compact");
    prefs.clock24h = true;
    prefs.sectionOrder = {QStringLiteral("dms"), QStringLiteral("channels"), QStringLiteral("starred"), QStringLiteral("apps")};
    batch.displayPrefs = prefs;
    batch.sidebarSort = SidebarSort::alphabetical;
    batch.selectedId = QStringLiteral("C1");
    QList<Message> page;
    // Starts at 1, so message n sits at index n - 1 and the rich message 3 is found at index 2.
    for (int n = 1; n <= 5; ++n)
        page.append(message(QStringLiteral("C1"), n));
    batch.pages = {CachedPage{QStringLiteral("C1"), 1000, page}};
    return batch;
}

// A file that cannot be opened gives the same empty result as an empty file.
QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The file is flushed and closed when f goes out of scope, so the next reader sees all the bytes.
// A failed QVERIFY leaves only this helper; the calling test is marked as failed but runs on.
void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Changes the cache behind its back through a connection of its own. The name keeps it apart from
// other connections in the process.
void runSql(const QString &path, const QString &sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tamper"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(sql));
    }
    // Must come after the inner block: db and q have to be destroyed first, or Qt warns that the
    // connection is still in use.
    QSqlDatabase::removeDatabase(QStringLiteral("tamper"));
}

} // namespace

// Each test works in its own QTemporaryDir, which is removed with its contents at the end, so no
// cache file carries over from one test or data row to the next.
class TestLocalCache : public QObject {
    Q_OBJECT
private slots:
    void roundTrip()
    {
        QTemporaryDir dir;
        // The cache folder does not exist yet and the test does not create it; the code under test
        // has to, with the mode checked at the end.
        const QString path = local_cache::fileFor(dir.filePath(QStringLiteral("cache")), base, user);
        const CacheBatch batch = fullBatch();
        QVERIFY(local_cache::write(path, base, user, batch));

        const std::optional<CacheSnapshot> read = local_cache::read(path, base, user);
        QVERIFY(read);
        QCOMPARE(read->conversations.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const Conversation &a = read->conversations[i];
            // The conversations of a batch are optional, hence the arrow; those of a snapshot are
            // a plain list.
            const Conversation &b = batch.conversations->at(i);
            QCOMPARE(a.id, b.id);
            QCOMPARE(a.kind, b.kind);
            QCOMPARE(a.name, b.name);
            QCOMPARE(a.memberIds, b.memberIds);
            QCOMPARE(a.lastRead, b.lastRead);
            QCOMPARE(a.latestTs, b.latestTs);
            QCOMPARE(a.unreadDisplay, b.unreadDisplay);
            QCOMPARE(a.badgeCount, b.badgeCount);
            QCOMPARE(a.isMuted, b.isMuted);
        }
        QCOMPARE(read->people.size(), 1);
        QCOMPARE(read->people[0].realName, QStringLiteral("Ada L"));
        QCOMPARE(read->people[0].statusEmoji, QStringLiteral("coffee"));
        QCOMPARE(read->displayPrefs.density, QStringLiteral("compact"));
        QVERIFY(read->displayPrefs.clock24h);
        QCOMPARE(read->displayPrefs.sectionOrder, batch.displayPrefs->sectionOrder);
        QCOMPARE(read->sidebarSort, SidebarSort::alphabetical);
        QCOMPARE(read->selectedId, QStringLiteral("C1"));
        QCOMPARE(read->pages.size(), 1);
        const QList<Message> &rows = read->pages[0].messages;
        QCOMPARE(rows.size(), 5);
        // Index 2 is message 3, the one with all the extras.
        QCOMPARE(rows[2].text, batch.pages[0].messages[2].text);
        QCOMPARE(rows[2].replyCount, 2);
        QCOMPARE(rows[2].editedAt, std::optional<QString>(QStringLiteral("1700000009")));
        // A message never edited must come back with no value, not with an empty string.
        QVERIFY(!rows[1].editedAt);
        QCOMPARE(rows[2].reactions.size(), 1);
        QVERIFY(rows[2].reactions[0].reacted);
        QCOMPARE(rows[2].blocks.size(), 1);

        // A later batch changes only what it carries.
        CacheBatch later;
        // Only the selection is set. The unset optionals and the empty page list mean "leave what
        // is stored", not "clear it", as the counts below confirm.
        later.selectedId = QStringLiteral("D1");
        QVERIFY(local_cache::write(path, base, user, later));
        const std::optional<CacheSnapshot> again = local_cache::read(path, base, user);
        QVERIFY(again);
        QCOMPARE(again->selectedId, QStringLiteral("D1"));
        QCOMPARE(again->conversations.size(), 2);
        QCOMPARE(again->pages.size(), 1);

        // Private to the person: the folder 0700, the file 0600.
        // (Owner, group and others; the "user" bits depend on who runs the test.)
        const auto modeOf = [](const QString &p) { return int(QFileInfo(p).permissions()) & 0x7077; };
        // Under the mask, read and write for the owner is 0x6000; any group or other bit left on
        // would make the values differ.
        QCOMPARE(modeOf(path), int(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(modeOf(QFileInfo(path).absolutePath()),
                 int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // The name gives away neither the server nor the user.
        QVERIFY(!path.contains(user) && !QFileInfo(path).fileName().contains(QStringLiteral("127")));
    }

    // Overfills the cache both ways, with five pages too many and ten messages too many on each
    // page, to show what is dropped and in what order the rest comes back.
    void keepsTheNewestPages()
    {
        QTemporaryDir dir;
        const QString path = local_cache::fileFor(dir.path(), base, user);
        CacheBatch batch;
        // The list is needed for the file to be accepted at all. The pages need not be on it: only
        // C1 is listed, yet the page of C5 is read back.
        batch.conversations = QList<Conversation>{conversation(QStringLiteral("C1"), QStringLiteral("general"), 0)};
        for (int i = 0; i < local_cache::keptPages + 5; ++i) {
            QList<Message> long_;
            for (int n = 0; n < local_cache::pageLength + 10; ++n)
                long_.append(message(QStringLiteral("C%1").arg(i), n));
            // The second value rises with i, so C0 is the oldest page and the last one added is
            // the newest.
            batch.pages.append(CachedPage{QStringLiteral("C%1").arg(i), 1000 + i, long_});
        }
        QVERIFY(local_cache::write(path, base, user, batch));
        const std::optional<CacheSnapshot> read = local_cache::read(path, base, user);
        QVERIFY(read);
        QCOMPARE(read->pages.size(), local_cache::keptPages);
        // Pages come back newest first. The loop ends at i = keptPages + 4, so that page leads; C0
        // to C4 are the five dropped, which leaves C5 last.
        QCOMPARE(read->pages.first().conversationId, QStringLiteral("C%1").arg(local_cache::keptPages + 4));
        QCOMPARE(read->pages.last().conversationId, QStringLiteral("C5"));
        // Each page is the newest messages of its list.
        QCOMPARE(read->pages.first().messages.size(), local_cache::pageLength);
        // The messages run from 0 to pageLength + 9, and the last must survive the cut. Only the
        // ts is compared, so the channel can be left empty.
        QCOMPARE(read->pages.first().messages.last().ts, message(QString(), local_cache::pageLength + 9).ts);
    }

    void badFilesAreDeletedAndRebuilt_data()
    {
        // Each value names the branch of the test below that does the damage; a new row needs a
        // branch of its own, or the file stays whole and the test fails.
        QTest::addColumn<QString>("damage");
        QTest::newRow("other schema version") << QStringLiteral("version");
        QTest::newRow("truncated") << QStringLiteral("truncated");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("empty file") << QStringLiteral("empty");
        QTest::newRow("other user") << QStringLiteral("user");
        QTest::newRow("other server") << QStringLiteral("server");
        QTest::newRow("broken conversation list") << QStringLiteral("json");
        QTest::newRow("conversation without id") << QStringLiteral("record");
        QTest::newRow("conversation with an empty id") << QStringLiteral("empty conversation id");
        QTest::newRow("person with an empty id") << QStringLiteral("empty person id");
        QTest::newRow("broken page") << QStringLiteral("page");
        QTest::newRow("no conversation list") << QStringLiteral("unlisted");
    }

    // Writes a good cache, damages it or asks for it as someone else, then expects the same three
    // things in each case: read gives nothing, the file is gone, and a new write works at the same
    // path.
    void badFilesAreDeletedAndRebuilt()
    {
        QFETCH(QString, damage);
        QTemporaryDir dir;
        const QString path = local_cache::fileFor(dir.path(), base, user);
        QVERIFY(local_cache::write(path, base, user, fullBatch()));
        QString readAs = user;
        QString readFrom = base;
        if (damage == u"version") {
            // The schema version lives in SQLite's user_version; the tables themselves stay
            // intact, so only the version check can reject this file.
            runSql(path, QStringLiteral("PRAGMA user_version = 99"));
        } else if (damage == u"truncated") {
            const QByteArray whole = bytesOf(path);
            overwrite(path, whole.left(whole.size() / 2 + 100));
        } else if (damage == u"garbage") {
            QByteArray junk = bytesOf(path);
            // Starts past the 100-byte SQLite header, so the file still begins like a database and
            // the damage shows only further in. XOR with a value other than zero changes each byte
            // it touches.
            for (qsizetype i = 100; i < junk.size(); i += 7)
                junk[i] = char(junk[i] ^ 0x5A);
            overwrite(path, junk);
        } else if (damage == u"empty") {
            // SQLite opens a file of zero bytes as a new, empty database, so opening it is no
            // proof that it is a cache.
            overwrite(path, QByteArray());
        } else if (damage == u"user") {
            readAs = QStringLiteral("U2");
        } else if (damage == u"server") {
            readFrom = QStringLiteral("https://other.example");
        } else if (damage == u"json") {
            // The SQL is valid but the stored JSON breaks off inside the first object, so it fails
            // at parsing.
            runSql(path, QStringLiteral("UPDATE meta SET value = '[{\"id\": \"C1\", ' WHERE key = 'conversations'"));
        } else if (damage == u"record") {
            // This JSON parses; what is wrong is a record without its id.
            runSql(path,
                   QStringLiteral("UPDATE meta SET value = '[{\"name\": \"general\"}]' WHERE key = 'conversations'"));
        } else if (damage == u"empty conversation id") {
            runSql(
                path,
                QStringLiteral(
                    "UPDATE meta SET value = '[{\"id\": \"\", \"name\": \"general\"}]' WHERE key = 'conversations'"));
        } else if (damage == u"empty person id") {
            // The conversations are still good here: one bad person is enough to reject the whole
            // file.
            runSql(path,
                   QStringLiteral(
                       "UPDATE meta SET value = '[{\"id\": \"\", \"display_name\": \"Ada\"}]' WHERE key = 'people'"));
        } else if (damage == u"page") {
            // Without a WHERE this hits every page. The reader must give up the file rather than
            // return the conversations without their pages.
            runSql(path, QStringLiteral("UPDATE pages SET messages = 'not json'"));
        } else if (damage == u"unlisted") {
            runSql(path, QStringLiteral("DELETE FROM meta WHERE key = 'conversations'"));
        }
        // A file that does not belong to the asker is not theirs to see, and goes.
        const QString askedPath = local_cache::fileFor(dir.path(), readFrom, readAs);
        // When the path depends on who asks, the file is copied to where the other user or server
        // would look. Otherwise read would merely find nothing there, and the owner recorded
        // inside the file would go untested.
        if (askedPath != path)
            QVERIFY(QFile::copy(path, askedPath) || QFileInfo::exists(askedPath));
        // The read itself does the deleting, so the check that the file is gone has to follow it.
        QVERIFY(!local_cache::read(askedPath, readFrom, readAs));
        QVERIFY(!QFileInfo::exists(askedPath));

        // The next write starts a whole new cache there.
        QVERIFY(local_cache::write(askedPath, readFrom, readAs, fullBatch()));
        const std::optional<CacheSnapshot> rebuilt = local_cache::read(askedPath, readFrom, readAs);
        QVERIFY(rebuilt);
        // Full counts show that nothing of the rejected file hinders the new one.
        QCOMPARE(rebuilt->conversations.size(), 2);
        QCOMPARE(rebuilt->pages.size(), 1);
    }

    // Follows the small record of the last session through its states: absent, written, damaged,
    // written again and cleared. Whatever is not a whole record reads as no value.
    void sessionRecord()
    {
        QTemporaryDir dir;
        const SessionRecordFile file(dir.path());
        QVERIFY(!file.read());
        file.write(SessionRecord{base, user});
        QCOMPARE(file.read(), std::optional<SessionRecord>(SessionRecord{base, user}));
        // It names the server and the user, nothing secret.
        const QByteArray text = bytesOf(file.filePath());
        QVERIFY(!text.contains("token"));
        // Valid JSON, but the address is a number and the user is absent, so it must not be taken
        // for a record with empty fields.
        overwrite(file.filePath(), "{\"base_url\": 3}");
        QVERIFY(!file.read());
        // Written again first, so that the empty read after clear is due to clear and not to the
        // damage above.
        file.write(SessionRecord{base, user});
        file.clear();
        QVERIFY(!file.read());
    }
};

// Creates a QCoreApplication without a GUI; Qt's SQL drivers are plugins and need an application
// object to load.
QTEST_GUILESS_MAIN(TestLocalCache)
#include "tst_local_cache.moc"
