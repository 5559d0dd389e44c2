// A big deterministic workspace for benchmarks: USERS people, CONVERSATIONS channels (with a DM
// every tenth), MESSAGES messages in each, threads and reactions. The same arguments always build
// the same data (apart from timestamps, which end at the seeding time).
#include "database.h"
#include "seed.h"
#include "workspace.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QStorageInfo>

namespace {

// sentence() reads the length with std::size, so entries can be added without touching other code,
// but a change in their number or order alters the text that the fixed seed produces.
const char *const words[] = {"deploy",    "review",  "snapshot", "customer",  "release", "budget",     "design",
                             "migration", "latency", "roadmap",  "incident",  "metrics", "onboarding", "invoice",
                             "backlog",   "sprint",  "search",   "cache",     "mobile",  "launch",     "feedback",
                             "schema",    "pricing", "alert",    "dashboard", "retro",   "hiring",     "docs"};

// bounded(12) excludes its upper limit, so n runs from 5 to 16. One call takes n + 1 draws from
// the generator it shares with seedLarge(), so adding, moving or skipping a call shifts everything
// drawn after it.
QString sentence(QRandomGenerator &rng)
{
    QStringList out;
    const int n = 5 + int(rng.bounded(12));
    for (int i = 0; i < n; ++i)
        out.append(QString::fromLatin1(words[rng.bounded(int(std::size(words)))]));
    // Indexing is in range because n is at least 5 and no entry of words is empty.
    out[0][0] = out[0][0].toUpper();
    return out.join(QLatin1Char(' ')) + QLatin1Char('.');
}

// What a seeded message takes in the database, indexes and search index included (about 480 bytes,
// measured), and what a person or a conversation takes, rounded up.
constexpr qint64 bytesPerMessage = 512;
constexpr qint64 bytesPerUser = 1024;
constexpr qint64 bytesPerConversation = 4096;

// The memory the system can still give, from /proc/meminfo; -1 when unknown.
qint64 availableMemory()
{
    QFile info(QStringLiteral("/proc/meminfo"));
    // The file reports no size: read it whole rather than line by line up to its "end".
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : info.readAll().split('\n')) {
        if (line.startsWith("MemAvailable:")) {
            bool ok = false;
            // The label has 13 characters, hence mid(13). "MemAvailable:   2048 kB" leaves "2048
            // kB" after trimming, the first part is 2048, and the result is 2048 * 1024 = 2097152
            // bytes.
            const qint64 kb = line.mid(13).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    }
    return -1;
}

QString gigabytes(qint64 bytes)
{
    // Counts in units of 1024 cubed with one decimal, so 536870912 bytes reads "0.5 GB".
    return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral(" GB");
}

} // namespace

// Returns the message to show when the data would not fit, and an empty string when it fits or the
// free space is unknown. It only estimates: 1000 users, 1000 conversations and 10000 messages need
// 5120000000 + 1024000 + 4096000 = 5125120000 bytes, shown as "4.8 GB".
QString largeSeedDoesNotFit(int users, int conversations, int messages, const QString &dbPath)
{
    // The sizes seedLarge takes.
    users = qBound(2, users, 1000000);
    // These ranges have to stay equal to the ones in seedLarge(), or the estimate is for another
    // amount of data than the one written.
    conversations = qBound(1, conversations, 100000);
    messages = qBound(0, messages, 100000);
    // Each product is widened to qint64 before it is multiplied: at the upper limits 100000 *
    // 100000 is already 10000000000, more than an int holds.
    const qint64 need = qint64(messages) * conversations * bytesPerMessage + qint64(users) * bytesPerUser
                        + qint64(conversations) * bytesPerConversation;
    // %2 and %3 stand twice in the text; one arg() call fills both places of its number.
    const QString what = QStringLiteral("large:%1,%2,%3 is %4 messages (%2 conversations of %3), about %5")
                             .arg(users)
                             .arg(conversations)
                             .arg(messages)
                             .arg(qint64(messages) * conversations)
                             .arg(gigabytes(need));
    if (dbPath == QLatin1String(":memory:")) {
        const qint64 free = availableMemory();
        // A negative value means the amount could not be read, and then the seeding is let through
        // rather than refused.
        if (free >= 0 && need > free)
            return what
                   + QStringLiteral(", but only %1 of memory is available; seed fewer messages per conversation").arg(gigabytes(free));
        return {};
    }
    // The directory is asked about, not the database file, which need not exist before seeding.
    const QStorageInfo disk(QFileInfo(dbPath).absolutePath());
    const qint64 free = disk.isValid() ? disk.bytesAvailable() : -1;
    if (free >= 0 && need > free)
        return what
               + QStringLiteral(", but only %1 is free on the disk of %2; seed fewer messages per conversation")
                     .arg(gigabytes(free), QFileInfo(dbPath).absolutePath());
    return {};
}

