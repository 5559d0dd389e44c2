// Record decoding, derived values and the sign-in code rules.

#include "api/json_read.h"
#include "api/json_tree.h"
#include "api/models.h"
#include "api/sso_code.h"

#include <QJsonDocument>
#include <QTest>

using namespace murel;

namespace {
// Parses a literal into an object. fromJson reports bad text only through a null document, whose
// object() is empty, so a typo in a literal acts like {} here and shows up as missing members
// rather than as a parse error.
QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// Decodes JSON with the record named KIND; answers "" on success or "error".
QString tryDecode(const QString &kind, const QJsonObject &o)
{
    // Only DecodeError counts as a refusal. Any other exception leaves this helper and fails the
    // test that called it, so a crash in a decoder cannot pass for an expected error.
    try {
        // The decoded record is thrown away; only whether decoding threw matters. A new record
        // kind used in typeRules_data needs its own branch here, since an unmatched name reaches
        // qFatal and ends the whole test run instead of failing one row.
        if (kind == u"Conversation")
            Conversation::fromJson(o);
        else if (kind == u"Message")
            Message::fromJson(o);
        else if (kind == u"Reaction")
            Reaction::fromJson(o);
        else if (kind == u"User")
            User::fromJson(o);
        else if (kind == u"DisplayPrefs")
            DisplayPrefs::fromJson(o);
        else if (kind == u"Huddle")
            Huddle::fromJson(o);
        else if (kind == u"TalvoFile")
            TalvoFile::fromJson(o);
        else if (kind == u"ThreadRow")
            ThreadRow::fromJson(o);
        else if (kind == u"SearchHit")
            SearchHit::fromJson(o);
        else if (kind == u"ClipTranscript")
            ClipTranscript::fromJson(o);
        else if (kind == u"Announcement")
            Announcement::fromJson(o);
        else if (kind == u"OpenPlan")
            OpenPlan::fromJson(o);
        else
            qFatal("unknown record kind");
    } catch (const DecodeError &) {
        // The text is arbitrary but must match the word typeRules compares with.
        return QStringLiteral("error");
    }
    // A null QString equals an empty one under QCOMPARE, so this matches the QString() that
    // typeRules expects for a row that must decode.
    return QString();
}
} // namespace

// Checks the record decoders and small helpers without a server or a window. Qt Test pairs each
// slot with the function of the same name plus _data: that function declares the columns and rows,
// then the slot runs once per row and QFETCH picks the values by column name. The type given to
// QFETCH must be the one given to addColumn. Slots share no state, so they can run alone or in any
// order.
class TestRecords : public QObject {
    Q_OBJECT
private slots:
    void conversationDefaults()
    {
        // With id as the sole member, the checks below pin the default of the other fields. The
        // kind falls to channel, which is also why isDM() must be false.
        const Conversation c = Conversation::fromJson(obj(R"({"id":"C1"})"));
        QCOMPARE(c.id, QStringLiteral("C1"));
        QCOMPARE(c.kind, ConversationKind::channel);
        QVERIFY(c.name.isEmpty() && c.topic.isEmpty() && c.lastRead.isEmpty() && c.latestTs.isEmpty());
        QCOMPARE(c.memberCount, 0);
        QCOMPARE(c.unreadDisplay, 0);
        QVERIFY(!c.isPrivate && !c.isMember && !c.isMuted && !c.isDM());
    }

