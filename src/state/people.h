#pragma once

// The people of a signed-in workspace: the roster with each person's presence beside them, the bot that
// speaks for the client, and who was looked up because a message named someone the roster lacked.

#include "api/models.h"
#include "state/roster.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace murel {

class People {
public:
    static constexpr const char *botUserId = "00000000-0000-0000-0000-000000000b07";

    const Roster &roster() const { return m_roster; }
    Roster &roster() { return m_roster; }
    // The person with ID (the bot too), or none.
    std::optional<User> user(const QString &id) const;
    QString presenceOf(const QString &id) const { return m_roster.presence(id); }

    // Each answers whether what the views show changed: a roster equal to the one held leaves it as it is,
    // and a new one keeps the presence heard for its people.
    bool replace(Roster roster);
    bool mergePresence(const QHash<QString, QString> &presence);

    // Whether a roster reload is wanted for USERID, whom a message named: someone unknown who was not
    // looked up before. Each missing person is looked up once: someone the server does not list (a guest, a
    // removed account) would otherwise fetch the whole roster again with every message they sent.
    bool wantsLookUp(const QString &userId);
    bool refreshing = false;

private:
    Roster m_roster;
    QSet<QString> m_lookedUp;
};

} // namespace murel
