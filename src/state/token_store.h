#pragma once

// Where the access token stays between runs: the system's keyring (the Secret Service on Linux), never a
// file of ours. One entry per (server, user); the entry holds the token, the user id and the server.
// The in-memory store stands in for the keyring in tests.

#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace murel {

struct StoredToken {
    QString baseUrl;
    QString userId;
    QString token;
};

class TokenStore {
public:
    enum class Outcome {
        found,
        missing,     // the keyring answered: nothing stored for this account
        unavailable, // no keyring answered (none on the bus, locked and refused, …)
    };
    struct Read {
        Outcome outcome = Outcome::missing;
        std::optional<StoredToken> stored;
    };

    virtual ~TokenStore() = default;
    virtual QCoro::Task<Read> read(QString baseUrl, QString userId) = 0;
    // False when no keyring took it.
    virtual QCoro::Task<bool> write(StoredToken stored) = 0;
    virtual QCoro::Task<> remove(QString baseUrl, QString userId) = 0;
};

// The keyring entry's name for a (server, user).
QString tokenEntryName(const QString &baseUrl, const QString &userId);
// The entry's text and back; the read answers none for text that is not a well-formed entry of that
// server and user.
QByteArray encodeStoredToken(const StoredToken &stored);
std::optional<StoredToken> decodeStoredToken(const QByteArray &text, const QString &baseUrl, const QString &userId);

// True when a session bus can be reached without starting one: DBUS_SESSION_BUS_ADDRESS is set, or
// $XDG_RUNTIME_DIR/bus exists. Without either, asking the keyring would make the bus library start a bus
// of its own; the keyring counts as absent instead.
bool sessionBusReachable();

// The system keyring through QtKeychain, service "MUREL".
class KeychainTokenStore final : public TokenStore {
public:
    QCoro::Task<Read> read(QString baseUrl, QString userId) override;
    QCoro::Task<bool> write(StoredToken stored) override;
    QCoro::Task<> remove(QString baseUrl, QString userId) override;
};

// Tokens in memory; UNAVAILABLE makes it answer as a system without a keyring.
class MemoryTokenStore final : public TokenStore {
public:
    explicit MemoryTokenStore(bool available = true) : m_available(available) {}

    QCoro::Task<Read> read(QString baseUrl, QString userId) override;
    QCoro::Task<bool> write(StoredToken stored) override;
    QCoro::Task<> remove(QString baseUrl, QString userId) override;

    // Stores at once, as write() would.
    void put(const StoredToken &stored)
    {
        m_entries.insert(tokenEntryName(stored.baseUrl, stored.userId), encodeStoredToken(stored));
    }
    bool available() const { return m_available; }
    void setAvailable(bool available) { m_available = available; }
    int size() const { return int(m_entries.size()); }

private:
    bool m_available;
    QHash<QString, QByteArray> m_entries;
};

} // namespace murel
