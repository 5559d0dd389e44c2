// The pure parts of the HTTP front end: reading a request head, the query string, the checks on
// Host and Origin that keep web pages of other sites out, and the JSON body reader. Nothing here
// touches a socket, so the fuzz target drives these functions directly.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct HttpRequest {
    QByteArray method;
    QString path;                          // percent-encoded as received, without the query
    QHash<QString, QString> query;         // decoded; '+' stands for a space
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    QByteArray version;     // "HTTP/1.0" or "HTTP/1.1"
    QString peer;           // the client's address
    bool localPeer = false; // the client connects from this machine (a loopback address)

    QByteArray header(const QByteArray &lowerName) const { return headers.value(lowerName); }
    bool keepAlive() const;
    bool isUpgrade() const { return header("upgrade").toLower() == "websocket"; }
};

struct HttpResponse {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    static HttpResponse json(const QJsonObject &object, int status = 200);
    static HttpResponse error(int status, const QString &code, const QString &message = {});
    static HttpResponse html(const QString &page, int status = 200);
};

enum class HeadParse { Ok, Bad, TooLarge };

// Parses a request head: everything before the blank line, without it. Refuses request lines that are
// not HTTP/1.x, targets that are not origin paths, header names that are not tokens, header values with
// control characters (a bare CR included), and conflicting Content-Length headers.
HeadParse parseRequestHead(const QByteArray &head, HttpRequest *out);

// The declared body length: 0 when there is none, -1 when the header is malformed.
qint64 contentLength(const HttpRequest &req);

QHash<QString, QString> parseQueryString(const QByteArray &query);
QByteArray httpReasonPhrase(int status);

// The serialised response, status line to body. Header values with CR or LF are dropped.
QByteArray serializeResponse(const HttpResponse &r, bool keepAlive, bool withBody);

// Which Host headers this server answers: its own listen address and the names of this machine's
// loopback interface. A name that only resolves to this machine (a rebinding attack) is refused.
struct HostPolicy {
    QStringList names; // lower case, IPv6 without brackets
    quint16 port = 0;
    // Names people reach the server by from elsewhere (a reverse proxy's public name), each with its port.
    QList<QPair<QString, int>> publicNames;

    bool allowsHost(const QByteArray &hostHeader) const;
    // A request without Origin comes from a program, not a web page. With Origin, the page must be
    // served by this same server under an allowed host.
    bool allowsOrigin(const QByteArray &origin, const QByteArray &hostHeader) const;
};

// `type/subtype` made of token characters, lower-cased; empty when the text is anything else.
QByteArray plainMediaType(const QByteArray &contentType);

// Replaces \u escapes of lone UTF-16 surrogates in JSON text with \uFFFD, so that a broken pair
// reads as one replacement character and never takes the character after it along.
QByteArray repairLoneSurrogates(const QByteArray &json);

// A timestamp in its one canonical form: seconds, a point and six digits of microseconds.
bool isCanonicalTs(const QString &ts);

// A frame a client sends on the live socket, checked: only "ping" and "typing" mean anything.
// Which page of a conversation's history a request asks for: the newest LIMIT messages, or the LIMIT
// messages just before, just after or around one timestamp. At most one cursor; LIMIT is 1 to 200.
struct HistoryQuery {
    enum class Cursor { newest, before, after, around };
    Cursor cursor = Cursor::newest;
    QString ts;
    int limit = 50;
    QString error; // non-empty when the query is refused; it says why
};

HistoryQuery parseHistoryQuery(const QHash<QString, QString> &query);

struct ClientFrame {
    enum Kind { Ignored, Ping, Typing } kind = Ignored;
    QString channel;
    QString threadTs;
};
ClientFrame parseClientFrame(const QByteArray &text);

// One part of a multipart/form-data body. Its content type is kept only when it is a plain
// type/subtype (see plainMediaType).
struct MultipartPart {
    QByteArray name, filename, contentType, data;
};
// Splits a multipart/form-data body; an empty list when it is not well formed.
QList<MultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body);
