/*
 * Looks up and replaces the huddle, canvas and files held for a conversation; each put compares
 * first, so a caller learns whether anything changed.
 */
#include "state/workspace_extras.h"

namespace murel {

namespace {

// Puts VALUE under KEY, or takes KEY away when there is none; answers whether that changed anything.
template <typename V>
bool putOrRemove(QHash<QString, V> &hash, const QString &key, const std::optional<V> &value)
{
    const auto held = hash.constFind(key);
    // With nothing held, a missing value is no change; with "A" held, only another "A" is. "A"
    // held and no value falls through to the removal.
    if (held == hash.constEnd() ? !value : value && *value == *held)
        return false;
    if (value)
        hash.insert(key, *value);
    else
        hash.remove(key);
    return true;
}

template <typename V>
std::optional<V> held(const QHash<QString, V> &hash, const QString &key)
{
    const auto it = hash.constFind(key);
    if (it == hash.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace

std::optional<Huddle> WorkspaceExtras::huddleFor(const QString &conversationId) const
{
    return held(huddles, conversationId);
}

std::optional<Canvas> WorkspaceExtras::canvasFor(const QString &conversationId) const
{
    return held(canvases, conversationId);
}

QList<TalvoFile> WorkspaceExtras::filesFor(const QString &conversationId, const QString &ts) const
{
    // A conversation or message that is not held gives an empty list, and the lookup adds no
    // entry.
    return files.value(conversationId).value(ts);
}

bool WorkspaceExtras::putHuddle(const QString &conversationId, const std::optional<Huddle> &huddle)
{
    return putOrRemove(huddles, conversationId, huddle);
}

bool WorkspaceExtras::putCanvas(const QString &conversationId, const std::optional<Canvas> &canvas)
{
    return putOrRemove(canvases, conversationId, canvas);
}

bool WorkspaceExtras::putFiles(const QString &conversationId, const QList<TalvoFile> &list)
{
    QHash<QString, QList<TalvoFile>> byMessage;
    // Files of one message keep their order from the list, and that order counts in the comparison
    // below.
    for (const TalvoFile &f : list)
        byMessage[f.messageTs].append(f);
    const auto current = files.constFind(conversationId);
    if (current == files.constEnd() ? byMessage.isEmpty() : *current == byMessage)
        return false;
    // An empty list replaces held files with an empty map instead of removing the key; a second
    // empty list then compares equal and answers false.
    files.insert(conversationId, byMessage);
    return true;
}

} // namespace murel
