#pragma once

// The server's records: plain immutable values decoded from one JSON object each. Decoding follows
// json_read.h: missing or null members take their defaults, a wrong type raises DecodeError.

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace murel {

namespace json {
class Node;
}

// ---- ts texts --------------------------------------------------------------------------------------------

// Messages are ordered by their ts texts compared code unit by code unit, oldest first.
inline bool tsBefore(const QString &a, const QString &b)
{
    return a < b;
}
// The seconds since the epoch that a ts names: the text before its first point (when the point is not
// the first character), else the whole text; 0 when that does not parse as an integer.
qint64 tsSeconds(const QString &ts);
// The local date and time of a ts.
QDateTime tsTime(const QString &ts);
// Conversations are ordered by recency reading latestTs as a decimal number (0 when empty or not a number).
double recencyOf(const QString &latestTs);

// ---- closed sets ------------------------------------------------------------------------------------------

// The server names each of these with a fixed word. The word is read once, where a record or answer is
// decoded, and spelled once, by the set's Name function; everything in between compares enumerators.

// What a conversation is: a channel, a DM ("im") or a group DM ("mpim").
enum class ConversationKind { channel, im, mpim };

// "channel", "im", "mpim".
QString conversationKindName(ConversationKind kind);
// The kind a word names. A missing kind is a channel, and so is a word this client does not know: what is
// not a DM is shown as a channel throughout, and a kind added later has no other person to show as a DM.
ConversationKind conversationKindFromName(QStringView name);

// How the sidebar orders its conversations.
enum class SidebarSort { alphabetical, recent, unread };

// "alphabetical", "recent", "unread".
QString sidebarSortName(SidebarSort sort);
// The sort a word names. A missing or unknown word reads as recent, the order the sidebar falls back to.
SidebarSort sidebarSortFromName(QStringView name);

// ---- records ---------------------------------------------------------------------------------------------

struct Conversation {
    QString id;
    ConversationKind kind = ConversationKind::channel;
    QString name;
    bool isPrivate = false;
    QString topic;
    QString purpose;
    QStringList memberIds;
    int memberCount = 0;
    bool isMember = false;
    QString lastRead;
    QString latestTs;
    int unreadDisplay = 0;
    int badgeCount = 0; // mentions
    bool isMuted = false;
    bool isArchived = false; // read-only: nobody joins or posts any more

    struct Changes {
        std::optional<int> badgeCount;
        std::optional<QString> lastRead;
        std::optional<QString> latestTs;
        std::optional<int> memberCount;
        std::optional<int> unreadDisplay;
    };
    Conversation copyWith(const Changes &c) const;

    bool isDM() const { return kind == ConversationKind::im || kind == ConversationKind::mpim; }
    bool isGroupDM() const { return kind == ConversationKind::mpim; }
    // Unread but no mention: the sidebar shows a dot instead of a number.
    bool hasBadgeDot() const { return unreadDisplay > 0 && !isMuted && badgeCount < 1; }

    friend bool operator==(const Conversation &, const Conversation &) = default;
    static Conversation fromJson(const QJsonObject &o);
    static Conversation fromJson(const json::Node &o);
};

struct Reaction {
    QString name; // emoji short name without colons
    int count = 0;
    QStringList users;
    bool reacted = false; // the signed-in user is among them

    friend bool operator==(const Reaction &, const Reaction &) = default;
    static Reaction fromJson(const QJsonObject &o);
};

struct Message {
    QString channel;
    QString ts;
    QString user;
    QString text;
    QString subtype;
    QString threadTs;
    bool isThreadBroadcast = false;
    int replyCount = 0;
    QStringList replyUsers;
    QString latestReply; // the newest reply counted in replyCount, when the server says
    std::optional<QString> editedAt;
    std::optional<QString> deletedAt;
    QList<Reaction> reactions;
    QJsonArray blocks; // structured blocks, kept undecoded

    QDateTime time() const { return tsTime(ts); }
    // A reply has a non-empty threadTs different from its own ts.
    bool isReply() const { return !threadTs.isEmpty() && threadTs != ts; }

    friend bool operator==(const Message &, const Message &) = default;
    static Message fromJson(const QJsonObject &o);
};

struct User {
    QString id;
    QString email;
    QString displayName;
    QString realName;
    QString statusEmoji;
    QString statusText;

    QString initials() const;

    friend bool operator==(const User &, const User &) = default;
    static User fromJson(const QJsonObject &o);
    static User fromJson(const json::Node &o);
};

struct OpenPlan {
    QString markAsRead = QStringLiteral("left_off_and_read");
    QString startAt;
    bool startAtNewest = true;
    QString dividerTs;
    int unreadAtOpen = 0;
    bool markedRead = false;
    QString lastRead;

    static OpenPlan fromJson(const QJsonObject &o);
};

// Makes any input a permutation of "starred", "channels", "dms", "apps".
QStringList reconcileSectionOrder(const std::optional<QStringList> &input);

struct DisplayPrefs {
    QString density = QStringLiteral("clean");
    bool showTyping = true;
    bool clock24h = false;
    bool colorSwatches = true;
    bool navLabels = true;
    QStringList sectionOrder = reconcileSectionOrder(std::nullopt);
    QString markAsRead = QStringLiteral("left_off_and_read");
    bool formattingToolbar = true;

    // Every member optional; also the body of a preferences save, which sends only the given members.
    struct Changes {
        std::optional<QString> density;
        std::optional<bool> showTyping;
        std::optional<bool> clock24h;
        std::optional<bool> colorSwatches;
        std::optional<bool> navLabels;
        std::optional<QStringList> sectionOrder;
        std::optional<QString> markAsRead;
        std::optional<bool> formattingToolbar;
    };
    DisplayPrefs copyWith(const Changes &c) const;

    bool isCompact() const { return density == u"compact"; }

    friend bool operator==(const DisplayPrefs &, const DisplayPrefs &) = default;
    static DisplayPrefs fromJson(const QJsonObject &o);
};

struct UserStatus {
    QString emoji;
    QString text;
    std::optional<QString> expiresAt;

    bool isEmpty() const { return emoji.isEmpty() && text.isEmpty() && !expiresAt; }

    friend bool operator==(const UserStatus &, const UserStatus &) = default;
    static UserStatus fromJson(const QJsonObject &o);
};

struct Bookmark {
    QString id;
    QString channel;
    QString title;
    QString link;
    QString emoji;

    friend bool operator==(const Bookmark &, const Bookmark &) = default;
    static Bookmark fromJson(const QJsonObject &o);
};

struct Canvas {
    QString id;
    QString conversationId;
    QString title;
    QString body;
    int version = 0;

    friend bool operator==(const Canvas &, const Canvas &) = default;
    static Canvas fromJson(const QJsonObject &o);
};

struct HuddleParticipant {
    QString user;
    bool isMuted = false;
    bool videoOn = false;

    friend bool operator==(const HuddleParticipant &, const HuddleParticipant &) = default;
    static HuddleParticipant fromJson(const QJsonObject &o);
};

struct Huddle {
    QString id;
    QString conversationId;
    QString startedBy;
    QList<HuddleParticipant> participants;
    QString topic;

    bool hasUser(const QString &userId) const;

    friend bool operator==(const Huddle &, const Huddle &) = default;
    static Huddle fromJson(const QJsonObject &o);
};

struct TalvoFile {
    QString id;
    QString name = QStringLiteral("file");
    QString mimetype;
    qint64 size = 0;
    QString messageTs;
    qint64 durationMs = 0;
    QString clipKind; // "camera", "screen", another word for audio, or ""
    bool hasTranscript = false;
    bool previewable = false;

    bool isImage() const { return mimetype.startsWith(u"image/"); }
    bool isClip() const { return !clipKind.isEmpty() || durationMs > 0; }
    bool isOfficeDoc() const;
    QString sizeLabel() const;
    QString durationLabel() const;
    QString clipLabel() const;

    friend bool operator==(const TalvoFile &, const TalvoFile &) = default;
    static TalvoFile fromJson(const QJsonObject &o);
};

struct App {
    QString id;
    QString name;
    QString iconEmoji;

    friend bool operator==(const App &, const App &) = default;
    static App fromJson(const QJsonObject &o);
};

struct Announcement {
    QString id;
    QString text;
    QString level = QStringLiteral("info");

    friend bool operator==(const Announcement &, const Announcement &) = default;
    static Announcement fromJson(const QJsonObject &o);
};

struct SavedSearch {
    QString id;
    QString name;
    QString query;

    friend bool operator==(const SavedSearch &, const SavedSearch &) = default;
    static SavedSearch fromJson(const QJsonObject &o);
};

struct ThreadRow {
    QString id; // the conversation's
    ConversationKind kind = ConversationKind::channel;
    QString name;
    QString ts; // the thread root's
    QString user;
    QString text;
    int replyCount = 0;
    QStringList replyUsers;
    QString latestReply;
    bool hasUnread = false;

    static ThreadRow fromJson(const QJsonObject &o);
};

struct SearchHit {
    QString channel;
    QString channelName;
    QString ts;
    QString user;
    QString text;
    QString headline; // text with match marks
    // The thread the message replies in; empty for a message outside any thread (and from a server that
    // does not say).
    QString threadTs;
    bool isPrivate = false;

    // A reply inside a thread (not the thread's root).
    bool isReply() const { return !threadTs.isEmpty() && threadTs != ts; }

    QDateTime time() const { return tsTime(ts); }

    static SearchHit fromJson(const QJsonObject &o);
};

struct SearchResults {
    QList<SearchHit> messages;
    QJsonObject filters; // facets for the search filters

    static SearchResults fromJson(const QJsonObject &o);
};

struct MessageEdit {
    QString editedAt;
    QString prevText;

    static MessageEdit fromJson(const QJsonObject &o);
};

struct Profile {
    QString userId;
    QString displayName;
    QString title;
    QString phone;
    QString pronouns;
    QString timezone;

    static Profile fromJson(const QJsonObject &o);
};

struct Caption {
    qint64 startMs = 0;
    qint64 endMs = 0;
    QString text;

    static Caption fromJson(const QJsonObject &o);
};

struct ClipTranscript {
    QString status = QStringLiteral("none");
    QString text;
    QList<Caption> captions;

    bool hasTranscript() const { return status == u"complete" && !text.isEmpty(); }
    QString summary() const;

    static ClipTranscript fromJson(const QJsonObject &o);
};

struct CanvasUnfurl {
    QString id;
    QString url;
    QString title;
    QString description;
    QString imageUrl;

    static CanvasUnfurl fromJson(const QJsonObject &o);
};

} // namespace murel
