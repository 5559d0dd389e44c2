/*
 * Runs one account command on the workspace database: it checks the arguments, opens the file,
 * then lists accounts or adds, invites, changes or removes one. The email is used to find the
 * account and the user id for everything after that. Each change is made inside a Transaction, and
 * its result is printed only after commit(), so an early return or a DbError reports a failure
 * with nothing committed. The exit code is 0 on success and 2 on any reported error.
 */
#include "user_admin.h"

#include "database.h"
#include "sign_in.h"
#include "workspace.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTextStream>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr qint64 invitationSeconds = 7 * 24 * 3600;

// Writes to stderr, which leaves stdout to results, and returns the exit code so that callers can
// write "return fail(...)". Callers of setPassword() also rely on the code not being zero.
int fail(const QString &message)
{
    QTextStream(stderr) << "murel-server user: " << message << '\n';
    return 2;
}

// One line of the standard input, not echoed when it is a terminal.
QString readPassword(const QString &prompt)
{
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        QTextStream(stderr) << prompt << Qt::flush;
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only the echo is switched off, so line editing still works. The saved settings must be
        // put back once the line is read, or the shell would stay silent after the program ends.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString line = in.readLine();
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter key was not echoed either, so the line break is written here.
        QTextStream(stderr) << '\n';
    }
    return line;
}

// The 32 bytes are filled as eight 32-bit numbers from the system's generator. They become 43
// characters of URL-safe base64 without padding, which can stand in a query string unescaped.
QString randomSecret()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Bots are left out, so no command can give one a password or remove it. Callers take an empty
// result to mean that there is no account.
QString userFor(Database &db, const QString &email)
{
    return db.scalar(QStringLiteral("SELECT id FROM users WHERE email = ? AND is_bot = 0"), {email}).toString();
}

// The account for EMAIL, made when there is none (named NAME, or after the address).
QString ensureUser(Database &db, const QString &email, const QString &name, bool admin, bool *created)
{
    QString id = userFor(db, email);
    *created = id.isEmpty();
    // An existing account is returned as it is: name and admin apply to new ones only.
    if (!id.isEmpty())
        return id;
    id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString shown = name.isEmpty() ? email.section(QLatin1Char('@'), 0, 0) : name;
    // Puts the account behind all other people; the bot's own position is not counted, and the
    // first person gets 0 + 1 = 1.
    const int position = db.scalar(QStringLiteral("SELECT COALESCE(MAX(position), 0) + 1 FROM users WHERE is_bot = 0")).toInt();
    db.exec(QStringLiteral("INSERT INTO users (id, email, display_name, real_name, display_name_auto, role, position) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {id, email, shown, shown, name.isEmpty() ? 1 : 0,
             admin ? QStringLiteral("admin") : QStringLiteral("member"), position});
    return id;
}

// Ends every sign-in of USER: its tokens and unused codes.
void endSignIns(Database &db, const QString &user)
{
    db.exec(QStringLiteral("DELETE FROM tokens WHERE user_id = ?"), {user});
    db.exec(QStringLiteral("DELETE FROM auth_codes WHERE user_id = ?"), {user});
}

// Returns 0 or an exit code. The caller holds the transaction, because the new hash and the two
// deletions belong together, and must not commit when the result is not 0.
int setPassword(Database &db, const QString &user)
{
    // An empty line or the end of the input gives an empty string, which passwordProblem() refuses
    // as too short.
    const QString password = readPassword(QStringLiteral("Password: "));
    if (const QString problem = passwordProblem(password); !problem.isEmpty())
        return fail(problem);
    const QString stored = hashPassword(password);
    if (stored.isEmpty())
        return fail(QStringLiteral("could not hash the password"));
    db.exec(QStringLiteral("INSERT OR REPLACE INTO passwords (user_id, hash) VALUES (?, ?)"), {user, stored});
    // Setting a password uses up an open invitation, and the next statement lifts an earlier
    // removal, so passwd also brings a removed account back.
    db.exec(QStringLiteral("DELETE FROM invitations WHERE user_id = ?"), {user});
    db.exec(QStringLiteral("DELETE FROM removed_users WHERE user_id = ?"), {user});
    return 0;
}

} // namespace

