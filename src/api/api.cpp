#include "api/api.h"


#include "build_config.h"
#include "api/json_read.h"
#include "api/upload_control.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopeGuard>
#include <QUrl>
#include <QWebSocket>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorowebsocket.h>

#include <stdexcept>

namespace murel {

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// The status of a finished reply, or TransportError when no HTTP answer arrived at all.
int statusOf(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw TransportError(reply->errorString());
    return status.toInt();
}

QString jsonValueText(const QJsonValue &value)
{
    // A one-element array is the easiest way to have Qt write (and escape) a lone value.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

// Appends what the reply holds to BODY in one read of that size: reading it in growing chunks would copy
// it again and again.
void appendAvailable(QNetworkReply *reply, QByteArray *body)
{
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype at = body->size();
    body->resize(at + qsizetype(available));
    const qint64 got = reply->read(body->data() + at, available);
    body->resize(at + qsizetype(qMax<qint64>(got, 0)));
}

constexpr char overSizeProperty[] = "murelAnswerOverSize";

// Stops REPLY as soon as its answer announces or brings more than CAP bytes; answerOf then fails it.
void stopOverSize(QNetworkReply *reply, qint64 cap)
{
    const auto stop = [reply] {
        reply->setProperty(overSizeProperty, true);
        reply->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap, stop] {
        if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > cap)
            stop();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, cap, stop](qint64 received, qint64) {
        if (received > cap || reply->bytesAvailable() > cap)
            stop();
    });
}

// Moves an answer's bytes into BODY as they arrive, into room reserved once from the announced length: a
// large answer is copied while it downloads instead of all at once after it has finished. Past CAP bytes
// the reply is stopped.
// The caller disconnects it before BODY goes away: the reply itself is deleted later.
QMetaObject::Connection collectWhileArriving(QNetworkReply *reply, QByteArray *body, qint64 cap)
{
    stopOverSize(reply, cap);
    return QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cap] {
        if (reply->property(overSizeProperty).toBool())
            return;
        if (body->isEmpty()) {
            // A hint only (a compressed answer announces its compressed length); bounded by the cap.
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0)
                body->reserve(qsizetype(qMin<qint64>(announced, cap)));
        }
        appendAvailable(reply, body);
        if (body->size() > cap) {
            body->clear();
            body->squeeze();
            reply->setProperty(overSizeProperty, true);
            reply->abort();
        }
    });
}

// The answer of a finished reply: what arrived before (EARLY) and what is left in the reply. An answer
// over its size limit and a transfer that stalled are transport failures, like a dropped connection.
QByteArray answerOf(QNetworkReply *reply, QByteArray early)
{
    if (reply->property(overSizeProperty).toBool())
        throw AnswerTooLargeError(QStringLiteral("The server's answer is larger than allowed"));
    if (reply->error() == QNetworkReply::OperationCanceledError || reply->error() == QNetworkReply::TimeoutError)
        throw TransportError(reply->errorString());
    const int status = statusOf(reply);
    appendAvailable(reply, &early);
    early += reply->readAll();
    if (status >= 400)
        throw ApiError(status, QString::fromUtf8(early));
    return early;
}

} // namespace

QByteArray JsonBody::toJson() const
{
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < m_members.size(); ++i) {
        if (i > 0)
            out += u',';
        out += jsonValueText(m_members[i].first) + u':' + jsonValueText(m_members[i].second);
    }
    out += u'}';
    return out.toUtf8();
}

TalvoApi::TalvoApi(QString baseUrl)
    : m_baseUrl(std::move(baseUrl)), m_network(std::make_unique<QNetworkAccessManager>())
{
    while (m_baseUrl.endsWith(u'/'))
        m_baseUrl.chop(1);
}

TalvoApi::~TalvoApi() = default;

const char *TalvoApi::defaultBaseUrl()
{
    return buildconfig::talvoBaseUrl;
}

QString TalvoApi::segment(const QString &id)
{
    // "." and ".." are path steps, not names, and no encoding survives URL normalisation: refuse them.
    if (id == u"." || id == u"..")
        throw std::invalid_argument("an id cannot be a path step");
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

QString TalvoApi::queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value)).replace(QStringLiteral("%20"), QStringLiteral("+"));
}

QString TalvoApi::conv(const QString &id) const
{
    return QStringLiteral("/talvo/conversations/") + segment(id);
}

QString TalvoApi::msg(const QString &id, const QString &ts) const
{
    return conv(id) + QStringLiteral("/messages/") + segment(ts);
}

