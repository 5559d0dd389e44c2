/*
 * Turns the bytes of request heads, query strings, upload bodies and client frames into checked
 * values, and turns responses back into bytes. parseRequestHead fills an HttpRequest, using
 * parseQueryString for the part after '?'; keepAlive and contentLength then rely on the lower-case
 * header names it stored. HostPolicy reads both Host and Origin through splitHost, so the two are
 * compared in one form. The token check guards header names on the way in and again on the way
 * out. Nothing is remembered between calls, and bad input is reported through the result: Bad, -1,
 * false, an error text or an empty value.
 */
#include "http_parse.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // strchr also finds the terminating zero of its string, so without the test for 0 a NUL byte
    // would pass as a token character.
    return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const QByteArray &text)
{
    // The loop below would accept an empty text; a method, header name or media type half must
    // have at least one character.
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Field values may hold visible characters, spaces and tabs, and bytes of UTF-8 text; never other
// control characters.
bool isFieldValue(const QByteArray &text)
{
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would compare as below
        // 0x20; the cast keeps them acceptable.
        const uchar u = uchar(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of a \uXXXX escape at `at` (pointing at the backslash), or -1.
int escapeAt(const QByteArray &text, qsizetype at)
{
    // The length test comes first because all six bytes of the escape are read below.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int v = 0;
    for (int i = 2; i < 6; ++i) {
        const int h = hexValue(text[at + i]);
        if (h < 0)
            return -1;
        // Each digit shifts the earlier ones up by four bits: "00e9" goes 0, 0, 14, 233.
        v = v * 16 + h;
    }
    return v;
}

// Splits a Host header into the lower-case name (IPv6 without brackets) and the port (0 when absent);
// false when it is not a host[:port].
bool splitHost(const QByteArray &host, QString *name, int *port)
{
    QByteArray h = host.trimmed().toLower();
    QByteArray portText;
    if (h.startsWith('[')) {
        const int close = h.indexOf(']');
        if (close < 0)
            return false;
        // For "[::1]:8080" the closing bracket is at 4, so portText becomes ":8080" and h becomes
        // "::1"; the colon is cut off once it has been checked.
        portText = h.mid(close + 1);
        h = h.mid(1, close - 1);
        // Brackets hold an IPv6 address and nothing else; a colon after them brings a port.
        if (!h.contains(':'))
            return false;
        if (!portText.isEmpty() && (!portText.startsWith(':') || portText.size() == 1))
            return false;
        portText = portText.mid(1);
    } else {
        // The first colon ends the name, so an IPv6 address without brackets is refused: "fe80::1"
        // leaves ":1" as its port, which is no number, and "::1" leaves an empty name.
        const int colon = h.indexOf(':');
        if (colon >= 0) {
            portText = h.mid(colon + 1);
            h = h.left(colon);
        }
    }
    if (h.isEmpty())
        return false;
    *port = 0;
    if (!portText.isEmpty()) {
        bool ok = false;
        *port = portText.toInt(&ok);
        // An explicit port 0 is refused, so a 0 handed back always means that no port was given.
        if (!ok || *port <= 0 || *port > 65535)
            return false;
    } else if (host.contains(':') && !host.trimmed().startsWith('[')) {
        return false; // "name:" with an empty port
    }
    *name = QString::fromLatin1(h);
    return true;
}

} // namespace

bool HttpRequest::keepAlive() const
{
    const QByteArray connection = header("connection").toLower();
    // HTTP/1.1 keeps the connection open unless told to close it; HTTP/1.0 closes it unless asked
    // to keep it.
    return version == "HTTP/1.1" ? !connection.contains("close") : connection.contains("keep-alive");
}

HttpResponse HttpResponse::json(const QJsonObject &object, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return r;
}

// The body has the form {"ok":false,"error":code}; "message" is added only when there is a text
// for it.
HttpResponse HttpResponse::error(int status, const QString &code, const QString &message)
{
    QJsonObject o{{"ok", false}, {"error", code}};
    if (!message.isEmpty())
        o.insert("message", message);
    return json(o, status);
}

HttpResponse HttpResponse::html(const QString &page, int status)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    r.body = page.toUtf8();
    return r;
}

// *out is assigned only at the very end, so after Bad or TooLarge the caller's request is
// unchanged.
HeadParse parseRequestHead(const QByteArray &head, HttpRequest *out)
{
    const QList<QByteArray> lines = head.split('\n');
    auto stripCr = [](QByteArray line) {
        if (line.endsWith('\r'))
            line.chop(1);
        return line;
    };
    const QByteArray requestLine = stripCr(lines.value(0));
    const QList<QByteArray> first = requestLine.split(' ');
    // Splitting at single spaces must give exactly three pieces, so a doubled space yields a
    // fourth, empty one and is refused. An empty head gives one piece and fails here too.
    if (first.size() != 3 || (first[2] != "HTTP/1.1" && first[2] != "HTTP/1.0") || !isToken(first[0]))
        return HeadParse::Bad;
    const QByteArray target = first[1];
    if (!target.startsWith('/') || target.size() > 8192)
        return HeadParse::Bad;
    for (const char c : target) {
        // Only printable ASCII is left after this check, so the Latin-1 conversion of the path
        // below loses nothing.
        if (uchar(c) <= 0x20 || uchar(c) >= 0x7f)
            return HeadParse::Bad;
    }
    HttpRequest req;
    req.method = first[0].toUpper();
    req.version = first[2];
    const int q = target.indexOf('?');
    req.path = QString::fromLatin1(q < 0 ? target : target.left(q));
    if (q >= 0)
        req.query = parseQueryString(target.mid(q + 1));
    // The request line counts as one of the 200, which leaves room for 199 header lines.
    if (lines.size() > 200)
        return HeadParse::TooLarge;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = stripCr(lines[i]);
        if (line.isEmpty())
            return HeadParse::Bad; // the head ends at the first blank line; nothing may follow it here
        if (line.startsWith(' ') || line.startsWith('\t'))
            return HeadParse::Bad; // folded lines are obsolete and a smuggling aid
        const int colon = line.indexOf(':');
        // Refuses a line without a colon (-1) as well as one with an empty name (0).
        if (colon <= 0)
            return HeadParse::Bad;
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // The name was not trimmed, so "Host : x" fails as a token because of the space before its
        // colon. The value was trimmed, so a control character at its edges is gone and only those
        // inside it count.
        if (!isToken(name) || !isFieldValue(value))
            return HeadParse::Bad;
        if (req.headers.contains(name)) {
            if (name == "content-length" || name == "host") {
                // Repeating the same length or host is harmless and is stored once; two different
                // values would leave it open where the body ends or which host is meant.
                if (req.headers.value(name) != value)
                    return HeadParse::Bad;
                continue;
            }
            // Other repeated headers become one list in order of arrival: "a: 1" and "a: 2" are
            // stored as "1, 2".
            req.headers[name] += ", " + value;
        } else {
            req.headers.insert(name, value);
        }
    }
    *out = std::move(req);
    return HeadParse::Ok;
}

