// SQLite storage. Every statement goes through exec() with bound parameters.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

class DbError : public std::runtime_error {
public:
    explicit DbError(const std::string &what, bool busy = false) : std::runtime_error(what), m_busy(busy) {}
    // The store was locked by someone else for longer than the busy timeout.
    bool busy() const { return m_busy; }

private:
    bool m_busy;
};

class Database {
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating when needed) the database at path, or an in-memory one for ":memory:". A file is
    // locked for this process alone while it is open: a second server on it would interleave its
    // writes and its timestamps with ours.
    bool open(const QString &path, QString *error);

    QSqlQuery exec(const QString &sql, const QVariantList &params = {});
    QVariant scalar(const QString &sql, const QVariantList &params = {});
    QSqlQuery prepare(const QString &sql);
    void run(QSqlQuery &query);

    void begin();
    void commit();
    void rollback();

    bool isEmpty(); // true when no workspace data exists yet

private:
    void createSchema();
    [[noreturn]] void raise(const QSqlQuery &query, const char *what, const QString &sql);
    QString m_connection;
    QSqlDatabase m_db;
    int m_lockFd = -1;
};

// Commits on commit(), rolls back when left without it (an exception, an early return).
class Transaction {
public:
    explicit Transaction(Database &db) : m_db(db) { m_db.begin(); }
    ~Transaction()
    {
        if (!m_done)
            m_db.rollback();
    }
    void commit()
    {
        m_db.commit();
        m_done = true;
    }

private:
    Database &m_db;
    bool m_done = false;
};