int runUserCommand(const QStringList &args)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Accounts of a shared MUREL workspace (run while the server is stopped)."));
    const QCommandLineOption dbOpt(QStringLiteral("db"), QStringLiteral("SQLite database file."), QStringLiteral("path"));
    const QCommandLineOption nameOpt(QStringLiteral("name"), QStringLiteral("The name a new account shows."),
                                     QStringLiteral("name"));
    const QCommandLineOption adminOpt(QStringLiteral("admin"), QStringLiteral("A new account is a workspace admin."));
    const QCommandLineOption urlOpt(QStringLiteral("url"), QStringLiteral("The server's address as people reach it."),
                                    QStringLiteral("base"), QStringLiteral("http://127.0.0.1:8001"));
    parser.addOptions({dbOpt, nameOpt, adminOpt, urlOpt});
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("add, invite, passwd, remove or list"));
    parser.addPositionalArgument(QStringLiteral("email"), QStringLiteral("The account's address (all but list)."));
    // parse() reports errors to the caller where process() would end the program. It takes the
    // first entry for the program's name, so one is put in front of args.
    if (!parser.parse(QStringList{QStringLiteral("murel-server user")} + args))
        return fail(parser.errorText());
    const QStringList positional = parser.positionalArguments();
    const QString command = positional.value(0);
    const QString email = positional.value(1).trimmed();
    static const QStringList withAddress{QStringLiteral("add"), QStringLiteral("invite"), QStringLiteral("passwd"),
                                         QStringLiteral("remove")};
    // Reads as: list takes nothing after it, and any other command must be a known one followed by
    // exactly one address.
    if (command == QLatin1String("list") ? positional.size() != 1 : !withAddress.contains(command) || positional.size() != 2)
        return fail(QStringLiteral("usage: murel-server user add|invite|passwd|remove EMAIL, or user list"));
    if (command != QLatin1String("list")
        && (!email.contains(QLatin1Char('@')) || email.size() > 254 || hasControlCharacters(email)))
        return fail(QStringLiteral("%1 is not an e-mail address").arg(email));
    const QString name = normalizeName(parser.value(nameOpt));
    if (name.size() > 100 || hasControlCharacters(name))
        return fail(QStringLiteral("a name has at most 100 characters"));

    QString dbPath = parser.value(dbOpt);
    if (dbPath.isEmpty())
        dbPath = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
                 + QStringLiteral("/murel-server/workspace.db");
    // SQLite can create the database file but not the directory it lies in.
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    Database db;
    QString error;
    if (!db.open(dbPath, &error))
        return fail(QStringLiteral("cannot open %1 (is the server running on it?): %2").arg(dbPath, error));

    QTextStream out(stdout);
    try {
        if (command == QLatin1String("list")) {
            // The first matching case wins: a removed account shows as removed whatever else it
            // has, and one with both a password and an open invitation shows as password. An
            // invitation past its expires_at counts as none.
            QSqlQuery q = db.exec(
                QStringLiteral(
                    "SELECT u.email, u.display_name, u.role,"
                    " CASE WHEN r.user_id IS NOT NULL THEN 'removed' WHEN p.user_id IS NOT NULL THEN 'password'"
                    " WHEN EXISTS (SELECT 1 FROM invitations i WHERE i.user_id = u.id AND i.expires_at >= ?) THEN "
                    "'invited' ELSE 'no password' END"
                    " FROM users u LEFT JOIN passwords p ON p.user_id = u.id LEFT JOIN removed_users r ON r.user_id = "
                    "u.id"
                    " WHERE u.is_bot = 0 ORDER BY u.position, u.email"),
                {QDateTime::currentSecsSinceEpoch()});
            while (q.next())
                out << q.value(0).toString() << '\t' << q.value(1).toString() << '\t' << q.value(2).toString() << '\t'
                    << q.value(3).toString() << '\n';
            return 0;
        }
        if (command == QLatin1String("add")) {
            Transaction tx(db);
            bool created = false;
            const QString user = ensureUser(db, email, name, parser.isSet(adminOpt), &created);
            if (!created)
                return fail(QStringLiteral("%1 already has an account; use passwd to change its password").arg(email));
            // When the password is refused, the new user row stays uncommitted, so the same
            // address can be added again.
            if (const int code = setPassword(db, user))
                return code;
            tx.commit();
            out << "added " << email << '\n';
            return 0;
        }
        if (command == QLatin1String("invite")) {
            Transaction tx(db);
            bool created = false;
            // Unlike add, this accepts an existing account, whose password and sign-ins are left
            // alone.
            const QString user = ensureUser(db, email, name, parser.isSet(adminOpt), &created);
            const QString token = randomSecret();
            // An account has one invitation at a time: a new link replaces the earlier one.
            db.exec(QStringLiteral("DELETE FROM invitations WHERE user_id = ?"), {user});
            // The table gets only what Workspace::hash() makes of the token. The token itself
            // appears just once, in the link printed below, so a lost link calls for a new
            // invitation.
            db.exec(QStringLiteral("INSERT INTO invitations (token_hash, user_id, expires_at) VALUES (?, ?, ?)"),
                    {Workspace::hash(token), user, QDateTime::currentSecsSinceEpoch() + invitationSeconds});
            tx.commit();
            QString base = parser.value(urlOpt);
            // Without this, a base ending in a slash would give a link with two slashes before the
            // path.
            while (base.endsWith(QLatin1Char('/')))
                base.chop(1);
            // The link is the invitation: it goes to the person, never into a log.
            out << base << "/desktop-auth/invite?token=" << token << '\n';
            return 0;
        }
        const QString user = userFor(db, email);
        if (user.isEmpty())
            return fail(QStringLiteral("%1 has no account").arg(email));
        Transaction tx(db);
        if (command == QLatin1String("passwd")) {
            if (const int code = setPassword(db, user))
                return code;
            // Reached only once the new password has been accepted, so a refused one leaves the
            // present sign-ins working. Both changes share one commit.
            endSignIns(db, user);
            tx.commit();
            out << "changed the password of " << email << "; its sign-ins ended\n";
            return 0;
        }
        // remove: the account stays in the roster (its messages keep their author) but signs in no more.
        db.exec(QStringLiteral("DELETE FROM passwords WHERE user_id = ?"), {user});
        db.exec(QStringLiteral("DELETE FROM invitations WHERE user_id = ?"), {user});
        // This row is what marks the account as removed. Removing it a second time succeeds too
        // and stores the newer time.
        db.exec(QStringLiteral("INSERT OR REPLACE INTO removed_users (user_id, removed_at) VALUES (?, ?)"),
                {user, QDateTime::currentSecsSinceEpoch()});
        endSignIns(db, user);
        tx.commit();
        out << "removed " << email << '\n';
        return 0;
    } catch (const DbError &e) {
        return fail(QString::fromUtf8(e.what()));
    }
}
