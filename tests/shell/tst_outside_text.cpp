// Text other members control (names, status, topics, bookmark titles, huddle topics) set to hostile values
// across the whole workspace screen: every label shows it literally, every tooltip escapes it, and no
// button turns its '&' into a keyboard shortcut.

#include "screen_fixture.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QKeySequence>
#include <QLabel>
#include <QTextDocument>

using namespace murel;

namespace {

// A tooltip that Qt reads as rich text must be the escaped form the kit makes: paragraphs and line
// breaks around entities, never a tag that came from outside.
bool toolTipIsLiteral(const QString &tip)
{
    // Tags take effect only in a tooltip that Qt takes for rich text, so anything else is literal
    // already.
    if (!Qt::mightBeRichText(tip))
        return true;
    // The escaped form opens with a paragraph, so a raw "<b>x</b>" is turned down here.
    if (!tip.startsWith(QStringLiteral("<p>")))
        return false;
    // Once the tags made by the escaping are gone, any '<' left is a foreign tag, because an
    // escaped one reads &lt;. "<p>&lt;b&gt;x&lt;/b&gt;</p>" leaves none and passes;
    // "<p><b>x</b></p>" leaves "<b>x</b>" and fails.
    QString rest = tip;
    rest.remove(QStringLiteral("<p>")).remove(QStringLiteral("</p>")).remove(QStringLiteral("<br />"));
    return !rest.contains(u'<');
}

// Gives the class and object name, so a failure in the sweep over all widgets tells which one it
// was.
QString describe(const QWidget *w)
{
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT

private slots:
    void hostileValuesShowAsText_data()
    {
        QTest::addColumn<QString>("value");
        // The values go wrong in different ways: tags and &lt; make text look rich to Qt, and "&x"
        // in a button would become a mnemonic. The override character has to come through
        // unchanged, and the last row sends 100 KB along the same way.
        QTest::newRow("picture tag") << QStringLiteral("<img src=\"/dev/zero\">");
        QTest::newRow("bold tag") << QStringLiteral("<b>x</b>");
        QTest::newRow("entity") << QStringLiteral("&lt;b&gt;");
        QTest::newRow("ampersand") << QStringLiteral("&x");
        QTest::newRow("bidi override") << QStringLiteral("Q3-report\u202Efdp.exe");
        QTest::newRow("path") << QStringLiteral("../../x");
        QTest::newRow("100 KB") << QStringLiteral("<b>") + QString(100 * 1024, u'a') + QStringLiteral("</b>");
    }

    void hostileValuesShowAsText()
    {
        QFETCH(QString, value);
        ScreenFixture f;
        StubServer &stub = f.stub();
        // U2 carries the value in display name, real name and status. The same user types, joins
        // the huddle and has the profile opened below, so the value reaches those places through
        // the user list.
        stub.onJson("GET", "/talvo/users",
                    QJsonObject{{"users", QJsonArray{QJsonObject{{"id", "U1"}, {"display_name", "ada"}, {"email", "ada@acme.test"}},
                                                     QJsonObject{{"id", "U2"},
                                                                 {"display_name", value},
                                                                 {"real_name", value},
                                                                 {"status_text", value},
                                                                 {"email", "bob@acme.test"}},
                                                     QJsonObject{{"id", "U3"}, {"display_name", "cy"}}}}});
        stub.onJson("GET", "/talvo/conversations",
                    QJsonObject{{"conversations", QJsonArray{QJsonObject{{"id", "C1"},
                                                                         {"name", "general"},
                                                                         {"is_member", true},
                                                                         {"topic", value},
                                                                         {"purpose", value},
                                                                         {"latest_ts", "1000.000003"}},
                                                             QJsonObject{{"id", "D1"},
                                                                         {"kind", "im"},
                                                                         {"member_ids", QJsonArray{"U1", "U2"}},
                                                                         {"latest_ts", "950.000001"}}}}});
        // The value is part of the link as well as the title, so a tooltip made from either one is
        // covered.
        stub.onJson(
            "GET", "/talvo/conversations/C1/bookmarks",
            QJsonObject{{"bookmarks",
                         QJsonArray{QJsonObject{{"id", "B1"}, {"title", value}, {"link", "https://acme.test/" + value}}}}});
        f.open();
        AppState &state = f.state();
        QTRY_COMPARE(state.currentId(), std::optional<QString>(QStringLiteral("C1")));

        // The huddle and the typing notice come as pushed events, not in the stubbed replies. They
        // are sent once C1 is the current channel, the one both of them name.
        f.workspace.push(
            QJsonObject{{"type", "huddle"},
                        {"channel", "C1"},
                        {"huddle", QJsonObject{{"id", "H1"},
                                               {"channel", "C1"},
                                               {"topic", value},
                                               {"participants", QJsonArray{QJsonObject{{"user", "U2"}}}}}}});
        f.workspace.push(QJsonObject{{"type", "user_typing"}, {"channel", "C1"}, {"user", "U2"}});
        auto *typing = f.screen->findChild<QLabel *>(QStringLiteral("typing-line"));
        QVERIFY(typing);
        // The event arrives asynchronously, hence the retry. The label must hold the raw value:
        // plain text is not decoded, so an escaped value would show its entities.
        QTRY_VERIFY(typing->text().contains(value));
        testing::run(state.openProfile(QStringLiteral("U2")));
        // Lets the event loop run a little longer, so widgets filled after the profile opens are
        // part of the sweep.
        QTest::qWait(50);

        int reached = 0;
        // Goes over every widget in the process, not just the children of the screen, so separate
        // windows are checked too.
        for (QWidget *w : QApplication::allWidgets()) {
            if (auto *label = qobject_cast<QLabel *>(w)) {
                // Rich text only where the view builds it from escaped parts.
                if (label->objectName() != u"canvas-body")
                    QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(describe(label)));
                // Adds one for each label holding the unchanged value. Without this count the test
                // would also pass if the value were shown nowhere.
                reached += label->text().contains(value);
            }
            QVERIFY2(toolTipIsLiteral(w->toolTip()), qPrintable(describe(w) + QStringLiteral(" tooltip")));
            // Counted apart from the text, so a label with the value in both its text and its
            // tooltip adds two.
            reached += !w->toolTip().isEmpty() && w->toolTip() == plainToolTipOf(value);
            // "&x" as button text would make Alt+X press the button; with the ampersand doubled,
            // "&&x", the mnemonic is empty and the user still reads "&x".
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                QVERIFY2(QKeySequence::mnemonic(button->text()).isEmpty(),
                         qPrintable(describe(button) + QStringLiteral(" mnemonic")));
        }
        // The typing line, the topic, the huddle, the bookmark and the profile all showed it.
        QVERIFY2(reached >= 4, qPrintable(QString::number(reached)));
    }

private:
    // The form a tooltip should have for this value: escaped if Qt would read it as rich text,
    // unchanged otherwise. "<b>x</b>" becomes "<p>&lt;b&gt;x&lt;/b&gt;</p>", while "../../x" stays
    // as it is.
    static QString plainToolTipOf(const QString &value)
    {
        return Qt::mightBeRichText(value) ? Qt::convertFromPlainText(value, Qt::WhiteSpaceNormal) : value;
    }
};

QTEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
