// What the tray badge and the window title say, as pure functions of the model: the count of mentions
// and unread DMs, the dot for other unread, the title, and the badge painted on the tray picture.

#include "shell/unread_badge.h"
#include "workspace_fixture.h"

#include <QJsonArray>

using namespace murel;

namespace {

// Builds the model objects through Conversation::fromJson, in the order of the array. Text that
// doesn't parse gives an empty list and no error, so a typo in a row's JSON would look like a
// workspace without conversations.
QList<Conversation> conversationsOf(const QByteArray &json)
{
    QList<Conversation> out;
    for (const QJsonValue &v : QJsonDocument::fromJson(json).array())
        out.append(Conversation::fromJson(v.toObject()));
    return out;
}

// Takes a pixel as badge red when its alpha is above 200 and each colour channel is less than 24
// away from badgeRed, so slight blending still passes and half-transparent edges do not.
bool isRed(QRgb pixel)
{
    const QColor c = QColor::fromRgba(pixel);
    // Antialiased edges are left out: only solid badge red counts.
    return c.alpha() > 200 && qAbs(c.red() - qRed(badgeRed)) < 24 && qAbs(c.green() - qGreen(badgeRed)) < 24
           && qAbs(c.blue() - qBlue(badgeRed)) < 24;
}

// The box around the picture's red pixels; empty when there are none.
QRect redBox(const QImage &image)
{
    // A default QRect is null, and uniting it with a pixel gives just that pixel, so the box grows
    // from the first hit without a special case. With no hit it keeps width and height 0, which
    // the "nothing" row of picture relies on.
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (isRed(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The tests for the summary and the title start from JSON lists passed through conversationsOf,
// badgeText takes bare numbers, and picture paints an image and measures it with redBox.
class UnreadBadgeTest : public QObject {
    Q_OBJECT
private slots:
    void summary_data()
    {
        QTest::addColumn<QByteArray>("conversations");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("other");

        QTest::newRow("nothing unread") << QByteArray(R"([{"id":"C1","name":"a"},{"id":"D1","kind":"im"}])") << 0 << false;
        // A channel's plain unread messages never enter the number: 4 unread without a badge count
        // give 0 and the dot.
        QTest::newRow("channel unread without a mention is a dot")
            << QByteArray(R"([{"id":"C1","name":"a","unread_count_display":4}])") << 0 << true;
        // 2 + 1 = 3. The first channel has 4 unread messages too, yet the dot stays off, because
        // its mentions already put it in the count.
        QTest::newRow("mentions add up over channels")
            << QByteArray(R"([{"id":"C1","unread_count_display":4,"badge_count":2},{"id":"C2","badge_count":1}])") << 3
            << false;
        // 3 + 2 = 5. The first DM's unread and badge counts are both 3 and count once, not as 6,
        // and the group DM counts although it has no badge count at all.
        QTest::newRow("every unread DM message counts") << QByteArray(
            R"([{"id":"D1","kind":"im","unread_count_display":3,"badge_count":3},{"id":"G1","kind":"mpim","unread_count_display":2}])")
                                                        << 5 << false;
        // With 2 unread and a badge count of 1, the higher number is used.
        QTest::newRow("a live DM message counts before the server's badge does")
            << QByteArray(R"([{"id":"D1","kind":"im","unread_count_display":2,"badge_count":1}])") << 2 << false;
        QTest::newRow("muted channel without a mention counts for nothing")
            << QByteArray(R"([{"id":"C1","is_muted":true,"unread_count_display":9}])") << 0 << false;
        QTest::newRow("muted channel still counts its mentions")
            << QByteArray(R"([{"id":"C1","is_muted":true,"unread_count_display":9,"badge_count":1}])") << 1 << false;
        // Muting takes away the rule of the rows above for DMs: 4 unread messages without a badge
        // count give neither a number nor a dot.
        QTest::newRow("muted DM counts only what the server badges")
            << QByteArray(R"([{"id":"D1","kind":"im","is_muted":true,"unread_count_display":4}])") << 0 << false;
        // The channel lights the dot and the DM makes the 1, so the two parts of the summary are
        // independent of each other.
        QTest::newRow("count and dot together")
            << QByteArray(R"([{"id":"C1","unread_count_display":1},{"id":"D1","kind":"im","unread_count_display":1}])")
            << 1 << true;
    }

    void summary()
    {
        QFETCH(QByteArray, conversations);
        QFETCH(int, count);
        QFETCH(bool, other);
        // The outer parentheses keep the comma inside the braces from being read as another macro
        // argument.
        QCOMPARE(unreadSummary(conversationsOf(conversations)), (UnreadSummary{count, other}));
    }

    void title_data()
    {
        QTest::addColumn<QByteArray>("conversations");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QString>("title");

        // U1 is the signed-in user. Their id is left out of a DM's name unless it is the sole
        // member, as in S1.
        const QByteArray quiet = R"([{"id":"C1","name":"general"},{"id":"D1","kind":"im","member_ids":["U1","U2"]},
            {"id":"G1","kind":"mpim","member_ids":["U1","U2","U3"]},{"id":"S1","kind":"im","member_ids":["U1"]}])";
        // The count comes to 3: 2 mentions in C2 and 1 message in D1. The 5 unread messages in C1
        // carry no mention and add nothing.
        const QByteArray busy = R"([{"id":"C1","name":"general","unread_count_display":5},
            {"id":"C2","name":"random","badge_count":2},{"id":"D1","kind":"im","member_ids":["U1","U2"],"unread_count_display":1}])";
        QTest::newRow("channel, nothing unread") << quiet << "C1" << QStringLiteral("#general \u2014 Acme Inc");
        QTest::newRow("DM by the other person") << quiet << "D1" << QStringLiteral("bob \u2014 Acme Inc");
        QTest::newRow("group DM by the others") << quiet << "G1" << QStringLiteral("bob, cy \u2014 Acme Inc");
        QTest::newRow("own DM by the own name") << quiet << "S1" << QStringLiteral("ada \u2014 Acme Inc");
        QTest::newRow("mentions and DMs counted") << busy << "C1" << QStringLiteral("(3) #general \u2014 Acme Inc");
        // With no conversation to name, the count still leads and the workspace name follows it
        // directly, without a dash.
        QTest::newRow("nothing selected") << busy << "" << QStringLiteral("(3) Acme Inc");
        // An id that is missing from the list is left out of the title and not shown raw.
        QTest::newRow("selection not in the list") << quiet << "C9" << QStringLiteral("Acme Inc");
    }

