// What a shared server needs to know who is signing in: passwords kept as Argon2id hashes, and one limit on
// failed attempts (codes, passwords, invitations) that no spread of addresses gets around.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

// An Argon2id hash of PASSWORD in libsodium's string form (algorithm, costs and salt included); empty when
// the hash could not be made.
QString hashPassword(const QString &password);
// Whether PASSWORD matches HASH (made by hashPassword). An empty HASH costs the same as a real one, so that
// a missing account takes as long to refuse as a wrong password.
bool checkPassword(const QString &hash, const QString &password);
// Why PASSWORD cannot be used, or empty when it can: 10 to 256 characters, no control characters.
QString passwordProblem(const QString &password);

// Failed attempts in the last minute, by source and in all. Every loopback address is one source (any
// 127/8 address reaches the server), and the number of sources kept is bounded: past it the source whose
// last failure is oldest is forgotten, one at a time, never all at once.
class AttemptLimit {
public:
    struct Limits {
        int perSource = 10; // failures a minute from one source
        int overall = 300;  // failures a minute from every source together
        int sources = 4096; // sources remembered
    };
    AttemptLimit() = default;
    explicit AttemptLimit(Limits limits) : m_limits(limits) {}

    // The source an attempt is counted for.
    static QString sourceOf(const QString &peer, bool loopback);
    // Seconds to wait before an attempt from SOURCE is looked at, 0 when it may go ahead now.
    int retryAfter(const QString &source, qint64 nowMs);
    void fail(const QString &source, qint64 nowMs);
    qsizetype sourcesKept() const { return m_bySource.size(); }

private:
    static void expire(QList<qint64> &times, qint64 nowMs);
    Limits m_limits;
    QHash<QString, QList<qint64>> m_bySource;
    QList<qint64> m_overall;
};
