// Structured blocks laid out into a row: every block type draws what it should, and a missing or
// mistyped key skips only the part it belongs to.
//
// Addresses inside the JSON below write "/" as "\/", so that the meta-object compiler does not take "//" for a comment.

#include "conversation/lumbra_view.h"
#include "workspace_fixture.h"

#include <QJsonDocument>
#include <QTextLine>

using namespace murel;

namespace {

// The origin is away from zero and x differs from y, so a layout that drops or swaps an offset
// gives numbers other than the ones compared below.
constexpr qreal kX = 64;
constexpr qreal kY = 30;
constexpr qreal kWidth = 600;

// JSON that does not parse, or whose top level is not a list, gives an empty array. A typo in a
// literal therefore shows up as missing blocks, not as a parse error.
QJsonArray blocksOf(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).array();
}

// Keeps the filled row together with the height the layout returned, because the tests compare the
// two with each other. The lists built here follow the order in which parts and texts were added,
// so comparing them also checks drawing order.
struct Laid {
    RowLayout row;
    qreal height = 0;

    QStringList keys() const
    {
        QStringList out;
        for (const RowPart &p : row.parts)
            out.append(p.key);
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const RowText &t : row.texts)
            out.append(t.layout->text());
        return out;
    }
    // Finds a text by its whole shown string and returns the first match, or null when there is
    // none. The pointer leads into this object's row, so it is valid only while the Laid lives;
    // callers keep the Laid in a local variable.
    const RowText *text(const QString &s) const
    {
        for (const RowText &t : row.texts) {
            if (t.layout->text() == s)
                return &t;
        }
        return nullptr;
    }
};

} // namespace

// Most tests hand literal JSON to lay() and compare the keys, texts, shapes and rectangles that
// come back. No window is opened: what is checked is the computed row, not painted pixels.
class TestLumbraView : public QObject {
    Q_OBJECT

    std::unique_ptr<WorkspaceFixture> f;
    // Filled once in initTestCase and then shared by the tests. It points into the fixture and its
    // picture callback reads the images table, so both must stay alive while rows are laid out. A
    // test that needs another provider copies it first.
    RowContext ctx;
    // What the picture provider answers, by address.
    QHash<QString, RemoteImage> images;

    // Runs one layout into a fresh row at the fixed origin and width, so no parts are left over
    // from an earlier call.
    Laid lay(const QJsonArray &blocks)
    {
        Laid out;
        out.height = LumbraView(blocks, ctx).layout(out.row, kX, kY, kWidth);
        return out;
    }

private slots:
    // Qt Test calls this once before the other slots, which rely on the state, the user id and the
    // picture provider set here.
    void initTestCase()
    {
        f = std::make_unique<WorkspaceFixture>();
        ctx.state = &f->bootstrapped();
        ctx.me = QStringLiteral("U1");
        // The requested size and the flag are ignored. An address that is not in the table answers
        // as failed, which is how the rows with none.png and gone.png reach the fallback drawing
        // without any network.
        ctx.remoteImage = [this](const QString &url, QSize, bool) {
            return images.value(url, RemoteImage{RemoteImage::Status::failed, {}});
        };
        // The picture sizes matter, not their content: this one is twice as wide as high, the next
        // four times as high as wide, so each is limited by a different side when fitted or
        // cropped.
        images.insert(QStringLiteral("https://img.test/wide.png"),
                      {RemoteImage::Status::ready, QImage(1000, 500, QImage::Format_ARGB32)});
        images.insert(QStringLiteral("https://img.test/tall.png"),
                      {RemoteImage::Status::ready, QImage(100, 400, QImage::Format_ARGB32)});
        images.insert(QStringLiteral("https://img.test/slow.png"), {RemoteImage::Status::loading, {}});
    }