    void title()
    {
        QFETCH(QByteArray, conversations);
        QFETCH(QString, selected);
        QFETCH(QString, title);
        WorkspaceFixture f;
        AppState &state = f.bootstrapped();
        // Puts the row's conversations and selection straight into the state, so the title is
        // computed from exactly these and no request is needed for them.
        AppStateTestAccess::seed(state, {}, conversationsOf(conversations), {}, selected, {});
        QCOMPARE(windowTitleFor(&state), title);
    }

    void titleBeforeSignIn() { QCOMPARE(windowTitleFor(nullptr), QStringLiteral("MUREL")); }

    void badgeText_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << 1 << "1";
        QTest::newRow("99") << 99 << "99";
        // 99 is the highest number shown as it is; from 100 on the text stays "99+", which limits
        // how wide the badge can get.
        QTest::newRow("100") << 100 << "99+";
    }

    void badgeText()
    {
        QFETCH(int, count);
        QFETCH(QString, text);
        // Inside this slot the plain name would find the slot itself, so the leading :: is needed
        // to reach the function under test.
        QCOMPARE(::badgeText(count), text);
    }

    // Where the red lands on the picture: nothing without unread, a small dot for other unread, a taller
    // badge for a count, wider for a longer count; always in the top-right corner.
    void picture_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("other");
        QTest::addColumn<int>("size");
        // The sizes are given as ranges because the edges are antialiased and isRed skips the
        // fainter pixels, so the measured box can be a little smaller than the painted shape.
        QTest::addColumn<int>("minHeight");
        QTest::addColumn<int>("maxHeight");
        QTest::addColumn<int>("minWidth");
        QTest::addColumn<int>("maxWidth");

        QTest::newRow("nothing") << 0 << false << 32 << 0 << 0 << 0 << 0;
        QTest::newRow("dot") << 0 << true << 32 << 9 << 12 << 9 << 12;
        QTest::newRow("count") << 3 << false << 32 << 16 << 18 << 16 << 18;
        QTest::newRow("count wins over the dot") << 3 << true << 32 << 16 << 18 << 16 << 18;
        // 150 is drawn as "99+", so the badge needs at least 20 pixels of width while its height
        // stays in the same range as for one digit.
        QTest::newRow("long count is wider") << 150 << false << 32 << 16 << 18 << 20 << 32;
        QTest::newRow("small tray") << 7 << false << 16 << 7 << 9 << 7 << 16;
    }

    void picture()
    {
        QFETCH(int, count);
        QFETCH(bool, other);
        QFETCH(int, size);
        QFETCH(int, minHeight);
        QFETCH(int, maxHeight);
        QFETCH(int, minWidth);
        QFETCH(int, maxWidth);

        const QImage image = trayPicture(UnreadSummary{count, other}, size);
        QCOMPARE(image.size(), QSize(size, size));
        const QRect box = redBox(image);
        // The message carries the measured value, since a bare failed condition would not tell by
        // how much the badge missed its range.
        QVERIFY2(box.height() >= minHeight && box.height() <= maxHeight, qPrintable(QString::number(box.height())));
        QVERIFY2(box.width() >= minWidth && box.width() <= maxWidth, qPrintable(QString::number(box.width())));
        if (!box.isEmpty()) {
            QVERIFY(box.top() <= 1);
            // right() is the last column inside the box, at most size - 1. For 32 pixels it must
            // reach column 30 or 31, which allows one column for a soft edge.
            QVERIFY(box.right() >= size - 2);
        }
        // The mark under the badge is still there.
        QVERIFY(qAlpha(image.pixel(size / 4, size * 3 / 4)) > 200);
    }
};

QTEST_MAIN(UnreadBadgeTest)
#include "tst_unread_badge.moc"
