// SQLite storage. Every statement goes through exec() with bound parameters.
#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <stdexcept>

class DbError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

class Database
{
public:
    Database();
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Opens (creating when needed) the database at path, or an in-memory one for ":memory:".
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
    QString m_connection;
    QSqlDatabase m_db;
};

// Commits on commit(), rolls back when left without it (an exception, an early return).
class Transaction
{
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
