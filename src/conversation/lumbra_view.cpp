/*
 * Turns a JSON list of blocks into the texts, shapes and parts of a row. Drawing methods return a
 * Piece laid out from its own origin (0, 0); parents place child pieces with Piece::add(), and
 * layout() finally moves the whole stack to its place in the row. An empty Piece means there is
 * nothing to draw, and callers then leave out its gap too. Unknown types and values of the wrong
 * JSON type end that way instead of as errors. The picture count belongs to the view, so blocks
 * drawn earlier use it up first.
 */
#include "conversation/lumbra_view.h"

#include "rendering/emoji_set.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/markup.h"
#include "state/app_state.h"

#include <QFontMetricsF>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace murel {

using namespace rowtext;

namespace {

const QString kTextPrimary = QStringLiteral("textPrimary");
const QString kMuted = QStringLiteral("textSecondary");

// A missing key and a value that is not a string both give an empty string, so callers need just
// one isEmpty() check for either case.
QString stringOf(const QJsonObject &object, const QString &key)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : QString();
}

QJsonObject objectOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toObject(); // empty when absent or not a map
}

QJsonArray arrayOf(const QJsonObject &object, const QString &key)
{
    return object.value(key).toArray(); // empty when absent or not a list
}

using Piece = LumbraView::Piece;

// Wraps one laid-out text as a piece at the origin. Width, height and plain text are read before
// the layout is moved away. The width is capped, so a text that measures wider than its room does
// not widen the boxes and lines built around it.
Piece textPiece(RowText t, qreal maxWidth)
{
    Piece p;
    p.width = std::min(textWidth(t), maxWidth);
    p.height = textHeight(t);
    p.plain = t.layout->text();
    t.pos = QPointF(0, 0);
    p.texts.push_back(std::move(t));
    return p;
}

// Runs laid out to wrap within WIDTH; a line break in the text breaks the line.
Piece wrapped(StyledRuns runs, qreal width, qreal lineHeight)
{
    // QTextLayout breaks a line at the Unicode line separator and not at "\n", so the newlines are
    // swapped before the layout and swapped back in the plain text afterwards.
    for (StyledRun &r : runs)
        r.text.replace(u'\n', QChar::LineSeparator);
    Piece p = textPiece(layoutRuns(runs, width, true, lineHeight), width);
    p.plain.replace(QChar::LineSeparator, u'\n');
    return p;
}

// A default-made RunColor for fill or border stands for "none given"; callers pass {} for the side
// they do not use.
RowShape box(const QRectF &rect, const RunColor &fill, const RunColor &border, qreal radius)
{
    RowShape s;
    s.kind = RowShape::Kind::box;
    s.rect = rect;
    s.fill = fill;
    s.border = border;
    s.radius = radius;
    return s;
}

// The icon's name travels in the shape's text field and its colour in the fill field.
RowShape icon(const QString &name, const QRectF &rect, const RunColor &color)
{
    RowShape s;
    s.kind = RowShape::Kind::icon;
    s.rect = rect;
    s.text = name;
    s.fill = color;
    return s;
}

// Pieces flowing into lines within WIDTH, GAP apart and LINEGAP between lines, centred on each line.
Piece flow(std::vector<Piece> pieces, qreal width, qreal gap, qreal lineGap)
{
    Piece out;
    qreal y = 0;
    size_t i = 0;
    while (i < pieces.size()) {
        // Gather one line.
        size_t end = i;
        qreal w = 0;
        qreal h = 0;
        // The first piece of a line is taken whatever its width, so a piece wider than the row
        // gets a line of its own and the outer loop still moves on. With width 200, gap 8 and
        // three pieces of 90, the line grows to 90, then 188; the third would make 286 and starts
        // the next line.
        while (end < pieces.size()) {
            const qreal next = w + (end > i ? gap : 0) + pieces[end].width;
            if (end > i && next > width)
                break;
            w = next;
            h = std::max(h, pieces[end].height);
            ++end;
        }
        if (i > 0)
            y += lineGap;
        qreal x = 0;
        for (size_t k = i; k < end; ++k) {
            const qreal ph = pieces[k].height;
            const qreal pw = pieces[k].width;
            out.add(std::move(pieces[k]), QPointF(x, y + (h - ph) / 2));
            x += pw + gap;
        }
        y += h;
        i = end;
    }
    out.height = y;
    return out;
}

RunStyle bodyStyle()
{
    return RunStyle::messageBody();
}

} // namespace

// ---- pieces -----------------------------------------------------------------------------------------------