// Works in one transaction: people and the bot, then each conversation with its members, messages,
// search rows and reactions, and last the columns computed from those rows. A DbError from
// anything but the conversation insert leaves the function before the commit.
void seedLarge(Workspace &ws, Database &db, int users, int conversations, int messages)
{
    Q_UNUSED(ws);
    // Two people are the minimum because a DM draws its other side with bounded(users - 1), which
    // needs a limit of at least 1.
    users = qBound(2, users, 1000000);
    conversations = qBound(1, conversations, 100000);
    messages = qBound(0, messages, 100000);
    QRandomGenerator rng(20240601);
    Transaction tx(db);

    QStringList ids;
    {
        QSqlQuery q = db.prepare(
            QStringLiteral("INSERT INTO users (id, email, display_name, real_name, title, timezone, position)"
                           " VALUES (?, ?, ?, ?, 'Member of staff', 'UTC', ?)"));
        for (int i = 0; i < users; ++i) {
            const QString email = QStringLiteral("user%1@acme.test").arg(i);
            const QString id = demoUserId(email);
            // Index i holds the id of user i, which lets the loops below pick people by number;
            // ids[0] is the account that takes part in every DM.
            ids.append(id);
            q.bindValue(0, id);
            q.bindValue(1, email);
            q.bindValue(2, QStringLiteral("User %1").arg(i));
            q.bindValue(3, QStringLiteral("User Number %1").arg(i));
            q.bindValue(4, i);
            db.run(q);
        }
    }
    // The bot gets position users, one past the last person's. Its id is not added to ids, so it
    // is never drawn as a member or an author.
    db.exec(QStringLiteral("INSERT INTO users (id, email, display_name, real_name, is_bot, position) VALUES (?, "
                           "'murel-bot', 'MUREL', '', 1, ?)"),
            {QString::fromLatin1(Workspace::botId), users});

    QSqlQuery conv = db.prepare(QStringLiteral(
        "INSERT INTO conversations (id, kind, name, is_private, topic, purpose, created_by, created_at, dm_key)"
        " VALUES (?, ?, ?, ?, ?, '', ?, 0, ?)"));
    QSqlQuery member = db.prepare(
        QStringLiteral("INSERT OR IGNORE INTO members (conv_id, user_id, joined_at) VALUES (?, ?, 0)"));
    QSqlQuery msg = db.prepare(
        QStringLiteral("INSERT INTO messages (conv_id, ts, user_id, text, thread_ts) VALUES (?, ?, ?, ?, ?)"));
    // last_insert_rowid() is the message inserted just before, so this must run straight after
    // msg, with no other insert between them. A search row and its message then share one rowid.
    QSqlQuery fts = db.prepare(
        QStringLiteral("INSERT INTO messages_fts (rowid, body) VALUES (last_insert_rowid(), ?)"));
    QSqlQuery reaction = db.prepare(
        QStringLiteral("INSERT OR IGNORE INTO reactions (conv_id, ts, name, user_id, seq) VALUES (?, ?, ?, ?, ?)"));
    const char *const emoji[] = {"+1", "eyes", "tada", "heart", "rocket"};
    // Whole seconds expressed in microseconds, the unit of all the time arithmetic below.
    const qint64 end = QDateTime::currentSecsSinceEpoch() * 1000000;
    qint64 seq = 0;

    for (int c = 0; c < conversations; ++c) {
        const bool dm = c % 10 == 9;
        // The number is padded to six digits: conversation 9 becomes DL000009 and conversation 10
        // becomes CL000010.
        const QString id = QStringLiteral("%1L%2").arg(dm ? QLatin1Char('D') : QLatin1Char('C')).arg(c, 6, 10, QLatin1Char('0'));
        QStringList members;
        if (dm) {
            // The index runs from 1 to users - 1, so the first user is never paired with
            // themselves.
            const QString other = ids[1 + int(rng.bounded(users - 1))];
            members = {ids[0], other};
        } else {
            // The first user belongs to every fourth channel, so one account sees a realistic share.
            const int size = qMin(users, 3 + int(rng.bounded(qMin(users, 150))));
            if (c % 4 == 0)
                members.append(ids[0]);
            for (int i = 0; i < size; ++i) {
                const QString u = ids[int(rng.bounded(users))];
                if (!members.contains(u))
                    members.append(u);
            }
        }
        // Sorting a copy gives a pair the same dm_key whichever way round it is listed, while
        // members keeps its order because its first entry becomes created_by.
        QStringList sorted = members;
        sorted.sort();
        conv.bindValue(0, id);
        conv.bindValue(1, dm ? QStringLiteral("im") : QStringLiteral("channel"));
        conv.bindValue(2, dm ? QString(QLatin1String("")) : QStringLiteral("channel-%1").arg(c, 5, 10, QLatin1Char('0')));
        // Besides the DMs, channels 3, 10, 17 and so on are private.
        conv.bindValue(3, dm || c % 7 == 3 ? 1 : 0);
        conv.bindValue(4, dm ? QString(QLatin1String("")) : QStringLiteral("Topic of channel %1").arg(c));
        conv.bindValue(5, members.first());
        conv.bindValue(6, dm ? QVariant(QStringLiteral("im:") + sorted.join(QLatin1Char(','))) : QVariant());
        try {
            db.run(conv);
        } catch (const DbError &) {
            // Leaving here also skips the members and messages, so none are written for a
            // conversation that has no row. The workspace can therefore hold fewer conversations
            // than asked for.
            continue; // the same pair drawn twice for a DM
        }
        for (const QString &u : members) {
            member.bindValue(0, id);
            member.bindValue(1, u);
            db.run(member);
        }
        // Messages a few minutes apart, ending at the seeding time.
        qint64 t = end - qint64(messages) * 240 * 1000000 - qint64(c);
        // The ts that replies attach to. It is empty until a message is picked as a root, so the
        // first message is never a reply.
        QString lastRoot;
        for (int i = 0; i < messages; ++i) {
            // A step is 60 to 239 seconds while 240 were set aside per message, so t never passes
            // end: 100 messages start 24000 seconds back and advance 23900 at most. Steps are
            // whole seconds and c is below 100000, so the start offset of c microseconds keeps t
            // different between conversations.
            t += 60 * 1000000 + qint64(rng.bounded(180)) * 1000000;
            const QString ts = Workspace::formatTs(t);
            const QString user = members[int(rng.bounded(int(members.size())))];
            const bool reply = !lastRoot.isEmpty() && rng.bounded(5) == 0;
            const QString text = sentence(rng);
            msg.bindValue(0, id);
            msg.bindValue(1, ts);
            msg.bindValue(2, user);
            msg.bindValue(3, text);
            msg.bindValue(4, reply ? lastRoot : QString(QLatin1String("")));
            db.run(msg);
            fts.bindValue(0, text);
            db.run(fts);
            // About one in eight top-level messages becomes the new root. Replies are left out, so
            // threads do not nest.
            if (!reply && rng.bounded(8) == 0)
                lastRoot = ts;
            if (rng.bounded(6) == 0) {
                reaction.bindValue(0, id);
                reaction.bindValue(1, ts);
                reaction.bindValue(2, QString::fromLatin1(emoji[rng.bounded(5)]));
                reaction.bindValue(3, members[int(rng.bounded(int(members.size())))]);
                // seq runs on across conversations, which gives every reaction its own number.
                reaction.bindValue(4, ++seq);
                db.run(reaction);
            }
        }
    }
    // Derived columns in a few set-wide statements.
    db.exec(QStringLiteral("UPDATE messages SET reply_count = (SELECT COUNT(*) FROM messages r WHERE r.conv_id = "
                           "messages.conv_id AND r.thread_ts = messages.ts),"
                           " latest_reply = COALESCE((SELECT MAX(ts) FROM messages r WHERE r.conv_id = "
                           "messages.conv_id AND r.thread_ts = messages.ts), '')"
                           " WHERE thread_ts = '' AND ts IN (SELECT DISTINCT thread_ts FROM messages x WHERE x.conv_id "
                           "= messages.conv_id AND x.thread_ts <> '')"));
    // last_ts counts replies and latest_ts does not; both fall back to '' where MAX finds no
    // message. The statement after this one needs the update above to have run, since it finds
    // roots by reply_count.
    db.exec(QStringLiteral("UPDATE conversations SET last_ts = COALESCE((SELECT MAX(ts) FROM messages m WHERE "
                           "m.conv_id = conversations.id), ''),"
                           " latest_ts = COALESCE((SELECT MAX(ts) FROM messages m WHERE m.conv_id = conversations.id "
                           "AND m.thread_ts = ''), '')"));
    // Repliers and root authors follow their threads.
    db.exec(QStringLiteral("INSERT OR IGNORE INTO thread_follows (user_id, conv_id, thread_ts, last_read)"
                           " SELECT user_id, conv_id, thread_ts, '' FROM messages WHERE thread_ts <> ''"
                           " UNION SELECT r.user_id, r.conv_id, r.ts, '' FROM messages r WHERE r.reply_count > 0"));
    // Everyone has read all but the newest few messages.
    db.exec(QStringLiteral("UPDATE members SET last_read = COALESCE((SELECT ts FROM messages m WHERE m.conv_id = "
                           "members.conv_id AND m.thread_ts = ''"
                           " ORDER BY ts DESC LIMIT 1 OFFSET 3), '')"));
    tx.commit();
}
