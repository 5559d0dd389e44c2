#pragma once

// People signed in to a real murel-server the way they sign in for real: the browser page shows a code,
// the client exchanges it. Header-only because it needs the client (api, state) and the server harness,
// which the test support library itself does not link: a test that includes it links the state and has
// tests/server on its include path.

#include "api/api.h"
#include "run_task.h"
#include "server_harness.h"
#include "state/app_state.h"

#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace murel {

namespace testing {

// The client's api signed in as EMAIL on the server at BASE, or none when the page shows no code. TYPED
// turns the code on the page into what the person types; by default they type it as shown.
inline std::unique_ptr<TalvoApi> signedInApi(const QString &base, const QString &email,
                                             const std::function<QString(const QString &)> &typed = {})
{
    const QString code = Client(base).requestCode(email);
    if (code.isEmpty())
        return nullptr;
    auto api = std::make_unique<TalvoApi>(base);
    run(api->ssoExchange(typed ? typed(code) : code));
    return api;
}

// EMAIL's workspace model, bootstrapped, or none when the page shows no code.
inline std::unique_ptr<AppState> signIn(const QString &base, const QString &email)
{
    std::unique_ptr<TalvoApi> api = signedInApi(base, email);
    if (!api)
        return nullptr;
    auto state = std::make_unique<AppState>(std::move(api));
    run(state->bootstrap());
    return state;
}

// The id of the conversation called NAME in STATE's list, empty when there is none.
inline QString conversationNamed(const AppState &state, QStringView name)
{
    for (const Conversation &c : state.conversations()) {
        if (c.name == name)
            return c.id;
    }
    return {};
}

// Ada and Ben, both signed in and both with #general open (everyone is in it).
struct TwoPeople {
    std::unique_ptr<AppState> ada;
    std::unique_ptr<AppState> ben;
    QString general;
};

// None when either cannot sign in or there is no #general.
inline std::optional<TwoPeople> twoPeopleInGeneral(const QString &base)
{
    TwoPeople people{signIn(base, QStringLiteral("ada@acme.test")), signIn(base, QStringLiteral("ben@acme.test")), {}};
    if (!people.ada || !people.ben)
        return std::nullopt;
    people.general = conversationNamed(*people.ada, u"general");
    if (people.general.isEmpty())
        return std::nullopt;
    run(people.ada->select(people.general));
    run(people.ben->select(people.general));
    return people;
}

} // namespace testing

} // namespace murel