qint64 contentLength(const HttpRequest &req)
{
    if (!req.headers.contains("content-length"))
        return 0;
    const QByteArray text = req.header("content-length");
    // Eighteen digits always fit in a qint64, whose largest value has nineteen, so the conversion
    // below cannot overflow. A header that is present but empty is malformed, not zero.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    for (const char c : text) {
        // Checked by hand because toLongLong would also take a sign.
        if (c < '0' || c > '9')
            return -1;
    }
    return text.toLongLong();
}

QHash<QString, QString> parseQueryString(const QByteArray &query)
{
    QHash<QString, QString> out;
    for (const QByteArray &pair : query.split('&')) {
        if (pair.isEmpty())
            continue;
        const int eq = pair.indexOf('=');
        QByteArray key = eq < 0 ? pair : pair.left(eq);
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        // Plus signs are replaced before percent-decoding, so an encoded "%2B" still ends up as a
        // real '+'. Splitting at '&' and '=' also comes first, so their encoded forms stay part of
        // the text.
        key.replace('+', ' ');
        value.replace('+', ' ');
        const QString k = QString::fromUtf8(QByteArray::fromPercentEncoding(key));
        // The first occurrence wins: "a=1&a=2" gives a = "1". A key without '=' is kept with an
        // empty value.
        if (!out.contains(k))
            out.insert(k, QString::fromUtf8(QByteArray::fromPercentEncoding(value)));
    }
    return out;
}

QByteArray httpReasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // A status without its own entry, such as 507, goes out with this placeholder; clients act
        // on the number.
        return "Status";
    }
}

