// warm-current: after a warm start, from the workspace's first frame (painted from the cache) until the
// bootstrap's answers are applied, beside a plain HTTP client that sends the same requests back to back with
// the same token and only reads the answers (the requests taken from the server's log of a warm run).

#include "warm_support.h"

#include <QThread>

using namespace figure;

namespace {

// Sets the client's catch-up after a warm start against the same requests sent by a bare HTTP
// client. One session is kept up front, and one untimed client run reveals, through the server's
// log, what the client asks for. loggedRequests() turns those lines into a fixed list that
// baselineMs() replays in each round, while clientMs() starts the client anew and takes the time
// it reports. The ratio of the two medians decides the result.
struct Request {
    QByteArray method;
    QString path;
};

// The requests the server logged from OFFSET on ("METHOD PATH STATUS").
QList<Request> loggedRequests(const QString &file, qint64 offset)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    QList<Request> out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        // A line such as "GET /talvo/users 200" passes; the empty piece after the last newline and
        // lines of another shape are dropped. The status is not kept.
        if (parts.size() == 3 && parts[1].startsWith('/'))
            out.append({parts[0], QString::fromUtf8(parts[1])});
    }
    return out;
}

std::optional<double> clientMs(const KeptSession &kept, const QString &base)
{
    const ProbeRun run = warmRun(kept, base);
    if (!run.ok || !run.values.contains(QStringLiteral("current-ms")))
        return std::nullopt;
    return double(run.values.value(QStringLiteral("current-ms")));
}

std::optional<double> baselineMs(QNetworkAccessManager &nam, const QString &base, const QString &token,
                                 const QList<Request> &requests)
{
    // One clock spans the whole list. http() blocks until each answer is read, so the requests run
    // strictly one after another.
    QElapsedTimer clock;
    clock.start();
    for (const Request &r : requests) {
        // The log holds no bodies, so every method other than GET is sent with an empty JSON
        // object.
        const HttpAnswer a = http(nam, r.method, base + r.path,
                                  r.method == "GET" ? QByteArray() : QByteArrayLiteral("{}"), "application/json", token);
        // Status 0 means no HTTP status arrived, as when the connection fails. An error status
        // such as 404 still counts as an answer.
        if (a.status == 0)
            return std::nullopt;
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString name = QStringLiteral("warm-current");
    const QString base = serverUrl();
    const QString serverLog = qEnvironmentVariable("MUREL_BENCH_SERVER_LOG");
    if (base.isEmpty() || serverLog.isEmpty())
        return fail(name, QStringLiteral("needs MUREL_BENCH_SERVER and MUREL_BENCH_SERVER_LOG (run scripts/bench)"));
    QNetworkAccessManager nam;
    // Holds the kept device folder that every warm run copies, so it must live until main() ends.
    QTemporaryDir home;
    const KeptSession kept = keepSession(nam, base, home.path());
    if (!kept.ok)
        return fail(name, QStringLiteral("the client did not keep its session"));

    // Taken after keepSession(), so the requests of that first sign-in stay out of the list.
    const qint64 offset = QFile(serverLog).size();
    if (!clientMs(kept, base))
        return fail(name, QStringLiteral("the warm client did not bring its workspace up to date"));
    // The server writes its log in its own process. Lines not yet written after this pause would
    // be missing from the baseline.
    QThread::msleep(300);
    const QList<Request> requests = loggedRequests(serverLog, offset);
    if (requests.isEmpty())
        return fail(name, QStringLiteral("the server logged no bootstrap requests"));
    log() << "warm-current: the bootstrap sends " << requests.size() << " requests" << Qt::endl;

    QList<double> measured, baseline;
    const int n = rounds(9);
    for (int i = 0; i < n; ++i) {
        const auto c = clientMs(kept, base);
        const auto b = baselineMs(nam, base, kept.token, requests);
        if (!c || !b)
            return fail(name, QStringLiteral("a run did not finish"));
        measured.append(*c);
        baseline.append(*b);
        log() << "warm-current round " << i + 1 << ": client " << number(*c) << " ms, plain HTTP " << number(*b, 1)
              << " ms" << Qt::endl;
    }
    const double m = median(measured);
    const double b = median(baseline);
    // The baseline is above zero because the request list is not empty. Medians of 56 and 50 ms
    // give 1.12, which misses the goal.
    const double ratio = m / b;
    print(name, number(m) + QStringLiteral(" ms"), number(b) + QStringLiteral(" ms"),
          number(ratio, 2) + QStringLiteral("×"), QStringLiteral("≤ 1.1×"), ratio <= 1.1);
    return 0;
}
