// switch: selecting a conversation to the first frame showing its 50 rich rows, in the client signed in to
// the large workspace, beside the history request alone (the same request, sent by a plain HTTP client).
// The runner first posts 50 rich messages (markup, code, lists, quotes, links, mentions, reactions) by
// several members into two channels; the client then switches between them.

#include "figure_support.h"

#include <QJsonArray>

using namespace figure;

namespace {

// Signs in over HTTP, fills two channels, then gathers two lists of times: the client's own report
// of each switch, and plain history requests sent before and after the client's run. The medians
// of the two lists are compared. The posting has to come first, because both sides read the
// history it leaves behind. fill() takes these texts in turn, and %1 marks where a user id goes. A
// failed post or client run ends the program with a failure line instead of a figure.
const QStringList richTexts{
    QStringLiteral("Deploy plan for *today*:\n1. freeze `main`\n2. run the _migration_\n- check "
                   "<https://status.acme.test|the status page>\n> remember the rollback"),
    QStringLiteral(
        "```\nfunc main() {\n    // start the server\n    fmt.Println(\"hello\", 42)\n}\n```\nlooks right to me <@%1>"),
    QStringLiteral("Colours for the banner: #1264A3 and #fff, ~old~ _new_ *bold* and a long line that wraps across the "
                   "row because it "
                   "keeps going with more words than fit :tada:"),
    QStringLiteral("> quoted from the retro\n• first point with `inline code`\n• second point with a link "
                   "https://docs.acme.test/runbook\n*Action:* <@%1> follows up"),
};

// Posts 50 rich messages into CONVERSATION by its members (taken from the authors of its history).
bool fill(QNetworkAccessManager &nam, const QString &base, const QString &token0, const QString &conversation,
          const QHash<QString, QString> &emailOf)
{
    // Starting with token0 keeps the list from ever being empty, so the modulo below is valid even
    // if no author can be signed in.
    QStringList tokens{token0};
    QString mention;
    const QJsonArray history = getJson(nam, base + QStringLiteral("/talvo/conversations/%1/history?limit=50").arg(conversation),
                                       token0)
                                   .value(QStringLiteral("messages"))
                                   .toArray();
    for (const QJsonValue &m : history) {
        const QString user = m.toObject().value(QStringLiteral("user")).toString();
        if (tokens.size() >= 4 || !emailOf.contains(user))
            continue;
        // Set before the sign-in is tried, so an author whose sign-in fails can still be
        // mentioned. The last author considered before the list reaches four tokens wins.
        mention = user;
        const QString t = signInToken(nam, base, emailOf.value(user));
        if (!t.isEmpty() && !tokens.contains(t))
            tokens.append(t);
    }
    for (int i = 0; i < 50; ++i) {
        // Only texts holding %1 go through arg(), since Qt prints a warning when there is no place
        // to fill. For i = 5 the index is 5 % 4 = 1, the code block with a mention. U0 stands in
        // when the history gave no known author.
        const QString text = richTexts.at(i % richTexts.size()).contains(QStringLiteral("%1"))
                                 ? richTexts.at(i % richTexts.size()).arg(mention.isEmpty() ? QStringLiteral("U0") : mention)
                                 : richTexts.at(i % richTexts.size());
        // Senders rotate: with three tokens, messages 0, 1, 2 and 3 go out under tokens 0, 1, 2
        // and 0.
        const HttpAnswer posted = http(
            nam, "POST", base + QStringLiteral("/talvo/conversations/%1/messages").arg(conversation),
            QJsonDocument(QJsonObject{{QStringLiteral("text"), text}}).toJson(QJsonDocument::Compact),
            "application/json", tokens.at(i % tokens.size()));
        // The first refused post gives up on the channel. Messages already posted stay there.
        if (posted.status != 200)
            return false;
        // Even indexes get reactions: 25 of the 50 messages, two each. The reaction's address
        // needs the ts the server gave the message, so it is read from the answer. The reaction
        // answers are not checked, so a refused one does not stop the run.
        if (i % 2 == 0) {
            const QString ts = QJsonDocument::fromJson(posted.body)
                                   .object()
                                   .value(QStringLiteral("message"))
                                   .toObject()
                                   .value(QStringLiteral("ts"))
                                   .toString();
            for (const QString &name : {QStringLiteral("tada"), QStringLiteral("eyes")})
                http(nam, "POST",
                     base + QStringLiteral("/talvo/conversations/%1/messages/%2/reactions").arg(conversation, ts),
                     QJsonDocument(QJsonObject{{QStringLiteral("name"), name}}).toJson(QJsonDocument::Compact),
                     "application/json", token0);
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to exist before the first request, because http() waits in an event loop.
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("switch");
    const QString base = serverUrl();
    if (base.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER (run scripts/bench)"));
    QNetworkAccessManager nam;
    const QString token0 = signInToken(nam, base, benchEmail());
    if (token0.isEmpty())
        return fail(name, QStringLiteral("could not sign in over plain HTTP"));

    // Two channels that are not the one the client opens first.
    QStringList targets;
    const QJsonArray conversations = getJson(nam, base + QStringLiteral("/talvo/conversations"), token0)
                                         .value(QStringLiteral("conversations"))
                                         .toArray();
    // Ids that do not start with C are passed over, and the search stops at the second match.
    for (qsizetype i = 1; i < conversations.size() && targets.size() < 2; ++i) {
        const QString id = conversations.at(i).toObject().value(QStringLiteral("id")).toString();
        if (id.startsWith(u'C'))
            targets.append(id);
    }
    // User id to email, which lets fill() sign in as the authors it finds in a history.
    QHash<QString, QString> emailOf;
    for (const QJsonValue &u :
         getJson(nam, base + QStringLiteral("/talvo/users"), token0).value(QStringLiteral("users")).toArray())
        emailOf.insert(u.toObject().value(QStringLiteral("id")).toString(),
                       u.toObject().value(QStringLiteral("email")).toString());
    // Checked before anything is posted. historyRounds() also relies on it, as it indexes targets
    // 0 and 1.
    if (targets.size() < 2)
        return fail(name, QStringLiteral("the workspace has fewer than three channels"));
    for (const QString &target : targets) {
        if (!fill(nam, base, token0, target, emailOf))
            return fail(name, QStringLiteral("could not post into ") + target);
    }

    QList<double> baseline;
    // Each call adds to the same baseline list, alternating between the two channels. The clock
    // stops after the whole body is read. An answer other than 200 is left out, so the list can be
    // shorter than the number of requests.
    auto historyRounds = [&](int n) {
        for (int i = 0; i < n; ++i) {
            QElapsedTimer clock;
            clock.start();
            const HttpAnswer a = http(
                nam, "GET", base + QStringLiteral("/talvo/conversations/%1/history?limit=50").arg(targets.at(i % 2)),
                {}, {}, token0);
            if (a.status == 200)
                baseline.append(double(clock.nsecsElapsed()) / 1e6);
        }
    };
    const int switches = rounds(8);
    // Half of the baseline is taken before the client runs and half after, so a gradual change in
    // the server's speed shows on both sides of the measurement. With 8 switches that is up to 16
    // samples.
    historyRounds(switches);
    // One process makes all the switches, hence the long timeout. The sign-in code works once, so
    // a new one is fetched here rather than reusing the one behind token0.
    const ProbeRun run = runProbe(binary(QStringLiteral("murel")),
                                  {{QStringLiteral("MUREL_BENCH"), QStringLiteral("switch")},
                                   {QStringLiteral("MUREL_BENCH_SERVER"), base},
                                   {QStringLiteral("MUREL_BENCH_CODE"), signInCode(nam, base, benchEmail())},
                                   {QStringLiteral("MUREL_BENCH_SWITCH"), targets.join(u',')},
                                   {QStringLiteral("MUREL_BENCH_SWITCHES"), QString::number(switches)}},
                                  180000);
    historyRounds(switches);
    QList<double> measured;
    for (qint64 us : run.series.value(QStringLiteral("switch-us")))
        measured.append(double(us) / 1000);
    // The count must match exactly: a client that exits normally but skips a switch would
    // otherwise shift the median. An empty baseline is refused because median() returns 0 for it,
    // which would count the whole switch time as overhead.
    if (!run.ok || measured.size() != switches || baseline.isEmpty())
        return fail(name, QStringLiteral("the client did not report every switch"));
    QStringList each;
    for (double m : measured)
        each.append(number(m, 1));
    log() << "switch: each switch " << each.join(QStringLiteral(", ")) << " ms" << Qt::endl;
    const double m = median(measured);
    const double b = median(baseline);
    // The goal is tested on the unrounded difference. Medians of 61.4 and 28.2 differ by 33.2,
    // which prints as +33 ms but counts as MISSED.
    print(name, number(m) + QStringLiteral(" ms"), number(b) + QStringLiteral(" ms"),
          QStringLiteral("+") + number(m - b) + QStringLiteral(" ms"), QStringLiteral("≤ +33 ms"), m - b <= 33);
    // A missed goal still exits with 0. It shows only in the printed line.
    return 0;
}
