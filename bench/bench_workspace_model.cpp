// How the workspace model scales with a big workspace: decoding the server's lists, ingesting live
// messages, and ordering the sidebar. Run by hand: build/bench/bin/bench_workspace_model

#include "state/app_state.h"
#include "api/json_read.h"
#include "api/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace murel;

namespace {
// Builds the answer body as compact JSON bytes, so a benchmark times decoding from the wire format
// on. The entry count equals n, which the callers check after decoding.
QByteArray conversationList(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        // The stride 7919 shares no factor with 100000, so the timestamps jump about yet stay
        // distinct up to 100,000 entries: i = 12 gives 1700095028.000100, i = 13 wraps (102947 %
        // 100000) to the earlier 1700002947.000100. Beyond about 271,000 entries the int product
        // would overflow.
        list.append(QJsonObject{{"id", QStringLiteral("C%1").arg(i)},
                                {"name", QStringLiteral("channel-%1").arg(i)},
                                {"latest_ts", QStringLiteral("%1.000100").arg(1700000000 + (i * 7919) % 100000)},
                                {"unread_count_display", i % 5},
                                {"member_ids", QJsonArray{"U1", "U2", "U3"}}});
    }
    return QJsonDocument(QJsonObject{{"conversations", list}}).toJson(QJsonDocument::Compact);
}

QByteArray roster(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        // The index is padded to twelve digits, so each id keeps the length of a UUID: 7 ends in
        // 000000000007. Entries 0, 3, 6 and so on carry a status; the others send both status
        // fields as empty strings.
        list.append(QJsonObject{{"id", QStringLiteral("00000000-0000-0000-0000-%1").arg(i, 12, 10, QLatin1Char('0'))},
                                {"email", QStringLiteral("person%1@example.com").arg(i)},
                                {"display_name", QStringLiteral("Person %1").arg(i)},
                                {"real_name", QStringLiteral("Person Number %1").arg(i)},
                                {"status_emoji", i % 3 ? QString() : QStringLiteral(":palm_tree:")},
                                {"status_text", i % 3 ? QString() : QStringLiteral("On holiday \u00e9")}});
    }
    return QJsonDocument(QJsonObject{{"users", list}}).toJson(QJsonDocument::Compact);
}
} // namespace

class BenchWorkspaceModel : public QObject {
    Q_OBJECT
private slots:
    // The answers as the bootstrap decodes them, and through Qt's values for comparison.
    void decodeConversations()
    {
        // Built outside QBENCHMARK, so that generating the JSON is not timed; the size check
        // inside the block is.
        const QByteArray body = conversationList(2000);
        QBENCHMARK
        {
            QCOMPARE(TalvoApi::decodeConversations(body).size(), 2000);
        }
    }

    void decodeConversationsThroughQtValues()
    {
        const QByteArray body = conversationList(2000);
        QBENCHMARK
        {
            const QJsonObject answer = json::parseObject(body);
            const QList<Conversation> list = json::records<Conversation>(json::requiredArray(answer, "conversations"),
                                                                         "conversations");
            QCOMPARE(list.size(), 2000);
        }
    }

    void decodeRoster()
    {
        const QByteArray body = roster(10000);
        QBENCHMARK
        {
            QCOMPARE(TalvoApi::decodeRoster(body).size(), 10000);
        }
    }

    void decodeRosterThroughQtValues()
    {
        const QByteArray body = roster(10000);
        QBENCHMARK
        {
            const QJsonObject answer = json::parseObject(body);
            QCOMPARE(json::records<User>(json::requiredArray(answer, "users"), "users").size(), 10000);
        }
    }

    void ingestLiveMessages()
    {
        // The state is created inside the timed block, so every pass starts with an empty model
        // rather than one already holding these timestamps. Its construction and destruction are
        // therefore part of the figure.
        QBENCHMARK
        {
            AppState state(std::make_unique<TalvoApi>(QStringLiteral("http://127.0.0.1:9")));
            for (int i = 0; i < 2000; ++i) {
                Message m;
                m.channel = QStringLiteral("C1");
                // One second apart and all ten digits before the point, so the messages arrive in
                // ascending order, both as numbers and as text.
                m.ts = QStringLiteral("%1.000000").arg(1700000000 + i);
                m.user = QString(); // no roster reload, no read marks: the list work alone
                state.ingest(m);
            }
        }
    }
};

QTEST_GUILESS_MAIN(BenchWorkspaceModel)
#include "bench_workspace_model.moc"
