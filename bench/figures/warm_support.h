#pragma once

// Shared by the warm-start figures: a device folder holding a kept session of the large workspace (the
// record and the local cache, written by the client itself in MUREL_BENCH=keep), and a token the warm runs
// hand to the client in place of the keyring.

#include "figure_support.h"

#include <QDirIterator>
#include <QFile>

namespace figure {

struct KeptSession {
    bool ok = false;
    QString device; // the device folder as the client left it
    QString token;
    QString userId;
    qint64 cacheBytes = 0;
};

// Copies FROM into TO, folders and files.
inline bool copyTree(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + path.mid(from.size());
        if (it.fileInfo().isDir()) {
            QDir().mkpath(target);
        } else {
            QDir().mkpath(QFileInfo(target).absolutePath());
            if (!QFile::copy(path, target))
                return false;
        }
    }
    return true;
}

// Signs the client in once into a folder under HOME, keeping the session; then signs in over HTTP for a
// token of the same user.
inline KeptSession keepSession(QNetworkAccessManager &nam, const QString &base, const QString &home)
{
    KeptSession kept;
    kept.device = home + QStringLiteral("/device");
    QDir().mkpath(kept.device);
    const QString code = signInCode(nam, base, benchEmail());
    if (code.isEmpty())
        return kept;
    const ProbeRun run = runProbe(binary(QStringLiteral("murel")),
                                  {{QStringLiteral("MUREL_BENCH"), QStringLiteral("keep")},
                                   {QStringLiteral("MUREL_BENCH_SERVER"), base},
                                   {QStringLiteral("MUREL_BENCH_CODE"), code},
                                   {QStringLiteral("MUREL_DEVICE_DIR"), kept.device}},
                                  120000);
    if (!run.ok || !run.values.contains(QStringLiteral("cache-bytes")))
        return kept;
    kept.cacheBytes = run.values.value(QStringLiteral("cache-bytes"));

    const QString second = signInCode(nam, base, benchEmail());
    const HttpAnswer a = http(nam, "POST", base + QStringLiteral("/auth/sso-exchange"),
                              QJsonDocument(QJsonObject{{QStringLiteral("code"), second}}).toJson(QJsonDocument::Compact));
    const QJsonObject answer = QJsonDocument::fromJson(a.body).object();
    kept.token = answer.value(QStringLiteral("access_token")).toString();
    kept.userId = answer.value(QStringLiteral("user_id")).toString();
    kept.ok = !kept.token.isEmpty() && !kept.userId.isEmpty();
    return kept;
}

// One warm start of the client over a fresh copy of the kept device folder.
inline ProbeRun warmRun(const KeptSession &kept, const QString &base)
{
    QTemporaryDir copy;
    if (!copyTree(kept.device, copy.path() + QStringLiteral("/device")))
        return {};
    return runProbe(binary(QStringLiteral("murel")),
                    {{QStringLiteral("MUREL_BENCH"), QStringLiteral("warm")},
                     {QStringLiteral("MUREL_BENCH_SERVER"), base},
                     {QStringLiteral("MUREL_BENCH_TOKEN"), kept.token},
                     {QStringLiteral("MUREL_BENCH_USER"), kept.userId},
                     {QStringLiteral("MUREL_DEVICE_DIR"), copy.path() + QStringLiteral("/device")}},
                    120000);
}

} // namespace figure
