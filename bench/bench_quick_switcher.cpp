// One keystroke in the quick switcher over a big workspace: 2,000 conversations and 10,000 people
// (12,000 candidates). Each keystroke ranks every candidate and repaints the list; the figures are the
// median and the worst case over a few hundred keystrokes, typing and erasing realistic queries.
// Run by hand: build/bench/bin/bench_quick_switcher

#include "finders/quick_switcher.h"
#include "run_task.h"
#include "state/app_state.h"
#include "stub_server.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <cstdio>

using namespace murel;

namespace {

// The generators below index these lists modulo their sizes, so entries can be added or removed
// freely, but an empty list would divide by zero.
const QStringList firstNames{"Ada", "Ben",  "Chloe", "Dmitri", "Elena", "Farah", "Gus",   "Hana", "Ivan", "Jun",
                             "Kim", "Liam", "Maya",  "Nia",    "Omar",  "Priya", "Quinn", "Rosa", "Sam",  "Tariq"};
const QStringList lastNames{"Lovelace", "Okafor", "Martin", "Ivanova", "Garcia",  "Haddad", "Nakamura",
                            "Kowalski", "Silva",  "Chen",   "Patel",   "Schmidt", "Rossi",  "Dubois",
                            "Novak",    "Larsen", "Moreau", "Fischer", "Costa",   "Berg",   "Ahmed",
                            "Tanaka",   "Walsh",  "Kaur",   "Nguyen"};
const QStringList words{"design", "eng",      "support", "sales",    "ops",      "launch", "mobile",
                        "infra",  "billing",  "growth",  "data",     "security", "web",    "android",
                        "ios",    "payments", "search",  "platform", "hiring",   "social"};

QJsonObject users(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        const QString first = firstNames[i % firstNames.size()];
        // The surname moves on only after a full pass through the first names, which gives 20 × 25
        // = 500 distinct pairs before they repeat. Person 25 is "Farah Okafor 25"; the trailing
        // number keeps display names and addresses unique beyond that.
        const QString last = lastNames[(i / firstNames.size()) % lastNames.size()];
        list.append(QJsonObject{{"id", QStringLiteral("U%1").arg(i)},
                                {"display_name", QStringLiteral("%1 %2 %3").arg(first, last).arg(i)},
                                {"real_name", first + u' ' + last},
                                {"email", QStringLiteral("%1.%2%3@acme.test").arg(first.toLower(), last.toLower()).arg(i)}});
    }
    return {{"users", list}};
}

QJsonObject conversations(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        // The divisor 7 makes the second word change more slowly than the first: i = 37 gives
        // words[17] and words[5], so "platform-launch-37". The index at the end keeps every name
        // distinct.
        const QString name = QStringLiteral("%1-%2-%3").arg(words[i % words.size()], words[(i / 7) % words.size()]).arg(i);
        list.append(QJsonObject{{"id", QStringLiteral("C%1").arg(i)},
                                {"name", name},
                                {"is_member", true},
                                {"topic", QStringLiteral("all things %1").arg(words[(i / 3) % words.size()])}});
    }
    return {{"conversations", list}};
}

// Takes a copy, so sorting leaves the caller's samples in the order they were recorded. With an
// even count it returns the upper of the two middle values: 1, 2, 3, 4 gives 3. An empty vector
// gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this default has to be
    // set first. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    StubServer stub;
    if (!stub.listen())
        return 1;
    // The canned answers must be in place before the sign-in and bootstrap below ask for them. The
    // user id U0 matches the first entry that users() generates.
    stub.onJson("POST", "/auth/sso-exchange", {{"access_token", "tok"}, {"user_id", "U0"}, {"display_name", "Ada"}});
    // Ten thousand people besides the user (U0).
    stub.onJson("GET", "/talvo/users", users(10001));
    stub.onJson("GET", "/talvo/conversations", conversations(2000));
    stub.onJson("GET", "/talvo/presence", {{"presence", QJsonObject{{"U1", "active"}}}});
    stub.onJson("GET", "/talvo/conversations/C0/history?limit=50", {{"messages", QJsonArray()}});
    stub.fallback = [](const StubRequest &) { return StubResponse::json({}); };

    auto api = std::make_unique<TalvoApi>(stub.baseUrl());
    // Signing in comes before the move, because api is null once AppState has taken it over.
    testing::run(api->ssoExchange(QStringLiteral("ABCD2345")));
    AppState state(std::move(api));
    testing::run(state.bootstrap(), 60000);

    QWidget screen;
    screen.resize(1440, 900);
    screen.show();
    // repaint() does nothing on a widget that is not visible, so the timings would be meaningless
    // without a shown window.
    if (!QTest::qWaitForWindowExposed(&screen))
        return 1;
    auto *dialog = new QuickSwitcher(&screen, state);
    dialog->open();
    QTest::qWait(50);
    QListView *list = dialog->results();
    QLineEdit *field = dialog->field();

    std::vector<double> keystrokes;
    std::vector<double> rankOnly;
    const QStringList queries{"maya", "#design", "@kim",   "ops-sec",  "nakamura 1",
                              "zq",   "e",       "launch", "liam.sch", "ivan"};
    QElapsedTimer timer;
    // The ten queries hold 53 characters. With each typed and then erased, one key per character,
    // a round is 106 keystrokes and the run 530.
    for (int round = 0; round < 5; ++round) {
        for (const QString &query : queries) {
            // The timed span covers the key event, the pending layout and two synchronous
            // repaints. Using update() instead would only schedule the painting and leave it out
            // of the figure.
            auto keystroke = [&](auto press) {
                timer.start();
                press();
                // Layout of the card, then the list and the field painted as the next frame paints them.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                list->viewport()->repaint();
                field->repaint();
                keystrokes.push_back(timer.nsecsElapsed() / 1e6);
                // Printed after the sample is stored, so tracing does not add to the time of the
                // keystroke it reports.
                if (qEnvironmentVariableIsSet("BENCH_TRACE"))
                    std::printf("%8.2f ms  \"%s\"\n", keystrokes.back(), qPrintable(field->text()));
            };
            for (QChar c : query)
                keystroke([&] { QTest::keyClick(field, c.toLatin1()); });
            // Erasing to the end also leaves the field empty, so the next query does not start on
            // leftovers of this one.
            while (!field->text().isEmpty())
                keystroke([&] { QTest::keyClick(field, Qt::Key_Backspace); });

            timer.start();
            // Ranks the finished query directly on the candidates, without field, layout or
            // painting. The result lives until the end of the loop body, so freeing it falls
            // outside the sample.
            const auto ranked = dialog->model().candidates().rank(query);
            rankOnly.push_back(timer.nsecsElapsed() / 1e6);
        }
    }
    // Dereferencing max_element needs at least one sample, which the fixed, non-empty queries
    // provide.
    const double worst = *std::max_element(keystrokes.begin(), keystrokes.end());
    std::printf("quick switcher, %lld candidates, %zu keystrokes\n", qlonglong(dialog->model().candidates().size()),
                keystrokes.size());
    std::printf("  keystroke (rank + repaint): median %.2f ms, worst %.2f ms\n", median(keystrokes), worst);
    std::printf("  ranking alone (whole query): median %.2f ms\n", median(rankOnly));
    // Deleted by hand while the screen and the state it was built with still exist.
    delete dialog;
    return 0;
}
