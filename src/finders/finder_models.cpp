/*
 * Supplies the comparisons that RecordListModel leaves to its subclasses, and the label of a
 * search hit. setRecords() compares old and new rows pairwise with same() and resets the model
 * only when one differs, so a field that a row shows but same() leaves out would stay stale on
 * screen.
 */
#include "finders/finder_models.h"

#include "finders/finder_text.h"
#include "rendering/markup.h"

namespace murel {

namespace finders {

QString SearchHitModel::label(const SearchHit &hit) const
{
    markup::InlineContext context;
    context.displayName = displayName;
    // The context gets a callable lookup even when none was set, because calling an empty
    // std::function throws.
    if (!context.displayName)
        context.displayName = [](const QString &) { return std::optional<QString>(); };
    return hit.channelName + QStringLiteral(": ") + plainText(hitRuns(hit, context));
}

bool SearchHitModel::same(const SearchHit &a, const SearchHit &b) const
{
    return a.channel == b.channel && a.ts == b.ts && a.headline == b.headline && a.text == b.text
           && a.threadTs == b.threadTs && a.user == b.user && a.channelName == b.channelName && a.isPrivate == b.isPrivate;
}

bool PeopleModel::same(const User &a, const User &b) const
{
    return a.id == b.id && a.displayName == b.displayName && a.realName == b.realName && a.email == b.email;
}

bool ChannelListModel::same(const Conversation &a, const Conversation &b) const
{
    return a.id == b.id && a.name == b.name && a.topic == b.topic && a.memberCount == b.memberCount
           && a.isMember == b.isMember && a.isPrivate == b.isPrivate && a.isArchived == b.isArchived;
}

} // namespace finders

} // namespace murel
