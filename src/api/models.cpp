/*
 * Turns decoded JSON into plain value records and derives the short texts shown for them. A
 * fromJson starts from a default-constructed record and fills it member by member through the
 * typed reads, which raise DecodeError for a value of the wrong type and use a fallback for a
 * missing or null one. Conversation and User share one template between the QJsonObject and
 * json::Node readers, so both give the same record. Closed sets map unknown names to a default,
 * and the copyWith methods return a changed copy and leave the source alone. The only state kept
 * between calls is a pair of constant tables.
 */
#include "api/models.h"

#include "api/json_read.h"
#include "api/json_tree.h"

#include <QSet>

#include <charconv>
#include <cmath>

namespace murel {

using namespace json;

// ---- ts texts --------------------------------------------------------------------------------------------

qint64 tsSeconds(const QString &ts)
{
    // Only a point after the first character splits the text: "1712.0005" gives 1712, while ".5"
    // is kept whole, does not parse as an integer and gives 0. A ts without a point is parsed as
    // it stands.
    const qsizetype point = ts.indexOf(u'.');
    const QString whole = point > 0 ? ts.left(point) : ts;
    bool ok = false;
    const qint64 secs = whole.toLongLong(&ok);
    return ok ? secs : 0;
}

// A ts that cannot be read counts as 0 seconds, so the result is then the epoch shown in local
// time, not an invalid QDateTime.
QDateTime tsTime(const QString &ts)
{
    return QDateTime::fromSecsSinceEpoch(tsSeconds(ts), Qt::LocalTime);
}

// Gives a sort key that is always finite: empty, unreadable, infinite or NaN text all become 0. A
// NaN must not get out, because it compares false with everything and would break the ordering a
// sort relies on.
double recencyOf(const QString &latestTs)
{
    // The usual ts, digits with a point, is read without the locale-aware conversion: the sidebar reads
    // every conversation's recency each time it sorts.
    char buffer[40];
    const qsizetype n = latestTs.size();
    // Text that does not fit the buffer takes the slower conversion below instead of being cut
    // short.
    if (n > 0 && n < qsizetype(sizeof buffer)) {
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i) {
            const char16_t c = latestTs.at(i).unicode();
            // The loop stops at the first character that is neither digit nor point, so a sign or
            // an exponent goes to the slower path. The narrowing to char on the next line loses
            // nothing for the characters that pass.
            plain = (c >= u'0' && c <= u'9') || c == u'.';
            buffer[i] = char(c);
        }
        double v = 0;
        if (plain) {
            const auto [end, error] = std::from_chars(buffer, buffer + n, v);
            if (error == std::errc() && end == buffer + n)
                return std::isfinite(v) ? v : 0.0;
        }
    }
    bool ok = false;
    const double v = latestTs.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

// ---- closed sets ------------------------------------------------------------------------------------------

QString conversationKindName(ConversationKind kind)
{
    // There is no default label, so a compiler can warn when a new kind is added but not named
    // here. The channel case leaves the switch and shares the final return.
    switch (kind) {
    case ConversationKind::im:
        return QStringLiteral("im");
    case ConversationKind::mpim:
        return QStringLiteral("mpim");
    case ConversationKind::channel:
        break;
    }
    return QStringLiteral("channel");
}

// The match is exact and case-sensitive. Anything else, including the empty text that a missing
// "kind" reads as, becomes a channel, so an unknown kind does not fail the record.
ConversationKind conversationKindFromName(QStringView name)
{
    if (name == u"im")
        return ConversationKind::im;
    if (name == u"mpim")
        return ConversationKind::mpim;
    return ConversationKind::channel;
}

QString sidebarSortName(SidebarSort sort)
{
    switch (sort) {
    case SidebarSort::alphabetical:
        return QStringLiteral("alphabetical");
    case SidebarSort::unread:
        return QStringLiteral("unread");
    case SidebarSort::recent:
        break;
    }
    return QStringLiteral("recent");
}

// Inverse of sidebarSortName for its three names; an unknown or empty name gives recent.
SidebarSort sidebarSortFromName(QStringView name)
{
    if (name == u"alphabetical")
        return SidebarSort::alphabetical;
    if (name == u"unread")
        return SidebarSort::unread;
    return SidebarSort::recent;
}

// ---- Conversation ----------------------------------------------------------------------------------------

namespace {

// Conversations and people come both from whole answers (a json::Node) and from live frames.
template <typename Object>
Conversation conversationFrom(const Object &o)
{
    Conversation c;
    // The id is the one member that must be there: missing or null raises DecodeError, while the
    // members below fall back to empty, false or 0.
    c.id = requiredText(o, "id");
    c.kind = conversationKindFromName(json::text(o, "kind"));
    c.name = json::text(o, "name");
    c.isPrivate = boolean(o, "is_private");
    c.topic = json::text(o, "topic");
    c.purpose = json::text(o, "purpose");
    c.memberIds = strings(o, "member_ids");
    c.memberCount = int(integer(o, "member_count"));
    c.isMember = boolean(o, "is_member");
    c.lastRead = json::text(o, "last_read");
    c.latestTs = json::text(o, "latest_ts");
    c.unreadDisplay = int(integer(o, "unread_count_display"));
    c.badgeCount = int(integer(o, "badge_count"));
    c.isMuted = boolean(o, "is_muted");
    c.isArchived = boolean(o, "is_archived");
    return c;
}

} // namespace

Conversation Conversation::fromJson(const QJsonObject &o)
{
    return conversationFrom(o);
}

// json::records calls T::fromJson with a Node, so this overload is what lets a list of
// conversations be decoded straight from a flat tree.
Conversation Conversation::fromJson(const json::Node &o)
{
    return conversationFrom(o);
}

Conversation Conversation::copyWith(const Changes &ch) const
{
    // Each test asks whether a change was given, not whether its value is nonzero: a badgeCount of
    // 0 still replaces the old count, and an empty lastRead still clears the old one.
    Conversation c = *this;
    if (ch.badgeCount)
        c.badgeCount = *ch.badgeCount;
    if (ch.lastRead)
        c.lastRead = *ch.lastRead;
    if (ch.latestTs)
        c.latestTs = *ch.latestTs;
    if (ch.memberCount)
        c.memberCount = *ch.memberCount;
    if (ch.unreadDisplay)
        c.unreadDisplay = *ch.unreadDisplay;
    return c;
}

// ---- Message, Reaction, User -----------------------------------------------------------------------------

Reaction Reaction::fromJson(const QJsonObject &o)
{
    Reaction r;
    r.name = requiredText(o, "name");
    r.count = int(integer(o, "count"));
    r.users = strings(o, "users");
    r.reacted = boolean(o, "reacted");
    return r;
}

Message Message::fromJson(const QJsonObject &o)
{
    Message m;
    // The json:: prefix is needed here: inside a member of Message, the plain name text finds the
    // field of that name and hides the reading function.
    m.channel = json::text(o, "channel");
    m.ts = requiredText(o, "ts");
    m.user = json::text(o, "user");
    m.text = json::text(o, "text");
    m.subtype = json::text(o, "subtype");
    m.threadTs = json::text(o, "thread_ts");
    m.isThreadBroadcast = boolean(o, "is_thread_broadcast");
    m.replyCount = int(integer(o, "reply_count"));
    m.replyUsers = strings(o, "reply_users");
    m.latestReply = json::text(o, "latest_reply");
    // Kept optional so that a missing or null time stays distinct from an empty text.
    m.editedAt = optionalText(o, "edited_at");
    m.deletedAt = optionalText(o, "deleted_at");
    m.reactions = records<Reaction>(o, "reactions");
    // Stored as JSON, not decoded into records here.
    m.blocks = array(o, "blocks");
    return m;
}

namespace {

template <typename Object>
User userFrom(const Object &o)
{
    User u;
    u.id = requiredText(o, "id");
    u.email = json::text(o, "email");
    u.displayName = json::text(o, "display_name");
    u.realName = json::text(o, "real_name");
    u.statusEmoji = json::text(o, "status_emoji");
    u.statusText = json::text(o, "status_text");
    return u;
}

} // namespace

User User::fromJson(const QJsonObject &o)
{
    return userFrom(o);
}

// Needed by json::records in the same way as the conversation overload.
User User::fromJson(const json::Node &o)
{
    return userFrom(o);
}

QString User::initials() const
{
    // Both branches are members of this object, so the reference binds to one of them without
    // copying the text.
    const QString &source = displayName.isEmpty() ? email : displayName;
    if (source.isEmpty())
        return QStringLiteral("?");
    // Keep a character outside the basic plane whole.
    const qsizetype length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    // Yields one character, not one per name: "anna lee" gives "A". The length of 2 covers a
    // surrogate pair, whose halves mean nothing alone.
    return source.left(length).toUpper();
}

// ---- OpenPlan, DisplayPrefs ------------------------------------------------------------------------------

OpenPlan OpenPlan::fromJson(const QJsonObject &o)
{
    OpenPlan p;
    // The fallback is the record's own initial value, so the default is written once, in the type.
    // Other records below read their defaults the same way.
    p.markAsRead = json::text(o, "mark_as_read", p.markAsRead);
    p.startAt = json::text(o, "start_at");
    // Absent means true here, unlike the other flags of this record.
    p.startAtNewest = boolean(o, "start_at_newest", true);
    p.dividerTs = json::text(o, "divider_ts");
    p.unreadAtOpen = int(integer(o, "unread_at_open"));
    p.markedRead = boolean(o, "marked_read");
    p.lastRead = json::text(o, "last_read");
    return p;
}

// The result always holds the four canonical ids once each, whatever comes in. Known ids come
// first in the order given, and the missing ones follow in canonical order: {" DMs ", "foo",
// "dms"} gives dms, starred, channels, apps. No input or an empty list gives the canonical order.
QStringList reconcileSectionOrder(const std::optional<QStringList> &input)
{
    static const QStringList canonical = {QStringLiteral("starred"), QStringLiteral("channels"), QStringLiteral("dms"),
                                          QStringLiteral("apps")};
    QStringList result;
    if (input) {
        for (const QString &raw : *input) {
            // Trimmed and lowered before both checks, so spellings that differ only in case or
            // outer spaces count as duplicates and the first one sets the position.
            const QString id = raw.trimmed().toLower();
            if (canonical.contains(id) && !result.contains(id))
                result.append(id);
        }
    }
    for (const QString &id : canonical) {
        if (!result.contains(id))
            result.append(id);
    }
    return result;
}

namespace {
bool isMarkAsReadValue(const QString &v)
{
    return v == u"left_off_and_read" || v == u"newest_and_read" || v == u"newest_keep_unread";
}
} // namespace

DisplayPrefs DisplayPrefs::fromJson(const QJsonObject &o)
{
    DisplayPrefs p;
    p.density = json::text(o, "density", p.density);
    p.showTyping = boolean(o, "show_typing", p.showTyping);
    p.clock24h = boolean(o, "clock_24h", p.clock24h);
    p.colorSwatches = boolean(o, "color_swatches", p.colorSwatches);
    p.navLabels = boolean(o, "nav_labels", p.navLabels);
    // A missing or null list leaves the record's initial order in place instead of going through
    // the reconciling.
    if (!absent(o, "section_order"))
        p.sectionOrder = reconcileSectionOrder(plainTexts(array(o, "section_order")));
    // An unknown value, also one of another type, falls back to the default without failing the record.
    const QJsonValue mark = o.value(QLatin1String("mark_as_read"));
    if (mark.isString() && isMarkAsReadValue(mark.toString()))
        p.markAsRead = mark.toString();
    p.formattingToolbar = boolean(o, "formatting_toolbar", p.formattingToolbar);
    return p;
}

DisplayPrefs DisplayPrefs::copyWith(const Changes &c) const
{
    DisplayPrefs p = *this;
    if (c.density)
        p.density = *c.density;
    if (c.showTyping)
        p.showTyping = *c.showTyping;
    if (c.clock24h)
        p.clock24h = *c.clock24h;
    if (c.colorSwatches)
        p.colorSwatches = *c.colorSwatches;
    if (c.navLabels)
        p.navLabels = *c.navLabels;
    // Reconciled as in fromJson, so a caller may pass a partial list and the copy still names
    // every section. A complete canonical list passes through unchanged.
    if (c.sectionOrder)
        p.sectionOrder = reconcileSectionOrder(*c.sectionOrder);
    if (c.markAsRead)
        p.markAsRead = *c.markAsRead;
    if (c.formattingToolbar)
        p.formattingToolbar = *c.formattingToolbar;
    return p;
}

// ---- small records ---------------------------------------------------------------------------------------

UserStatus UserStatus::fromJson(const QJsonObject &o)
{
    UserStatus s;
    s.emoji = json::text(o, "emoji");
    s.text = json::text(o, "text");
    s.expiresAt = optionalText(o, "expires_at");
    return s;
}

Bookmark Bookmark::fromJson(const QJsonObject &o)
{
    Bookmark b;
    b.id = requiredText(o, "id");
    b.channel = json::text(o, "channel");
    b.title = json::text(o, "title");
    b.link = json::text(o, "link");
    b.emoji = json::text(o, "emoji");
    return b;
}

Canvas Canvas::fromJson(const QJsonObject &o)
{
    Canvas c;
    c.id = json::text(o, "id");
    c.conversationId = json::text(o, "conversation_id");
    c.title = json::text(o, "title");
    c.body = json::text(o, "body");
    c.version = int(integer(o, "version"));
    return c;
}

HuddleParticipant HuddleParticipant::fromJson(const QJsonObject &o)
{
    HuddleParticipant p;
    p.user = requiredText(o, "user");
    p.isMuted = boolean(o, "is_muted");
    p.videoOn = boolean(o, "video_on");
    return p;
}

Huddle Huddle::fromJson(const QJsonObject &o)
{
    Huddle h;
    h.id = requiredText(o, "id");
    h.conversationId = json::text(o, "conversation_id");
    h.startedBy = json::text(o, "started_by");
    h.participants = records<HuddleParticipant>(o, "participants");
    h.topic = json::text(o, "topic");
    return h;
}

bool Huddle::hasUser(const QString &userId) const
{
    // Compares ids exactly, one participant after another; a huddle without participants has no
    // user.
    for (const HuddleParticipant &p : participants) {
        if (p.user == userId)
            return true;
    }
    return false;
}

// ---- TalvoFile -------------------------------------------------------------------------------------------

TalvoFile TalvoFile::fromJson(const QJsonObject &o)
{
    TalvoFile f;
    f.id = requiredText(o, "id");
    f.name = json::text(o, "name", f.name);
    f.mimetype = json::text(o, "mimetype");
    f.size = integer(o, "size");
    f.messageTs = json::text(o, "message_ts");
    f.durationMs = integer(o, "duration_ms");
    f.clipKind = json::text(o, "clip_kind");
    f.hasTranscript = boolean(o, "has_transcript");
    f.previewable = boolean(o, "previewable");
    return f;
}

// Judges by the name's extension alone and does not look at mimetype. "Plan.DOCX" counts,
// "plan.pdf.zip" does not, since only the part after the last point is read.
bool TalvoFile::isOfficeDoc() const
{
    const qsizetype point = name.lastIndexOf(u'.');
    // A name without a point, or one ending in a point such as "report.", has no extension to look
    // up.
    if (point < 0 || point == name.size() - 1)
        return false;
    static const QSet<QString> office = {QStringLiteral("doc"),  QStringLiteral("docx"), QStringLiteral("xls"),
                                         QStringLiteral("xlsx"), QStringLiteral("ppt"),  QStringLiteral("pptx"),
                                         QStringLiteral("pdf")};
    return office.contains(name.mid(point + 1).toLower());
}

namespace {
// Fixed-point text with ties rounded away from zero, the way people expect "1.25 MB" to read "1.3 MB".
QString fixed(double value, int decimals)
{
    // For 1.25 with one decimal: 1.25 * 10 is 12.5, std::round gives 13, and 13 / 10 prints as
    // "1.3". Rounding first leaves the final formatting no tie to decide.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return QString::number(rounded, 'f', decimals);
}
} // namespace

QString TalvoFile::sizeLabel() const
{
    // Units are steps of 1024. Bytes are exact, kilobytes are whole numbers and megabytes have one
    // decimal: 1536 gives "2 KB" and 1310720 gives "1.3 MB". The unit is picked before rounding,
    // so 1048575 reads "1024 KB".
    if (size < 1024)
        return QStringLiteral("%1 B").arg(size);
    if (size >= 1048576)
        return fixed(double(size) / 1048576.0, 1) + QStringLiteral(" MB");
    return fixed(double(size) / 1024.0, 0) + QStringLiteral(" KB");
}

QString TalvoFile::durationLabel() const
{
    // Rounded to whole seconds before the split into minutes, so the seconds part never shows 60:
    // 59500 ms becomes 60 seconds and reads "1:00". Minutes are not carried into hours, so an hour
    // reads "60:00".
    const qint64 seconds = std::llround(double(durationMs) / 1000.0);
    // The seconds are padded to two digits with zeros: 65400 ms reads "1:05".
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString TalvoFile::clipLabel() const
{
    if (clipKind == u"camera")
        return QStringLiteral("Camera clip - ") + durationLabel();
    if (clipKind == u"screen")
        return QStringLiteral("Screen recording - ") + durationLabel();
    // An empty or unknown kind is labelled as audio too.
    return QStringLiteral("Audio clip - ") + durationLabel();
}

// ---- the rest --------------------------------------------------------------------------------------------

App App::fromJson(const QJsonObject &o)
{
    App a;
    a.id = requiredText(o, "id");
    a.name = json::text(o, "name");
    a.iconEmoji = json::text(o, "icon_emoji");
    return a;
}

Announcement Announcement::fromJson(const QJsonObject &o)
{
    Announcement a;
    a.id = requiredText(o, "id");
    a.text = json::text(o, "text");
    a.level = json::text(o, "level", a.level);
    return a;
}

SavedSearch SavedSearch::fromJson(const QJsonObject &o)
{
    SavedSearch s;
    s.id = requiredText(o, "id");
    s.name = json::text(o, "name");
    s.query = json::text(o, "query");
    return s;
}

ThreadRow ThreadRow::fromJson(const QJsonObject &o)
{
    ThreadRow t;
    // The id, kind and name come from the nested conversation object; the other fields come from
    // the row itself.
    const QJsonObject conv = object(o, "conversation");
    t.id = json::text(conv, "id");
    t.kind = conversationKindFromName(json::text(conv, "kind"));
    t.name = json::text(conv, "name");
    t.ts = json::text(o, "ts");
    t.user = json::text(o, "user");
    t.text = json::text(o, "text");
    t.replyCount = int(integer(o, "reply_count"));
    t.replyUsers = strings(o, "reply_users");
    t.latestReply = json::text(o, "latest_reply");
    t.hasUnread = boolean(o, "has_unread");
    return t;
}

SearchHit SearchHit::fromJson(const QJsonObject &o)
{
    SearchHit h;
    h.channel = requiredText(o, "channel");
    h.channelName = json::text(o, "channel_name");
    h.ts = requiredText(o, "ts");
    h.user = json::text(o, "user");
    h.text = json::text(o, "text");
    // Must come after text is read, since text is the fallback. Only a missing or null headline is
    // replaced; an empty one is kept.
    h.headline = optionalText(o, "headline").value_or(h.text);
    h.threadTs = json::text(o, "thread_ts");
    h.isPrivate = boolean(o, "is_private");
    return h;
}

SearchResults SearchResults::fromJson(const QJsonObject &o)
{
    SearchResults r;
    r.messages = records<SearchHit>(o, "messages");
    r.filters = object(o, "filters");
    return r;
}

MessageEdit MessageEdit::fromJson(const QJsonObject &o)
{
    MessageEdit e;
    e.editedAt = json::text(o, "edited_at");
    e.prevText = json::text(o, "prev_text");
    return e;
}

Profile Profile::fromJson(const QJsonObject &o)
{
    Profile p;
    p.userId = json::text(o, "user_id");
    p.displayName = json::text(o, "display_name");
    p.title = json::text(o, "title");
    p.phone = json::text(o, "phone");
    p.pronouns = json::text(o, "pronouns");
    p.timezone = json::text(o, "timezone");
    return p;
}

Caption Caption::fromJson(const QJsonObject &o)
{
    Caption c;
    c.startMs = integer(o, "start_ms");
    c.endMs = integer(o, "end_ms");
    c.text = json::text(o, "text");
    return c;
}

ClipTranscript ClipTranscript::fromJson(const QJsonObject &o)
{
    ClipTranscript t;
    // The status and text sit in a nested object, while the captions are a list beside it on the
    // outer one.
    const QJsonObject transcription = object(o, "transcription");
    t.status = json::text(transcription, "status", t.status);
    t.text = json::text(transcription, "text");
    t.captions = records<Caption>(o, "captions");
    return t;
}

QString ClipTranscript::summary() const
{
    if (!hasTranscript())
        return QStringLiteral("No transcript");
    // A transcript can have text but no timed captions; the count is then left out instead of
    // reading "0 captions".
    if (captions.isEmpty())
        return QStringLiteral("Transcript");
    const qsizetype n = captions.size();
    return QStringLiteral("Transcript - %1 %2").arg(n).arg(n == 1 ? QStringLiteral("caption") : QStringLiteral("captions"));
}

CanvasUnfurl CanvasUnfurl::fromJson(const QJsonObject &o)
{
    CanvasUnfurl u;
    u.id = json::text(o, "id");
    u.url = json::text(o, "url");
    u.title = json::text(o, "title");
    u.description = json::text(o, "description");
    u.imageUrl = json::text(o, "image_url");
    return u;
}

} // namespace murel
