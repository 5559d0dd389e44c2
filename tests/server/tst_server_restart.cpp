// A restart with the same database file keeps the workspace, the sign-ins and everything changed
// through the API, and does not seed a second copy.
#include "server_harness.h"

#include <QTemporaryDir>

// Runs the server twice on one database file and compares what the second run serves with what the
// first was told. The first half signs in, makes one change of each kind through the API and notes
// the token, ids and counts. The second half reads them back using the old token, and only at the
// end signs in afresh.
class TestServerRestart : public QObject {
    Q_OBJECT

private slots:
    void restartKeepsEverything()
    {
        // Must outlive both servers, since its destructor deletes the directory and the database
        // in it. Being declared before them, it is destroyed after them.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Both runs get the same arguments, including the seed option, so the second start is
        // asked to seed a database that is already filled. The counts compared later would grow if
        // it did.
        const QStringList args{QStringLiteral("--db"), dir.filePath(QStringLiteral("workspace.db")),
                               QStringLiteral("--seed"), QStringLiteral("demo")};

        QString token, ts, room;
        int users = 0, conversations = 0;
        {
            // The inner scope ends this server's life before the second one opens the same file.
            // Whatever the second half needs is therefore kept in the variables above.
            ServerProcess first;
            QVERIFY(first.start(args));
            Client ada(first.base);
            ada.signIn(QStringLiteral("ada@acme.test"));
            token = ada.token;
            users = ada.get(QStringLiteral("/talvo/users")).json.value(QStringLiteral("users")).toArray().size();
            ts = ada.post(QStringLiteral("/talvo/conversations/C0RANDOM/messages"),
                          {{"text", "Still here after a restart"}})
                     .json.value(QStringLiteral("message"))
                     .toObject()
                     .value(QStringLiteral("ts"))
                     .toString();
            ada.post(QStringLiteral("/talvo/conversations/C0RANDOM/messages/%1/reactions").arg(ts), {{"name", "tada"}});
            room = ada.post(QStringLiteral("/talvo/conversations"), {{"name", "after-restart"}})
                       .json.value(QStringLiteral("conversation"))
                       .toObject()
                       .value(QStringLiteral("id"))
                       .toString();
            ada.post(QStringLiteral("/talvo/settings/prefs"), {{"density", "compact"}});
            ada.put(QStringLiteral("/talvo/conversations/C0RANDOM/star"));
            ada.patch(QStringLiteral("/auth/me"), {{"display_name", "Countess Ada"}});
            ada.put(QStringLiteral("/talvo/conversations/C0GENERAL/draft"), {{"text", "half a thought"}});
            QCOMPARE(ada.upload(QStringLiteral("C0RANDOM"), QStringLiteral("note.txt"), "kept").status, 200);
            // Counted after "after-restart" was created, so the total already includes it and must
            // match exactly after the restart.
            conversations =
                ada.get(QStringLiteral("/talvo/conversations")).json.value(QStringLiteral("conversations")).toArray().size();
            // Both ids are lookup keys in the second half, so a failed post or create stops the
            // test here instead of showing up later as lost data.
            QVERIFY(!ts.isEmpty() && !room.isEmpty());
        }

        ServerProcess second;
        QVERIFY(second.start(args));
        Client ada(second.base);
        ada.token = token; // sign-ins survive: tokens are stored (hashed)
        QCOMPARE(ada.get(QStringLiteral("/talvo/users")).json.value(QStringLiteral("users")).toArray().size(), users);
        const QJsonArray list =
            ada.get(QStringLiteral("/talvo/conversations")).json.value(QStringLiteral("conversations")).toArray();
        QCOMPARE(list.size(), conversations);
        QVERIFY(!findById(list, room).isEmpty());
        // Messages are identified by ts, so the lookup is told to compare that key.
        const QJsonObject m = findById(
            ada.get(QStringLiteral("/talvo/conversations/C0RANDOM/history")).json.value(QStringLiteral("messages")).toArray(),
            ts, QStringLiteral("ts"));
        QCOMPARE(m.value(QStringLiteral("text")).toString(), QStringLiteral("Still here after a restart"));
        // "reacted" depends on who is asking, so true here shows both that the reaction was stored
        // and that the old token still stands for ada.
        QCOMPARE(m.value(QStringLiteral("reactions")).toArray().at(0).toObject().value(QStringLiteral("reacted")),
                 QJsonValue(true));
        QCOMPARE(ada.get(QStringLiteral("/talvo/settings/prefs"))
                     .json.value(QStringLiteral("prefs"))
                     .toObject()
                     .value(QStringLiteral("density"))
                     .toString(),
                 QStringLiteral("compact"));
        QVERIFY(ada.get(QStringLiteral("/talvo/stars")).json.value(QStringLiteral("conversation_ids")).toArray().contains(QStringLiteral("C0RANDOM")));
        QCOMPARE(ada.get(QStringLiteral("/talvo/conversations/C0GENERAL/draft"))
                     .json.value(QStringLiteral("draft"))
                     .toObject()
                     .value(QStringLiteral("text"))
                     .toString(),
                 QStringLiteral("half a thought"));
        // Exactly one hit: the message posted before the restart is still searchable and has not
        // been indexed twice. The channel "after-restart" does not count, as only the messages
        // list is measured.
        QCOMPARE(ada.get(QStringLiteral("/talvo/search?q=restart")).json.value(QStringLiteral("messages")).toArray().size(), 1);
        const QJsonArray files =
            ada.get(QStringLiteral("/talvo/conversations/C0RANDOM/files")).json.value(QStringLiteral("files")).toArray();
        QCOMPARE(files.size(), 1);
        // A client that has not signed in, so the token in the query string is what authorises the
        // download. It is the token from the first run, used here in the other place the server
        // accepts one.
        Client download(second.base);
        const Reply body = download.request(
            "GET",
            QStringLiteral("/talvo/files/%1?token=%2").arg(files[0].toObject().value(QStringLiteral("id")).toString(), token),
            {}, false, {});
        // Compares the bytes themselves, since the listing above could survive even if the file's
        // content were lost.
        QCOMPARE(body.body, QByteArray("kept"));
        // The new name stuck, and signing in again works against the stored workspace.
        Client again(second.base);
        QCOMPARE(again.signIn(QStringLiteral("ada@acme.test")).value(QStringLiteral("display_name")).toString(),
                 QStringLiteral("Countess Ada"));
    }
};

QTEST_GUILESS_MAIN(TestServerRestart)
#include "tst_server_restart.moc"
