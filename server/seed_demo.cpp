// The demo workspace, Acme Inc: a dozen people, channels public and private, DMs, threads,
// reactions, edits, files and clips, a canvas, bookmarks, pins, an announcement, apps and saved
// searches, with timestamps spread over the last week.
#include "database.h"
#include "seed.h"
#include "workspace.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <initializer_list>

QString demoUserId(const QString &email)
{
    static const QUuid ns(QStringLiteral("6f1d2c1e-4a8b-4c52-9a57-2b8e0a1d3c11"));
    return QUuid::createUuidV5(ns, email.toLower()).toString(QUuid::WithoutBraces);
}

namespace {

// One row of the cast. The key is the short handle by which the rest of the seeding refers to a
// person. Only display and real are read as UTF-8 in addPeople(); the other strings are read as
// Latin-1, so they have to stay plain ASCII to come out right.
struct Person {
    const char *key, *email, *display, *real, *title, *pronouns, *timezone, *phone;
    const char *role;
    bool autoName;
};

// The order of the rows matters, because addPeople() numbers positions from it, and search() uses
// position to choose between several matching senders. Leo's row has an empty real name and
// autoName set, with a display name equal to the part of his address before the @.
const Person people[] = {
    {"ada", "ada@acme.test", "Ada Lovelace", "Ada Lovelace", "Staff Engineer", "she/her", "Europe/London",
     "+44 20 7946 0958", "member", false},
    {"ben", "ben@acme.test", "Ben Okafor", "Ben Okafor", "Engineering Manager", "he/him", "Europe/London",
     "+44 20 7946 0211", "member", false},
    {"chloe", "chloe@acme.test", "Chloé Martin", "Chloé Martin", "Product Designer", "she/her", "Europe/Paris",
     "+33 1 70 18 99 42", "member", false},
    {"dmitri", "dmitri@acme.test", "Dmitri Volkov", "Dmitri Volkov", "Site Reliability Engineer", "he/him",
     "Europe/Berlin", "", "member", false},
    {"elena", "elena@acme.test", "Elena García", "Elena García", "Chief Executive Officer", "she/her",
     "America/New_York", "+1 212 555 0147", "admin", false},
    {"farah", "farah@acme.test", "Farah Haddad", "Farah Haddad", "Backend Engineer", "she/her", "Asia/Dubai", "", "member", false},
    {"gus", "gus@acme.test", "Gus Lindqvist", "Gustav Lindqvist", "Support Lead", "he/him", "Europe/Stockholm",
     "+46 8 123 456 78", "member", false},
    {"hana", "hana@acme.test", "Hana Sato", "Hana Sato", "UX Researcher", "she/her", "Asia/Tokyo", "", "member", false},
    {"isaac", "isaac@acme.test", "Isaac Mensah", "Isaac Mensah", "Mobile Engineer", "he/him", "Africa/Accra", "", "member", false},
    {"jonas", "jonas@acme.test", "Jonas Weber", "Jonas Weber", "VP Engineering", "he/him", "Europe/Berlin",
     "+49 30 901820", "member", false},
    {"kiara", "kiara@acme.test", "Kiara Nair", "Kiara Nair", "Product Manager", "she/her", "Asia/Kolkata", "", "member", false},
    {"leo", "leo.brooks@acme.test", "leo.brooks", "", "", "", "America/Chicago", "", "member", true},
};

// Wraps the inserts that the demo script repeats, and keeps what they share: the map from keys to
// user ids, the reference time and the running counters. addPeople() has to run before anything
// that names a person, because id() reads the map it fills.
class Demo {
public:
    Demo(Workspace &ws, Database &db) : m_ws(ws), m_db(db)
    {
        // Whole minutes, an hour before now, so the newest demo message is recent but not "just now".
        m_base = (QDateTime::currentSecsSinceEpoch() / 60) * 60 - 3600;
    }

    // The bot has no row in people, so its key is handled apart. An unknown key gives an empty
    // string rather than an error, so a misspelled key shows up only in the rows written with it.
    QString id(const char *key) const
    {
        return key == QLatin1String("bot") ? QString::fromLatin1(Workspace::botId) : m_ids.value(QLatin1String(key));
    }
    // Builds a mention in the same `<@id>` form that search() unwraps in a `from:` filter.
    QString at(const char *key) const { return QStringLiteral("<@%1>").arg(id(key)); }

    void addPeople()
    {
        int position = 0;
        for (const Person &p : people) {
            const QString uid = demoUserId(QLatin1String(p.email));
            m_ids.insert(QLatin1String(p.key), uid);
            // The pre-increment gives the twelve people positions 1 to 12 in the order of the
            // table. The id stored here is the one put into the map above, so later rows that use
            // id() point at this user.
            m_db.exec(
                QStringLiteral(
                    "INSERT INTO users (id, email, display_name, real_name, display_name_auto, role, title, phone,"
                    " pronouns, timezone, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                {uid, QLatin1String(p.email), QString::fromUtf8(p.display), QString::fromUtf8(p.real),
                 p.autoName ? 1 : 0, QLatin1String(p.role), QLatin1String(p.title), QLatin1String(p.phone),
                 QLatin1String(p.pronouns), QLatin1String(p.timezone), ++position});
        }
        // Position 999 sorts the bot after the people. It is not added to m_ids, so users() and
        // everyone() reach it only if its key is asked for, and everyone() does not ask.
        m_db.exec(QStringLiteral("INSERT INTO users (id, email, display_name, real_name, is_bot, position) VALUES (?, "
                                 "'murel-bot', 'MUREL', '', 1, 999)"),
                  {QString::fromLatin1(Workspace::botId)});
    }

