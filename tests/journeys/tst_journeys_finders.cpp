// Finding things and starting conversations, through the window's input path against murel-server:
// search hits that read as messages, a reply opened in its thread, filters picked instead of typed,
// attachments that wait in the box, and a new group conversation.

#include "journey.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QJsonDocument>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace murel;

using journey::find;
using journey::focusIn;
using journey::focusPath;
using journey::Person;

namespace {

const QString box = QStringLiteral("composer");

QString boxText()
{
    auto *composer = find(box);
    auto *edit = composer ? composer->findChild<QPlainTextEdit *>() : nullptr;
    return edit ? edit->toPlainText() : QStringLiteral("<no box>");
}

// Posts TEXT into CONVERSATION as EMAIL (a reply in THREADTS when given); answers its ts.
QString post(Person &p, const QString &email, const QString &conversation, const QString &text, const QString &threadTs = {})
{
    Client other(p.server.base);
    other.signIn(email);
    QJsonObject body{{"text", text}};
    if (!threadTs.isEmpty())
        body.insert(QStringLiteral("thread_ts"), threadTs);
    const Reply r = other.post(QStringLiteral("/talvo/conversations/%1/messages").arg(conversation), body);
    return r.json.value(QStringLiteral("message")).toObject().value(QStringLiteral("ts")).toString();
}

// Types QUERY into the top bar's search field and runs it; answers the hit list once it holds ROWS.
QAbstractItemView *search(Person &p, const QString &query, int rows)
{
    auto *field = find<QLineEdit>(QStringLiteral("search-field"));
    if (!field)
        return nullptr;
    Person::click(field);
    p.type(query);
    p.key(Qt::Key_Return);
    QAbstractItemView *hits = nullptr;
    QTest::qWaitFor(
        [&] {
            hits = find<QAbstractItemView>(QStringLiteral("search-results"));
            return hits && hits->model()->rowCount() == rows;
        },
        5000);
    return hits && hits->model()->rowCount() == rows ? hits : nullptr;
}

// The files CONVERSATION holds on the server, as another member lists them.
QJsonArray serverFiles(Person &p, const QString &conversation)
{
    Client ben(p.server.base);
    ben.signIn(QStringLiteral("ben@acme.test"));
    return ben.get(QStringLiteral("/talvo/conversations/%1/files").arg(conversation))
        .json.value(QStringLiteral("files"))
        .toArray();
}

} // namespace