void LumbraView::Piece::add(Piece &&other, QPointF at)
{
    // Takes over the other piece's content, shifted by the given offset, and grows this one to
    // cover it. Positions inside a child stay relative to the child until this point, so a piece
    // must be added exactly once. The size only ever grows; space below the last child has to be
    // set by the caller afterwards, as richList() does.
    for (RowText &t : other.texts) {
        t.pos += at;
        texts.push_back(std::move(t));
    }
    for (RowShape &s : other.shapes) {
        s.rect.translate(at);
        shapes.append(std::move(s));
    }
    for (RowPart &p : other.parts) {
        p.rect.translate(at);
        parts.append(std::move(p));
    }
    // Plain texts are joined in the order of the add() calls, one per line, so that order is the
    // reading order even where pieces sit side by side.
    if (!other.plain.isEmpty())
        plain += (plain.isEmpty() ? QString() : QStringLiteral("\n")) + other.plain;
    width = std::max(width, at.x() + other.width);
    height = std::max(height, at.y() + other.height);
}

// ---- the view ---------------------------------------------------------------------------------------------

LumbraView::LumbraView(const QJsonArray &blocks, const RowContext &context, LumbraSurface surfaceKind, const QVariantMap &values)
    : m_blocks(blocks), m_context(context), m_surfaceKind(surfaceKind), m_values(values)
{
}

// Reads the "text" of a text object. A bare string in its place gives an empty result, and the
// caller then treats the text as absent.
QString LumbraView::textOf(const QJsonValue &value)
{
    return value.isObject() ? stringOf(value.toObject(), QStringLiteral("text")) : QString();
}

// Stacks the blocks downwards with 8 between those that draw something and returns the height
// used, or 0 with the row untouched when none does. Two blocks of 20 and 30 give 58.
qreal LumbraView::layout(RowLayout &row, qreal x, qreal y, qreal width) const
{
    Piece stack;
    qreal at = 0;
    bool any = false;
    for (qsizetype i = 0; i < m_blocks.size(); ++i) {
        if (!m_blocks[i].isObject())
            continue;
        // The index is the position in the JSON list, skipped blocks included, so an element's key
        // does not depend on whether the blocks before it could be drawn.
        Piece p = block(m_blocks[i].toObject(), int(i), width);
        if (p.empty())
            continue;
        if (any)
            at += 8;
        const qreal h = p.height;
        stack.add(std::move(p), QPointF(0, at));
        at += h;
        any = true;
    }
    if (!any)
        return 0;
    // The part for the whole stack goes in before the parts of its blocks, so outer areas come
    // before the ones they contain.
    row.parts.append({QStringLiteral("lumbra"), QRectF(x, y, width, at), PartAction::none, {}, {}});
    for (RowText &t : stack.texts) {
        t.pos += QPointF(x, y);
        row.texts.push_back(std::move(t));
    }
    for (RowShape &s : stack.shapes) {
        s.rect.translate(x, y);
        row.shapes.append(std::move(s));
    }
    for (RowPart &p : stack.parts) {
        p.rect.translate(x, y);
        row.parts.append(std::move(p));
    }
    if (!stack.plain.isEmpty())
        row.plainText += stack.plain + u'\n';
    return at;
}

// Finds the drawing function by the block's type and marks the result with a part named after the
// type and index, such as "lb-section-2". The key usually equals the type, but "rich_text" becomes
// "richtext".
Piece LumbraView::block(const QJsonObject &b, int index, qreal width) const
{
    // Each type of block: its name in element keys and how it is drawn.
    struct Kind {
        QStringView type;
        QStringView key;
        Piece (*draw)(const LumbraView &view, const QJsonObject &b, int index, qreal width);
    };
    // The lambdas capture nothing, which is what lets them be stored as plain function pointers;
    // the view therefore comes in as an argument. A new block type needs one more row here.
    static const Kind kinds[] = {
        {u"header", u"header", [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.header(b, w); }},
        {u"section", u"section",
         [](const LumbraView &v, const QJsonObject &b, int i, qreal w) { return v.section(b, i, w); }},
        {u"divider", u"divider",
         [](const LumbraView &, const QJsonObject &, int, qreal w) {
             // The line is 1 high with 4 free above and below, hence the height of 9.
             Piece p;
             p.shapes.append(box(QRectF(0, 4, w, 1), RunColor::themed(QStringLiteral("border")), {}, 0));
             p.width = w;
             p.height = 9;
             return p;
         }},
        {u"actions", u"actions",
         [](const LumbraView &v, const QJsonObject &b, int i, qreal w) { return v.actions(b, i, w); }},
        {u"context", u"context", [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.context(b, w); }},
        {u"image", u"image", [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.image(b, w); }},
        {u"video", u"video", [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.video(b, w); }},
        {u"file", u"file", [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.file(b, w); }},
        {u"rich_text", u"richtext",
         [](const LumbraView &v, const QJsonObject &b, int, qreal w) { return v.richText(b, w); }},
    };
    const QString type = stringOf(b, QStringLiteral("type"));
    for (const Kind &kind : kinds) {
        if (kind.type != type)
            continue;
        Piece p = kind.draw(*this, b, index, width);
        if (p.empty())
            return {};
        // Put in front so that the block's area precedes the buttons and pictures inside it.
        p.parts.prepend(
            {QStringLiteral("lb-%1-%2").arg(kind.key).arg(index), QRectF(0, 0, p.width, p.height), PartAction::none, {}, {}});
        return p;
    }
    return {}; // a type not drawn ("input" among them)
}