    // Keeps the order of the keys and does not remove duplicates; each key goes through id(), so
    // "bot" would work here as well.
    QStringList users(std::initializer_list<const char *> keys) const
    {
        QStringList out;
        for (const char *k : keys)
            out.append(id(k));
        return out;
    }

    // Covers the rows of people and so leaves the bot out. The channels built with it, #general
    // and #random, have no bot in their member list.
    QStringList everyone() const
    {
        QStringList out;
        for (const Person &p : people)
            out.append(id(p.key));
        return out;
    }

    // hoursAgo counts back from the demo's "now"; later calls with the same time still get unique ts.
    QString post(const QString &conv, const char *who, double hoursAgo, const QString &text, const QString &thread = {},
                 bool broadcast = false, const QString &subtype = {}, const QString &blocks = {})
    {
        // The time is in microseconds. For the first post with hoursAgo 1.5, the second is m_base
        // - 5400 and the fraction is 1 * 1000 + 100, or .001100. The largest fraction is 996100,
        // so the counter never spills into the next second. Fractions repeat only after 997 posts,
        // more than this demo makes.
        const qint64 micros = (m_base - qint64(hoursAgo * 3600)) * 1000000 + (++m_bump % 997) * 1000 + 100;
        // The returned ts is how the rest of the script refers to a message: as the parent of a
        // thread, the target of a reaction or pin, or a read mark.
        return m_ws.insertMessage(conv, id(who), text, thread, broadcast, subtype, blocks, {}, micros).ts;
    }

    // Each user in the list gets a row of their own, with a rising seq that keeps the order of the
    // list. The counter moves on even when OR IGNORE skips a row, so gaps in seq are normal.
    void react(const QString &conv, const QString &ts, const char *name, std::initializer_list<const char *> who)
    {
        for (const char *k : who)
            m_db.exec(QStringLiteral(
                          "INSERT OR IGNORE INTO reactions (conv_id, ts, name, user_id, seq) VALUES (?, ?, ?, ?, ?)"),
                      {conv, ts, QLatin1String(name), id(k), ++m_seq});
    }

    // The message already holds its final text; this records the earlier version.
    void edited(const QString &conv, const QString &ts, const QString &previous, int minutesLater)
    {
        // Only the whole seconds before the dot are used. With ts `1700000000.001100` and 4
        // minutes, the edit time is 1700000240.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(
            ts.section(QLatin1Char('.'), 0, 0).toLongLong() + minutesLater * 60, Qt::UTC);
        m_db.exec(QStringLiteral("INSERT INTO edits (conv_id, ts, edited_at, prev_text) VALUES (?, ?, ?, ?)"),
                  {conv, ts, when.toString(Qt::ISODateWithMs), previous});
        // The same time goes into the history row and onto the message, so that the two agree. The
        // text of the message is left alone here.
        m_db.exec(QStringLiteral("UPDATE messages SET edited_at = ? WHERE conv_id = ? AND ts = ?"),
                  {when.toString(Qt::ISODateWithMs), conv, ts});
    }

    // Moves the mark of one member only. An empty ts stands for someone who has read nothing, and
    // a user who is not a member has no row to update, so the call then changes nothing.
    void readUpTo(const QString &conv, const char *who, const QString &ts)
    {
        m_db.exec(QStringLiteral("UPDATE members SET last_read = ? WHERE conv_id = ? AND user_id = ?"), {ts, conv, id(who)});
    }

    // Copies the newest ts of the conversation to all its members at once. It has to run after the
    // last post, or later messages would count as unread, and before readUpTo(), whose marks it
    // would overwrite.
    void readAll(const QString &conv)
    {
        m_db.exec(
            QStringLiteral(
                "UPDATE members SET last_read = (SELECT latest_ts FROM conversations WHERE id = ?) WHERE conv_id = ?"),
            {conv, conv});
    }

