// The three large answers of the bootstrap: people, presence and conversations.

#include "api/api.h"
#include "api/json_tree.h"

#include <QSet>

using namespace json;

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
    return records<Conversation>(requiredArray(rootObject(tree), "conversations"), "conversations");
}
