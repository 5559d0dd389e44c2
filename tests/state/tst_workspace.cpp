// Two signed-in workspaces in one process: each has its own model, client, socket, identity and device
// stores, and nothing one does reaches the other.

#include "appearance/sidebar_sections_store.h"
#include "appearance/thread_drafts_store.h"
#include "shell/unread_badge.h"
#include "state/message_lookup.h"
#include "state/workspace.h"
#include "workspace_fixture.h"

#include <QTest>

using namespace murel;

using testing::run;

namespace {

QJsonObject messageEvent(const QJsonObject &m)
{
    return {{"type", "message"}, {"message", m}};
}

void pushTo(WorkspaceFixture &f, const QJsonObject &event)
{
    QTRY_VERIFY_WITH_TIMEOUT(f.stub.connectedSockets() > 0, 5000);
    f.stub.sendToAll(event);
}

} // namespace

class TestWorkspace : public QObject {
    Q_OBJECT

    static std::unique_ptr<Workspace> signedIn(WorkspaceFixture &f, WorkspaceIdentity identity, Workspace::Stores stores)
    {
        auto api = std::make_unique<TalvoApi>(f.stub.baseUrl());
        run(api->ssoExchange(QStringLiteral("ABCD2345")));
        auto workspace = std::make_unique<Workspace>(std::move(api), std::move(identity), std::move(stores));
        run(workspace->state().bootstrap());
        return workspace;
    }

private slots:
    void twoWorkspacesStandApart()
    {
        WorkspaceFixture acme;
        WorkspaceFixture other;
        auto aDrafts = std::make_shared<MemoryThreadDraftStore>();
        auto bDrafts = std::make_shared<MemoryThreadDraftStore>();
        auto aSections = std::make_shared<MemorySidebarSectionsStore>();
        auto bSections = std::make_shared<MemorySidebarSectionsStore>();
        auto a = signedIn(acme, WorkspaceIdentity::builtIn(), {aSections, aDrafts});
        auto b = signedIn(other, {QStringLiteral("globex"), QStringLiteral("Globex")}, {bSections, bDrafts});

        // Their own identity names them everywhere the model is shown.
        QCOMPARE(a->state().identity().name, QStringLiteral("Acme Inc"));
        QCOMPARE(b->state().identity().name, QStringLiteral("Globex"));
        QVERIFY(windowTitleFor(&b->state()).endsWith(QStringLiteral("\u2014 Globex")));
        QVERIFY(windowTitleFor(&a->state()).endsWith(QStringLiteral("\u2014 Acme Inc")));
        QCOMPARE(a->state().workspace(), a.get());
        QVERIFY(&a->api() != &b->api());

        // Their stores are their own.
        QCOMPARE(a->state().threadDrafts(), std::shared_ptr<ThreadDraftStore>(aDrafts));
        QCOMPARE(b->state().sidebarSections(), std::shared_ptr<SidebarSectionsStore>(bSections));

        // Selection, live messages and sends stay in the workspace they happened in.
        run(b->state().select(QStringLiteral("C2")));
        QCOMPARE(a->state().currentId(), std::optional<QString>(QStringLiteral("C1")));
        QCOMPARE(b->state().currentId(), std::optional<QString>(QStringLiteral("C2")));
        pushTo(other, messageEvent(message("C1", "1000.000009", "U2", "only in the other")));
        QTRY_VERIFY(lookup::holdsTs(b->state().messagesIn(QStringLiteral("C1")), QStringLiteral("1000.000009")));
        QVERIFY(!lookup::holdsTs(a->state().messagesIn(QStringLiteral("C1")), QStringLiteral("1000.000009")));
        acme.stub.onJson("POST", "/talvo/conversations/C1/messages",
                         {{"message", message("C1", "1000.000010", "U1", "only here")}});
        QCoro::Task<> sending = a->state().send(QStringLiteral("only here"));
        QCOMPARE(a->state().pendingSendsIn(QStringLiteral("C1")).size(), 1);
        QVERIFY(b->state().pendingSendsIn(QStringLiteral("C1")).isEmpty());
        run(std::move(sending));

        // One goes, the other stays signed in and working.
        a.reset();
        pushTo(other, messageEvent(message("C2", "950.000002", "U2", "still here")));
        QTRY_VERIFY(lookup::holdsTs(b->state().messagesIn(QStringLiteral("C2")), QStringLiteral("950.000002")));
    }

    // A model made alone (as most tests do) stands for the built-in workspace with the process-wide stores.
    void aModelAloneIsTheBuiltInWorkspace()
    {
        WorkspaceFixture f;
        AppState &s = f.signIn();
        QVERIFY(!s.workspace());
        QCOMPARE(s.identity(), WorkspaceIdentity::builtIn());
        QCOMPARE(s.threadDrafts(), appThreadDraftStore());
        QCOMPARE(s.sidebarSections(), appSidebarSectionsStore());
    }
};

QTEST_MAIN(TestWorkspace)
#include "tst_workspace.moc"