Piece LumbraView::header(const QJsonObject &b, qreal width) const
{
    const QString t = textOf(b.value(QStringLiteral("text")));
    if (t.isEmpty())
        return {};
    return wrapped({textRun(emoji::withGlyphs(t), styleOf(17, 900, kTextPrimary))}, width, 0);
}

// Only the type "mrkdwn" is parsed for markup; another or missing type is shown literally, apart
// from emoji names. Link runs lose their kind and target but keep the style the parser gave them,
// while mentions stay as they are.
Piece LumbraView::text(const QJsonObject &object, qreal width) const
{
    const QString t = textOf(object);
    if (t.isEmpty())
        return {};
    if (stringOf(object, QStringLiteral("type")) != u"mrkdwn")
        return wrapped({textRun(emoji::withGlyphs(t), bodyStyle())}, width, 1.46);
    StyledRuns runs = markup::inlineSpans(t, rowInlineContext(m_context), bodyStyle());
    for (StyledRun &r : runs) {
        // Links in blocks are not followed.
        if (r.kind == RunKind::link) {
            r.kind = RunKind::text;
            r.target.clear();
        }
    }
    return wrapped(runs, width, 1.46);
}

// Draws text, then fields, then an optional accessory. The accessory is laid out first because its
// width decides how much is left for the column.
Piece LumbraView::section(const QJsonObject &b, int index, qreal width) const
{
    const QJsonValue textValue = b.value(QStringLiteral("text"));
    const QJsonObject accessoryObject = objectOf(b, QStringLiteral("accessory"));
    Piece accessory = accessoryObject.isEmpty()
                          ? Piece{}
                          : element(accessoryObject, QStringLiteral("lb-accessory-%1").arg(index), width);
    const bool hasAccessory = !accessory.empty();
    // The accessory sits at the right of the column, or below it when the row is too narrow for both.
    const bool beside = hasAccessory && width - 8 - accessory.width >= 80;
    // At width 400 an accessory of 72 leaves a column of 320 and sits beside it. At width 150 just
    // 70 would be left, under the limit of 80, so the column takes the full 150 and the accessory
    // goes below.
    const qreal columnW = beside ? width - 8 - accessory.width : width;

    Piece column;
    qreal y = 0;
    if (textValue.isObject()) {
        Piece t = text(textValue.toObject(), columnW);
        y = t.height;
        column.add(std::move(t), {});
    }
    Piece f = fields(arrayOf(b, QStringLiteral("fields")), columnW);
    if (!f.empty()) {
        if (y > 0)
            y += 6;
        column.add(std::move(f), QPointF(0, y));
    }
    if (column.empty() && !hasAccessory)
        return {};
    const qreal columnH = column.height;
    const bool columnEmpty = column.empty();
    Piece out;
    out.add(std::move(column), {});
    if (beside) {
        const qreal accessoryX = width - accessory.width;
        out.add(std::move(accessory), QPointF(accessoryX, 0));
        out.width = width;
    } else if (hasAccessory) {
        // The gap of 6 is needed only under a column; an accessory on its own starts at the top.
        out.add(std::move(accessory), QPointF(0, columnEmpty ? 0 : columnH + 6));
    }
    return out;
}

// Lays the fields out in pairs, left then right, in two columns 12 apart: width 412 gives two
// columns of 200. Entries that are not objects are dropped before pairing, so they leave no hole,
// while an empty text object keeps its cell unless its whole pair is empty.
Piece LumbraView::fields(const QJsonArray &list, qreal width) const
{
    QList<QJsonObject> items;
    for (const QJsonValue &v : list) {
        if (v.isObject())
            items.append(v.toObject());
    }
    const qreal half = std::max<qreal>(20, (width - 12) / 2);
    Piece out;
    qreal y = 0;
    bool first = true;
    for (qsizetype i = 0; i < items.size(); i += 2) {
        Piece left = text(items[i], half);
        Piece right = i + 1 < items.size() ? text(items[i + 1], half) : Piece{};
        if (left.empty() && right.empty())
            continue;
        if (!first)
            y += 6;
        first = false;
        const qreal h = std::max(left.height, right.height);
        out.add(std::move(left), QPointF(0, y));
        out.add(std::move(right), QPointF(half + 12, y));
        y += h;
    }
    out.height = y;
    return out;
}

