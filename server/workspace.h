// The workspace service: every route of the HTTP API, the live events they cause, and the records
// they answer with. Routes are registered by area in routes_*.cpp.
#pragma once

#include "http_server.h"
#include "sign_in.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class Database;
class Hub;
class QWebSocket;

// An answered failure: raised by a route or a helper, turned into {"ok": false, "error": code}.
struct ApiFail {
    int status;
    QString code;
    QString message;
};

struct Ctx {
    const HttpRequest &req;
    QStringList args;  // decoded path segments captured by the route
    QString user;      // signed-in user id
    QString tokenHash; // the sign-in the request came with
    QJsonObject body;  // JSON body (empty object when none)

    QString arg(int i) const { return args.value(i); }
    // A text member of the body: "" when missing or null, 400 "invalid_{key}" for another type.
    QString text(const QString &key) const;
    std::optional<bool> boolean(const QString &key) const;
    QString param(const QString &key) const { return req.query.value(key); }
};

struct MessageRow {
    qint64 id = 0;
    QString conv, ts, user, text, subtype, threadTs, latestReply, blocks, clientMsgId;
    QVariant editedAt, deletedAt;
    bool broadcast = false;
    bool deleted = false;
    int replyCount = 0;
};

struct ConvInfo {
    QString id, kind, name, topic, purpose, createdBy;
    bool isPrivate = false;
    bool archived = false;
    bool isDm() const { return kind != QLatin1String("channel"); }
};

class Workspace : public QObject {
    Q_OBJECT
public:
    static constexpr auto botId = "00000000-0000-0000-0000-000000000b07";
    static constexpr qint64 jsonLimit = 1 << 20;    // 1 MiB
    static constexpr qint64 uploadLimit = 10 << 20; // 10 MiB per file
    static constexpr int bookmarkLimit = 30;
    static constexpr int maxMessageChars = 40000;
    // A message is bounded by its encoded size too: characters outside the first plane or needing escapes
    // take several bytes each, and the pages that carry messages have a byte budget of their own.
    static constexpr int maxMessageBytes = 64 * 1024;
    static constexpr int maxTopicChars = 250; // topics and purposes
    static constexpr int maxEmojiNameChars = 100;
    static constexpr int maxBookmarkTitleChars = 200;
    static constexpr int maxLinkChars = 2000;
    // What one answer that grows with the workspace may carry: a page of history, a list of channels,
    // members, search hits, saved items or threads stops before this many bytes (at least one entry) and
    // says has_more. Well under what clients take in one answer.
    static constexpr qint64 pageBytes = 2 << 20;

    static constexpr qint64 tokenIdleSeconds = 30 * 24 * 3600; // a sign-in unused this long ends

    // checkIntervalMs: how often open sockets are checked against their sign-ins, and statuses swept.
    Workspace(Database &db, Hub *hub, bool aiEnabled, int checkIntervalMs = 10'000, QObject *parent = nullptr);

    // The pick-a-person sign-in of the demo: an address alone gets a code. main() allows it only on a
    // loopback address, and each request must come from loopback too.
    void setDemoSignIn(bool on) { m_demoSignIn = on; }

    HttpResponse handle(const HttpRequest &request);
    // Refuses a request from its head alone (a missing or bad token) before its body is read.
    std::optional<HttpResponse> checkHead(const HttpRequest &head);
    qint64 bodyLimit(const QByteArray &method, const QString &path) const;
    QString userForToken(const QString &token);
    void onSocket(QWebSocket *socket, const QString &userId);

    // Shared with the seeders.
    MessageRow insertMessage(const QString &conv, const QString &user, const QString &text,
                             const QString &threadTs = {}, bool broadcast = false, const QString &subtype = {},
                             const QString &blocks = {}, const QString &clientMsgId = {}, qint64 atMicros = 0);
    QString createConversation(const QString &id, const QString &kind, const QString &name, bool isPrivate,
                               const QString &topic, const QString &purpose, const QString &createdBy,
                               const QStringList &members);
    static QString formatTs(qint64 micros);
    static QString newId(const QString &prefix);
    static QString hash(const QString &secret);
    static QString nowIso();

private:
    enum class Auth { None, Bearer, BearerOrQuery };
    enum class Body { Json, Raw };
    using Handler = std::function<HttpResponse(Ctx &)>;
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        Auth auth;
        Body body;
        Handler handler;
    };
    void route(const char *method, const QString &pattern, Handler handler, Auth auth = Auth::Bearer, Body body = Body::Json);
    const Route *findRoute(const HttpRequest &request, QRegularExpressionMatch *match, bool *pathMatched) const;
    // The bearer token of a request (or its query token where the route takes one).
    static QString requestToken(const Route &r, const HttpRequest &request);
    // Fills user and tokenHash, or answers 401.
    std::optional<HttpResponse> authenticate(const Route &r, const HttpRequest &request, Ctx &ctx);

    void addAuthRoutes();
    void addWorkspaceRoutes();
    void addPeopleRoutes();
    void addConversationRoutes();
    void addConversationExtrasRoutes();
    void addMessageRoutes();
    void addFileRoutes();
    void addSearchRoutes();
    void addAiRoutes();

