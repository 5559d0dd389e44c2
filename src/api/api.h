#pragma once

// TalvoApi: the one client of the chat server for a signed-in user. JSON requests go through five verbs;
// every endpoint is a thin wrapper over one verb call plus decoding of one member of the answer.
// Failures raise ApiError (status >= 400), DecodeError (an answer of the wrong shape) or TransportError.

#include "api/api_error.h"
#include "api/models.h"
#include "api/sso_code.h"

#include <QByteArray>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <functional>
#include <optional>

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QWebSocket;

namespace murel {

class UploadControl;

// A JSON object body whose members are written in the order they were added (the server's contract names
// the member order of several bodies; QJsonObject would sort them).
class JsonBody {
public:
    // Built with add() chains, not brace lists (g++ 12 coroutine pitfalls: docs/engineering.md).
    JsonBody() = default;
    JsonBody &add(const QString &key, const QJsonValue &value)
    {
        m_members.append({key, value});
        return *this;
    }
    bool isEmpty() const { return m_members.isEmpty(); }
    QByteArray toJson() const;

private:
    QList<QPair<QString, QJsonValue>> m_members;
};

struct HistoryPage {
    QList<Message> messages;
    bool hasMore = false;      // older messages remain before the first one
    bool hasMoreAfter = false; // newer messages remain after the last one
};

// Which page of a conversation's history to ask for: the newest messages, or those just before, just
// after or around the message TS.
struct HistoryCursor {
    enum class Kind { newest, before, after, around };
    Kind kind = Kind::newest;
    QString ts;
    int limit = 50; // 1 to 200
};

struct ChannelMembers {
    QStringList userIds;
    int memberCount = 0;
};

class TalvoApi {
public:
    explicit TalvoApi(QString baseUrl = QString::fromLatin1(defaultBaseUrl()));
    ~TalvoApi();
    TalvoApi(const TalvoApi &) = delete;
    TalvoApi &operator=(const TalvoApi &) = delete;

    // The build-time server address.
    static const char *defaultBaseUrl();

    const QString &baseUrl() const { return m_baseUrl; }
    const std::optional<QString> &token() const { return m_token; }
    const std::optional<QString> &userId() const { return m_userId; }
    const QString &displayName() const { return m_displayName; }
    bool displayNameAuto() const { return m_displayNameAuto; }

    // A session kept from an earlier run: the user id at once (the cached workspace is painted for it), the
    // token once the keyring has answered.
    void restoreSession(QString userId, std::optional<QString> token = std::nullopt);
    // Called when the server answers 401 to a request that carried a token: the token is no longer good.
    void setUnauthorizedHandler(std::function<void()> handler) { m_unauthorized = std::move(handler); }

    // ---- special operations ----
    QCoro::Task<SsoTokens> ssoExchange(QString code);
    // POST /auth/sign-out: the server forgets the token. A server without the route answers 404, which the
    // caller may ignore.
    QCoro::Task<> signOut();
    // The live socket's address: baseUrl with its first "http" turned into "ws", then "/talvo/ws?token=".
    QString socketUrl() const;
    // Starts opening the live socket and returns it at once; its signals tell how the opening went.
    std::unique_ptr<QWebSocket> openSocket() const;
    // Opens the live socket; the socket is connected when the task completes (TransportError otherwise).
    QCoro::Task<std::unique_ptr<QWebSocket>> connect();
    QString fileUrl(const QString &fileId) const;
    // CONTROL, when given, hears the progress and can stop the upload (which then fails with a
    // TransportError); it must outlive the task.
    QCoro::Task<TalvoFile> uploadFile(QString channel, QString filename, QByteArray bytes, UploadControl *control = nullptr);
    // The same with TEXT, when not empty, as the message the file is shared with, and THREADTS, when not
    // empty, sharing it as a reply in that thread.
    QCoro::Task<TalvoFile> shareFile(QString channel, QString filename, QByteArray bytes, QString text,
                                     QString threadTs, UploadControl *control);
    // Downloads the file FILEID into OUT as it arrives, through the same transport as every request: the
    // token in a header, the transfer timeout, no redirects (a 3xx fails as ApiError), and at most
    // EXPECTEDBYTES (the record's size) plus downloadMarginBytes: past that the transfer stops with
    // AnswerTooLargeError. A failed write to OUT fails with std::runtime_error. Returns the bytes written.
    // PROGRESS, when given, hears the bytes written so far after each chunk.
    QCoro::Task<qint64> downloadFile(QString fileId, qint64 expectedBytes, QIODevice *out,
                                     std::function<void(qint64)> progress = {});

