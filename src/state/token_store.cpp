/*
 * Stores one access token per server and user as a compact JSON entry that repeats the account it
 * belongs to. The keyring store and the in-memory store share the entry name and the encode and
 * decode functions, so an entry passes the same checks in both. Each keyring operation first tests
 * for a session bus, then sets up a job, awaits it through run() and reads its error before JobPtr
 * releases it.
 */
#include "state/token_store.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>

namespace murel {

Q_LOGGING_CATEGORY(lcTokens, "murel.session", QtInfoMsg)

namespace {
const QString service = QStringLiteral("MUREL");
} // namespace

QString tokenEntryName(const QString &baseUrl, const QString &userId)
{
    // A server "S" and a user "U1" give "S U1". Reads, writes and removals must all build the name
    // here, or an entry would not be found again.
    return baseUrl + u' ' + userId;
}

QByteArray encodeStoredToken(const StoredToken &stored)
{
    const QJsonObject o{{QStringLiteral("base_url"), stored.baseUrl},
                        {QStringLiteral("user_id"), stored.userId},
                        {QStringLiteral("access_token"), stored.token}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<StoredToken> decodeStoredToken(const QByteArray &text, const QString &baseUrl, const QString &userId)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text);
    // Text that does not parse gives a null document, which is no object either, so broken text
    // and a JSON array both end here.
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    // A member that is absent or not a string comes out as an empty string; for the token, the
    // isEmpty() test below catches that.
    StoredToken stored{o.value(QLatin1String("base_url")).toString(), o.value(QLatin1String("user_id")).toString(),
                       o.value(QLatin1String("access_token")).toString()};
    // The account inside the entry has to match the one asked for, so a token is not handed out
    // for another server or user even if it lies under this name.
    if (stored.baseUrl != baseUrl || stored.userId != userId || stored.token.isEmpty())
        return std::nullopt;
    return stored;
}

bool sessionBusReachable()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty address decides alone; the runtime directory is consulted only when the variable
    // is unset or empty.
    if (!address.isEmpty())
        return address != "disabled:"; // what the client sets where it found no bus at start
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Only the existence of the socket's path is tested, without connecting, so callers still have
    // to handle a job that fails.
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

// ---- the system keyring ----------------------------------------------------------------------------------

namespace {

// Starts JOB and waits for it. The wait ends through a queued call to the job, so the job must not delete
// itself on finishing (that could come first); the caller reads the outcome and releases it.
QCoro::Task<> run(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

// Deletes the job once the caller is done with it.
struct JobRelease {
    // Deletion is left to the event loop, so a job whose own code is still on the call stack is
    // not destroyed under it.
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};
template <typename J>
using JobPtr = std::unique_ptr<J, JobRelease>;

// Tells errors that count as having no keyring, a refusal by the user among them, from the rest,
// which read() reports as a missing entry.
bool keyringMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::NotImplemented || error == QKeychain::AccessDenied
           || error == QKeychain::AccessDeniedByUser || error == QKeychain::OtherError;
}

} // namespace

// The strings are taken by value because they are needed again after the wait, when the caller's
// own may be gone.
QCoro::Task<TokenStore::Read> KeychainTokenStore::read(QString baseUrl, QString userId)
{
    if (!sessionBusReachable())
        co_return Read{Outcome::unavailable, {}};
    JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service));
    job->setKey(tokenEntryName(baseUrl, userId));
    co_await run(job.get());
    // Tested before the general error branch, since an absent entry is an ordinary answer and is
    // not logged as a failure.
    if (job->error() == QKeychain::EntryNotFound)
        co_return Read{Outcome::missing, {}};
    if (job->error() != QKeychain::NoError) {
        qCDebug(lcTokens) << "keyring read failed:" << job->error() << job->errorString();
        Read failed;
        failed.outcome = keyringMissing(job->error()) ? Outcome::unavailable : Outcome::missing;
        co_return failed;
    }
    Read done;
    // An entry that exists but fails decoding is reported as missing, so Outcome::found always
    // comes with a stored token.
    done.stored = decodeStoredToken(job->binaryData(), baseUrl, userId);
    done.outcome = done.stored ? Outcome::found : Outcome::missing;
    co_return done;
}

QCoro::Task<bool> KeychainTokenStore::write(StoredToken stored)
{
    if (!sessionBusReachable())
        co_return false;
    JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service));
    job->setKey(tokenEntryName(stored.baseUrl, stored.userId));
    job->setBinaryData(encodeStoredToken(stored));
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        qCDebug(lcTokens) << "keyring write failed:" << job->error() << job->errorString();
        co_return false;
    }
    co_return true;
}

QCoro::Task<> KeychainTokenStore::remove(QString baseUrl, QString userId)
{
    if (!sessionBusReachable())
        co_return;
    JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service));
    job->setKey(tokenEntryName(baseUrl, userId));
    co_await run(job.get());
    // Removing an entry that was not there counts as done. Other failures are only logged; the
    // caller gets no result to check.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        qCDebug(lcTokens) << "keyring delete failed:" << job->error() << job->errorString();
}

// ---- in memory -------------------------------------------------------------------------------------------

QCoro::Task<TokenStore::Read> MemoryTokenStore::read(QString baseUrl, QString userId)
{
    if (!m_available)
        co_return Read{Outcome::unavailable, {}};
    const auto it = m_entries.constFind(tokenEntryName(baseUrl, userId));
    if (it == m_entries.constEnd())
        co_return Read{Outcome::missing, {}};
    Read done;
    done.stored = decodeStoredToken(*it, baseUrl, userId);
    done.outcome = done.stored ? Outcome::found : Outcome::missing;
    co_return done;
}

QCoro::Task<bool> MemoryTokenStore::write(StoredToken stored)
{
    if (!m_available)
        co_return false;
    // Replaces the entry already held for the same account, as both have the same name.
    put(stored);
    co_return true;
}

QCoro::Task<> MemoryTokenStore::remove(QString baseUrl, QString userId)
{
    m_entries.remove(tokenEntryName(baseUrl, userId));
    co_return;
}

} // namespace murel
