// The three large answers of the bootstrap (people, presence and conversations), and which ids the
// decoded lists keep.

#include "api/api.h"
#include "api/addressable.h"
#include "api/json_tree.h"

#include <QSet>

#include <algorithm>

namespace murel {

using namespace json;

Q_LOGGING_CATEGORY(lcApi, "murel.api", QtInfoMsg)

bool TalvoApi::isPathSegment(const QString &id)
{
    if (id.isEmpty() || id == u"." || id == u"..")
        return false;
    return std::none_of(id.begin(), id.end(),
                        [](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// The three large answers are read through a json::Tree: one pass over the bytes instead of a tree of Qt
// values, with the same results.
QList<User> TalvoApi::decodeRoster(const QByteArray &answer)
{
    const Tree tree(answer);
    return records<User>(requiredArray(rootObject(tree), "users"), "users");
}

QHash<QString, QString> TalvoApi::decodePresence(const QByteArray &answer)
{
    const Tree tree(answer);
    const Node map = requiredObject(rootObject(tree), "presence");
    QHash<QString, QString> out;
    out.reserve(map.size());
    // The last of two equal keys wins, so a key whose value is not a string is refused only when no later
    // member under the same key replaces it.
    QSet<QString> refused;
    for (const Node::Child &member : map) {
        const QString key = member.key().toString();
        const Node value = member.value();
        if (value.isString()) {
            out.insert(key, value.toString());
            if (!refused.isEmpty())
                refused.remove(key);
        } else {
            out.remove(key);
            refused.insert(key);
        }
    }
    if (!refused.isEmpty())
        throw DecodeError(QStringLiteral("presence of %1 is not a string").arg(*refused.constBegin()));
    return out;
}

QList<Conversation> TalvoApi::decodeConversations(const QByteArray &answer)
{
    const Tree tree(answer);
    return api_detail::addressable(
        records<Conversation>(requiredArray(rootObject(tree), "conversations"), "conversations"), "conversations",
        &Conversation::id);
}

} // namespace murel
