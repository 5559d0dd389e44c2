// How the workspace model scales with a big workspace: decoding the server's lists, ingesting live
// messages, and ordering the sidebar. Run by hand: build/bench/bin/bench_workspace_model

#include "state/app_state.h"
#include "api/json_read.h"
#include "api/models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
QByteArray conversationList(int n)
{
    QJsonArray list;
    for (int i = 0; i < n; ++i) {
        list.append(QJsonObject{{"id", QStringLiteral("C%1").arg(i)}, {"name", QStringLiteral("channel-%1").arg(i)},
                                {"latest_ts", QStringLiteral("%1.000100").arg(1700000000 + (i * 7919) % 100000)},
                                {"unread_count_display", i % 5}, {"member_ids", QJsonArray{"U1", "U2", "U3"}}});
    }
    return QJsonDocument(QJsonObject{{"conversations", list}}).toJson(QJsonDocument::Compact);
}
} // namespace

class BenchWorkspaceModel : public QObject {
    Q_OBJECT
private slots:
    void decodeConversations()
    {
        const QByteArray body = conversationList(2000);
        QBENCHMARK {
            const QJsonObject answer = json::parseObject(body);
            const QList<Conversation> list = json::records<Conversation>(json::requiredArray(answer, "conversations"), "conversations");
            QCOMPARE(list.size(), 2000);
        }
    }

    void ingestLiveMessages()
    {
        QBENCHMARK {
            AppState state(std::make_unique<TalvoApi>(QStringLiteral("http://127.0.0.1:9")));
            for (int i = 0; i < 2000; ++i) {
                Message m;
                m.channel = QStringLiteral("C1");
                m.ts = QStringLiteral("%1.000000").arg(1700000000 + i);
                m.user = QString(); // no roster reload, no read marks: the list work alone
                state.ingest(m);
            }
        }
    }
};

QTEST_GUILESS_MAIN(BenchWorkspaceModel)
#include "bench_workspace_model.moc"
