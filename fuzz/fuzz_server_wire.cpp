// The server's wire parsing under arbitrary bytes: request heads, query strings, the Host and Origin
// checks, media types, multipart bodies, JSON with broken surrogate escapes, and live-socket frames.
// The same input goes through each, and each checks what the rest of the server relies on.
#include "fuzz_check.h"
#include "http_parse.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>

namespace {

// A serialised head holds CR only before LF and LF only after CR: nothing a client sent can start a
// header line of its own.
bool cleanLines(const QByteArray &head)
{
    for (qsizetype i = 0; i < head.size(); ++i) {
        // A CR as the last byte fails too. In "a\r\n" the CR at 1 finds its LF at 2, and the LF at
        // 2 finds its CR at 1, so the pair passes both tests.
        if (head[i] == '\r' && (i + 1 >= head.size() || head[i + 1] != '\n'))
            return false;
        if (head[i] == '\n' && (i == 0 || head[i - 1] != '\r'))
            return false;
    }
    return true;
}

// Walks a JSON value depth first and stops at the first string holding half a surrogate pair.
// Numbers, booleans and null hold no text and fall through to true.
bool noLoneSurrogates(const QJsonValue &v)
{
    if (v.isString()) {
        const QString s = v.toString();
        for (qsizetype i = 0; i < s.size(); ++i) {
            if (s[i].isHighSurrogate()) {
                if (i + 1 >= s.size() || !s[i + 1].isLowSurrogate())
                    return false;
                // Steps over the low half just matched; otherwise the next turn would take it for
                // a lone one.
                ++i;
            } else if (s[i].isLowSurrogate()) {
                return false;
            }
        }
        return true;
    }
    if (v.isArray()) {
        for (const QJsonValue &e : v.toArray()) {
            if (!noLoneSurrogates(e))
                return false;
        }
    }
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            // Keys are wrapped as values so that they go through the same string test as the
            // members.
            if (!noLoneSurrogates(QJsonValue(it.key())) || !noLoneSurrogates(it.value()))
                return false;
        }
    }
    return true;
}

void checkHead(const QByteArray &input)
{
    HttpRequest req;
    if (parseRequestHead(input, &req) != HeadParse::Ok)
        return;
    FUZZ_CHECK(!req.method.isEmpty());
    FUZZ_CHECK(req.path.startsWith(QLatin1Char('/')));
    FUZZ_CHECK(!req.path.contains(QLatin1Char(' ')) && !req.path.contains(QLatin1Char('\r'))
               && !req.path.contains(QLatin1Char('\n')));
    for (auto it = req.headers.cbegin(); it != req.headers.cend(); ++it) {
        FUZZ_CHECK(!it.key().isEmpty() && it.key() == it.key().toLower());
        FUZZ_CHECK(!it.value().contains('\r') && !it.value().contains('\n') && !it.value().contains('\0'));
    }
    FUZZ_CHECK(contentLength(req) >= -1);
    // Echoing what came in (a type, a header) never splits the answer's head.
    HttpResponse r;
    r.contentType = req.header("content-type");
    r.headers.append(qMakePair(QByteArray("X-Echo"), req.header("x-echo")));
    r.headers.append(qMakePair(req.header("x-name"), QByteArray("v")));
    const QByteArray out = serializeResponse(r, req.keepAlive(), false);
    FUZZ_CHECK(out.endsWith("\r\n\r\n"));
    FUZZ_CHECK(cleanLines(out));
    FUZZ_CHECK(out.indexOf("\r\n\r\n") == out.size() - 4);
}

void checkHostPolicy(const QByteArray &input)
{
    HostPolicy policy;
    policy.names = QStringList{QStringLiteral("localhost"), QStringLiteral("127.0.0.1"), QStringLiteral("::1")};
    policy.port = 8001;
    if (policy.allowsHost(input)) {
        const QByteArray h = input.trimmed().toLower();
        FUZZ_CHECK(h.startsWith("localhost") || h.startsWith("127.0.0.1") || h.startsWith("[::1]"));
    }
    // Only this server's own origin gets through (its port may be spelled oddly).
    if (policy.allowsOrigin(input, "127.0.0.1:8001"))
        FUZZ_CHECK(input.isEmpty() || input.trimmed().toLower().startsWith("http://127.0.0.1:"));

    // Behind a proxy the public name is taken too, on its own port only, and a page under it may post over
    // https; nothing else becomes allowed.
    HostPolicy proxied = policy;
    proxied.publicNames = {{QStringLiteral("chat.example.com"), 443}};
    if (proxied.allowsHost(input) && !policy.allowsHost(input)) {
        const QByteArray h = input.trimmed().toLower();
        FUZZ_CHECK(h == "chat.example.com" || h == "chat.example.com:443");
    }
    if (proxied.allowsOrigin(input, "chat.example.com")) {
        const QByteArray o = input.trimmed().toLower();
        FUZZ_CHECK(input.isEmpty() || o == "https://chat.example.com" || o == "https://chat.example.com:443"
                   || o == "http://chat.example.com:443");
    }
}

void checkMediaType(const QByteArray &input)
{
    const QByteArray type = plainMediaType(input);
    if (type.isEmpty())
        return;
    FUZZ_CHECK(type.count('/') == 1 && !type.startsWith('/') && !type.endsWith('/'));
    FUZZ_CHECK(type == type.toLower());
    // Read as uchar, a byte such as 0xE9 counts as 233 and fails the upper bound, whether or not
    // char is signed.
    for (const char c : type)
        FUZZ_CHECK(uchar(c) > 0x20 && uchar(c) < 0x7f && c != ';' && c != ',' && c != '"');
}

void checkMultipart(const QByteArray &input)
{
    qsizetype total = 0;
    // The boundary is fixed, so the input yields parts only where it spells that delimiter itself.
    for (const MultipartPart &p : parseMultipart("multipart/form-data; boundary=XyZ", input)) {
        total += p.data.size();
        FUZZ_CHECK(p.contentType.isEmpty() || plainMediaType(p.contentType) == p.contentType);
    }
    // A sum above the input's size would mean that some bytes were handed out in more than one
    // part.
    FUZZ_CHECK(total <= input.size());
}

void checkJson(const QByteArray &input)
{
    const QByteArray repaired = repairLoneSurrogates(input);
    if (!input.contains("\\u"))
        FUZZ_CHECK(repaired == input);
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(repaired, &err);
    // Text that is still not JSON after the repair is left unchecked.
    if (err.error == QJsonParseError::NoError)
        FUZZ_CHECK(noLoneSurrogates(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object())));
}

void checkFrame(const QByteArray &input)
{
    const ClientFrame frame = parseClientFrame(input);
    if (frame.kind == ClientFrame::Typing) {
        FUZZ_CHECK(!frame.channel.isEmpty() && frame.channel.size() <= 64);
        FUZZ_CHECK(frame.threadTs.isEmpty() || isCanonicalTs(frame.threadTs));
    } else {
        // A frame of another kind must not carry a channel.
        FUZZ_CHECK(frame.channel.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    checkHead(input);
    // The result is dropped: this call only has to get through the input.
    parseQueryString(input);
    checkHostPolicy(input);
    checkMediaType(input);
    checkMultipart(input);
    checkJson(input);
    checkFrame(input);
    if (isCanonicalTs(QString::fromUtf8(input))) {
        const int dot = int(input.indexOf('.'));
        // For "1000.000002" the dot is at 4 and the size is 11, so 7 remain: the dot and six
        // digits. Without a dot, indexOf gives -1 and the first test fails.
        FUZZ_CHECK(dot >= 1 && input.size() - dot == 7);
    }
    return 0;
}