QNetworkRequest TalvoApi::prepare(const QString &path, bool json, bool authorized) const
{
    QNetworkRequest req(QUrl(m_baseUrl + path));
    // A transfer that moves nothing for this long fails instead of waiting for ever.
    req.setTransferTimeout(int(m_transferTimeout.count()));
    // A 3xx answer is the server's answer, not a place to go.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (json)
        req.setRawHeader("Content-Type", "application/json");
    if (authorized && m_token)
        req.setRawHeader("Authorization", "Bearer " + m_token->toUtf8());
    return req;
}

QByteArray TalvoApi::finish(QNetworkReply *reply)
{
    return answerOf(reply, {});
}

void TalvoApi::limitAnswer(QNetworkReply *reply)
{
    stopOverSize(reply, answerByteCap);
}

void TalvoApi::limitSocket(QWebSocket &socket)
{
    socket.setMaxAllowedIncomingMessageSize(socketMessageByteCap);
    socket.setMaxAllowedIncomingFrameSize(socketMessageByteCap);
}

QCoro::Task<QJsonObject> TalvoApi::request(Verb verb, QString path, std::optional<JsonBody> body)
{
    const QByteArray answer = co_await send(verb, std::move(path), std::move(body));
    if (answer.isEmpty() && (verb == Verb::Put || verb == Verb::Patch || verb == Verb::Delete))
        co_return QJsonObject{};
    co_return json::parseObject(answer);
}

QCoro::Task<QByteArray> TalvoApi::send(Verb verb, QString path, std::optional<JsonBody> body, qint64 cap)
{
    const QNetworkRequest req = prepare(path, true);

    const QByteArray payload = body ? body->toJson() : QByteArray();
    QNetworkReply *raw = nullptr;
    switch (verb) {
    case Verb::Get:
        raw = m_network->get(req);
        break;
    case Verb::Post:
        raw = m_network->post(req, payload);
        break;
    case Verb::Put:
        raw = m_network->put(req, payload);
        break;
    case Verb::Patch:
        raw = m_network->sendCustomRequest(req, "PATCH", payload);
        break;
    case Verb::Delete:
        raw = m_network->deleteResource(req);
        break;
    }
    QByteArray early;
    ReplyPtr reply(raw);
    const QMetaObject::Connection collecting = collectWhileArriving(reply.get(), &early, cap);
    const auto stopCollecting = qScopeGuard([collecting] { QObject::disconnect(collecting); });
    co_await reply.get();
    // The answer leaves the try block as a plain value (g++ 12 coroutine pitfalls: docs/engineering.md).
    QByteArray answer;
    try {
        answer = answerOf(reply.get(), std::move(early));
    } catch (const ApiError &) {
        rethrowAfterRefusal(std::current_exception());
    }
    co_return answer;
}

void TalvoApi::rethrowAfterRefusal(std::exception_ptr failure) const
{
    try {
        std::rethrow_exception(failure);
    } catch (const ApiError &e) {
        if (e.status() == 401 && m_token && m_unauthorized)
            m_unauthorized();
        throw;
    }
}

void TalvoApi::restoreSession(QString userId, std::optional<QString> token)
{
    m_userId = std::move(userId);
    if (token)
        m_token = std::move(token);
}

QCoro::Task<> TalvoApi::signOut()
{
    co_await send(Verb::Post, QStringLiteral("/auth/sign-out"));
}

QCoro::Task<SsoTokens> TalvoApi::ssoExchange(QString code)
{
    // Sent without a token: the exchange is what gives one.
    const QNetworkRequest req = prepare(QStringLiteral("/auth/sso-exchange"), true, false);
    JsonBody body;
    body.add(QStringLiteral("code"), normalizeSsoCode(code));
    ReplyPtr reply(m_network->post(req, body.toJson()));
    limitAnswer(reply.get());
    co_await reply.get();

    const QByteArray answer = finish(reply.get());
    const SsoTokens tokens = parseSsoExchange(json::parseObject(answer));
    m_token = tokens.accessToken;
    m_userId = tokens.userId;
    m_displayName = tokens.displayName;
    m_displayNameAuto = tokens.displayNameAuto;
    co_return tokens;
}

QString TalvoApi::socketUrl() const
{
    QString url = m_baseUrl;
    const qsizetype at = url.indexOf(QStringLiteral("http"));
    if (at >= 0)
        url.replace(at, 4, QStringLiteral("ws"));
    return url + QStringLiteral("/talvo/ws?token=") + queryValue(m_token.value_or(QString()));
}

std::unique_ptr<QWebSocket> TalvoApi::openSocket() const
{
    auto socket = std::make_unique<QWebSocket>();
    limitSocket(*socket);
    socket->open(QUrl(socketUrl()));
    return socket;
}

QCoro::Task<std::unique_ptr<QWebSocket>> TalvoApi::connect()
{
    auto socket = std::make_unique<QWebSocket>();
    limitSocket(*socket);
    const bool opened = co_await qCoro(socket.get()).open(QUrl(socketUrl()));
    if (!opened)
        throw TransportError(socket->errorString());
    co_return socket;
}

