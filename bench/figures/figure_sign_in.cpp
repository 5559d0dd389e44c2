// sign-in: from submitting the one-time code to the workspace's first painted frame, against the large
// workspace, beside a plain HTTP client that sends the same requests back to back (the code exchange and
// every bootstrap request, in the client's order) and only reads the answers. The difference is what the
// client adds: decoding, model building and painting.
//
// The requests are taken from the server's own log (MUREL_SERVER_LOG, written to MUREL_BENCH_SERVER_LOG)
// during an unmeasured sign-in of the client, so the baseline follows whatever the bootstrap does.

#include "figure_support.h"

#include <QFile>
#include <QThread>

using namespace figure;

namespace {

struct Request {
    QByteArray method;
    QString path;
};


// The requests the client sent after its code exchange, as the server logged them ("METHOD PATH STATUS").
QList<Request> bootstrapRequests(const QByteArray &log)
{
    QList<Request> out;
    bool exchanged = false;
    for (const QByteArray &line : log.split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() != 3)
            continue;
        if (parts[1] == "/auth/sso-exchange") {
            exchanged = true;
            continue;
        }
        if (exchanged)
            out.append({parts[0], QString::fromUtf8(parts[1])});
    }
    return out;
}

std::optional<double> clientMs(QNetworkAccessManager &nam, const QString &base)
{
    const QString code = signInCode(nam, base, benchEmail());
    if (code.isEmpty())
        return std::nullopt;
    const ProbeRun run = runProbe(binary(QStringLiteral("murel")),
                                  {{QStringLiteral("MUREL_BENCH"), QStringLiteral("sign-in")},
                                   {QStringLiteral("MUREL_BENCH_SERVER"), base},
                                   {QStringLiteral("MUREL_BENCH_CODE"), code}},
                                  120000);
    if (!run.ok || !run.values.contains(QStringLiteral("workspace-painted")))
        return std::nullopt;
    log() << "  client: " << run.values.value(QStringLiteral("workspace-painted")) << " ms to the workspace frame, of which "
          << run.values.value(QStringLiteral("workspace-paint-ms")) << " ms its first paint pass; "
          << run.values.value(QStringLiteral("workspace-cpu-ms")) << " ms of CPU in all" << Qt::endl;
    return double(run.values.value(QStringLiteral("workspace-painted")));
}

std::optional<double> baselineMs(QNetworkAccessManager &nam, const QString &base, const QList<Request> &requests)
{
    const QString code = signInCode(nam, base, benchEmail());
    if (code.isEmpty())
        return std::nullopt;
    QElapsedTimer clock;
    clock.start();
    const qint64 cpuAtStart = processCpuNs();
    const HttpAnswer exchange = http(nam, "POST", base + QStringLiteral("/auth/sso-exchange"),
                                     QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson(QJsonDocument::Compact));
    const QString token = QJsonDocument::fromJson(exchange.body).object().value(QStringLiteral("access_token")).toString();
    if (token.isEmpty())
        return std::nullopt;
    for (const Request &r : requests) {
        const HttpAnswer a = http(nam, r.method, base + r.path,
                                  r.method == "GET" ? QByteArray() : QByteArrayLiteral("{}"), "application/json", token);
        if (a.status == 0)
            return std::nullopt;
    }
    log() << "  plain HTTP: " << (processCpuNs() - cpuAtStart) / 1000000 << " ms of CPU in all" << Qt::endl;
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("sign-in");
    const QString base = serverUrl();
    const QString serverLog = qEnvironmentVariable("MUREL_BENCH_SERVER_LOG");
    if (base.isEmpty() || serverLog.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER and MUREL_BENCH_SERVER_LOG (run scripts/bench)"));
    QNetworkAccessManager nam;

    // The unmeasured sign-in that shows which requests the bootstrap sends.
    const qint64 offset = sizeOf(serverLog);
    if (!clientMs(nam, base))
        return fail(name, QStringLiteral("the client did not reach its workspace"));
    QThread::msleep(300); // the server logs each answer right after sending it
    const QList<Request> requests = bootstrapRequests(readFrom(serverLog, offset));
    if (requests.isEmpty())
        return fail(name, QStringLiteral("the server logged no bootstrap requests"));
    log() << "sign-in: the bootstrap sends " << requests.size() << " requests after the code exchange:";
    for (const Request &r : requests)
        log() << ' ' << r.method << ' ' << r.path << ';';
    log() << Qt::endl;

    // The plain client's own time swings by half between rounds on a shared machine: nine alternating
    // rounds keep the medians steady, at about two seconds a round.
    QList<double> measured, baseline;
    const int n = rounds(9);
    for (int i = 0; i < n; ++i) {
        const auto c = clientMs(nam, base);
        const auto b = baselineMs(nam, base, requests);
        if (!c || !b)
            return fail(name, QStringLiteral("a sign-in did not finish"));
        measured.append(*c);
        baseline.append(*b);
        log() << "sign-in round " << i + 1 << ": client " << number(*c) << " ms, plain HTTP " << number(*b, 1) << " ms"
              << Qt::endl;
    }
    const double m = median(measured);
    const double b = median(baseline);
    const double ratio = m / b;
    // The spread: the lowest and highest of the rounds' own ratios.
    QList<double> ratios;
    for (int i = 0; i < n; ++i)
        ratios.append(measured[i] / baseline[i]);
    std::sort(ratios.begin(), ratios.end());
    print(name, number(m) + QStringLiteral(" ms"), number(b) + QStringLiteral(" ms"),
          QStringLiteral("%1× (rounds %2–%3×)").arg(number(ratio, 2), number(ratios.first(), 2), number(ratios.last(), 2)),
          QStringLiteral("≤ 1.2×"), ratio <= 1.2);
    return 0;
}
