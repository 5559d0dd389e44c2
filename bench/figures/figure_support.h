#pragma once

// Shared pieces of the figure runners. A runner measures one figure against its baseline in the same run,
// prints diagnostics on stderr and exactly one tab-separated line on stdout:
//   figure <TAB> name <TAB> measured <TAB> baseline <TAB> comparison <TAB> goal <TAB> ok|MISSED
// scripts/bench collects those lines. Runners reach the client and the baseline program through
// MUREL_BENCH_BIN (the build's bin folder) and the server through MUREL_BENCH_SERVER.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <ctime>
#include <optional>

namespace figure {

inline qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline qint64 processCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline QTextStream &log()
{
    static QTextStream err(stderr);
    return err;
}

inline double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline int rounds(int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("MUREL_BENCH_ROUNDS", &ok);
    return ok && n > 0 ? n : fallback;
}

// The client and the server come from MUREL_BENCH_BIN; the baseline programs sit beside the runners.
inline QString baselineBinary(const QString &name)
{
    return QCoreApplication::applicationDirPath() + u'/' + name;
}

inline QString binary(const QString &name)
{
    const QString dir = qEnvironmentVariable("MUREL_BENCH_BIN");
    return dir.isEmpty() ? name : dir + u'/' + name;
}

inline QString serverUrl()
{
    return qEnvironmentVariable("MUREL_BENCH_SERVER");
}

inline QString number(double value, int decimals = 0)
{
    return QString::number(value, 'f', decimals);
}

inline void print(const QString &name, const QString &measured, const QString &baseline, const QString &comparison,
                  const QString &goal, bool ok)
{
    QTextStream out(stdout);
    out << "figure\t" << name << '\t' << measured << '\t' << baseline << '\t' << comparison << '\t' << goal << '\t'
        << (ok ? "ok" : "MISSED") << Qt::endl;
}

// A figure that could not be taken: the runner says why instead of printing a number.
inline int fail(const QString &name, const QString &why)
{
    log() << name << ": " << why << Qt::endl;
    QTextStream(stdout) << "figure\t" << name << "\tfailed: " << why << Qt::endl;
    return 1;
}

// One run of a probed program (the client with MUREL_BENCH, or the empty-window baseline): its
// "murel-bench KEY VALUE" lines, and the monotonic time just before it was started.
struct ProbeRun {
    bool ok = false;
    qint64 startedNs = 0;
    QHash<QString, qint64> values;        // the last value of each key
    QHash<QString, QList<qint64>> series; // every value of each key, in order
};

inline ProbeRun runProbe(const QString &program, const QHash<QString, QString> &env, int timeoutMs = 60000)
{
    ProbeRun run;
    QTemporaryDir home; // a fresh device folder each run: no saved settings, the same first start every time
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QDir().mkpath(home.path() + QStringLiteral("/device"));
    e.insert(QStringLiteral("MUREL_DEVICE_DIR"), home.path() + QStringLiteral("/device"));
    for (auto it = env.begin(); it != env.end(); ++it) {
        if (it.value().isNull())
            e.remove(it.key()); // a null value takes the variable away
        else
            e.insert(it.key(), it.value());
    }
    QProcess p;
    p.setProcessEnvironment(e);
    p.setProgram(program);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    run.startedNs = monotonicNs();
    p.start();
    if (!p.waitForStarted(10000)) {
        log() << program << ": did not start" << Qt::endl;
        return run;
    }
    if (!p.waitForFinished(timeoutMs)) {
        log() << program << ": no answer in " << timeoutMs << " ms; stopped" << Qt::endl;
        p.kill();
        p.waitForFinished(5000);
        return run;
    }
    const QByteArray err = p.readAllStandardError().trimmed();
    if (!err.isEmpty())
        log() << program << " said: " << err.right(2000) << Qt::endl;
    for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        if (parts.size() == 3 && parts[0] == "murel-bench") {
            run.values.insert(QString::fromLatin1(parts[1]), parts[2].toLongLong());
            run.series[QString::fromLatin1(parts[1])].append(parts[2].toLongLong());
        }
    }
    run.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return run;
}

// The server's request log (MUREL_BENCH_SERVER_LOG): its size now, and what was written after OFFSET.
inline qint64 sizeOf(const QString &file)
{
    return QFile(file).size();
}

inline QByteArray readFrom(const QString &file, qint64 offset)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly) || !f.seek(offset))
        return {};
    return f.readAll();
}

// Blocking HTTP for the runners (never product code): one request, its status and body.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

inline HttpAnswer http(QNetworkAccessManager &nam, const QByteArray &method, const QString &url, const QByteArray &body = {},
                       const QByteArray &contentType = "application/json", const QString &token = {})
{
    QNetworkRequest req{QUrl(url)};
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!contentType.isEmpty())
        req.setRawHeader("Content-Type", contentType);
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    QNetworkReply *reply = method == "GET" ? nam.get(req) : nam.sendCustomRequest(req, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    reply->deleteLater();
    return a;
}

// A one-time code for `email`, as the browser sign-in page hands it out.
inline QString signInCode(QNetworkAccessManager &nam, const QString &base, const QString &email)
{
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("email"), email);
    const HttpAnswer a = http(nam, "POST", base + QStringLiteral("/desktop-auth"),
                              form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded");
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("id=\"code\">([A-Z2-9]{8})<")).match(QString::fromUtf8(a.body));
    return m.hasMatch() ? m.captured(1) : QString();
}

// Signs in over plain HTTP: the access token for EMAIL, or empty.
inline QString signInToken(QNetworkAccessManager &nam, const QString &base, const QString &email)
{
    const QString code = signInCode(nam, base, email);
    if (code.isEmpty())
        return {};
    const HttpAnswer a = http(nam, "POST", base + QStringLiteral("/auth/sso-exchange"),
                              QJsonDocument(QJsonObject{{QStringLiteral("code"), code}}).toJson(QJsonDocument::Compact));
    return QJsonDocument::fromJson(a.body).object().value(QStringLiteral("access_token")).toString();
}

inline QJsonObject getJson(QNetworkAccessManager &nam, const QString &url, const QString &token)
{
    return QJsonDocument::fromJson(http(nam, "GET", url, {}, {}, token).body).object();
}

// The person every workspace figure signs in as: a member of every conversation of the large workspace.
inline QString benchEmail()
{
    return QStringLiteral("user0@acme.test");
}

} // namespace figure