QString TalvoApi::fileUrl(const QString &fileId) const
{
    return m_baseUrl + QStringLiteral("/talvo/files/") + segment(fileId) + QStringLiteral("?token=")
           + queryValue(m_token.value_or(QString()));
}

QCoro::Task<TalvoFile> TalvoApi::uploadFile(QString channel, QString filename, QByteArray bytes, UploadControl *control)
{
    // Named before the wait (see the engineering notes on g++ 12 and coroutines).
    const QString none;
    const TalvoFile file = co_await shareFile(channel, filename, bytes, none, none, control);
    co_return file;
}

QCoro::Task<TalvoFile> TalvoApi::shareFile(QString channel, QString filename, QByteArray bytes, QString text,
                                           QString threadTs, UploadControl *control)
{
    const QNetworkRequest req = prepare(conv(channel) + QStringLiteral("/files"), false);

    // The file name travels inside a quoted header parameter: quotes and line breaks are escaped the way
    // browsers do, so a name cannot end the parameter or add headers.
    QByteArray quotedName = filename.toUtf8();
    quotedName.replace("\"", "%22").replace("\r", "%0D").replace("\n", "%0A");
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QByteArray("form-data; name=\"file\"; filename=\"") + quotedName + "\"");
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
    part.setBody(bytes);
    multipart->append(part);
    // The message and the thread travel as form fields of their own, only when there are any.
    const auto field = [multipart](const char *name, const QString &value) {
        if (value.isEmpty())
            return;
        QHttpPart p;
        p.setHeader(QNetworkRequest::ContentDispositionHeader, QByteArray("form-data; name=\"") + name + "\"");
        p.setBody(value.toUtf8());
        multipart->append(p);
    };
    field("text", text);
    field("thread_ts", threadTs);

    ReplyPtr reply(m_network->post(req, multipart));
    multipart->setParent(reply.get());
    limitAnswer(reply.get());
    if (control) {
        QObject::connect(reply.get(), &QNetworkReply::uploadProgress, control, &UploadControl::progress);
        QObject::connect(control, &UploadControl::cancelRequested, reply.get(), &QNetworkReply::abort);
        if (control->isCancelled())
            reply->abort();
    }
    co_await reply.get();

    QByteArray answer;
    try {
        answer = finish(reply.get());
    } catch (const ApiError &) {
        rethrowAfterRefusal(std::current_exception());
    }
    co_return TalvoFile::fromJson(json::requiredObject(json::parseObject(answer), "file"));
}

QCoro::Task<qint64> TalvoApi::downloadFile(QString fileId, qint64 expectedBytes, QIODevice *out,
                                           std::function<void(qint64)> progress)
{
    QNetworkRequest req = prepare(QStringLiteral("/talvo/files/") + segment(fileId), false);
    // The bytes are counted against the record's size, so they must come as they are stored.
    req.setRawHeader("Accept-Encoding", "identity");
    const qint64 cap = qMax<qint64>(expectedBytes, 0) + downloadMarginBytes;
    ReplyPtr reply(m_network->get(req));
    QNetworkReply *raw = reply.get();
    stopOverSize(raw, cap);
    qint64 written = 0;
    bool writeFailed = false;
    // Each chunk goes to OUT as it comes; only a 200's body is the file.
    const auto store = [raw, out, cap, &written, &writeFailed, &progress] {
        if (raw->property(overSizeProperty).toBool() || writeFailed
            || raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return;
        while (raw->bytesAvailable() > 0) {
            const QByteArray chunk = raw->read(qMin<qint64>(raw->bytesAvailable(), 256 * 1024));
            if (written + chunk.size() > cap) {
                raw->setProperty(overSizeProperty, true);
                raw->abort();
                return;
            }
            if (out->write(chunk) != chunk.size()) {
                writeFailed = true;
                raw->abort();
                return;
            }
            written += chunk.size();
            if (progress)
                progress(written);
        }
    };
    const QMetaObject::Connection storing = QObject::connect(raw, &QNetworkReply::readyRead, raw, store);
    const auto stopStoring = qScopeGuard([storing] { QObject::disconnect(storing); });
    co_await raw;
    store();
    if (writeFailed)
        throw std::runtime_error("the download could not be written");
    QByteArray body;
    try {
        body = answerOf(raw, {});
    } catch (const ApiError &) {
        rethrowAfterRefusal(std::current_exception());
    }
    const int status = statusOf(raw);
    if (status != 200)
        throw ApiError(status, QString::fromUtf8(body.left(4096)));
    co_return written;
}

} // namespace murel
