/*
 * Hashes and checks passwords with libsodium and counts failed attempts over a sliding minute. A
 * caller asks retryAfter() before looking at an attempt and reports a wrong one with fail(), both
 * under the key that sourceOf() gives. The time comes from the caller and the lists are kept in
 * the order of the calls, so nowMs must not run backwards.
 */
#include "sign_in.h"

#include <QHostAddress>

#include <sodium.h>

#include <algorithm>

namespace {

constexpr qint64 windowMs = 60'000;

// sodium_init() gives 0 on success and 1 when it had already run, so both count as ready. The
// result is kept for the life of the process, a failure too.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// A hash of no one's password, checked against when there is no account, so that both answers take as long.
const QByteArray &decoyHash()
{
    static const QByteArray decoy = hashPassword(QStringLiteral("no account has this password")).toLatin1();
    return decoy;
}

} // namespace

QString hashPassword(const QString &password)
{
    if (!sodiumReady())
        return {};
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, plain.constData(), quint64(plain.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return {};
    return QString::fromLatin1(out);
}

bool checkPassword(const QString &hash, const QString &password)
{
    if (!sodiumReady())
        return false;
    const QByteArray plain = password.toUtf8();
    const QByteArray stored = hash.isEmpty() ? decoyHash() : hash.toLatin1();
    const bool match = crypto_pwhash_str_verify(stored.constData(), plain.constData(), quint64(plain.size())) == 0;
    // An empty hash is refused even if the password happens to match the decoy.
    return match && !hash.isEmpty();
}

QString passwordProblem(const QString &password)
{
    // Counts code points, so a character stored as two UTF-16 units counts once.
    const qsizetype length = password.toUcs4().size();
    if (length < 10)
        return QStringLiteral("A password has at least 10 characters.");
    if (length > 256)
        return QStringLiteral("A password has at most 256 characters.");
    if (std::any_of(password.cbegin(), password.cend(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; }))
        return QStringLiteral("A password cannot hold control characters.");
    return {};
}

QString AttemptLimit::sourceOf(const QString &peer, bool loopback)
{
    if (loopback)
        return QStringLiteral("loopback");
    // An IPv4 address seen through an IPv6 socket is the same source as itself.
    const QHostAddress address(peer);
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

void AttemptLimit::expire(QList<qint64> &times, qint64 nowMs)
{
    // Times ascend, so everything before the first fresh one can go; an entry exactly 60000 ms old
    // has expired.
    const auto fresh = std::find_if(times.begin(), times.end(), [nowMs](qint64 t) { return nowMs - t < windowMs; });
    times.erase(times.begin(), fresh);
}

int AttemptLimit::retryAfter(const QString &source, qint64 nowMs)
{
    expire(m_overall, nowMs);
    qint64 until = 0;
    if (m_overall.size() >= m_limits.overall)
        until = m_overall.first() + windowMs;
    const auto it = m_bySource.find(source);
    if (it != m_bySource.end()) {
        expire(*it, nowMs);
        if (it->isEmpty())
            m_bySource.erase(it);
        else if (it->size() >= m_limits.perSource)
            until = std::max(until, it->first() + windowMs);
    }
    // Rounded up so that a blocked source is never told 0: with the oldest of ten failures at
    // 5000, until is 65000, and at 64500 the wait is (500 + 999) / 1000 = 1 second.
    return until > nowMs ? int((until - nowMs + 999) / 1000) : 0;
}

void AttemptLimit::fail(const QString &source, qint64 nowMs)
{
    m_overall.append(nowMs);
    // No stored list is empty, which last() below needs: a new one is filled at once, and
    // retryAfter() erases one that has run out.
    auto it = m_bySource.find(source);
    if (it == m_bySource.end()) {
        if (m_bySource.size() >= m_limits.sources) {
            // The source that failed longest ago is forgotten first; the rest keep their count.
            auto oldest = std::min_element(
                m_bySource.begin(), m_bySource.end(),
                [](const QList<qint64> &a, const QList<qint64> &b) { return a.last() < b.last(); });
            m_bySource.erase(oldest);
        }
        it = m_bySource.insert(source, {});
    }
    it->append(nowMs);
}