    // Posts the message first, because the files row and the index update both need its ts. The
    // clip arguments stay at their defaults for ordinary files such as the PDF and the PNG.
    QString file(const QString &conv, const char *who, double hoursAgo, const QString &text, const QString &name,
                 const QString &mimetype, const QByteArray &data, qint64 durationMs = 0, const QString &clipKind = {},
                 const QString &transcript = {}, const QJsonArray &captions = {})
    {
        const QString ts = post(conv, who, hoursAgo, text, {}, false, QStringLiteral("file_share"));
        // The number is padded to nine digits, so the first file is F000000001. The ids depend
        // only on the order of the calls and are therefore the same on every run.
        const QString fid = QStringLiteral("F%1").arg(++m_files, 9, 10, QLatin1Char('0'));
        // The transcript status follows from the text: an empty transcript is stored as none, any
        // other as complete. Only image types are marked previewable, so the video clip is not.
        // The creation time is the demo's reference time in seconds, not the time of the post.
        m_db.exec(QStringLiteral("INSERT INTO files (id, conv_id, message_ts, user_id, name, mimetype, size, data, "
                                 "duration_ms, clip_kind,"
                                 " transcript_status, transcript_text, captions, previewable, created_at) VALUES (?, "
                                 "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {fid, conv, ts, id(who), name, mimetype, qint64(data.size()), data, durationMs, clipKind,
                   transcript.isEmpty() ? QStringLiteral("none") : QStringLiteral("complete"), transcript,
                   QString::fromUtf8(QJsonDocument(captions).toJson(QJsonDocument::Compact)),
                   mimetype.startsWith(QLatin1String("image/")) ? 1 : 0, m_base});
        // Adds the file name to the indexed body, so that a search for `roadmap` can also match on
        // Q3-roadmap.pdf. Only the index row changes, not the text in messages. The row is found
        // by the message id, the same link that search() joins on.
        m_db.exec(QStringLiteral("UPDATE messages_fts SET body = body || ' ' || ? WHERE rowid = (SELECT id FROM "
                                 "messages WHERE conv_id = ? AND ts = ?)"),
                  {name, conv, ts});
        return ts;
    }

    // Draws from the counter that react() uses, so reactions, bookmarks, pins and stars share one
    // rising sequence and no number is given out twice.
    qint64 nextSeq() { return ++m_seq; }
    qint64 base() const { return m_base; }

private:
    // Both references are borrowed. seedDemo() creates this object on its stack, and the workspace
    // and database have to outlive it.
    Workspace &m_ws;
    Database &m_db;
    QHash<QString, QString> m_ids;
    // Seconds since the epoch, set once in the constructor, so all posts are measured from one
    // moment however long the seeding takes.
    qint64 m_base = 0;
    // Counts posts, and gives messages within the same second different fractions.
    int m_bump = 0;
    qint64 m_seq = 0;
    int m_files = 0;
};

QByteArray tinyPng()
{
    return QByteArray::fromBase64(
        "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAIAAACQkWg2AAAAKklEQVR42mNkYPjPQApgHNUwqmFUw6iGUQ2jGkY1"
        "jGoY1TCqYVTDkNUAADW4EAGXUcFVAAAAAElFTkSuQmCC");
}

// The title lands on a line that starts with `%`, which is a comment in PDF, and the page count is
// 0, so the title makes files differ without being displayed. arg() replaces only `%1`; the other
// percent signs have no digit after them and stay as they are.
QByteArray tinyPdf(const QString &title)
{
    return QStringLiteral(
               "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Count 0/Kids[]>>endobj\n"
               "%% %1\ntrailer<</Root 1 0 R>>\n%%EOF\n")
        .arg(title)
        .toUtf8();
}

// Each caption ends where the next one starts, and the last ends at endMs. With starts 0, 4200,
// 11800 and 19500 and an end of 65400, the first runs from 0 to 4200 and the last from 19500 to
// 65400. The lines must be in rising order, or a caption would end before it starts.
QJsonArray captions(const QList<QPair<int, QString>> &lines, int endMs)
{
    QJsonArray out;
    for (int i = 0; i < lines.size(); ++i) {
        const int end = i + 1 < lines.size() ? lines[i + 1].first : endMs;
        out.append(QJsonObject{{"start_ms", lines[i].first}, {"end_ms", end}, {"text", lines[i].second}});
    }
    return out;
}

