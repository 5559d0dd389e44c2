#pragma once

#include "api/models.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// The quick switcher's ranking: a small fuzzy scorer and the ordered list of channels and people for a
// query. Plain functions over plain lists; the dialog feeds them from the workspace state.
namespace quick_switcher {

// One result: a channel or a person, never both.
struct Entry
{
    std::optional<Conversation> conversation;
    std::optional<User> user;
    int score = 0;

    // The conversation's name or the person's display name.
    QString label() const;
    // The channel's topic or the person's e-mail address.
    QString subtitle() const;
    // The conversation's or the person's id.
    QString id() const;
};

// How well `candidate` matches `query` (already lower-case), higher is better, or none: 1000 for the
// whole text, 900 − length for a prefix, 700 − index for a substring, 400 − skipped characters for a
// subsequence. Lengths, indexes and gaps count at most 100, 100 and 200.
std::optional<int> fuzzy(QStringView query, QStringView candidate);

// The ranked entries for the query field's text. A leading "#" asks for channels only, "@" for people
// only. Channels (never DMs or group DMs) match by name, else by topic at 300 less; people (never
// `myUserId`) by display name, else by e-mail at 300 less. An empty query lists every channel, then
// every person. Best score first, equal scores by label ignoring case.
QList<Entry> compute(const QString &queryText, const QList<Conversation> &conversations, const QList<User> &users,
                     const QString &myUserId);

// The person's one-to-one DM among `conversations`: kind "im" with exactly two members, one of them
// the person. None when there is none yet.
std::optional<Conversation> existingDM(const QList<Conversation> &conversations, const QString &userId);

} // namespace quick_switcher