// Draws a section's accessory, which can be a button or an image; other types give nothing and the
// section then uses its full width. An image is cropped to a square of at most 72, and when it
// cannot be had a box with the alternative text takes its place.
Piece LumbraView::element(const QJsonObject &e, const QString &key, qreal maxWidth) const
{
    const QString type = stringOf(e, QStringLiteral("type"));
    if (type == u"button" || type == u"workflow_button")
        return button(e, key, maxWidth);
    if (type == u"image") {
        const QString url = stringOf(e, QStringLiteral("image_url"));
        if (url.isEmpty())
            return {};
        const QString alt = stringOf(e, QStringLiteral("alt_text"));
        const qreal side = std::min<qreal>(72, maxWidth);
        Piece p = picture(url, QSizeF(side, side), true, 4);
        if (p.empty())
            p = brokenImage(alt, std::min<qreal>(240, maxWidth));
        p.parts.prepend({key, QRectF(0, 0, p.width, p.height), PartAction::none, {}, alt});
        return p;
    }
    return {};
}

// The label's style is settled before measuring, since the cut depends on the font. "primary" and
// "danger" take precedence over the link look, so an address changes the colours of an unstyled
// button only. The label is not added to the plain text.
Piece LumbraView::button(const QJsonObject &e, const QString &key, qreal maxWidth) const
{
    const QString label = textOf(e.value(QStringLiteral("text")));
    if (label.isEmpty())
        return {};
    const QString url = stringOf(e, QStringLiteral("url"));
    const QString style = stringOf(e, QStringLiteral("style"));
    RunColor fill;
    RunColor border = RunColor::themed(QStringLiteral("border"));
    RunStyle ls = styleOf(14, 700, kTextPrimary);
    if (style == u"primary" || style == u"danger") {
        fill = RunColor::argb(style == u"primary" ? 0xFF007A5A : 0xFFE01E5A);
        border = fill;
        ls.color = RunColor::argb(0xFFFFFFFF);
    } else if (!url.isEmpty()) {
        ls.color = RunColor::themed(QStringLiteral("accent"));
        ls.underline = true;
    }
    // A label too long for the row is cut short.
    const QString shown = QFontMetricsF(fontFor(ls)).elidedText(label, Qt::ElideRight, std::max<qreal>(8, maxWidth - 24));
    RowText t = singleLine(shown, ls);
    t.selectable = false;
    const qreal tw = textWidth(t);
    const qreal th = textHeight(t);
    Piece p;
    // The padding is 12 at each side and 7 above and below, so a label 60 wide makes a button 84
    // wide.
    p.width = std::min(tw + 24, maxWidth);
    p.height = th + 14;
    p.shapes.append(box(QRectF(0, 0, p.width, p.height), fill, border, 4));
    t.pos = QPointF(12, 7);
    p.texts.push_back(std::move(t));
    p.parts.append({key, QRectF(0, 0, p.width, p.height), PartAction::pressOnly, {}, url});
    return p;
}

// Draws buttons only and lets them flow over several lines. The number in each key is the place in
// the JSON list, with skipped elements counted.
Piece LumbraView::actions(const QJsonObject &b, int index, qreal width) const
{
    std::vector<Piece> buttons;
    const QJsonArray elements = arrayOf(b, QStringLiteral("elements"));
    for (qsizetype j = 0; j < elements.size(); ++j) {
        const QJsonObject e = elements[j].toObject();
        const QString type = stringOf(e, QStringLiteral("type"));
        if (type != u"button" && type != u"workflow_button")
            continue;
        Piece p = button(e, QStringLiteral("lb-button-%1-%2").arg(index).arg(j), width);
        if (!p.empty())
            buttons.push_back(std::move(p));
    }
    if (buttons.empty())
        return {};
    return flow(std::move(buttons), width, 8, 8);
}

// Small pictures and muted texts flow together in their JSON order. A picture that cannot be had
// becomes a 14 by 14 icon, so its place stays visible. An image without an address is treated like
// a text element and vanishes if it has no text.
Piece LumbraView::context(const QJsonObject &b, qreal width) const
{
    std::vector<Piece> pieces;
    for (const QJsonValue &v : arrayOf(b, QStringLiteral("elements"))) {
        if (!v.isObject())
            continue;
        const QJsonObject e = v.toObject();
        const QString url = stringOf(e, QStringLiteral("image_url"));
        if (stringOf(e, QStringLiteral("type")) == u"image" && !url.isEmpty()) {
            const QString alt = stringOf(e, QStringLiteral("alt_text"));
            Piece p = picture(url, QSizeF(18, 18), true, 3);
            if (p.empty()) {
                p.shapes.append(icon(QStringLiteral("image"), QRectF(0, 0, 14, 14), RunColor::themed(kMuted)));
                p.width = p.height = 14;
            }
            if (!alt.isEmpty())
                p.parts.append({QStringLiteral("lb-context-image"), QRectF(0, 0, p.width, p.height), PartAction::none, {}, alt});
            pieces.push_back(std::move(p));
            continue;
        }
        const QString t = stringOf(e, QStringLiteral("text"));
        if (!t.isEmpty())
            pieces.push_back(wrapped({textRun(t, styleOf(12, 400, kMuted))}, width, 0));
    }
    if (pieces.empty())
        return {};
    return flow(std::move(pieces), width, 6, 4);
}