    // Records.
    QJsonObject userJson(const QString &id);
    QJsonArray roster();
    QJsonObject statusJson(const QString &user);
    QJsonArray conversationList(const QString &viewer, const QString &where, const QVariantList &params,
                                const QString &order = QStringLiteral("c.name"));
    QJsonObject conversationJson(const QString &conv, const QString &viewer);
    QList<MessageRow> loadMessages(const QString &where, const QVariantList &params, const QString &tail = {});
    std::optional<MessageRow> message(const QString &conv, const QString &ts);
    QJsonObject messageJson(const MessageRow &m, const QString &viewer);
    // The records of ROWS (oldest first) within BUDGET bytes: the newest ones when KEEP_NEWEST, else the
    // oldest. CUT tells whether some were left out.
    QJsonArray boundedMessages(const QList<MessageRow> &rows, const QString &viewer, qint64 budget, bool keepNewest, bool *cut);
    QJsonArray reactionsJson(const QString &conv, const QString &ts, const QString &viewer);
    QJsonObject fileJson(const QString &fileId);
    QJsonObject huddleJson(const QString &conv); // empty when none
    QJsonObject prefsFor(const QString &user);
    QString displayName(const QString &user);
    QString searchText(const QString &text);
    QString conversationLabel(const ConvInfo &c, const QString &viewer);

    // Access.
    std::optional<ConvInfo> conversation(const QString &id);
    bool isMember(const QString &conv, const QString &user);
    bool canSee(const ConvInfo &c, const QString &user);
    ConvInfo requireVisible(const QString &conv, const QString &user);
    ConvInfo requireMember(const QString &conv, const QString &user);
    MessageRow requireMessage(const ConvInfo &c, const QString &ts);
    QStringList memberIds(const QString &conv);

    // Effects.
    QString nextTs(const QString &conv);
    void refreshLatest(const QString &conv);
    void follow(const QString &user, const QString &conv, const QString &threadTs, const QString &readTs = {});
    MessageRow postMessage(const ConvInfo &c, const QString &user, const QString &text, const QString &threadTs,
                           bool broadcast, const QString &subtype = {}, const QString &clientMsgId = {});
    void emitToMembers(const QString &conv, const QJsonObject &event);
    void emitToMembers(const QString &conv, const std::function<QJsonObject(const QString &)> &eventFor);
    void emitMessageChanged(const MessageRow &m);
    void emitReactions(const QString &conv, const QString &ts, bool added);
    void emitUserChanged(const QString &user);
    void emitHuddle(const QString &conv);
    void markRead(const QString &conv, const QString &user, const QString &ts);
    void sweepStatuses();
    void checkSockets();
    void onTyping(const QString &user, const QString &channel, const QString &threadTs);
    void leaveHuddles(const QString &user, const QString &onlyConv = {});
    void requireWritable(const ConvInfo &c);
    // Runs work that no request waits for; a failure is logged and the server carries on.
    void background(const char *what, const std::function<void()> &work);

    static constexpr qint64 backgroundRestMs = 5000;
    QElapsedTimer m_backgroundRest; // running while background work rests after a locked store
    QElapsedTimer m_tokenPurge;     // since ended sign-ins were last deleted
    // Failed codes, passwords and invitations, for the rate limit they share.
    AttemptLimit m_attempts;
    bool m_demoSignIn = false;

    // Sign-in page.
    struct SignInPage {
        QString notice, code, email;
        QString invitation; // an invitation's token: the page asks for a new password
    };
    QString signInPage(const SignInPage &page);
    // A 429 answer while attempts from where C came from wait, else none.
    std::optional<HttpResponse> rateLimited(const Ctx &c);
    void failedAttempt(const Ctx &c);
    QString issueCode(const QString &user);

    // Search and the built-in summariser.
    QJsonObject search(const QString &viewer, const QString &query, int limit);
    QString summarize(const QString &conv, const QList<MessageRow> &rows);
    QStringList suggestReplies(const QString &viewer, const QList<MessageRow> &rows);

    Database &m_db;
    Hub *m_hub;
    bool m_ai;
    QList<Route> m_routes;
    qint64 m_seq = 0;
};

QString normalizeName(const QString &text);

// Whether TEXT holds a C0 control character other than tab and newline. Every text field refuses them:
// they are invisible, and each takes six bytes in JSON.
bool hasControlCharacters(const QString &text);

// A message text within maxMessageChars characters and maxMessageBytes bytes of UTF-8, else 400 msg_too_long.
void requireMessageSize(const QString &text);

// A list answer that stops growing at a byte budget. The first entry always goes in (no entry is larger
// than the budget); one that would pass it is left out, and so is every later one.
class BoundedArray {
public:
    explicit BoundedArray(qint64 budget = Workspace::pageBytes) : m_left(budget) {}
    // False when ITEM did not fit, and from then on.
    bool append(const QJsonObject &item);
    bool cut() const { return m_cut; }
    QJsonArray take() { return std::move(m_items); }

private:
    qint64 m_left;
    bool m_cut = false;
    QJsonArray m_items;
};