QByteArray serializeResponse(const HttpResponse &r, bool keepAlive, bool withBody)
{
    // A line break inside a value would start a new header line or end the head early. An
    // unsuitable content type is replaced below, whereas an unsuitable extra header is left out.
    auto safe = [](const QByteArray &v) { return !v.contains('\r') && !v.contains('\n') && !v.contains('\0'); };
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + httpReasonPhrase(r.status) + "\r\n";
    out += "Content-Type: " + (safe(r.contentType) ? r.contentType : QByteArray("application/octet-stream")) + "\r\n";
    // The size is that of the full body even when withBody is false, as an answer to HEAD must
    // announce what GET would send.
    out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\n";
    for (const auto &h : r.headers) {
        if (isToken(h.first) && safe(h.second))
            out += h.first + ": " + h.second + "\r\n";
    }
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    out += "\r\n";
    if (withBody)
        out += r.body;
    return out;
}

bool HostPolicy::allowsHost(const QByteArray &hostHeader) const
{
    QString name;
    int p = 0;
    if (!splitHost(hostHeader, &name, &p))
        return false;
    for (const auto &[publicName, publicPort] : publicNames) {
        // A Host without a port stands for the scheme's default, but the scheme is not known here,
        // so both 80 and 443 qualify. With a public port of 8443 the port has to be spelled out to
        // match.
        if (name == publicName && (p == publicPort || (p == 0 && (publicPort == 80 || publicPort == 443))))
            return true;
    }
    // A missing port is accepted whatever port the server listens on; a given one must be the
    // listening port.
    if (p != 0 && p != port)
        return false;
    return names.contains(name);
}

bool HostPolicy::allowsOrigin(const QByteArray &origin, const QByteArray &hostHeader) const
{
    if (origin.isEmpty())
        return true;
    const QByteArray o = origin.trimmed().toLower();
    const bool secure = o.startsWith("https://");
    // This also refuses the literal "null" that browsers send for pages with an opaque origin.
    if (!secure && !o.startsWith("http://"))
        return false;
    const QByteArray originHost = o.mid(secure ? 8 : 7);
    if (originHost.contains('/') || !allowsHost(originHost))
        return false;
    // Same origin: the page was served by this server under the name it is now asking with.
    QString a, b;
    int pa = 0, pb = 0;
    const int standard = secure ? 443 : 80;
    return splitHost(originHost, &a, &pa) && splitHost(hostHeader, &b, &pb) && a == b
           && (pa ? pa : standard) == (pb ? pb : standard);
}

QByteArray plainMediaType(const QByteArray &contentType)
{
    // Parameters are dropped: "Text/HTML; charset=utf-8" becomes "text/html".
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    const int slash = type.indexOf('/');
    if (slash <= 0 || type.size() > 127)
        return {};
    // '/' is no token character, so a second slash is refused here, and so is an empty subtype.
    if (!isToken(type.left(slash)) || !isToken(type.mid(slash + 1)))
        return {};
    return type;
}

QByteArray repairLoneSurrogates(const QByteArray &json)
{
    if (!json.contains("\\u"))
        return json;
    QByteArray out;
    // The replacement is as long as the escape it replaces, six bytes, so the output never
    // outgrows this.
    out.reserve(json.size());
    bool inString = false;
    qsizetype i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (!inString) {
            if (c == '"')
                inString = true;
            out += c;
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            ++i;
            continue;
        }
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        const int unit = escapeAt(json, i);
        if (unit < 0) {
            // Another escape (or a broken one, which the JSON parser reports): copy it whole.
            out += json.mid(i, 2);
            i += 2;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const int next = escapeAt(json, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                out += json.mid(i, 12);
                i += 12;
                continue;
            }
            out += "\\uFFFD";
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
        } else {
            out += json.mid(i, 6);
        }
        i += 6;
    }
    return out;
}

bool isCanonicalTs(const QString &ts)
{
    // Leading zeros are refused, so "0.000001" matches and "01.000001" does not.
    static const QRegularExpression canonical(QStringLiteral("^(0|[1-9][0-9]{0,11})\\.[0-9]{6}$"));
    return canonical.match(ts).hasMatch();
}

