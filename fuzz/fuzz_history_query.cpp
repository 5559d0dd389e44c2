// The history page a query string asks for, under arbitrary bytes: a query is either refused with a
// reason or names at most one cursor with a well-formed timestamp and a limit the server can bind as
// it is; and writing the accepted query back out and reading it again gives the same page.
#include "fuzz_check.h"
#include "http_parse.h"

#include <QUrl>

#include <cstddef>
#include <cstdint>

namespace {

const char *cursorName(HistoryQuery::Cursor cursor)
{
    switch (cursor) {
    case HistoryQuery::Cursor::before:
        return "before";
    case HistoryQuery::Cursor::after:
        return "after";
    case HistoryQuery::Cursor::around:
        return "around";
    case HistoryQuery::Cursor::newest:
        break;
    }
    return nullptr;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QHash<QString, QString> query = parseQueryString(input);
    const HistoryQuery q = parseHistoryQuery(query);

    int cursors = 0;
    for (const char *name : {"before", "after", "around"})
        cursors += query.contains(QLatin1String(name)) ? 1 : 0;
    if (cursors > 1)
        FUZZ_CHECK(!q.error.isEmpty());

    if (!q.error.isEmpty()) {
        // A refusal carries nothing the route could use by mistake.
        FUZZ_CHECK(q.cursor == HistoryQuery::Cursor::newest && q.ts.isEmpty() && q.limit == 50);
        return 0;
    }
    FUZZ_CHECK(q.limit >= 1 && q.limit <= 200);
    FUZZ_CHECK(query.contains(QStringLiteral("limit")) || q.limit == 50);
    FUZZ_CHECK((q.cursor == HistoryQuery::Cursor::newest) == q.ts.isEmpty());
    FUZZ_CHECK((q.cursor == HistoryQuery::Cursor::newest) == (cursors == 0));
    if (q.cursor != HistoryQuery::Cursor::newest) {
        FUZZ_CHECK(isCanonicalTs(q.ts));
        FUZZ_CHECK(query.value(QLatin1String(cursorName(q.cursor))) == q.ts);
    }

    QByteArray again = "limit=" + QByteArray::number(q.limit);
    if (const char *name = cursorName(q.cursor))
        again += QByteArray("&") + name + "=" + QUrl::toPercentEncoding(q.ts);
    const HistoryQuery back = parseHistoryQuery(parseQueryString(again));
    FUZZ_CHECK(back.error.isEmpty() && back.cursor == q.cursor && back.ts == q.ts && back.limit == q.limit);
    return 0;
}