    void conversationFullAndCopy()
    {
        // The last member, "unknown", holds a nested object that no field takes. Decoding must
        // pass over it, so a server can add members without breaking this client.
        const Conversation c = Conversation::fromJson(obj(R"({"id":"D1","kind":"mpim","name":"a, b","is_private":true,
            "member_ids":["U1","U2"],"member_count":2,"is_member":true,"last_read":"1.000001","latest_ts":"2.000001",
            "unread_count_display":3,"badge_count":0,"is_muted":false,"unknown":{"x":1}})"));
        QVERIFY(c.isDM() && c.isGroupDM());
        QCOMPARE(c.memberIds, QStringList({"U1", "U2"}));
        // Three unread, no badge and not muted gives the dot; badgeDot_data varies these inputs
        // one at a time.
        QVERIFY(c.hasBadgeDot());
        // copyWith changes the members named here and keeps the rest. An explicit 0 must count as
        // a new value and not as "leave alone": unread goes from 3 to 0, which is what turns the
        // dot off below.
        const Conversation read = c.copyWith({.lastRead = QStringLiteral("2.000001"), .unreadDisplay = 0});
        QCOMPARE(read.lastRead, QStringLiteral("2.000001"));
        QCOMPARE(read.unreadDisplay, 0);
        QCOMPARE(read.name, c.name);
        QCOMPARE(read.memberIds, c.memberIds);
        QVERIFY(!read.hasBadgeDot());
        QCOMPARE(c.unreadDisplay, 3); // the original is untouched
    }

    // Every record that carries a conversation kind reads it alike, from either JSON reader; a known kind
    // is written back as the word it was read from.
    void conversationKinds_data()
    {
        QTest::addColumn<QByteArray>("member"); // the "kind" member with its comma, or none
        QTest::addColumn<ConversationKind>("kind");
        QTest::addColumn<QString>("name");
        // The raw string ends in a comma because conversationKinds() puts it straight before the
        // "id" member.
        QTest::newRow("channel") << QByteArray(R"("kind":"channel",)") << ConversationKind::channel << "channel";
        QTest::newRow("im") << QByteArray(R"("kind":"im",)") << ConversationKind::im << "im";
        QTest::newRow("mpim") << QByteArray(R"("kind":"mpim",)") << ConversationKind::mpim << "mpim";
        // An unknown word is not kept. "shared" reads as channel and is later written as
        // "channel", so the name column holds the word written back, not the word read.
        QTest::newRow("unknown reads as channel") << QByteArray(R"("kind":"shared",)") << ConversationKind::channel << "channel";
        QTest::newRow("missing reads as channel") << QByteArray() << ConversationKind::channel << "channel";
        QTest::newRow("null reads as channel") << QByteArray(R"("kind":null,)") << ConversationKind::channel << "channel";
    }
    void conversationKinds()
    {
        QFETCH(QByteArray, member);
        QFETCH(ConversationKind, kind);
        QFETCH(QString, name);
        // For the im row this builds {"kind":"im","id":"C1"}; for the missing row, {"id":"C1"}.
        // Since the comma travels with the member, both are valid JSON.
        const QByteArray conversation = "{" + member + R"("id":"C1"})";
        QCOMPARE(Conversation::fromJson(QJsonDocument::fromJson(conversation).object()).kind, kind);
        // The same bytes go through json::Tree, the second reader, so a rule changed for one
        // reader and not the other fails here.
        const json::Tree tree(conversation);
        QCOMPARE(Conversation::fromJson(tree.root()).kind, kind);
        // A thread row has no kind member of its own in this JSON; it must take the kind from the
        // nested conversation object.
        QCOMPARE(ThreadRow::fromJson(QJsonDocument::fromJson(R"({"conversation":)" + conversation + "}").object()).kind, kind);
        QCOMPARE(conversationKindName(kind), name);
        // Holds for the fallback rows too, because name is already the canonical word: "shared"
        // gave channel, channel gives "channel", and that reads as channel again.
        QCOMPARE(conversationKindFromName(name), kind);
    }