// Compact output puts the blocks on one line, in the string form that post() takes.
QString json(const QJsonArray &a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace

// The order of the sections matters. People come first, then the conversations that list them,
// then the messages, and then the rows that need a message's ts. Read marks come after all the
// posts. The fixed conversation ids and the ids made from addresses keep references the same from
// run to run.
void seedDemo(Workspace &ws, Database &db)
{
    // Opened before the first insert and committed on the last line, so the whole demo is written
    // as one unit.
    Transaction tx(db);
    Demo d(ws, db);
    d.addPeople();

    const QString general = ws.createConversation(
        QStringLiteral("C0GENERAL"), QStringLiteral("channel"), QStringLiteral("general"), false,
        QStringLiteral("Company-wide news. Release train: Thursdays"),
        QStringLiteral("The whole company, in one place."), d.id("elena"), d.everyone());
    const QString random = ws.createConversation(
        QStringLiteral("C0RANDOM"), QStringLiteral("channel"), QStringLiteral("random"), false,
        QStringLiteral("Cats, coffee and everything else"), QStringLiteral("Non-work banter and water-cooler talk."),
        d.id("ben"), d.everyone());
    const QString eng = ws.createConversation(QStringLiteral("C0ENGINEERING"), QStringLiteral("channel"),
                                              QStringLiteral("engineering"), false,
                                              QStringLiteral("On call: Dmitri this week. Deploy freeze Friday 16:00"),
                                              QStringLiteral("Building and running the product."), d.id("jonas"),
                                              d.users({"ada", "ben", "dmitri", "farah", "gus", "isaac", "jonas", "leo"}));
    const QString design = ws.createConversation(
        QStringLiteral("C0DESIGN"), QStringLiteral("channel"), QStringLiteral("design"), false,
        QStringLiteral("Crit every Tuesday at 14:00"), QStringLiteral("Design reviews, research and the design system."),
        d.id("chloe"), d.users({"chloe", "hana", "kiara", "ada", "elena"}));
    // The true marks the channel as private, so search() shows its messages to the five members
    // only. Kiara's later post in #general mentions it by name, which people outside it can read.
    const QString launch = ws.createConversation(
        QStringLiteral("C0LAUNCH"), QStringLiteral("channel"), QStringLiteral("product-launch"), true,
        QStringLiteral("Launch: 14 days to go"), QStringLiteral("Private planning for the spring launch."),
        d.id("kiara"), d.users({"kiara", "ada", "ben", "chloe", "elena"}));
    // Ada is left out on purpose of the member list, so searching as Ada finds nothing from here,
    // while Elena, Jonas and Kiara do see hits.
    const QString leadership = ws.createConversation(QStringLiteral("C0LEADERSHIP"), QStringLiteral("channel"),
                                                     QStringLiteral("leadership"), true, QStringLiteral("Confidential"),
                                                     QStringLiteral("Leadership team only."), d.id("elena"),
                                                     d.users({"elena", "jonas", "kiara"}));
    const QString support = ws.createConversation(
        QStringLiteral("C0SUPPORT"), QStringLiteral("channel"), QStringLiteral("support"), false,
        QStringLiteral("Escalations go in a thread, please"), QStringLiteral("Customer issues and how we solved them."),
        d.id("gus"), d.users({"gus", "ben", "farah", "hana", "isaac", "ada"}));
    const QString deploys = ws.createConversation(
        QStringLiteral("C0DEPLOYS"), QStringLiteral("channel"), QStringLiteral("deploys"), false,
        QStringLiteral("Automatic deploy notices"), QStringLiteral("Where MUREL reports every production deploy."),
        d.id("dmitri"), d.users({"dmitri", "jonas", "farah"}));
    const QString oldMarketing = ws.createConversation(
        QStringLiteral("C0OLDMARKETING"), QStringLiteral("channel"), QStringLiteral("old-marketing"), false,
        QStringLiteral("Archived: see #general"), QStringLiteral("The 2023 campaign channel."), d.id("elena"),
        d.users({"chloe", "elena"}));
    // The flag is set by a direct update after the channel exists. Its one message is added
    // further down, when the channel is already archived.
    db.exec(QStringLiteral("UPDATE conversations SET is_archived = 1 WHERE id = ?"), {oldMarketing});
    // Direct conversations have no name, topic or purpose, so they are told apart by their
    // members. Their kind is not channel, and search() therefore shows them to members only.
    const QString dmBen = ws.createConversation(QStringLiteral("D0ADABEN"), QStringLiteral("im"), {}, true, {}, {},
                                                d.id("ada"), d.users({"ada", "ben"}));
    const QString dmChloe = ws.createConversation(QStringLiteral("D0ADACHLOE"), QStringLiteral("im"), {}, true, {}, {},
                                                  d.id("chloe"), d.users({"chloe", "ada"}));
    // A direct conversation with a single member: Ada's notes to herself.
    const QString dmSelf = ws.createConversation(QStringLiteral("D0ADASELF"), QStringLiteral("im"), {}, true, {}, {},
                                                 d.id("ada"), d.users({"ada"}));
    const QString dmBenDmitri = ws.createConversation(QStringLiteral("D0BENDMITRI"), QStringLiteral("im"), {}, true, {},
                                                      {}, d.id("ben"), d.users({"ben", "dmitri"}));
    const QString group = ws.createConversation(QStringLiteral("D0GROUP"), QStringLiteral("mpim"), {}, true, {}, {},
                                                d.id("ada"), d.users({"ada", "ben", "chloe"}));

    // #general
    QString t;
    t = d.post(general, "elena",
               150, QStringLiteral("Good morning everyone :wave: Welcome to the new workspace. Please set your status and profile photo this week."));
    d.react(general, t, "wave", {"ada", "ben", "chloe", "gus", "hana"});
    d.react(general, t, "tada", {"kiara", "jonas"});
    const QString allHands = d.post(
        general, "elena",
        120, QStringLiteral("*All-hands* is on Thursday at 16:00 UK time. Agenda: Q3 results, the spring launch and a demo from the mobile team. <!channel>"));
    d.react(general, allHands, "white_check_mark", {"ada", "ben", "dmitri", "isaac"});
    d.file(general, "kiara", 100, QStringLiteral("Here is the Q3 roadmap we will walk through on Thursday."),
           QStringLiteral("Q3-roadmap.pdf"), QStringLiteral("application/pdf"), tinyPdf(QStringLiteral("Q3 roadmap")));
    t = d.post(general, "gus",
               70, QStringLiteral("Reminder: the support rota for the holidays is in the pinned doc. Swap requests by Friday please."));
    d.post(general, "jonas", 30,
           QStringLiteral("Congrats to the mobile team: 4.8 stars in the app store after the last release :rocket:"));
    // This ts becomes Ada's read mark further down. Only Kiara's post from 3 hours ago is newer,
    // so that one message stays unread for her.
    const QString generalLatestForBen = d.post(general, "isaac", 29.5,
                                               QStringLiteral("Thanks Jonas! Big thanks to ") + d.at("hana")
                                                   + QStringLiteral(" for the research that shaped it."));
    d.react(general, generalLatestForBen, "heart", {"hana", "chloe"});
    d.post(general, "kiara",
           3, QStringLiteral("Launch date is confirmed for the 28th. Details in #product-launch for those involved; public notes next week."));

    // #random: months of a daily coffee club log first, so that there is a long history to page through.
    {
        // The sizes of these arrays must match the moduli in the loop: five people, five beans and
        // four brewers.
        const char *const who[] = {"ben", "farah", "hana", "dmitri", "gus"};
        const char *const beans[] = {"a washed Ethiopian", "a Colombian natural", "a Kenyan AA", "a Guatemalan honey",
                                     "a Sumatran"};
        const char *const brewers[] = {"the pour-over", "the big French press", "the espresso machine", "the AeroPress"};
        // Posts go from oldest to newest, six hours apart: n = 1 is 100 + 300 * 6 = 1900 hours ago
        // and n = 300 is 106 hours ago. The whole log is thus older than the chat that follows it,
        // which starts at 90 hours.
        for (int n = 1; n <= 300; ++n) {
            // People and beans share the index n % 5, so each person logs the same bean every
            // time. For n = 7, Hana writes "Coffee club log 7: a Kenyan AA on the AeroPress." The
            // pairs of bean and brewer repeat every 20 entries.
            QString text = QStringLiteral("Coffee club log %1: %2 on %3.")
                               .arg(n)
                               .arg(QLatin1String(beans[n % 5]), QLatin1String(brewers[n % 4]));
            // Puts one distinctive sentence deep in the history, with 280 log entries after it, so
            // that a search for `blueberry` has a single old message to find.
            if (n == 20)
                text += QStringLiteral(" Tasting notes say blueberry and cocoa, and for once they are right.");
            d.post(random, who[n % 5], 100 + (301 - n) * 6, text);
        }
    }
    t = d.post(random, "ben", 90, QStringLiteral("Who took the last oat milk? :sweat_smile:"));
    d.react(random, t, "joy", {"ada", "farah", "gus"});
    // Passing t as the thread makes this a reply to the oat milk question instead of a new message
    // in the channel.
    d.post(random, "farah", 89.7, QStringLiteral("Guilty. New cartons arrive tomorrow, I checked."), t);
    d.post(random, "hana", 40, QStringLiteral("Photo of the office cat sleeping on the plotter, as requested."));
    d.post(random, "dmitri", 6, QStringLiteral("Friday lunch vote: ramen or tacos?"));

    // #engineering with a thread, a broadcast reply, an edit and a bot notice
    const QString rfc = d.post(
        eng, "ada",
        80, QStringLiteral("RFC: move the sync service to incremental snapshots. Draft is here: <https://docs.acme.test/rfc/42|RFC 42 - incremental snapshots>. Comments by Wednesday please."));
    d.react(eng, rfc, "eyes", {"ben", "dmitri", "farah"});
    // The replies to the RFC all pass its ts as the parent. Their times fall from 79 to 59 hours
    // ago, so the thread reads in order.
    d.post(eng, "dmitri", 79, QStringLiteral("Read it. How do we handle snapshots taken during a failover?"), rfc);
    d.post(eng, "ada",
           78.5, QStringLiteral("We pin the epoch before the snapshot starts and discard it if the epoch moved. Section 4 has the details."),
           rfc);
    // The final true is the broadcast flag; the other replies in this thread leave it off.
    d.post(eng, "farah", 60,
           QStringLiteral("Load test numbers are in: 38% less write amplification with incremental snapshots."), rfc, true);
    d.post(eng, "jonas", 59, QStringLiteral("Great result. Approved from my side, let's schedule it for next sprint."), rfc);
    t = d.post(eng, "ben",
               50, QStringLiteral("Heads up: CI is flaky on the integration suite today, the cache node is being replaced."));
    // The post above already has the longer final wording, and this adds the shorter text it
    // replaced, dated four minutes after the post.
    d.edited(eng, t, QStringLiteral("Heads up: CI is flaky today."), 4);
    d.react(eng, t, "pray", {"isaac"});
    // The rich layout of the deploy notice: a header, a section with two fields, two buttons and a
    // context line. Only the first button carries a url. The result is passed to post() as a
    // string.
    const QString deployBlocks = json(QJsonArray{
        QJsonObject{{"type", "header"}, {"text", QJsonObject{{"type", "plain_text"}, {"text", "Deploy finished"}}}},
        QJsonObject{{"type", "section"},
                    {"text", QJsonObject{{"type", "mrkdwn"}, {"text", "*api* `v2.31.0` is live in production"}}},
                    {"fields", QJsonArray{QJsonObject{{"type", "mrkdwn"}, {"text", "*Duration*\n6 min"}},
                                          QJsonObject{{"type", "mrkdwn"}, {"text", "*Triggered by*\nDmitri Volkov"}}}}},
        QJsonObject{
            {"type", "actions"},
            {"elements", QJsonArray{QJsonObject{{"type", "button"},
                                                {"text", QJsonObject{{"type", "plain_text"}, {"text", "View changes"}}},
                                                {"url", "https://ci.acme.test/deploys/2310"}},
                                    QJsonObject{{"type", "button"},
                                                {"style", "danger"},
                                                {"text", QJsonObject{{"type", "plain_text"}, {"text", "Roll back"}}}}}}},
        QJsonObject{{"type", "context"},
                    {"elements", QJsonArray{QJsonObject{{"type", "mrkdwn"}, {"text", "Pipeline 2310 - 214 checks passed"}}}}}});
    // The plain text goes along with the blocks. search() returns the text column and never reads
    // the blocks, so the notice needs the text to be found and shown there.
    d.post(eng, "bot", 26, QStringLiteral("Deploy finished: api v2.31.0 is live"), {}, false,
           QStringLiteral("bot_message"), deployBlocks);
    // Ada's read mark for this channel. The four posts after it, from 5, 4, 2 and 1.5 hours ago,
    // stay unread for her, and the first of them mentions her.
    const QString engReadMark = d.post(eng, "isaac", 20, QStringLiteral("The iOS build is green again after the cache fix."));
    d.post(eng, "ben", 5,
           d.at("ada") + QStringLiteral(" can you review the snapshot PR before the freeze? It's <https://git.acme.test/sync/pull/118|#118>."));
    d.post(eng, "dmitri", 4,
           QStringLiteral("On-call handover: nothing open, one noisy alert silenced (disk on cache-3, ticket filed)."));
    d.post(eng, "leo", 2, QStringLiteral("Hi all, I'm Leo, just joined the platform team :wave:"));
    // The bytes are filler, not a playable recording. The length 65400 appears twice, as the
    // duration of the clip and as the end of the last caption, and the two must change together.
    // The transcript is the four captions joined, so an edit to one belongs in the other as well.
    d.file(eng, "dmitri", 1.5, QStringLiteral("Voice note from the incident review, for those who missed it."),
           QStringLiteral("incident-review.webm"), QStringLiteral("audio/webm"), QByteArray(2048, '\x1a'), 65400,
           QStringLiteral("audio"),
           QStringLiteral(
               "Quick recap of Tuesday's incident. The cache node ran out of disk because log rotation was off. "
               "We turned rotation back on and added an alert at eighty percent. Action item: audit the other nodes by "
               "Friday."),
           captions({{0, QStringLiteral("Quick recap of Tuesday's incident.")},
                     {4200, QStringLiteral("The cache node ran out of disk because log rotation was off.")},
                     {11800, QStringLiteral("We turned rotation back on and added an alert at eighty percent.")},
                     {19500, QStringLiteral("Action item: audit the other nodes by Friday.")}},
                    65400));

    // #design with a screen recording and an image
    d.file(design, "chloe", 75, QStringLiteral("New homepage mock, v3. Feedback welcome."),
           QStringLiteral("homepage-mock-v3.png"), QStringLiteral("image/png"), tinyPng());
    t = d.post(design, "hana", 74,
               QStringLiteral("Love the hierarchy. In testing, 4 of 6 people missed the pricing link though."));
    d.react(design, t, "bulb", {"chloe", "kiara"});
    // Filler bytes again, with 92000 as both the duration and the end of the captions. The clip
    // kind is screen here, where the voice note uses audio.
    d.file(design, "chloe", 30, QStringLiteral("Walkthrough of the new onboarding flow"),
           QStringLiteral("onboarding-walkthrough.mp4"), QStringLiteral("video/mp4"), QByteArray(4096, '\x00'), 92000,
           QStringLiteral("screen"),
           QStringLiteral("This is the new onboarding flow. First we ask for the team name, then we suggest channels. "
                          "The last step invites teammates by e-mail."),
           captions({{0, QStringLiteral("This is the new onboarding flow.")},
                     {3500, QStringLiteral("First we ask for the team name, then we suggest channels.")},
                     {9000, QStringLiteral("The last step invites teammates by e-mail.")}},
                    92000));
    d.post(design, "kiara", 8,
           d.at("ada") + QStringLiteral(" does the new settings layout work with the sync states you described?"));
    d.post(design, "chloe", 7, QStringLiteral("Crit moved to Wednesday this week."));

    // #product-launch (private) with a canvas
    d.post(launch, "kiara",
           60, QStringLiteral("Kicking off launch planning. The plan lives in the canvas; please add owners to your rows."));
    t = d.post(launch, "elena", 48, QStringLiteral("Budget for the launch event is approved."));
    d.react(launch, t, "moneybag", {"kiara", "ben"});
    d.post(launch, "chloe", 12, QStringLiteral("Press kit draft is ready for review."));
    // The id is fixed because the unfurl rows below refer to it by the same literal.
    db.exec(QStringLiteral("INSERT INTO canvases (id, conv_id, title, body, version) VALUES ('CV0LAUNCH', ?, ?, ?, 3)"),
            {launch, QStringLiteral("Spring launch plan"),
             QStringLiteral(
                 "Goal: 2,000 sign-ups in the first week.\n\n"
                 "Milestones\n- Feature freeze: day -14 (Ben)\n- Press kit: day -10 (Chloé)\n- Launch event: day 0 "
                 "(Elena)\n\n"
                 "Risks\n- Sync migration must land before the freeze (Ada)\n- App review times for iOS (Isaac)")});
    // The second unfurl has an empty image_url, so the demo shows a link both with and without a
    // picture.
    db.exec(
        QStringLiteral("INSERT INTO canvas_unfurls (id, canvas_id, url, title, description, image_url, position) VALUES"
                       " ('UF1', 'CV0LAUNCH', 'https://docs.acme.test/launch/brief', 'Launch brief', 'Positioning, "
                       "audience and key messages for the spring launch.', 'https://docs.acme.test/img/brief.png', 1),"
                       " ('UF2', 'CV0LAUNCH', 'https://status.acme.test', 'Acme status', 'Current system status and "
                       "incident history.', '', 2)"));

    // #leadership (private; Ada is not a member)
    d.post(leadership, "elena", 36,
           QStringLiteral("Board deck draft attached next week. Headcount plan is the main open item."));
    d.post(leadership, "jonas", 35, QStringLiteral("Engineering asks for two more SREs; numbers in the plan."));

    // #support with a thread
    const QString ticket = d.post(
        support, "gus", 28, QStringLiteral("Escalation: customer reports duplicate notifications after the last update."));
    d.post(support, "farah", 27, QStringLiteral("Reproduced. The retry path ignores the idempotency key, fix is small."), ticket);
    d.post(support, "gus", 26.5, QStringLiteral("Thanks! I'll tell them a fix ships with Thursday's train."), ticket);
    // The thread is identified by its conversation and the ts of its first message, so this marks
    // Gus's escalation as resolved together with its replies.
    db.exec(QStringLiteral("INSERT INTO thread_status (conv_id, thread_ts, resolved) VALUES (?, ?, 1)"), {support, ticket});
    d.post(support, "hana", 9, QStringLiteral("Survey results: 92% of respondents rate support as good or excellent."));

    // #deploys
    d.post(deploys, "bot", 50, QStringLiteral("Deploy finished: web v5.12.0 is live"), {}, false,
           QStringLiteral("bot_message"));
    // Has the same text and hour as the notice in #engineering, but without blocks. The post
    // counter still gives the two different fractions in their ts.
    d.post(deploys, "bot", 26, QStringLiteral("Deploy finished: api v2.31.0 is live"), {}, false,
           QStringLiteral("bot_message"));

    // #old-marketing (archived)
    d.post(oldMarketing, "chloe", 160, QStringLiteral("Campaign wrap-up: all assets are in the shared drive."));

    // DMs
    d.post(dmBen, "ben", 55, QStringLiteral("Got a minute for the sprint planning prep?"));
    d.post(dmBen, "ada", 54.8, QStringLiteral("Sure, after lunch works."));
    d.post(dmBen, "ben", 3.5, QStringLiteral("Also: can you take the 1:1 with Leo on Friday? I'm out."));
    d.post(dmChloe, "chloe", 44,
           QStringLiteral("Could you sanity-check the sync error states in the mock? Figma link in #design."));
    t = d.post(dmChloe, "ada", 43,
               QStringLiteral("Will do. Offline and conflict states look right; \"retrying\" needs a spinner."));
    d.react(dmChloe, t, "+1", {"chloe"});
    d.post(dmSelf, "ada", 30, QStringLiteral("Notes to self: renew conference ticket, review #118, book dentist."));
    // Ada is not in this conversation, so it serves as a message that her searches must not
    // return.
    d.post(dmBenDmitri, "ben", 20, QStringLiteral("Private: can we move your on-call week? I'll explain on Monday."));
    d.post(group, "chloe", 24, QStringLiteral("Team lunch next Wednesday? I'll book the usual place."));
    d.post(group, "ben", 23.5, QStringLiteral("In!"));
    d.post(group, "ada", 23, QStringLiteral("Count me in :ramen:"));

    // Read marks: everyone is caught up except where the demo shows unread state.
    for (const QString &conv : {general, random, eng, design, launch, leadership, support, deploys, oldMarketing, dmBen,
                                dmChloe, dmSelf, dmBenDmitri, group})
        d.readAll(conv);
    // These marks have to follow the loop above, which would otherwise overwrite them. The loop
    // names its conversations by hand, so a new one has to be added there to start out as read.
    d.readUpTo(general, "ada", generalLatestForBen); // Kiara's launch news is unread for Ada
    d.readUpTo(eng, "ada", engReadMark);             // a mention from Ben and newer posts are unread
    d.readUpTo(design, "ada", QString());            // never opened #design
    d.readUpTo(dmBen, "ada", QString());             // a DM with unread messages
    d.readUpTo(general, "ben", QString());           // Ben has all of #general unread

    // Bookmarks, pins, stars, drafts
    auto bookmark = [&](const QString &conv, const QString &title, const QString &link, const QString &emoji) {
        // Bookmark ids come from newId(), unlike the fixed ids used for the conversations. Elena
        // is recorded as the creator of each one, and the shared counter keeps them in the order
        // of the calls.
        db.exec(QStringLiteral("INSERT INTO bookmarks (id, conv_id, title, link, emoji, created_by, seq) VALUES (?, ?, "
                               "?, ?, ?, ?, ?)"),
                {Workspace::newId(QStringLiteral("B")), conv, title, link, emoji, d.id("elena"), d.nextSeq()});
    };
    bookmark(general, QStringLiteral("Handbook"), QStringLiteral("https://handbook.acme.test"), QStringLiteral("book"));
    bookmark(general, QStringLiteral("Holiday calendar"), QStringLiteral("https://calendar.acme.test/holidays"),
             QStringLiteral("calendar"));
    bookmark(eng, QStringLiteral("Runbook"), QStringLiteral("https://docs.acme.test/runbook"), QStringLiteral("fire_engine"));
    bookmark(eng, QStringLiteral("CI dashboard"), QStringLiteral("https://ci.acme.test"), QString());
    // Values in a braced list are evaluated from left to right, so the pin in #general gets the
    // lower seq.
    db.exec(QStringLiteral("INSERT INTO pins (conv_id, ts, user_id, seq) VALUES (?, ?, ?, ?), (?, ?, ?, ?)"),
            {general, allHands, d.id("elena"), d.nextSeq(), eng, rfc, d.id("jonas"), d.nextSeq()});
    db.exec(QStringLiteral("INSERT INTO stars (user_id, conv_id, seq) VALUES (?, ?, ?), (?, ?, ?)"),
            {d.id("ada"), eng, d.nextSeq(), d.id("ada"), launch, d.nextSeq()});
    // An unsent answer to Dmitri's lunch vote, which is the latest message in #random.
    db.exec(QStringLiteral("INSERT INTO drafts (user_id, conv_id, text, updated_at) VALUES (?, ?, ?, ?)"),
            {d.id("ada"), random, QStringLiteral("Ramen, obviously"), Workspace::nowIso()});

    // A huddle running in #design
    db.exec(QStringLiteral("INSERT INTO huddles (id, conv_id, started_by, topic, started_at) VALUES ('H0DESIGN', ?, ?, "
                           "'Onboarding crit', ?)"),
            {design, d.id("chloe"), d.base()});
    // Chloe, who started the huddle, joins unmuted and Hana muted. The seq values are literals
    // that only order these two rows; they do not come from nextSeq().
    db.exec(QStringLiteral("INSERT INTO huddle_participants (huddle_id, user_id, is_muted, seq) VALUES ('H0DESIGN', ?, "
                           "0, 1), ('H0DESIGN', ?, 1, 2)"),
            {d.id("chloe"), d.id("hana")});

    // Statuses, announcement, apps, saved searches, frequent emoji, preferences
    const QString inThreeDays = QDateTime::currentDateTimeUtc().addDays(3).toString(Qt::ISODateWithMs);
    db.exec(QStringLiteral("UPDATE users SET status_emoji = 'palm_tree', status_text = 'Back on Monday', "
                           "status_expires = ? WHERE id = ?"),
            {inThreeDays, d.id("gus")});
    db.exec(QStringLiteral("UPDATE users SET status_emoji = 'spiral_calendar_pad', status_text = 'In meetings all "
                           "afternoon' WHERE id = ?"),
            {d.id("chloe")});
    db.exec(QStringLiteral("UPDATE users SET status_emoji = 'house', status_text = 'Working from home' WHERE id = ?"),
            {d.id("ben")});
    db.exec(QStringLiteral("INSERT INTO announcements (id, text, level, active) VALUES ('A1', ?, 'info', 1)"),
            {QStringLiteral("Office closed on Monday for maintenance. The VPN stays up.")});
    db.exec(QStringLiteral(
        "INSERT INTO apps (id, name, icon_emoji, position) VALUES ('APP-CAL', 'Calendar', 'spiral_calendar_pad', 1),"
        " ('APP-POLLS', 'Polls', 'bar_chart', 2), ('APP-STANDUP', 'Standup', 'sunrise', 3), ('APP-DEPLOY', 'Deploy "
        "Bot', 'rocket', 4)"));
    // The queries are in the syntax that search() parses. `snapshot in:#engineering` becomes the
    // term `"snapshot"*` plus a channel filter. `from:@ben` finds Ben through the start of his
    // address, since his display name is "Ben Okafor". The first two belong to Ada and the third
    // to Ben.
    db.exec(
        QStringLiteral("INSERT INTO saved_searches (id, user_id, name, query, seq) VALUES ('S1', ?, 'Snapshot work', "
                       "'snapshot in:#engineering', 1),"
                       " ('S2', ?, 'From Ben', 'from:@ben', 2), ('S3', ?, 'Escalations', 'escalation in:#support', 3)"),
        {d.id("ada"), d.id("ada"), d.id("ben")});
    // Each pass takes two numbers from the counter. The count is 10 minus a remainder of 0 to 6,
    // so it stays between 4 and 10: a seq of 50 gives 50 % 7 = 1 and a count of 9. The next
    // number, 51, becomes last_used, which is therefore an order and not a time.
    for (const char *name : {"+1", "eyes", "tada", "white_check_mark", "rocket", "heart"})
        db.exec(QStringLiteral("INSERT INTO emoji_usage (user_id, name, count, last_used) VALUES (?, ?, ?, ?)"),
                {d.id("ada"), QLatin1String(name), 10 - int(d.nextSeq() % 7), d.nextSeq()});

    tx.commit();
}