class TestFinderJourneys : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // A hit reads as its message does: bold, code and a code block show as text without their markers,
    // with the matched word marked.
    void searchHitsReadAsMessages()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.idOf(u"general");
        post(ada, QStringLiteral("ben@acme.test"), general,
             QStringLiteral("we are *blocked* on `deploy`\n```\nmake release\n```"));
        QAbstractItemView *hits = search(ada, QStringLiteral("blocked"), 1);
        QVERIFY(hits);
        const QString shown = hits->model()->index(0, 0).data(Qt::AccessibleTextRole).toString();
        QCOMPARE(shown, QStringLiteral("general: we are blocked on deploy\nmake release"));
        // The matched word is drawn on its pale yellow.
        const QImage row = hits->viewport()->grab(hits->visualRect(hits->model()->index(0, 0))).toImage();
        bool marked = false;
        for (int y = 0; y < row.height() && !marked; ++y) {
            for (int x = 0; x < row.width() && !marked; ++x)
                marked = row.pixelColor(x, y) == QColor(0xFF, 0xF3, 0xC4);
        }
        QVERIFY(marked);
    }

    // A hit that is a reply opens its thread beside the conversation, with the reply in view and marked.
    void aReplyHitOpensItsThread()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString random = ada.idOf(u"random");
        const QString root = post(ada, QStringLiteral("ben@acme.test"), random,
                                  QStringLiteral("who owns the harbour project?"));
        const QString reply = post(ada, QStringLiteral("chloe@acme.test"), random,
                                   QStringLiteral("the xylophone team does"), root);
        QVERIFY(!root.isEmpty() && !reply.isEmpty());
        QAbstractItemView *hits = search(ada, QStringLiteral("xylophone"), 1);
        QVERIFY(hits);
        Person::click(hits->viewport(), hits->visualRect(hits->model()->index(0, 0)).center());

        QTRY_COMPARE(ada.current(), random);
        QTRY_COMPARE_WITH_TIMEOUT(ada.state().openThreadTs(), std::optional<QString>(root), 5000);
        MessageList *thread = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((thread = find<MessageList>(QStringLiteral("threadlist-") + root)), 5000);
        QTRY_VERIFY(thread->visibleRowKeys().contains(QStringLiteral("msg-") + reply));
        QTRY_COMPARE(thread->highlightedTs(), std::optional<QString>(reply));
    }

    // Filters are picked from the chips under the tabs, with completion; the recognised filter gets a
    // cross that takes it out again.
    void filtersArePickedNotTyped()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.idOf(u"general");
        post(ada, QStringLiteral("ben@acme.test"), general, QStringLiteral("quokka sighting by the lake"));
        post(ada, QStringLiteral("chloe@acme.test"), general, QStringLiteral("another quokka here"));
        QAbstractItemView *hits = search(ada, QStringLiteral("quokka"), 2);
        QVERIFY(hits);
        auto *field = find<QLineEdit>(QStringLiteral("search-field"));

        QVERIFY(ada.clickKey(QStringLiteral("search-filter-from")));
        QTRY_VERIFY(find(QStringLiteral("search-filter-picker")));
        QTRY_VERIFY2(focusIn(QStringLiteral("search-filter-picker")), qPrintable(focusPath()));
        ada.type(QStringLiteral("ben"));
        auto *options = find<QListWidget>(QStringLiteral("search-filter-picker-options"));
        QVERIFY(options);
        QTRY_COMPARE(options->count(), 1);
        QCOMPARE(options->item(0)->data(Qt::AccessibleTextRole).toString(), QStringLiteral("Ben Okafor"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("search-filter-picker")));
        QTRY_VERIFY_WITH_TIMEOUT(hits->model()->rowCount() == 1, 5000);
        QVERIFY(field->text().startsWith(QStringLiteral("quokka from:")));
        QLabel *chip = nullptr;
        QTRY_VERIFY((chip = find<QLabel>(QStringLiteral("search-filter-0"))));
        QCOMPARE(chip->text(), QStringLiteral("from:@Ben Okafor"));

        // A date picked from the list.
        QVERIFY(ada.clickKey(QStringLiteral("search-filter-date")));
        QTRY_VERIFY(find(QStringLiteral("search-filter-picker")));
        ada.key(Qt::Key_Return); // "Today", the first
        const QString today = ada.state().now().date().toString(Qt::ISODate);
        QTRY_VERIFY(field->text().endsWith(QStringLiteral(" on:") + today));
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("search-filter-1")) && hits->model()->rowCount() == 1, 5000);

        // The cross of the person's chip: both messages again.
        QVERIFY(ada.clickKey(QStringLiteral("search-filter-remove-0")));
        QTRY_COMPARE(field->text(), QStringLiteral("quokka on:") + today);
        QTRY_VERIFY_WITH_TIMEOUT(hits->model()->rowCount() == 2, 5000);

        // Typed, the filter word completes: "in:gen" offers #general by its name.
        Person::click(field);
        ada.key(Qt::Key_End);
        ada.type(QStringLiteral(" in:gen"));
        QAbstractItemView *popup = nullptr;
        QTRY_VERIFY((popup = find<QAbstractItemView>(QStringLiteral("search-completion-popup"))));
        QCOMPARE(popup->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(), QStringLiteral("# general"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(field->text().startsWith(QStringLiteral("quokka on:") + today + QStringLiteral(" in:#general")));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(find<QLabel>(QStringLiteral("search-filter-1"))
                                     && find<QLabel>(QStringLiteral("search-filter-0"))->text() == QStringLiteral("in:#general"),
                                 5000);
        QTRY_VERIFY_WITH_TIMEOUT(hits->model()->rowCount() == 2, 5000);
    }

    // A pasted picture and a chosen file wait in the box (a thumbnail, a chip) until Enter sends them
    // with the box's text as their message; a stray paste is removed with its cross and posts nothing.
    void attachmentsWaitInTheBox()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        const qsizetype before = serverFiles(ada, general).size();

        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QApplication::clipboard()->setImage(picture);
        ada.key(Qt::Key_V, Qt::ControlModifier);
        QWidget *chip = nullptr;
        QTRY_VERIFY((chip = find(QStringLiteral("staged-file-0"))));
        QVERIFY(find<QLabel>(QStringLiteral("staged-preview-0"))->pixmap().width() > 24); // a thumbnail
        QVERIFY2(focusIn(box), qPrintable(focusPath()));
        QTest::qWait(500);
        QCOMPARE(serverFiles(ada, general).size(), before);
        // Removed: nothing goes.
        QVERIFY(ada.clickKey(QStringLiteral("staged-remove-0")));
        QTRY_VERIFY(!find(QStringLiteral("staged-file-0")));
        QVERIFY2(focusIn(box), qPrintable(focusPath()));

        // Pasted again, with a caption, sent with Enter.
        ada.key(Qt::Key_V, Qt::ControlModifier);
        QTRY_VERIFY(find(QStringLiteral("staged-file-0")));
        ada.type(QStringLiteral("the new chart"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("staged-file-0")));
        QTRY_COMPARE_WITH_TIMEOUT(serverFiles(ada, general).size(), before + 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(QStringLiteral("the new chart")), 5000);
        QCOMPARE(boxText(), QString());
        QVERIFY2(focusIn(box), qPrintable(focusPath()));

        // The paperclip opens in Documents, and next time where the last file came from.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(QDir().mkpath(documents));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("minutes.txt"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("we agreed on everything\n");
        }
        QVERIFY(ada.clickKey(QStringLiteral("attach-button")));
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = find<QFileDialog>(QStringLiteral("attach-dialog"))));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(documents).canonicalPath());
        QTRY_VERIFY(QApplication::activeWindow() == dialog);
        ada.type(path);
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("attach-dialog")));
        QTRY_VERIFY(find(QStringLiteral("staged-file-0")));
        QVERIFY2(focusIn(box), qPrintable(focusPath()));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            QString::fromUtf8(QJsonDocument(serverFiles(ada, general)).toJson()).contains(QStringLiteral("minutes.txt")), 10000);
        QVERIFY(ada.clickKey(QStringLiteral("attach-button")));
        QTRY_VERIFY((dialog = find<QFileDialog>(QStringLiteral("attach-dialog"))));
        QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir.path()).canonicalPath());
        ada.key(Qt::Key_Escape);
        QTRY_VERIFY(!find(QStringLiteral("attach-dialog")));
    }

    // The Direct messages "+" opens "New message": two people picked by typing their names start a
    // group conversation, on the server and in the sidebar.
    void newMessageStartsAGroup()
    {
        Person ada;
        QVERIFY(ada.start());
        QVERIFY(ada.clickKey(QStringLiteral("new-dm-button")));
        QTRY_VERIFY(find(QStringLiteral("new-message-dialog")));
        QTRY_VERIFY2(focusIn(QStringLiteral("new-message-field")), qPrintable(focusPath()));
        ada.type(QStringLiteral("ben"));
        ada.key(Qt::Key_Return);
        ada.type(QStringLiteral("hana"));
        ada.key(Qt::Key_Return);
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        Client hana(ada.server.base);
        hana.signIn(QStringLiteral("hana@acme.test"));
        QTRY_VERIFY(find(QStringLiteral("new-message-chip-") + ben.userId));
        QVERIFY(find(QStringLiteral("new-message-chip-") + hana.userId));
        ada.key(Qt::Key_Return); // an empty field: open
        QTRY_VERIFY(!find(QStringLiteral("new-message-dialog")));

        QTRY_VERIFY_WITH_TIMEOUT(ada.state().currentConv() && ada.state().currentConv()->kind == ConversationKind::mpim, 5000);
        const Conversation group = *ada.state().currentConv();
        QStringList members = group.memberIds;
        members.sort();
        QStringList wanted{ada.state().me(), ben.userId, hana.userId};
        wanted.sort();
        QCOMPARE(members, wanted);
        // The server holds it for the others too, and the sidebar lists it.
        const QJsonArray seen =
            hana.get(QStringLiteral("/talvo/conversations")).json.value(QStringLiteral("conversations")).toArray();
        QVERIFY(QString::fromUtf8(QJsonDocument(seen).toJson()).contains(group.id));
        QTRY_VERIFY(find(QStringLiteral("sidebar")));
        QVERIFY2(focusIn(box), qPrintable(focusPath()));
        ada.type(QStringLiteral("hello you two"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(
            ada.serverTexts(group.id, QStringLiteral("hana@acme.test")).contains(QStringLiteral("hello you two")), 5000);
    }
};

QTEST_MAIN(TestFinderJourneys)
#include "tst_journeys_finders.moc"