    // Every block type, whole and broken: what is drawn, by element key and by the texts shown.
    void tolerance_data()
    {
        QTest::addColumn<QString>("blocks");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("texts");

        // Adds one case. The keys are listed in drawing order and leave out the surrounding
        // "lumbra" part, which tolerance() checks on its own.
        auto row = [](const char *name, const char *json, QStringList keys, QStringList texts) {
            QTest::newRow(name) << QString::fromUtf8(json) << keys << texts;
        };
        row("no blocks", "[]", {}, {});
        // Block numbers in keys are positions in the original list, so skipped entries still
        // count: the divider is the fifth entry and gets number 4.
        row("entries that are not maps count", R"([1, "x", null, [], {"type":"divider"}])", {"lb-divider-4"}, {});
        row("missing or mistyped type", R"([{"text":{"text":"a"}}, {"type":7}, {"type":"input","label":{"text":"b"}}])",
            {}, {});
        row("header", R"([{"type":"header","text":{"type":"plain_text","text":"Deploys"}}])", {"lb-header-0"}, {"Deploys"});
        row("header text not a map", R"([{"type":"header","text":"Deploys"}])", {}, {});
        row("header text not a string", R"([{"type":"header","text":{"text":5}}])", {}, {});
        row("section text and fields",
            R"([{"type":"section","text":{"type":"plain_text","text":"Status"},"fields":[{"text":"a"},{"text":"b"}]}])",
            {"lb-section-0"}, {"Status", "a", "b"});
        row("section fields not a list", R"([{"type":"section","text":{"text":"only"},"fields":{"text":"x"}}])",
            {"lb-section-0"}, {"only"});
        // Bad entries are dropped one by one: the string and the number vanish, while the map
        // between them still shows its text.
        row("section field entries not maps", R"([{"type":"section","fields":["x",{"text":"y"},3]}])", {"lb-section-0"}, {"y"});
        row("section accessory mistyped", R"([{"type":"section","text":{"text":"t"},"accessory":"button"}])",
            {"lb-section-0"}, {"t"});
        // A section needs something it can draw. With no text and an accessory of an unknown type
        // nothing is left, so even the section key is absent.
        row("section accessory of no known kind", R"([{"type":"section","accessory":{"type":"datepicker"}}])", {}, {});
        row("section empty", R"([{"type":"section","text":{"text":""},"fields":[]}])", {}, {});
        row("divider", R"([{"type":"divider","text":"ignored"}])", {"lb-divider-0"}, {});
        // The second number in a button key is the position in the elements list. The select at
        // position 1 draws nothing but still counts, so "Run" gets lb-button-0-2. Buttons with an
        // empty or missing label are left out.
        row("actions", R"([{"type":"actions","elements":[{"type":"button","text":{"text":"Go"}},{"type":"static_select"},
            {"type":"workflow_button","text":{"text":"Run"}},{"type":"button","text":{"text":""}},{"type":"button"}]}])",
            {"lb-actions-0", "lb-button-0-0", "lb-button-0-2"}, {"Go", "Run"});
        row("actions elements not a list", R"([{"type":"actions","elements":{"type":"button","text":{"text":"Go"}}}])",
            {}, {});
        // Context text keeps its asterisks even when typed mrkdwn. An image with an empty address
        // is skipped, whereas one whose picture fails still gets its part, and its alt text is not
        // among the texts.
        row("context", R"([{"type":"context","elements":[{"type":"mrkdwn","text":"*as is*"},{"type":"image","image_url":""},
            {"type":"plain_text","text":7},"x",{"type":"image","image_url":"https:\/\/img.test/none.png","alt_text":"logo"}]}])",
            {"lb-context-0", "lb-context-image"}, {"*as is*"});
        row("context of nothing", R"([{"type":"context","elements":[{"type":"image"},{"text":""}]}])", {}, {});
        row("image", R"([{"type":"image","image_url":"https:\/\/img.test/wide.png","alt_text":"chart","title":{"text":"Q3"}}])",
            {"lb-image-0", "lb-picture"}, {"Q3"});
        row("image without address", R"([{"type":"image","alt_text":"chart"}])", {}, {});
        row("image address not a string", R"([{"type":"image","image_url":["https:\/\/img.test/wide.png"]}])", {}, {});
        // When the picture fails its part stays and the alt text is shown in it; without alt text,
        // as in the next case, the word "image" stands in.
        row("image that fails", R"([{"type":"image","image_url":"https:\/\/img.test/gone.png","alt_text":"chart"}])",
            {"lb-image-0", "lb-picture"}, {"chart"});
        row("image that fails without alt text", R"([{"type":"image","image_url":"https:\/\/img.test/gone.png"}])",
            {"lb-image-0", "lb-picture"}, {"image"});
        // The author and the description share one line, joined by a middle dot, below the title
        // in the list of texts.
        row("video", R"([{"type":"video","title":{"text":"Demo"},"thumbnail_url":"https:\/\/img.test/wide.png",
            "author_name":"Ada","description":{"text":"two minutes"}}])",
            {"lb-video-0", "lb-poster"}, {"Demo", "Ada · two minutes"});
        row("video without a poster", R"([{"type":"video","title":{"text":"Demo"},"alt_text":"demo video"}])",
            {"lb-video-0", "lb-poster"}, {"Demo", "demo video"});
        // An author name alone is not enough to draw a video, although a title or a thumbnail is,
        // as other cases here show.
        row("video of nothing", R"([{"type":"video","author_name":"Ada"}])", {}, {});
        row("file", R"([{"type":"file","external_id":"ABC1"}])", {"lb-file-0"}, {"ABC1"});
        // Unlike the other blocks, a file with an unusable id is still drawn, under a general
        // label.
        row("file without id", R"([{"type":"file","external_id":{"id":"ABC1"}}])", {"lb-file-0"}, {"Remote file"});
        // Ids are resolved through the workspace state: U2 becomes @bob and C1 becomes #general.
        // An unknown channel falls back to its id, an unknown user to "@unknown". All leaves of
        // the section join into a single text.
        row("rich text", R"([{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[
            {"type":"text","text":"hi "},{"type":"user","user_id":"U2"},{"type":"text","text":" in "},{"type":"channel","channel_id":"C1"},
            {"type":"text","text":" and "},{"type":"channel","channel_id":"C9"},{"type":"text","text":" "},{"type":"broadcast","range":"here"},
            {"type":"text","text":" "},{"type":"user","user_id":"U404"}]}]}])",
            {"lb-richtext-0"}, {"hi @bob in #general and #C9 @here @unknown"});
        // Each leaf here lacks what it needs or has an unknown type. A section whose leaves all
        // give nothing adds no text, and with no container left the whole block disappears.
        row("rich text of broken containers", R"([{"type":"rich_text","elements":[1,{"type":"rich_text_section","elements":"x"},
            {"type":"rich_text_section","elements":[{"type":"text"},{"type":"mystery","text":"m"},{"type":"channel"},
            {"type":"broadcast","range":""},{"type":"emoji"}]},{"type":"rich_text_table"}]}])",
            {}, {});
        // Entries that are not sections are passed over without using up a number, so "b" is
        // numbered 2 and not 3. Markers are texts of their own, placed before their item.
        row("rich text list", R"([{"type":"rich_text","elements":[{"type":"rich_text_list","style":"ordered","elements":[
            {"type":"rich_text_section","elements":[{"type":"text","text":"a"}]},{"type":"text","text":"not a section"},
            {"type":"rich_text_section","elements":[{"type":"text","text":"b"}]}]}]}])",
            {"lb-richtext-0"}, {"1.", "a", "2.", "b"});
        // A style that is not a string falls back to bullets and does not drop the list.
        row("rich text bullets", R"([{"type":"rich_text","elements":[{"type":"rich_text_list","style":7,"elements":[
            {"type":"rich_text_section","elements":[{"type":"text","text":"a"}]}]}]}])",
            {"lb-richtext-0"}, {"•", "a"});
        row("rich text quote",
            R"([{"type":"rich_text","elements":[{"type":"rich_text_quote","elements":[{"type":"text","text":"q"}]}]}])",
            {"lb-richtext-0"}, {"q"});
        // Known names turn into characters, but a name inside a code span stays as typed, and so
        // does party_parrot, which has no character here. The rule holds for header text, mrkdwn
        // and emoji leaves alike.
        row("emoji in blocks", R"([{"type":"header","text":{"type":"plain_text","text":"Shipped :rocket:"}},
            {"type":"section","text":{"type":"mrkdwn","text":":wave: `:wave:` :party_parrot:"}},
            {"type":"rich_text","elements":[{"type":"rich_text_section","elements":[
            {"type":"text","text":"ok "},{"type":"emoji","name":"+1"},{"type":"emoji","name":"party_parrot"}]}]}])",
            {"lb-header-0", "lb-section-1", "lb-richtext-2"},
            {QStringLiteral("Shipped \U0001F680"), QStringLiteral("\U0001F44B :wave: :party_parrot:"),
             QStringLiteral("ok \U0001F44D:party_parrot:")});
        // Inside preformatted text an emoji keeps its :name: form and a link without text shows
        // its address. A user leaf adds nothing, so the four leaves give "a", ":x:" and "u".
        row("preformatted", R"([{"type":"rich_text","elements":[{"type":"rich_text_preformatted","elements":[
            {"type":"text","text":"a"},{"type":"emoji","name":"x"},{"type":"link","url":"u"},{"type":"user","user_id":"U2"}]}]}])",
            {"lb-richtext-0"}, {"a:x:u"});
    }

    void tolerance()
    {
        QFETCH(QString, blocks);
        QFETCH(QStringList, keys);
        QFETCH(QStringList, texts);
        const QJsonArray list = QJsonDocument::fromJson(blocks.toUtf8()).array();
        const Laid laid = lay(list);
        QStringList shownKeys = laid.keys();
        // The part around the whole stack is taken out here so that the data rows list block keys
        // alone; its presence is compared separately below.
        shownKeys.removeAll(QStringLiteral("lumbra"));
        QCOMPARE(shownKeys, keys);
        QCOMPARE(laid.texts(), texts);
        // Height and content must agree: a message with nothing to draw takes no space at all, and
        // one with any part takes some.
        QCOMPARE(laid.height > 0, !keys.isEmpty());
        QCOMPARE(laid.keys().contains(QStringLiteral("lumbra")), !keys.isEmpty());
        // Everything stays inside the stack.
        const QRectF stack(kX, kY, kWidth, laid.height);
        // Half a pixel of slack on each side absorbs rounding. A failure prints the key of the
        // part that sticks out.
        for (const RowPart &p : laid.row.parts)
            QVERIFY2(stack.adjusted(-0.5, -0.5, 0.5, 0.5).contains(p.rect), qPrintable(p.key));
        for (const RowShape &s : laid.row.shapes)
            QVERIFY(stack.adjusted(-0.5, -0.5, 0.5, 0.5).contains(s.rect));
    }

    void blocksStackEightApart()
    {
        // The input block in the middle draws nothing. It must not add a second gap, yet it still
        // counts in the numbering, hence lb-header-2.
        const Laid laid = lay(blocksOf(R"([{"type":"divider"},{"type":"input"},{"type":"header","text":{"text":"Title"}}])"));
        const QRectF divider = laid.row.rectOf(QStringLiteral("lb-divider-0"));
        const QRectF header = laid.row.rectOf(QStringLiteral("lb-header-2"));
        QCOMPARE(divider.top(), kY);
        QCOMPARE(divider.height(), 9.0);
        // With the divider from 30 to 39, the header starts at 47.
        QCOMPARE(header.top(), divider.bottom() + 8);
        // The gap goes between blocks only, so the height ends at the bottom of the last one with
        // nothing added after it.
        QCOMPARE(laid.height, header.bottom() - kY);
        QCOMPARE(laid.text(QStringLiteral("Title"))->layout->formats().first().format.font().weight(), QFont::Black);
    }

    void accessorySitsAtTheRight()
    {
        // With neither text nor fields, the button alone must keep the section alive and still go
        // to the right edge, at 64 + 600 = 664.
        const Laid laid = lay(blocksOf(R"([{"type":"section","accessory":{"type":"button","text":{"text":"Open"}}}])"));
        const QRectF button = laid.row.rectOf(QStringLiteral("lb-accessory-0"));
        QVERIFY(!button.isNull());
        QCOMPARE(button.right(), kX + kWidth);
        QCOMPARE(button.top(), kY);

        // An image accessory is cropped to fill its square.
        const Laid image = lay(blocksOf(
            R"([{"type":"section","text":{"text":"t"},"accessory":{"type":"image","image_url":"https:\/\/img.test/wide.png","alt_text":"w"}}])"));
        const QRectF square = image.row.rectOf(QStringLiteral("lb-accessory-0"));
        QCOMPARE(square.size(), QSizeF(72, 72));
        QCOMPARE(square.right(), kX + kWidth);
        const RowShape &pic = image.row.shapes.first();
        QCOMPARE(pic.kind, RowShape::Kind::image);
        // The 1000 × 500 picture is cropped to a centred square as high as the picture: 500 wide,
        // starting at (1000 - 500) / 2 = 250.
        QCOMPARE(pic.source, QRectF(250, 0, 500, 500));
        // The text gives way to the accessory: the square begins at 664 - 72 = 592, so the text
        // must end by 584, give or take half a pixel.
        QVERIFY(image.text(QStringLiteral("t"))->bounds().right() <= square.left() - 8 + 0.5);
    }

    void fieldsGoTwoToARow()
    {
        const Laid laid = lay(blocksOf(
            R"([{"type":"section","fields":[{"text":"f0"},{"text":"f1"},{"text":"f2"},{"text":"f3"},{"text":"f4"}]}])"));
        QList<qreal> tops;
        // Each field is a text of its own, found by its unique label, so the row it landed in can
        // be read from its y position.
        for (int i = 0; i < 5; ++i)
            tops.append(laid.text(QStringLiteral("f%1").arg(i))->pos.y());
        QCOMPARE(tops[0], tops[1]);
        QCOMPARE(tops[2], tops[3]);
        QVERIFY(tops[2] > tops[0] && tops[4] > tops[2]);
        // Two columns share the width with 12 between them: (600 - 12) / 2 = 294, which puts f1 at
        // 64 + 294 + 12 = 370. The odd fifth field starts a new row at the left edge.
        const qreal half = (kWidth - 12) / 2;
        QCOMPARE(laid.text(QStringLiteral("f1"))->pos.x(), kX + half + 12);
        QCOMPARE(laid.text(QStringLiteral("f4"))->pos.x(), kX);
    }

    void buttonStyles_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("fill");  // "" for none
        QTest::addColumn<QString>("label"); // a colour or a theme token
        QTest::addColumn<bool>("underline");
        // The style wins over the address: a primary button with a link is filled and not
        // underlined.
        QTest::newRow("primary link") << R"({"type":"button","style":"primary","url":"https:\/\/x.test","text":{"text":"B"}})"
                                      << "#ff007a5a"
                                      << "#ffffffff" << false;
        QTest::newRow("danger") << R"({"type":"button","style":"danger","text":{"text":"B"}})"
                                << "#ffe01e5a"
                                << "#ffffffff" << false;
        QTest::newRow("link") << R"({"type":"button","url":"https:\/\/x.test","text":{"text":"B"}})"
                              << ""
                              << "accent" << true;
        // A style and an address of the wrong type are both ignored, which leaves a plain button
        // rather than none.
        QTest::newRow("plain, odd style") << R"({"type":"button","style":5,"url":7,"text":{"text":"B"}})"
                                          << ""
                                          << "textPrimary" << false;
    }

    void buttonStyles()
    {
        QFETCH(QString, button);
        QFETCH(QString, fill);
        QFETCH(QString, label);
        QFETCH(bool, underline);
        // The button is wrapped in an actions block as its only element, which fixes its key as
        // lb-button-0-0 and makes its box the first shape.
        const Laid laid = lay(QJsonArray{
            QJsonObject{{"type", "actions"}, {"elements", QJsonArray{QJsonDocument::fromJson(button.toUtf8()).object()}}}});
        const RowShape &shape = laid.row.shapes.first();
        // Colours are compared as text with the alpha first, such as #ff007a5a, and no fill is
        // written as an empty string.
        QCOMPARE(shape.fill.isNone() ? QString() : shape.fill.fixed.name(QColor::HexArgb), fill);
        const RowText *t = laid.text(QStringLiteral("B"));
        QVERIFY(t);
        // A themed colour is compared by its token, not by a colour value, so the result does not
        // depend on the theme in use.
        QCOMPARE(t->pen.isThemed() ? t->pen.token : t->pen.fixed.name(QColor::HexArgb), label);
        QCOMPARE(t->layout->formats().first().format.font().underline(), underline);
        const RowPart *part = laid.row.partAt(laid.row.rectOf(QStringLiteral("lb-button-0-0")).center());
        QVERIFY(part);
        QCOMPARE(part->action, PartAction::pressOnly);
    }

    void mrkdwnIsInlineMarkupOnly()
    {
        // The same *bold* is given once as mrkdwn and once as plain_text: the first loses its
        // asterisks and gains weight, the second is shown exactly as written.
        const Laid laid = lay(blocksOf(R"([{"type":"section","text":{"type":"mrkdwn","text":"*bold* <https:\/\/x.test|site>"}},
            {"type":"section","text":{"type":"plain_text","text":"*bold*"}}])"));
        const RowText *marked = laid.text(QStringLiteral("bold site"));
        QVERIFY(marked);
        QCOMPARE(marked->layout->formats().first().format.font().weight(), QFont::Bold);
        // Links in blocks are not followed.
        for (const RowText::Target &target : marked->targets)
            QVERIFY(target.kind != RunKind::link);
        QVERIFY(laid.text(QStringLiteral("*bold*")));

        // A line break in a field starts a new line.
        const Laid field = lay(blocksOf(R"([{"type":"section","fields":[{"type":"mrkdwn","text":"*Duration*\n6 min"}]}])"));
        // The break stays inside one text with two lines; it does not split the field into two
        // texts. The plain text of the row keeps the break too and ends with a newline.
        QCOMPARE(field.row.texts.size(), size_t(1));
        QCOMPARE(field.row.texts.front().layout->lineCount(), 2);
        QCOMPARE(field.row.plainText, QStringLiteral("Duration\n6 min\n"));
    }

    void leafStylesApplyOnlyExactTrue()
    {
        // The values "yes" and 1 would pass a loose truth test. They sit beside real true values,
        // so the checks show that a bad style key is ignored without losing the good one next to
        // it.
        const Laid laid = lay(blocksOf(R"([{"type":"rich_text","elements":[{"type":"rich_text_section","elements":[
            {"type":"text","text":"b","style":{"bold":true,"italic":"yes"}},{"type":"text","text":"c","style":{"code":true,"strike":1}},
            {"type":"link","text":"l","url":"https:\/\/x.test","style":{"italic":true}},{"type":"user","user_id":"U2","style":{"italic":true}}]}]}])"));
        const RowText *t = laid.text(QStringLiteral("bcl@bob"));
        QVERIFY(t);
        const QList<QTextLayout::FormatRange> formats = t->layout->formats();
        // One format range per leaf, in order: "b", "c", "l" and "@bob". The indexes below depend
        // on this.
        QCOMPARE(formats.size(), 4);
        QCOMPARE(formats[0].format.font().weight(), QFont::Bold);
        QVERIFY(!formats[0].format.font().italic());
        // Which fixed-width font is found depends on the machine, so either a family name with
        // "Mono" or the typewriter hint is accepted.
        QVERIFY(formats[1].format.font().family().contains(QStringLiteral("Mono"))
                || formats[1].format.font().styleHint() == QFont::TypeWriter);
        QVERIFY(!formats[1].format.font().strikeOut());
        QVERIFY(formats[2].format.font().italic() && formats[2].format.font().underline());
        // A mention has its own look: it is bold and does not take the italic asked for in its
        // style.
        QVERIFY(!formats[3].format.font().italic());
        QCOMPARE(formats[3].format.font().weight(), QFont::Bold);
        // The person opens their profile; the link goes nowhere.
        QCOMPARE(t->targets.size(), 1);
        QCOMPARE(t->targets.first().kind, RunKind::mention);
        QCOMPARE(t->targets.first().target, QStringLiteral("U2"));
    }

    void picturesFitOrWait()
    {
        // Fitted inside 480 × 360 without cropping, never enlarged.
        QCOMPARE(lay(blocksOf(R"([{"type":"image","image_url":"https:\/\/img.test/wide.png"}])"))
                     .row.rectOf(QStringLiteral("lb-picture"))
                     .size(),
                 QSizeF(480, 240));
        QCOMPARE(lay(blocksOf(R"([{"type":"image","image_url":"https:\/\/img.test/tall.png"}])"))
                     .row.rectOf(QStringLiteral("lb-picture"))
                     .size(),
                 QSizeF(90, 360));
        // Still loading: a quiet box holds its place.
        const Laid loading = lay(blocksOf(R"([{"type":"image","image_url":"https:\/\/img.test/slow.png"}])"));
        // The box is the only shape, and the height check below makes sure it takes up real space
        // before the picture arrives.
        QCOMPARE(loading.row.shapes.size(), 1);
        QCOMPARE(loading.row.shapes.first().kind, RowShape::Kind::box);
        QVERIFY(loading.height > 100);
        // A video shows its poster with the play symbol over it.
        const Laid video = lay(blocksOf(R"([{"type":"video","thumbnail_url":"https:\/\/img.test/wide.png"}])"));
        // Shapes are kept in drawing order, so the poster must come first for the symbol to lie on
        // top of it; equal centres show it is in the middle.
        QCOMPARE(video.row.shapes.size(), 2);
        QCOMPARE(video.row.shapes[1].text, QStringLiteral("play"));
        QCOMPARE(video.row.shapes[1].rect.center(), video.row.shapes[0].rect.center());
    }

    // A message asks for a bounded number of pictures, however many blocks it holds.
    void picturesPerMessageAreBounded()
    {
        QJsonArray blocks;
        // Each address is different and carries its index, so the list of requests tells which
        // blocks asked and in what order.
        for (int i = 0; i < 200; ++i)
            blocks.append(QJsonObject{{"type", "image"}, {"image_url", QStringLiteral("https://img.test/%1.png").arg(i)}});
        QStringList asked;
        // A copy, so that the counting provider does not replace the shared one that other tests
        // use. It writes to a local list by reference and must not outlive this function.
        RowContext counting = ctx;
        counting.remoteImage = [&asked](const QString &url, QSize, bool) {
            asked << url;
            return RemoteImage{RemoteImage::Status::ready, QImage(10, 10, QImage::Format_ARGB32)};
        };
        RowLayout row;
        LumbraView(blocks, counting).layout(row, kX, kY, kWidth);
        // This needs the limit to stay below the 200 blocks built above; a higher one could not be
        // reached and the comparison would fail.
        QCOMPARE(asked.size(), RemoteImageCache::maxPicturesPerMessage);
        // The limit goes to the first blocks in order: the last address asked for has index limit
        // - 1, and later blocks ask for nothing.
        QCOMPARE(asked.last(), QStringLiteral("https://img.test/%1.png").arg(RemoteImageCache::maxPicturesPerMessage - 1));
    }

    void preformattedScrollsSideways()
    {
        // An unbroken run of 400 letters is far wider than the row, so it would have to wrap or
        // overflow if it were treated as ordinary text.
        const QString longLine(400, u'x');
        const QJsonArray blocks{QJsonObject{
            {"type", "rich_text"},
            {"elements", QJsonArray{QJsonObject{{"type", "rich_text_preformatted"},
                                                {"elements", QJsonArray{QJsonObject{{"type", "text"}, {"text", longLine}}}}}}}}};
        const Laid laid = lay(blocks);
        const RowText *t = laid.text(longLine);
        QVERIFY(t);
        QCOMPARE(t->layout->lineCount(), 1);
        // The line keeps its full length and is clipped to 600 - 24 = 576, so a long line cannot
        // widen the row.
        QCOMPARE(t->clipWidth, kWidth - 24);
    }
};

// Supplies main() with the application object that fonts and text layout need, then runs the
// private slots in turn.
QTEST_MAIN(TestLumbraView)
#include "tst_lumbra_view.moc"