HistoryQuery parseHistoryQuery(const QHash<QString, QString> &query)
{
    HistoryQuery q;
    const auto refuse = [&q](const QString &why) {
        // Starts over from the defaults, so a refused query carries no half-read limit or cursor
        // beside its error.
        q = HistoryQuery{};
        q.error = why;
        return q;
    };
    if (query.contains(QStringLiteral("limit"))) {
        const QString raw = query.value(QStringLiteral("limit"));
        bool ok = false;
        // Longer texts are not converted at all; ok then stays false and the check below refuses
        // them.
        const int limit = raw.size() <= 3 ? raw.toInt(&ok) : 0;
        // Only plain digits: toInt would take a sign or spaces.
        const bool digits = !raw.isEmpty()
                            && std::all_of(raw.cbegin(), raw.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        if (!ok || !digits || limit < 1 || limit > 200)
            return refuse(QStringLiteral("limit must be a whole number from 1 to 200"));
        q.limit = limit;
    }
    static const struct {
        const char *name;
        HistoryQuery::Cursor cursor;
    } cursors[] = {{"before", HistoryQuery::Cursor::before},
                   {"after", HistoryQuery::Cursor::after},
                   {"around", HistoryQuery::Cursor::around}};
    for (const auto &c : cursors) {
        const QString name = QString::fromLatin1(c.name);
        if (!query.contains(name))
            continue;
        // newest doubles as "no cursor seen yet", so a second cursor parameter is caught here
        // whichever two were given.
        if (q.cursor != HistoryQuery::Cursor::newest)
            return refuse(QStringLiteral("give at most one of before, after and around"));
        const QString ts = query.value(name);
        if (!isCanonicalTs(ts))
            return refuse(name + QStringLiteral(" must be a message timestamp"));
        q.cursor = c.cursor;
        q.ts = ts;
    }
    return q;
}

// The frame starts as Ignored and each failed check returns it that way, so a malformed frame is
// dropped without an error.
ClientFrame parseClientFrame(const QByteArray &text)
{
    ClientFrame frame;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(repairLoneSurrogates(text), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return frame;
    const QJsonObject o = doc.object();
    const QString type = o.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("ping")) {
        frame.kind = ClientFrame::Ping;
        return frame;
    }
    if (type != QLatin1String("typing"))
        return frame;
    const QJsonValue channel = o.value(QStringLiteral("channel"));
    if (!channel.isString() || channel.toString().isEmpty() || channel.toString().size() > 64)
        return frame;
    const QJsonValue thread = o.value(QStringLiteral("thread_ts"));
    // A missing, null or empty thread_ts is allowed and leaves threadTs empty; any other value
    // must be a canonical timestamp.
    if (!thread.isUndefined() && !thread.isNull()) {
        if (!thread.isString())
            return frame;
        if (!thread.toString().isEmpty() && !isCanonicalTs(thread.toString()))
            return frame;
        frame.threadTs = thread.toString();
    }
    // Set only after all checks have passed, so a Typing frame always has a non-empty channel.
    frame.kind = ClientFrame::Typing;
    frame.channel = channel.toString();
    return frame;
}

static QByteArray headerParam(const QByteArray &header, const QByteArray &key)
{
    for (QByteArray piece : header.split(';')) {
        piece = piece.trimmed();
        // The piece must begin with the key, so looking for "name" does not stop at "filename=".
        if (piece.startsWith(key + '=')) {
            QByteArray v = piece.mid(key.size() + 1).trimmed();
            // The size test keeps a single quote character from counting as both the opening and
            // the closing one.
            if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
                v = v.mid(1, v.size() - 2);
            return v;
        }
    }
    return {};
}

// Splits a multipart/form-data body; an empty list when it is not well formed.
QList<MultipartPart> parseMultipart(const QByteArray &contentType, const QByteArray &body)
{
    QList<MultipartPart> parts;
    if (!contentType.toLower().startsWith("multipart/form-data"))
        return parts;
    const QByteArray boundary = headerParam(contentType, "boundary");
    if (boundary.isEmpty() || boundary.size() > 200)
        return parts;
    const QByteArray delimiter = "--" + boundary;
    // Whatever stands before the first delimiter is skipped; a body without any delimiter gives an
    // empty list.
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes after the delimiter mark the end of the body, and the rest is ignored. This
        // is the only way out that returns the parts: a body cut off before it loses those already
        // read.
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) != "\r\n")
            return {};
        pos += 2;
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            return {};
        // The line break before a delimiter belongs to the delimiter, not to the data, so it is
        // part of the search.
        const qsizetype next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            return {};
        MultipartPart part;
        // Lines are split at '\n' only; trimming the values removes the '\r' left at their ends.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = headerParam(value, "name");
                part.filename = headerParam(value, "filename");
            } else if (key == "content-type") {
                // Only a plain type/subtype is kept: this text goes back out in the download's headers.
                part.contentType = plainMediaType(value);
            }
        }
        // With headEnd at 100 and next at 150 the data starts at 104 and is 46 bytes long.
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        parts.append(part);
        // Steps over the line break onto the dashes of the delimiter, the same position the first
        // search gave, so each round starts alike.
        pos = next + 2;
    }
    return parts;
}