    // The sidebar's sort as the server names it, and back.
    void sidebarSorts_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<SidebarSort>("sort");
        QTest::addColumn<QString>("name");
        QTest::newRow("alphabetical") << "alphabetical" << SidebarSort::alphabetical << "alphabetical";
        QTest::newRow("recent") << "recent" << SidebarSort::recent << "recent";
        QTest::newRow("unread") << "unread" << SidebarSort::unread << "unread";
        // Unlike conversation kinds, which fall back to channel, an unknown sort falls back to
        // recent.
        QTest::newRow("unknown reads as recent") << "sideways" << SidebarSort::recent << "recent";
        // Here an empty string stands in for a missing word, as the function takes plain text and
        // not a JSON member.
        QTest::newRow("missing reads as recent") << "" << SidebarSort::recent << "recent";
    }
    void sidebarSorts()
    {
        QFETCH(QString, word);
        QFETCH(SidebarSort, sort);
        QFETCH(QString, name);
        QCOMPARE(sidebarSortFromName(word), sort);
        QCOMPARE(sidebarSortName(sort), name);
        // Uses name, not word, because only known words survive the round trip: "sideways" becomes
        // recent, then "recent", and stays recent from there.
        QCOMPARE(sidebarSortFromName(name), sort);
    }

    void badgeDot_data()
    {
        QTest::addColumn<int>("unread");
        QTest::addColumn<bool>("muted");
        QTest::addColumn<int>("badge");
        QTest::addColumn<bool>("dot");
        // This row is the one case with a dot: unread above zero, not muted, no badge count. Each
        // row after it changes one of the three inputs and loses the dot.
        QTest::newRow("unread, no mention") << 2 << false << 0 << true;
        QTest::newRow("mention shows a number") << 2 << false << 1 << false;
        QTest::newRow("muted") << 2 << true << 0 << false;
        QTest::newRow("read") << 0 << false << 0 << false;
    }
    void badgeDot()
    {
        QFETCH(int, unread);
        QFETCH(bool, muted);
        QFETCH(int, badge);
        QFETCH(bool, dot);
        // The fields are set directly, with no JSON, so a failure here points at hasBadgeDot() and
        // not at decoding.
        Conversation c;
        c.unreadDisplay = unread;
        c.isMuted = muted;
        c.badgeCount = badge;
        QCOMPARE(c.hasBadgeDot(), dot);
    }

    // A present member of the wrong type fails the whole record; a missing or null one takes the default.
    void typeRules_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("fails");
        // The id has no default, so missing, null and a number all refuse the record. For optional
        // members null is as good as missing, which the fourth row shows.
        QTest::newRow("conversation without id") << "Conversation"
                                                 << R"({"name":"x"})" << true;
        QTest::newRow("conversation null id") << "Conversation"
                                              << R"({"id":null})" << true;
        QTest::newRow("conversation numeric id") << "Conversation"
                                                 << R"({"id":5})" << true;
        QTest::newRow("conversation nulls take defaults") << "Conversation"
                                                          << R"({"id":"C","name":null,"member_count":null})" << false;
        QTest::newRow("count as text") << "Conversation"
                                       << R"({"id":"C","member_count":"3"})" << true;
        // A fraction is refused, not cut to 2. The same strictness applies to the flag row below,
        // where 1 does not pass for true.
        QTest::newRow("count with fraction") << "Conversation"
                                             << R"({"id":"C","member_count":2.5})" << true;
        QTest::newRow("flag as number") << "Conversation"
                                        << R"({"id":"C","is_private":1})" << true;
        QTest::newRow("member ids not a list") << "Conversation"
                                               << R"({"id":"C","member_ids":"U1"})" << true;
        // One bad element refuses the list and with it the whole record; the good "U1" before it
        // is not kept.
        QTest::newRow("member ids with a number") << "Conversation"
                                                  << R"({"id":"C","member_ids":["U1",2]})" << true;
        QTest::newRow("message without ts") << "Message"
                                            << R"({"text":"hi"})" << true;
        QTest::newRow("message reaction not an object") << "Message"
                                                        << R"({"ts":"1.0","reactions":["+1"]})" << true;
        // Errors inside a nested record travel outward: the reaction lacks its name, and the
        // message around it fails.
        QTest::newRow("message reaction without name") << "Message"
                                                       << R"({"ts":"1.0","reactions":[{"count":1}]})" << true;
        // Blocks are the exception to the element rule above: a number, a text and an object may
        // stand side by side. Only the container is checked, so the next row, with an object in
        // place of the list, still fails.
        QTest::newRow("message blocks kept as values") << "Message"
                                                       << R"({"ts":"1.0","blocks":[1,"x",{"type":"divider"}]})" << false;
        QTest::newRow("message blocks not a list") << "Message"
                                                   << R"({"ts":"1.0","blocks":{}})" << true;
        QTest::newRow("message edited_at a number") << "Message"
                                                    << R"({"ts":"1.0","edited_at":5})" << true;
        QTest::newRow("user without id") << "User"
                                         << R"({"email":"a@b"})" << true;
        QTest::newRow("prefs show_typing as text") << "DisplayPrefs"
                                                   << R"({"show_typing":"yes"})" << true;
        // Another exception to the type rule: a number here takes the default instead of failing.
        // displayPrefs() shows that default, and that an unknown word is treated alike. The
        // show_typing row above keeps the strict rule.
        QTest::newRow("prefs mark_as_read of another type") << "DisplayPrefs"
                                                            << R"({"mark_as_read":7})" << false;
        QTest::newRow("prefs section_order not a list") << "DisplayPrefs"
                                                        << R"({"section_order":"dms"})" << true;
        QTest::newRow("huddle without id") << "Huddle"
                                           << R"({"participants":[]})" << true;
        QTest::newRow("huddle participant without user") << "Huddle"
                                                         << R"({"id":"H","participants":[{"is_muted":true}]})" << true;
        QTest::newRow("file without id") << "TalvoFile"
                                         << R"({"name":"a.txt"})" << true;
        QTest::newRow("file size as text") << "TalvoFile"
                                           << R"({"id":"F","size":"10"})" << true;
        // The conversation may be absent, as the next row shows, but if it is present it must be
        // an object. A bare id is not taken as shorthand.
        QTest::newRow("thread conversation not an object") << "ThreadRow"
                                                           << R"({"conversation":"C1"})" << true;
        QTest::newRow("thread without conversation") << "ThreadRow"
                                                     << R"({"ts":"1.0"})" << false;
        // A hit needs both channel and ts, so this row and the next each leave out one of them.
        QTest::newRow("search hit without channel") << "SearchHit"
                                                    << R"({"ts":"1.0"})" << true;
        QTest::newRow("search hit without ts") << "SearchHit"
                                               << R"({"channel":"C"})" << true;
        QTest::newRow("transcription not an object") << "ClipTranscript"
                                                     << R"({"transcription":"done"})" << true;
        QTest::newRow("announcement without id") << "Announcement"
                                                 << R"({"text":"hi"})" << true;
        // An open plan has no required member, so even {} decodes; a present start_at must still
        // have the right type.
        QTest::newRow("open plan all defaults") << "OpenPlan"
                                                << R"({})" << false;
        QTest::newRow("open plan start_at number") << "OpenPlan"
                                                   << R"({"start_at":1})" << true;
    }
    void typeRules()
    {
        QFETCH(QString, kind);
        QFETCH(QString, json);
        QFETCH(bool, fails);
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        // Guards the rows themselves. Without it a malformed literal would decode as an empty
        // object, and a row that expects failure could pass for the wrong reason.
        QVERIFY2(doc.isObject(), qPrintable(json));
        QCOMPARE(tryDecode(kind, doc.object()), fails ? QStringLiteral("error") : QString());
    }

    void messageAndTime()
    {
        // The thread_ts differs from the message's own ts, and such a message must report itself
        // as a reply. The text also carries edited_at but no deleted_at, so one optional must be
        // filled and the other left empty.
        const Message m = Message::fromJson(obj(R"({"channel":"C","ts":"1700000000.123456","user":"U","text":"hi",
            "thread_ts":"1699999999.000001","reply_users":["U2"],"edited_at":"2024-01-01T00:00:00Z",
            "reactions":[{"name":"tada","count":2,"users":["U","U2"],"reacted":true}]})"));
        QVERIFY(m.isReply());
        QVERIFY(m.editedAt.has_value());
        QVERIFY(!m.deletedAt.has_value());
        QCOMPARE(m.reactions.size(), 1);
        QCOMPARE(m.reactions[0].count, 2);
        QVERIFY(m.reactions[0].reacted);
        // Whole seconds are compared, so the .123456 of the ts plays no part. The next check pins
        // that the time comes in the local zone, ready for display.
        QCOMPARE(m.time().toSecsSinceEpoch(), 1700000000);
        QCOMPARE(m.time().timeSpec(), Qt::LocalTime);
    }

    void tsSeconds_data()
    {
        QTest::addColumn<QString>("ts");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("seconds and micros") << "1700000000.000200" << qint64(1700000000);
        QTest::newRow("no point") << "1700000000" << qint64(1700000000);
        // The text is cut at the point only when something stands before it. Here ".5" is parsed
        // whole, is no integer, and gives 0 like the other unreadable rows.
        QTest::newRow("leading point parses the whole text and fails") << ".5" << qint64(0);
        QTest::newRow("not a number") << "abc.1" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
    }
    void tsSeconds()
    {
        QFETCH(QString, ts);
        QFETCH(qint64, seconds);
        // The leading :: is needed: inside the class the slot of the same name hides the function
        // under test.
        QCOMPARE(::tsSeconds(ts), seconds);
        // An unreadable ts becomes the epoch itself, a valid time with 0 seconds, not an invalid
        // QDateTime.
        QCOMPARE(tsTime(ts).toSecsSinceEpoch(), seconds);
    }

    void ordering()
    {
        // Text order, not numeric: the same width compares as time; recency reads the number.
        QVERIFY(tsBefore(QStringLiteral("1700000000.000009"), QStringLiteral("1700000000.000010")));
        // The order is strict: a ts is not before itself, as sorting algorithms require of a
        // comparison.
        QVERIFY(!tsBefore(QStringLiteral("1.5"), QStringLiteral("1.5")));
        QCOMPARE(recencyOf(QStringLiteral("1700000000.5")), 1700000000.5);
        QCOMPARE(recencyOf(QString()), 0.0);
        QCOMPARE(recencyOf(QStringLiteral("soon")), 0.0);
        // At this size neighbouring doubles lie about 0.00000024 apart, so a step of one
        // microsecond still shows. QCOMPARE would not do for it: on doubles it allows a relative
        // error and would take these two for equal.
        QVERIFY(recencyOf(QStringLiteral("1700000000.000010")) > recencyOf(QStringLiteral("1700000000.000009")));
        // The whole text must be a number; "1.2.3" gives 0 and not 1.2. The exponent form in the
        // next line is a number, so it gives 1000.
        QCOMPARE(recencyOf(QStringLiteral("1.2.3")), 0.0);
        QCOMPARE(recencyOf(QStringLiteral("1e3")), 1000.0);
    }

    void initials_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("initials");
        // The display name wins over the email and its first letter is capitalised. The email is
        // used when the name is empty, and "?" when both are.
        QTest::newRow("display name") << "ada"
                                      << "x@y"
                                      << "A";
        QTest::newRow("email when no name") << ""
                                            << "zed@acme"
                                            << "Z";
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "?";
        // The emoji takes two QChars, a surrogate pair. Taking only the first one would leave half
        // a character, so the result must be the full pair.
        QTest::newRow("emoji kept whole")
            << QString::fromUtf8("\xF0\x9F\x98\x80 sun") << "" << QString::fromUtf8("\xF0\x9F\x98\x80");
    }
    void initials()
    {
        QFETCH(QString, display);
        QFETCH(QString, email);
        QFETCH(QString, initials);
        User u;
        u.displayName = display;
        u.email = email;
        QCOMPARE(u.initials(), initials);
    }

    void sectionOrder_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QStringList>("order");
        // The order used when the server gives none, and the order in which sections left out of a
        // given list are added at its end.
        const QStringList canonical{"starred", "channels", "dms", "apps"};
        QTest::newRow("missing") << R"({})" << canonical;
        QTest::newRow("null") << R"({"section_order":null})" << canonical;
        // Traced: "DMs " is trimmed and lowercased to dms, apps follows, the second dms is dropped
        // as a repeat and files as unknown. The missing starred and channels are then appended in
        // canonical order.
        QTest::newRow("mixed case, repeats and strangers") << R"({"section_order":["DMs ","apps","dms","files"]})"
                                                           << QStringList{"dms", "apps", "starred", "channels"};
        // Elements that are not text do not fail the record, unlike those of member_ids. The 1 and
        // the true match no section, so only channels is left from the list and the other three
        // follow it.
        QTest::newRow("non-text elements by their text form")
            << R"({"section_order":[1,true,"channels"]})" << QStringList{"channels", "starred", "dms", "apps"};
        QTest::newRow("empty list") << R"({"section_order":[]})" << canonical;
    }
    void sectionOrder()
    {
        QFETCH(QString, json);
        QFETCH(QStringList, order);
        QCOMPARE(DisplayPrefs::fromJson(QJsonDocument::fromJson(json.toUtf8()).object()).sectionOrder, order);
    }

    void displayPrefs()
    {
        // Built without JSON, so these are the values in force before any preferences arrive.
        const DisplayPrefs defaults;
        QCOMPARE(defaults.density, QStringLiteral("clean"));
        QVERIFY(defaults.showTyping && !defaults.clock24h && defaults.colorSwatches && defaults.navLabels
                && defaults.formattingToolbar);
        QCOMPARE(defaults.markAsRead, QStringLiteral("left_off_and_read"));

        // An unknown word falls back to the default, while the known one below is kept.
        QCOMPARE(DisplayPrefs::fromJson(obj(R"({"mark_as_read":"sometimes"})")).markAsRead,
                 QStringLiteral("left_off_and_read"));
        QCOMPARE(DisplayPrefs::fromJson(obj(R"({"mark_as_read":"newest_keep_unread"})")).markAsRead,
                 QStringLiteral("newest_keep_unread"));

        // copyWith applies the same clean-up as decoding: "APPS" repeats apps, "x" is unknown, and
        // the other three sections are added behind apps.
        const DisplayPrefs compact = defaults.copyWith(
            {.density = QStringLiteral("compact"), .sectionOrder = QStringList{"apps", "APPS", "x"}});
        QVERIFY(compact.isCompact());
        QCOMPARE(compact.sectionOrder, QStringList({"apps", "starred", "channels", "dms"}));
        QCOMPARE(compact.showTyping, defaults.showTyping);
    }

    void fileLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("sizeLabel");
        QTest::addColumn<bool>("office");
        // Below 1024 the label counts bytes, from 1024 whole KB, and from 1048576 MB with one
        // decimal. The rows sit on both sides of each limit.
        QTest::newRow("1023 bytes") << "a.txt" << qint64(1023) << "1023 B" << false;
        QTest::newRow("1024 bytes") << "a.doc" << qint64(1024) << "1 KB" << true;
        QTest::newRow("1.5 KB rounds up") << "a.docx" << qint64(1536) << "2 KB" << true;
        // The unit is chosen from the raw size, before rounding. 1048575 / 1024 is 1023.999, which
        // rounds to 1024 but stays in KB instead of turning into 1.0 MB.
        QTest::newRow("just under a MB") << "a.xls" << qint64(1048575) << "1024 KB" << true;
        // The extension is matched without regard to case.
        QTest::newRow("1 MB") << "A.PDF" << qint64(1048576) << "1.0 MB" << true;
        // 1310720 / 1048576 is exactly 1.25, so this pins that a tie in the last digit rounds up.
        QTest::newRow("1.25 MB") << "deck.pptx" << qint64(1310720) << "1.3 MB" << true;
        QTest::newRow("trailing point") << "report." << qint64(0) << "0 B" << false;
        // A name without a point has no extension, even when the whole name spells a known one.
        QTest::newRow("no extension") << "pdf" << qint64(5) << "5 B" << false;
        QTest::newRow("only a point") << "." << qint64(5) << "5 B" << false;
    }
    void fileLabels()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, sizeLabel);
        QFETCH(bool, office);
        TalvoFile f;
        f.name = name;
        f.size = size;
        QCOMPARE(f.sizeLabel(), sizeLabel);
        QCOMPARE(f.isOfficeDoc(), office);
    }

    void clipLabels_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("label");
        // Rounding comes before the split into minutes: 59500 ms is 60 s, shown as 1:00. Splitting
        // first would give 0:60.
        QTest::newRow("59.5 s rounds to a minute") << qint64(59500) << "camera"
                                                   << "Camera clip - 1:00";
        QTest::newRow("zero") << qint64(0) << "screen"
                              << "Screen recording - 0:00";
        // 65400 ms rounds down to 65 s, and the seconds are padded to two digits, so 1:05 and not
        // 1:5.
        QTest::newRow("65.4 s") << qint64(65400) << "voice"
                                << "Audio clip - 1:05";
        // An empty kind gets the same label as voice.
        QTest::newRow("no kind") << qint64(3000) << ""
                                 << "Audio clip - 0:03";
    }
    void clipLabels()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, kind);
        QFETCH(QString, label);
        TalvoFile f;
        f.durationMs = ms;
        f.clipKind = kind;
        QCOMPARE(f.clipLabel(), label);
    }

    void fileFlags()
    {
        // With no name in the JSON the name becomes "file", so there is text to show.
        const TalvoFile f = TalvoFile::fromJson(obj(R"({"id":"F1","mimetype":"image/png"})"));
        QCOMPARE(f.name, QStringLiteral("file"));
        QVERIFY(f.isImage() && !f.isClip());
        TalvoFile clip;
        // One millisecond of duration is enough to make a clip, with no clip kind or mimetype set.
        clip.durationMs = 1;
        QVERIFY(clip.isClip());
    }

    void transcript_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("summary");
        QTest::newRow("nothing") << R"({})"
                                 << "No transcript";
        // Text is present here, yet it must not be announced: the status has to be complete as
        // well. The next row is the reverse case, complete but with empty text.
        QTest::newRow("pending") << R"({"transcription":{"status":"pending","text":"x"}})"
                                 << "No transcript";
        QTest::newRow("complete, empty text") << R"({"transcription":{"status":"complete","text":""}})"
                                              << "No transcript";
        QTest::newRow("no captions") << R"({"transcription":{"status":"complete","text":"hello"}})"
                                     << "Transcript";
        QTest::newRow("one caption") << R"({"transcription":{"status":"complete","text":"hello"},"captions":[{"start_ms":0,"text":"hello"}]})"
                                     << "Transcript - 1 caption";
        // These captions have no start_ms and still decode. The count also picks the word, "1
        // caption" above and "2 captions" here.
        QTest::newRow("two captions") << R"({"transcription":{"status":"complete","text":"a b"},"captions":[{"text":"a"},{"text":"b"}]})"
                                      << "Transcript - 2 captions";
    }
    void transcript()
    {
        QFETCH(QString, json);
        QFETCH(QString, summary);
        QCOMPARE(ClipTranscript::fromJson(QJsonDocument::fromJson(json.toUtf8()).object()).summary(), summary);
    }

    void nestedAndFallbacks()
    {
        const ThreadRow t = ThreadRow::fromJson(
            obj(R"({"conversation":{"id":"C1","name":"general"},"ts":"1.0","reply_count":4,"has_unread":true})"));
        // The row's id is that of the nested conversation. That object has no kind, so the channel
        // fallback applies inside it too.
        QCOMPARE(t.id, QStringLiteral("C1"));
        QCOMPARE(t.kind, ConversationKind::channel);
        QCOMPARE(t.replyCount, 4);
        QVERIFY(t.hasUnread);

        QCOMPARE(SearchHit::fromJson(obj(R"({"channel":"C","ts":"1.0","text":"plain"})")).headline,
                 QStringLiteral("plain"));
        // A null headline falls back to the text just as a missing one does; a given headline is
        // kept as it came, tags included.
        QCOMPARE(SearchHit::fromJson(obj(R"({"channel":"C","ts":"1.0","text":"plain","headline":null})")).headline,
                 QStringLiteral("plain"));
        QCOMPARE(SearchHit::fromJson(obj(R"({"channel":"C","ts":"1.0","text":"p","headline":"<mark>p</mark>"})")).headline,
                 QStringLiteral("<mark>p</mark>"));

        const Huddle h = Huddle::fromJson(obj(R"({"id":"H","participants":[{"user":"U1","is_muted":true}]})"));
        QVERIFY(h.hasUser(QStringLiteral("U1")));
        QVERIFY(!h.hasUser(QStringLiteral("U2")));
        QVERIFY(h.participants[0].isMuted);

        QVERIFY(UserStatus::fromJson(obj(R"({})")).isEmpty());
        // An expiry alone makes a status count as set, even with no other member.
        QVERIFY(!UserStatus::fromJson(obj(R"({"expires_at":"2026-01-01T00:00:00Z"})")).isEmpty());
        QCOMPARE(Announcement::fromJson(obj(R"({"id":"A"})")).level, QStringLiteral("info"));
    }

    void ssoCode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("normalised");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "ABCD2345"
                               << "ABCD2345" << true;
        // Normalising trims whitespace at the ends, the newline included, and capitalises. It does
        // not remove inner spaces or shorten the text, so the inner space and nine rows come out
        // unchanged and are refused.
        QTest::newRow("spaces and lower case") << "  abcd2345\n"
                                               << "ABCD2345" << true;
        QTest::newRow("seven") << "ABCD234"
                               << "ABCD234" << false;
        QTest::newRow("nine") << "ABCD23456"
                              << "ABCD23456" << false;
        // Eight characters long, so only the alphabet can refuse it.
        QTest::newRow("zero and one are not in the alphabet") << "ABCD2301"
                                                              << "ABCD2301" << false;
        QTest::newRow("inner space") << "ABCD 2345"
                                     << "ABCD 2345" << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void ssoCode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, normalised);
        QFETCH(bool, valid);
        QCOMPARE(normalizeSsoCode(typed), normalised);
        // Validity is asked of the normalised text, as the lower-case row is accepted only in that
        // form.
        QCOMPARE(isValidSsoCode(normalizeSsoCode(typed)), valid);
    }

    void ssoExchangeAnswer()
    {
        // This answer is read more loosely than the records above: a user_id of the wrong type
        // gives an empty string, and the text "true" counts as false. Only the access token is
        // required.
        const SsoTokens t = parseSsoExchange(
            obj(R"({"access_token":"tok","user_id":7,"display_name":"Ada","display_name_auto":"true"})"));
        QCOMPARE(t.accessToken, QStringLiteral("tok"));
        QCOMPARE(t.userId, QString()); // not a string
        QCOMPARE(t.displayName, QStringLiteral("Ada"));
        QVERIFY(!t.displayNameAuto); // only the JSON value true counts
        QVERIFY(parseSsoExchange(obj(R"({"access_token":"t","display_name_auto":true})")).displayNameAuto);

        // Missing, empty and non-text tokens must all give the same error.
        for (const char *bad : {R"({})", R"({"access_token":""})", R"({"access_token":5})"}) {
            try {
                parseSsoExchange(obj(bad));
                // Reached only when nothing was thrown; the message is the JSON that was wrongly
                // accepted.
                QFAIL(bad);
            } catch (const DecodeError &e) {
                // The exact wording matters beyond this test, as the sign-in screen shows it to
                // the user inside its own message.
                QCOMPARE(e.message(), QStringLiteral("sso-exchange response has no access_token"));
            }
        }
    }
};

// Runs without a GUI application object, so no test in this class may create a widget.
QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"