Piece LumbraView::picture(const QString &url, QSizeF boxSize, bool crop, qreal radius) const
{
    // A message asks for a bounded number of pictures; those beyond it are left out.
    if (++m_pictures > RemoteImageCache::maxPicturesPerMessage)
        return {};
    const RemoteImage image = m_context.remoteImage ? m_context.remoteImage(url, boxSize.toSize(), crop) : RemoteImage{};
    if (image.status == RemoteImage::Status::failed || (image.status == RemoteImage::Status::ready && image.image.isNull()))
        return {};
    Piece p;
    RowShape s;
    s.radius = radius;
    if (image.status == RemoteImage::Status::loading) {
        // Still loading: a quiet box of the size it will most likely take.
        const QSizeF size = crop ? boxSize
                                 : QSizeF(std::min<qreal>(boxSize.width(), 360), std::min<qreal>(boxSize.height(), 203));
        // In the uncropped case a limit of 480 by 360 gives a waiting box of 360 by 203. The real
        // picture may have another height, so the row has to be laid out again once it arrives.
        s = box(QRectF(QPointF(0, 0), size), RunColor::themed(QStringLiteral("subtle")), {}, radius);
    } else {
        const QSizeF natural = image.image.size();
        s.kind = RowShape::Kind::image;
        s.image = image.image;
        if (crop) {
            // Cropped to fill the box, centred.
            const qreal scale = std::max(boxSize.width() / natural.width(), boxSize.height() / natural.height());
            // The part of the picture to show, in its own pixels. A 400 by 200 picture in a 72 by
            // 72 box has scale 0.36, so a 200 by 200 area is taken, starting 100 from the left.
            // The division relies on the null image having been turned away above.
            const QSizeF shown(boxSize.width() / scale, boxSize.height() / scale);
            s.source = QRectF(QPointF((natural.width() - shown.width()) / 2, (natural.height() - shown.height()) / 2), shown);
            s.rect = QRectF(QPointF(0, 0), boxSize);
        } else {
            // The 1.0 keeps small pictures at their own size. A 1000 by 500 picture within 480 by
            // 360 gets scale 0.48 and becomes 480 by 240. The lower bound of 1 keeps a very thin
            // picture from rounding to nothing.
            const qreal scale = std::min({boxSize.width() / natural.width(), boxSize.height() / natural.height(), 1.0});
            s.rect = QRectF(0, 0, std::max<qreal>(1, std::round(natural.width() * scale)),
                            std::max<qreal>(1, std::round(natural.height() * scale)));
        }
    }
    p.width = s.rect.width();
    p.height = s.rect.height();
    p.shapes.append(std::move(s));
    return p;
}

// A bordered box with an icon and the alternative text, or "image" when there is none. Across, it
// is 12 padding, 18 icon, 8 gap, text and 12 padding, so a width of 240 leaves 190 for the text.
// The plain text stays empty, so the alternative text is not copied as if it were message text.
Piece LumbraView::brokenImage(const QString &altText, qreal width) const
{
    Piece p;
    RowText t = layoutRuns({textRun(altText.isEmpty() ? QStringLiteral("image") : altText, styleOf(13, 400, kMuted))},
                           std::max<qreal>(20, width - 24 - 18 - 8), true, 0);
    t.selectable = false;
    const qreal th = textHeight(t);
    // The taller of icon and text sets the inner height and the other is centred in it: with a
    // text 30 high, the icon starts 6 lower than the text.
    const qreal inner = std::max<qreal>(18, th);
    p.width = std::min(width, 12 + 18 + 8 + textWidth(t) + 12);
    p.height = 12 + inner + 12;
    p.shapes.append(box(QRectF(0, 0, p.width, p.height), {}, RunColor::themed(QStringLiteral("border")), 6));
    p.shapes.append(icon(QStringLiteral("broken-image"), QRectF(12, 12 + (inner - 18) / 2, 18, 18), RunColor::themed(kMuted)));
    t.pos = QPointF(12 + 18 + 8, 12 + (inner - th) / 2);
    p.texts.push_back(std::move(t));
    return p;
}