    // ---- sign-in and own user ----
    QCoro::Task<QString> updateDisplayName(QString name);

    // ---- workspace-wide reads ----
    // The people's list is the largest answer (megabytes in a big workspace): it is decoded on a worker
    // thread.
    QCoro::Task<QList<User>> roster();
    QCoro::Task<QHash<QString, QString>> presence();
    QCoro::Task<QList<Conversation>> conversations();
    // The same three answers undecoded, for a caller that decodes them elsewhere while it goes on; the
    // decoders touch nothing else and may run on any thread.
    QCoro::Task<QByteArray> fetchRoster();
    QCoro::Task<QByteArray> fetchPresence();
    QCoro::Task<QByteArray> fetchConversations();
    static QList<User> decodeRoster(const QByteArray &answer);
    static QHash<QString, QString> decodePresence(const QByteArray &answer);
    static QList<Conversation> decodeConversations(const QByteArray &answer);
    QCoro::Task<QList<Conversation>> browse();
    QCoro::Task<DisplayPrefs> displayPrefs();
    QCoro::Task<SidebarSort> sidebarSort();
    QCoro::Task<UserStatus> myStatus();
    QCoro::Task<QStringList> starred();
    QCoro::Task<QStringList> frequentEmoji();
    QCoro::Task<QList<SavedSearch>> savedSearches();
    QCoro::Task<std::optional<Announcement>> announcement();
    QCoro::Task<QList<App>> apps();
    QCoro::Task<QList<ThreadRow>> threads();
    QCoro::Task<QSet<QString>> activeConversationIds();
    QCoro::Task<SearchResults> search(QString query);
    QCoro::Task<UserStatus> userStatus(QString uid);
    QCoro::Task<Profile> userProfile(QString uid);

    // ---- workspace-wide writes ----
    QCoro::Task<DisplayPrefs> saveDisplayPrefs(DisplayPrefs::Changes changes);
    QCoro::Task<SidebarSort> saveSidebarSort(SidebarSort mode);
    QCoro::Task<UserStatus> setStatus(QString emoji, QString text, std::optional<QString> expiresAt = std::nullopt);
    QCoro::Task<QJsonObject> clearStatus();
    QCoro::Task<int> markAllRead();
    QCoro::Task<QJsonObject> bumpEmoji(QString name);
    QCoro::Task<SavedSearch> saveSearch(QString name, QString query);
    QCoro::Task<QJsonObject> deleteSavedSearch(QString searchId);
    QCoro::Task<QJsonObject> dismissAnnouncement();
    QCoro::Task<Conversation> openDM(QStringList userIds);
    QCoro::Task<Conversation> createChannel(QString name);
    QCoro::Task<QStringList> suggestReplies(QString channel);
    QCoro::Task<QString> summarize(QString channel);

    // ---- one conversation ----
    QCoro::Task<HistoryPage> history(QString id);
    QCoro::Task<HistoryPage> history(QString id, HistoryCursor cursor);
    QCoro::Task<OpenPlan> openConversation(QString id);
    QCoro::Task<QJsonObject> markRead(QString id, QString ts);
    QCoro::Task<QJsonObject> markUnread(QString id, QString ts);
    QCoro::Task<Conversation> joinChannel(QString id);
    QCoro::Task<QJsonObject> star(QString id);
    QCoro::Task<QJsonObject> unstar(QString id);
    QCoro::Task<QString> getDraft(QString id);
    QCoro::Task<QJsonObject> saveDraft(QString id, QString text);
    QCoro::Task<QList<Bookmark>> listBookmarks(QString id);
    QCoro::Task<QList<Bookmark>> addBookmark(QString id, QString link, QString title);
    QCoro::Task<QList<Bookmark>> removeBookmark(QString id, QString bookmarkId);
    QCoro::Task<std::optional<Canvas>> conversationCanvas(QString id);
    QCoro::Task<std::optional<Huddle>> huddle(QString id);
    QCoro::Task<Huddle> startHuddle(QString id);
    QCoro::Task<std::optional<Huddle>> leaveHuddle(QString id);
    QCoro::Task<Huddle> toggleHuddleMute(QString id);
    QCoro::Task<QList<TalvoFile>> conversationFiles(QString id);
    QCoro::Task<QList<Message>> pins(QString id);
    QCoro::Task<ChannelMembers> channelMembers(QString id);
    QCoro::Task<QJsonObject> forward(QString id, QString srcChannel, QString srcTs);

