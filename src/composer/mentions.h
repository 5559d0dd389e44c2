#pragma once

// The message box's text rules that need no widgets: which own message Up-arrow edits, where a typed
// mention starts, who the mention popup offers, and the ":shortcode" being typed for emoji completion.

#include "api/models.h"
#include "state/roster.h"

#include <QList>
#include <QString>

#include <optional>

namespace murel {

// One row of the mention popup: a person, or one of the three broadcast mentions.
struct MentionOption {
    std::optional<User> user; // none for a broadcast entry
    QString label;            // the display name, or "here", "channel", "everyone"
    QString detail;           // the e-mail address, or what the broadcast does
    bool isBroadcast = false;

    static MentionOption broadcast(const QString &name, const QString &detail);
    static MentionOption person(const User &user);
    // "mention-opt-{name}" for a broadcast entry, "mention-opt-{user id}" for a person.
    QString elementKey() const;
};

// At most this many rows are offered.
inline constexpr int maxMentionOptions = 8;

// The message Up-arrow edits: the newest message of ME in MESSAGES that is not deleted, but only while
// the box is exactly empty (a box holding a space does not count) and ME is known.
std::optional<Message> messageToEditOnUpArrow(const QString &me, const QString &text, const QList<Message> &messages);

// The mention being typed with the caret at CARET: the offset of its "@", or none. The "@" must be
// the nearest one before the caret with no space or line break between, and stand at the start or
// after a space or line break.
std::optional<int> mentionStartAt(const QString &text, int caret);

// The rows for QUERY (lower-case, without the "@"): the broadcast entries whose name starts with it,
// then the roster's people other than ME whose lower-cased display name starts with it or, for a
// non-empty query, contains it; the first maxMentionOptions of them.
QList<MentionOption> mentionCandidates(const Roster &users, const QString &me, const QString &query);

// TEXT as the person typed it: each "<@id>" of someone USERS knows by a display name as "@" and that
// name, "<!here>", "<!channel>" and "<!everyone>" as "@here", "@channel" and "@everyone". What the message
// box sends converts it back (AppState::toWire); a mention of someone unknown keeps its wire form.
QString mentionsAsTyped(const Roster &users, const QString &text);

// The length of the mention TEXT starts with, as the box sends it: "@" and the longest display name of
// someone USERS knows, or "@here", "@channel", "@everyone", followed by the end or a character that
// is no letter or digit; 0 when TEXT starts with none. The spell checker leaves these spans alone.
int typedMentionLength(const Roster &users, QStringView text);

// The emoji shortcode being typed with the caret at CARET: a ":" at the start or after a space or line
// break, followed by at least two letters, digits, "_", "+" or "-" up to the caret. Gives the offset
// of the ":" and the typed name, or none.
struct ShortcodeQuery {
    int start = -1;
    QString name;
};
std::optional<ShortcodeQuery> shortcodeAt(const QString &text, int caret);

} // namespace murel