// Without an address nothing is drawn, not even the title. With one, a failed picture still leaves
// the title and a box with the alternative text.
Piece LumbraView::image(const QJsonObject &b, qreal width) const
{
    const QString url = stringOf(b, QStringLiteral("image_url"));
    if (url.isEmpty())
        return {};
    const QString alt = stringOf(b, QStringLiteral("alt_text"));
    Piece out;
    qreal y = 0;
    const QString title = textOf(b.value(QStringLiteral("title")));
    if (!title.isEmpty()) {
        RunStyle ts = bodyStyle();
        ts.weight = 700;
        Piece t = wrapped({textRun(title, ts)}, width, 1.46);
        y = t.height + 4;
        out.add(std::move(t), {});
    }
    Piece pic = picture(url, QSizeF(std::min<qreal>(480, width), 360), false, 6);
    if (pic.empty())
        pic = brokenImage(alt, width);
    pic.parts.prepend({QStringLiteral("lb-picture"), QRectF(0, 0, pic.width, pic.height), PartAction::none, {}, alt});
    out.add(std::move(pic), QPointF(0, y));
    return out;
}

// Draws a title, a poster and one muted line of author and description. The poster's part has no
// action, so this is a still preview. A title or a thumbnail address is enough for the block to
// appear.
Piece LumbraView::video(const QJsonObject &b, qreal width) const
{
    const QString title = textOf(b.value(QStringLiteral("title")));
    const QString thumb = stringOf(b, QStringLiteral("thumbnail_url"));
    if (title.isEmpty() && thumb.isEmpty())
        return {};
    const QString alt = stringOf(b, QStringLiteral("alt_text"));
    Piece out;
    qreal y = 0;
    if (!title.isEmpty()) {
        RunStyle ts = bodyStyle();
        ts.weight = 700;
        Piece t = wrapped({textRun(title, ts)}, width, 1.46);
        y = t.height + 4;
        out.add(std::move(t), {});
    }
    Piece poster = thumb.isEmpty() ? Piece{} : picture(thumb, QSizeF(std::min<qreal>(480, width), 360), false, 6);
    if (poster.empty()) {
        poster = brokenImage(alt, width);
    } else {
        const QRectF area(0, 0, poster.width, poster.height);
        // The play sign shrinks with posters smaller than 48. On a waiting box of 360 by 203 it is
        // 48 wide and starts at (156, 77.5). A broken poster gets none.
        const qreal side = std::min<qreal>(48, std::min(area.width(), area.height()));
        poster.shapes.append(icon(QStringLiteral("play"),
                                  QRectF(area.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                                  RunColor::argb(0xD9FFFFFF)));
    }
    poster.parts.prepend({QStringLiteral("lb-poster"), QRectF(0, 0, poster.width, poster.height), PartAction::none, {}, alt});
    const qreal posterH = poster.height;
    out.add(std::move(poster), QPointF(0, y));
    y += posterH;
    QStringList meta;
    const QString author = stringOf(b, QStringLiteral("author_name"));
    const QString description = textOf(b.value(QStringLiteral("description")));
    if (!author.isEmpty())
        meta.append(author);
    if (!description.isEmpty())
        meta.append(description);
    if (!meta.isEmpty())
        out.add(wrapped({textRun(meta.join(QStringLiteral(" · ")), styleOf(12, 400, kMuted))}, width, 0), QPointF(0, y + 4));
    return out;
}

// Uses the same measures across as brokenImage() but only 8 above and below. Here the id also goes
// into the plain text, since it is the block's content.
Piece LumbraView::file(const QJsonObject &b, qreal width) const
{
    QString id = stringOf(b, QStringLiteral("external_id"));
    if (id.isEmpty())
        id = QStringLiteral("Remote file");
    RowText t = layoutRuns({textRun(id, styleOf(13, 400, kTextPrimary))}, std::max<qreal>(20, width - 12 - 18 - 8 - 12),
                           true, 0);
    const qreal th = textHeight(t);
    const qreal inner = std::max<qreal>(18, th);
    Piece p;
    p.width = std::min(width, 12 + 18 + 8 + textWidth(t) + 12);
    p.height = 8 + inner + 8;
    p.shapes.append(box(QRectF(0, 0, p.width, p.height), {}, RunColor::themed(QStringLiteral("border")), 6));
    p.shapes.append(icon(QStringLiteral("document"), QRectF(12, 8 + (inner - 18) / 2, 18, 18), RunColor::themed(kMuted)));
    t.pos = QPointF(12 + 18 + 8, 8 + (inner - th) / 2);
    p.plain = id;
    p.texts.push_back(std::move(t));
    return p;
}

// ---- rich text --------------------------------------------------------------------------------------------

Piece LumbraView::richText(const QJsonObject &b, qreal width) const
{
    Piece out;
    qreal y = 0;
    bool any = false;
    for (const QJsonValue &v : arrayOf(b, QStringLiteral("elements"))) {
        if (!v.isObject())
            continue;
        Piece c = richContainer(v.toObject(), width);
        if (c.empty())
            continue;
        if (any)
            y += 4;
        const qreal h = c.height;
        out.add(std::move(c), QPointF(0, y));
        y += h;
        any = true;
    }
    return out;
}

// The container types that can be drawn; a new one needs a line here and a method that returns an
// empty piece when it has no content.
Piece LumbraView::richContainer(const QJsonObject &c, qreal width) const
{
    const QString type = stringOf(c, QStringLiteral("type"));
    if (type == u"rich_text_section")
        return richSection(c, width);
    if (type == u"rich_text_list")
        return richList(c, width);
    if (type == u"rich_text_quote")
        return richQuote(c, width);
    if (type == u"rich_text_preformatted")
        return richPreformatted(c, width);
    return {};
}

Piece LumbraView::richSection(const QJsonObject &c, qreal width) const
{
    const StyledRuns runs = richSpans(c.value(QStringLiteral("elements")), bodyStyle());
    if (runs.isEmpty())
        return {};
    return wrapped(runs, width, 1.46);
}

// Draws each item as a marker and a body side by side. Only items with content are counted, so an
// ordered list has no missing numbers: with an empty second item, the third is marked "2.".
Piece LumbraView::richList(const QJsonObject &c, qreal width) const
{
    const bool ordered = stringOf(c, QStringLiteral("style")) == u"ordered";
    Piece out;
    qreal y = 0;
    int number = 0;
    for (const QJsonValue &v : arrayOf(c, QStringLiteral("elements"))) {
        const QJsonObject item = v.toObject();
        if (stringOf(item, QStringLiteral("type")) != u"rich_text_section")
            continue;
        const StyledRuns runs = richSpans(item.value(QStringLiteral("elements")), bodyStyle());
        if (runs.isEmpty())
            continue;
        ++number;
        y += 2;
        Piece body = wrapped(runs, std::max<qreal>(20, width - 4 - 24), 1.46);
        const QString marker = ordered ? QStringLiteral("%1.").arg(number) : QStringLiteral("•");
        RowText m = singleLine(marker, bodyStyle());
        m.selectable = false;
        const qreal mw = textWidth(m);
        const qreal bh = body.height;
        // The marker goes in front of the body's plain text and is cleared from its own piece;
        // otherwise add() would put the marker and its text on separate lines.
        body.plain = marker + u' ' + body.plain;
        Piece markerPiece = textPiece(std::move(m), mw);
        markerPiece.plain.clear();
        // Markers are aligned on the right at 20, which leaves 8 before the text at 28. A marker
        // 12 wide starts at 8, so the dots of "9." and "10." line up.
        out.add(std::move(markerPiece), QPointF(4 + 24 - 8 - mw, y));
        out.add(std::move(body), QPointF(4 + 24, y));
        y += bh + 2;
    }
    if (number == 0)
        return {};
    // Includes the 2 below the last item, which add() does not know about: one item 20 high gives
    // 24, not 22.
    out.height = y;
    return out;
}

// The bar is as high as the wrapped text, so the text is laid out first, with 14 taken off for the
// bar and the space after it.
Piece LumbraView::richQuote(const QJsonObject &c, qreal width) const
{
    const StyledRuns runs = richSpans(c.value(QStringLiteral("elements")), bodyStyle());
    if (runs.isEmpty())
        return {};
    Piece body = wrapped(runs, std::max<qreal>(20, width - 14), 1.46);
    Piece out;
    out.shapes.append(box(QRectF(0, 0, 4, body.height), RunColor::themed(QStringLiteral("brand")), {}, 2));
    out.add(std::move(body), QPointF(14, 0));
    return out;
}

// Joins the leaves into one string in a single style, so bold or link colours are not applied. A
// link gives its text, or its address when it has none; leaf types other than text, link and emoji
// add nothing.
Piece LumbraView::richPreformatted(const QJsonObject &c, qreal width) const
{
    QString text;
    for (const QJsonValue &v : arrayOf(c, QStringLiteral("elements"))) {
        const QJsonObject leaf = v.toObject();
        const QString type = stringOf(leaf, QStringLiteral("type"));
        if (type == u"text") {
            text += stringOf(leaf, QStringLiteral("text"));
        } else if (type == u"link") {
            const QString t = stringOf(leaf, QStringLiteral("text"));
            text += t.isEmpty() ? stringOf(leaf, QStringLiteral("url")) : t;
        } else if (type == u"emoji") {
            const QString name = stringOf(leaf, QStringLiteral("name"));
            if (!name.isEmpty())
                text += u':' + name + u':';
        }
    }
    if (text.isEmpty())
        return {};
    // Preformatted text does not wrap: it is clipped to the box and scrolls sideways.
    RowText t = layoutRuns({textRun(text, RunStyle::codeBase())}, std::max<qreal>(20, width - 24), false, 1.45);
    const qreal th = textHeight(t);
    // The box takes the full width even for short text, and the whole string becomes the plain
    // text, including what is out of view.
    Piece p;
    p.width = width;
    p.height = 8 + th + 8;
    p.shapes.append(box(QRectF(0, 0, width, p.height), RunColor::themed(QStringLiteral("subtle")),
                        RunColor::themed(QStringLiteral("border")), 8));
    t.pos = QPointF(12, 8);
    p.plain = text;
    p.texts.push_back(std::move(t));
    return p;
}

// Collects the runs of one paragraph. Leaves that give nothing are left out, so an empty list
// tells the caller to draw nothing at all.
StyledRuns LumbraView::richSpans(const QJsonValue &elements, const RunStyle &base) const
{
    StyledRuns runs;
    for (const QJsonValue &v : elements.toArray()) {
        if (!v.isObject())
            continue;
        if (std::optional<StyledRun> r = richLeaf(v.toObject(), base))
            runs.append(std::move(*r));
    }
    return runs;
}

// Turns one leaf into a styled run, or nothing for an unknown type or missing content. Text is
// taken literally: markup signs in it are not parsed, since the style comes from the leaf's flags.
std::optional<StyledRun> LumbraView::richLeaf(const QJsonObject &leaf, const RunStyle &base) const
{
    const QString type = stringOf(leaf, QStringLiteral("type"));
    const QJsonValue style = leaf.value(QStringLiteral("style"));
    if (type == u"text") {
        const QString t = stringOf(leaf, QStringLiteral("text"));
        if (t.isEmpty())
            return std::nullopt;
        return textRun(t, leafStyle(style, base));
    }
    if (type == u"link") {
        QString t = stringOf(leaf, QStringLiteral("text"));
        if (t.isEmpty())
            t = stringOf(leaf, QStringLiteral("url"));
        if (t.isEmpty())
            return std::nullopt;
        // Colour and underline are set after the leaf's flags, so a link keeps its look with bold
        // or code added. The run gets no target and is therefore not followed.
        RunStyle s = leafStyle(style, base);
        s.color = RunColor::themed(QStringLiteral("accent"));
        s.underline = true;
        return textRun(t, s);
    }
    if (type == u"emoji") {
        const QString name = stringOf(leaf, QStringLiteral("name"));
        if (name.isEmpty())
            return std::nullopt;
        // The glyph, or ":name:" for a name no table knows; preformatted text keeps the name.
        return textRun(reactionGlyphOrName(name), base);
    }
    if (type == u"user") {
        const QString id = stringOf(leaf, QStringLiteral("user_id"));
        // Decides whether the mention can be opened. A person who is not known still shows a name
        // in the mention style, but as ordinary text without a target.
        const bool known = notePerson(m_context, id).has_value();
        const QString name = m_context.state ? m_context.state->displayName(id) : QStringLiteral("unknown");
        StyledRun r = textRun(u'@' + name, mentionStyle(base));
        if (known) {
            // A person mentioned in a block opens their profile, as in message text.
            r.kind = RunKind::mention;
            r.target = id;
        }
        return r;
    }
    if (type == u"channel") {
        const QString id = stringOf(leaf, QStringLiteral("channel_id"));
        if (id.isEmpty())
            return std::nullopt;
        // A channel mention has the look of a person's but no target, so it opens nothing.
        return textRun(u'#' + channelName(id), mentionStyle(base));
    }
    if (type == u"broadcast") {
        const QString range = stringOf(leaf, QStringLiteral("range"));
        if (range.isEmpty())
            return std::nullopt;
        return textRun(u'@' + range, mentionStyle(base));
    }
    return std::nullopt;
}

// Works on its own copy of the base style, so one leaf's flags do not reach the next. A flag
// counts only as the JSON value true; "true" as a string or 1 leaves it off, and a style that is
// not an object sets nothing.
RunStyle LumbraView::leafStyle(const QJsonValue &style, RunStyle base)
{
    const QJsonObject flags = style.toObject();
    auto on = [&flags](const char *key) { return flags.value(QLatin1String(key)) == QJsonValue(true); };
    if (on("bold"))
        base.weight = 700;
    if (on("italic"))
        base.italic = true;
    if (on("strike"))
        base.lineThrough = true;
    if (on("code")) {
        base.family = QStringLiteral("monospace");
        base.background = RunColor::themed(QStringLiteral("subtle"));
    }
    return base;
}

// Replaces colour and weight only; family, size and the other properties come from the surrounding
// text.
RunStyle LumbraView::mentionStyle(RunStyle base)
{
    base.color = RunColor::themed(QStringLiteral("accent"));
    base.weight = 700;
    return base;
}

// Searches the known conversations one by one. An id that is not among them, or a context without
// state, gives the id itself, so the mention reads "#" and the id instead of being blank.
QString LumbraView::channelName(const QString &id) const
{
    if (m_context.state) {
        for (const Conversation &c : m_context.state->conversations()) {
            if (c.id == id)
                return c.name;
        }
    }
    return id;
}

} // namespace murel