    // ---- one message ----
    QCoro::Task<Message> postMessage(QString id, QString text, QString clientMsgId = {}, QString threadTs = {});
    QCoro::Task<Message> editMessage(QString id, QString ts, QString text);
    QCoro::Task<QJsonObject> deleteMessage(QString id, QString ts);
    QCoro::Task<QJsonObject> save(QString id, QString ts);
    QCoro::Task<QJsonObject> pin(QString id, QString ts);
    QCoro::Task<QJsonObject> addReaction(QString id, QString ts, QString name);
    QCoro::Task<QJsonObject> removeReaction(QString id, QString ts, QString name);
    QCoro::Task<QList<MessageEdit>> editHistory(QString id, QString ts);
    QCoro::Task<QList<Message>> replies(QString id, QString threadTs);
    QCoro::Task<bool> threadResolved(QString id, QString threadTs);
    QCoro::Task<QJsonObject> resolveThread(QString id, QString threadTs);
    QCoro::Task<QJsonObject> reopenThread(QString id, QString threadTs);

    // ---- files and canvases by their own id ----
    QCoro::Task<ClipTranscript> clipTranscript(QString fileId);
    QCoro::Task<QList<CanvasUnfurl>> canvasUnfurls(QString canvasId);

    // A path segment taken from an id or a ts, percent-encoded so that no id can change which path is asked;
    // "." and ".." raise std::invalid_argument.
    static QString segment(const QString &id);
    // Whether ID (a conversation id or a message ts the server sent) can stand as one path segment: not
    // empty, not "." or "..", no "/" or "\\" and no control character. A record whose id cannot is left out
    // of the list it came in (with a debug line) instead of failing the list.
    static bool isPathSegment(const QString &id);
    // A query value encoded as a URI query component, spaces as "+".
    static QString queryValue(const QString &value);

    // Limits on what the server sends. An answer over its cap, a transfer that moves nothing for the
    // timeout and a socket message over its cap fail like a dropped connection (TransportError; the live
    // socket closes and reconnects). The bootstrap's large lists (people, presence, conversations) may
    // be larger than the other answers.
    static constexpr qint64 answerByteCap = 8 << 20;
    static constexpr qint64 largeAnswerByteCap = 256 << 20;
    static constexpr qint64 socketMessageByteCap = 4 << 20;
    static constexpr qint64 downloadMarginBytes = 64 * 1024;
    static constexpr std::chrono::milliseconds defaultTransferTimeout{30000};
    // For tests; every request after the call uses it.
    void setTransferTimeout(std::chrono::milliseconds timeout) { m_transferTimeout = timeout; }

private:
    // Every request starts and ends here: the address, no redirects, the JSON type and the token going
    // out; the status check coming back (ApiError from 400 up, TransportError without an answer).
    QNetworkRequest prepare(const QString &path, bool json, bool authorized = true) const;
    static QByteArray finish(QNetworkReply *reply);
    // Stops a reply read with finish once its answer passes answerByteCap.
    static void limitAnswer(QNetworkReply *reply);
    // Caps what one message of the live socket may bring; a larger one closes the socket.
    static void limitSocket(QWebSocket &socket);

    enum class Verb { Get, Post, Put, Patch, Delete };

    QCoro::Task<QJsonObject> request(Verb verb, QString path, std::optional<JsonBody> body = std::nullopt);
    // The answer's bytes, undecoded.
    QCoro::Task<QByteArray> send(Verb verb, QString path, std::optional<JsonBody> body = std::nullopt,
                                 qint64 cap = answerByteCap);
    QCoro::Task<QJsonObject> get(QString path) { return request(Verb::Get, std::move(path)); }
    QCoro::Task<QJsonObject> post(QString path, JsonBody body = {})
    {
        return request(Verb::Post, std::move(path), std::move(body));
    }
    QCoro::Task<QJsonObject> put(QString path, JsonBody body = {})
    {
        return request(Verb::Put, std::move(path), std::move(body));
    }
    QCoro::Task<QJsonObject> patch(QString path, JsonBody body)
    {
        return request(Verb::Patch, std::move(path), std::move(body));
    }
    QCoro::Task<QJsonObject> del(QString path) { return request(Verb::Delete, std::move(path)); }

    QString conv(const QString &id) const;
    QString msg(const QString &id, const QString &ts) const;

    QString m_baseUrl;
    std::optional<QString> m_token;
    std::optional<QString> m_userId;
    QString m_displayName;
    bool m_displayNameAuto = false;
    std::unique_ptr<QNetworkAccessManager> m_network;
    std::chrono::milliseconds m_transferTimeout = defaultTransferTimeout;
    std::function<void()> m_unauthorized;
    // Tells the unauthorized handler about a 401 that FAILURE may be, then throws it on.
    [[noreturn]] void rethrowAfterRefusal(std::exception_ptr failure) const;
};

} // namespace murel
