/*
 * Turns one message into a row ready to draw and hit-test: positioned texts, shapes, and keyed
 * rectangles with actions and tooltips. buildRowLayout moves a single y cursor from the top down,
 * so each section (dividers, sender line, text or blocks, file cards, reactions, thread summary)
 * starts where the previous one ended. The text itself goes through TextArea, which writes into
 * the same RowLayout. While building, the row records the preferences, people, status and files it
 * used, and rowReadsHold later compares that record with the state to tell whether the layout
 * still fits. The queries at the end search the finished parts and texts by key or by point.
 */
#include "conversation/message_row.h"

#include "appearance/theme.h"
#include "conversation/file_download.h"
#include "conversation/lumbra_view.h"
#include "conversation/message_list_model.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/markup.h"
#include "rendering/message_clock.h"
#include "appearance/avatar_color.h"
#include "state/app_state.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QTextLine>

#include <cmath>

namespace murel {

using namespace rowmetrics;

using namespace rowtext;


namespace {

// What a pending send shows in place of its time.
const QString sendingLabel = QStringLiteral("Sending\u2026");

StyledRun editedRun(bool leadingSpace)
{
    // The space belongs to the run because the mark may continue a paragraph that already has
    // text; standing alone it needs none.
    return textRun(leadingSpace ? QStringLiteral(" (edited)") : QStringLiteral("(edited)"),
                   styleOf(12, 400, QStringLiteral("textSecondary")));
}

// Lays out the text of a message (the blocks of its markup) from (x, y) within WIDTH; answers the
// bottom. LEADING (the compact sender spans) starts the first paragraph, or stands on its own line.
struct TextArea {
    // Everything is written straight into this row, so an area must not outlive the layout it
    // refers to.
    RowLayout &row;
    const RowContext &ctx;
    qreal x;
    qreal width;
    // These counters run for the life of the area and keep the keys of repeated blocks apart
    // within one row.
    int quoteIndex = 0;
    int codeIndex = 0;
    int listIndex = 0;

    // The first block of a kind gets the bare key and later ones a number: two quotes become
    // "blockquote" and "blockquote-1". The caller's counter is advanced here, so code that needs
    // the current index must read it before this call.
    void keyed(const QString &base, int &index, const QRectF &rect)
    {
        row.parts.append({index == 0 ? base : base + u'-' + QString::number(index), rect, PartAction::none, {}, {}});
        ++index;
    }

    // Places a text at the given point, moves it into the row and answers its height, not its
    // bottom, so callers add the result to their own y. The height is measured before the move,
    // because t is spent afterwards; callers that need a width must likewise measure before
    // handing the text over, or ask the row's last text.
    qreal addText(RowText t, qreal atX, qreal atY)
    {
        t.pos = QPointF(atX, atY);
        const qreal h = textHeight(t);
        // Swatches: a square over the reserved space.
        for (const RowText::Target &target : t.targets) {
            if (target.kind != RunKind::swatch)
                continue;
            // The square is 12 by 12, set at the left of the reserved space and centred on its
            // height: a space whose middle is at y 20 gives a square from 14 to 26.
            const QRectF space = rangeRect(t, target.start, target.length);
            const QRectF sq(space.left(), space.center().y() - 6, 12, 12);
            // A swatch's target carries two values split at the '@': the colour before it and the
            // key's ending after it. A target "#ff8800@2" fills the square with #ff8800 and names
            // its part "color-swatch-2".
            const int at = target.target.indexOf(u'@');
            RowShape s;
            s.kind = RowShape::Kind::box;
            s.rect = sq;
            s.fill = RunColor{{}, QColor(target.target.left(at))};
            s.border = RunColor::themed(QStringLiteral("border"));
            s.radius = 3;
            row.shapes.append(s);
            row.parts.append({QStringLiteral("color-swatch-") + target.target.mid(at + 1), sq, PartAction::none, {}, {}});
        }
        row.texts.push_back(std::move(t));
        return h;
    }

    // Walks the parsed blocks downward and answers the y below the last one, unlike addText, which
    // answers a height. An empty text with no leading runs and no edited mark leaves y as it was.
    // Each laid out block also adds its plain text and a line break to row.plainText, whose ends
    // buildRowLayout trims.
    qreal layoutText(const QString &text, bool edited, StyledRuns leading, qreal y)
    {
        const QList<markup::Block> blocks = markup::parse(text);
        const markup::InlineContext ic = rowInlineContext(ctx);
        bool first = true;
        // Blocks stand 6 apart, but the first thing laid out gets no gap, whether that is a block,
        // the leading runs or the edited mark alone.
        auto gapBefore = [&] {
            if (!first)
                y += 6;
            first = false;
        };
        // Leading runs can only flow into a paragraph. Before a quote, code block or list, or when
        // there are no blocks, they take a line of their own first.
        if (!leading.isEmpty() && (blocks.isEmpty() || !std::holds_alternative<markup::Para>(blocks.first()))) {
            gapBefore();
            y += addText(layoutRuns(leading, width, true, 1.46), x, y);
            leading.clear();
        }
        for (qsizetype bi = 0; bi < blocks.size(); ++bi) {
            const markup::Block &block = blocks[bi];
            const bool last = bi == blocks.size() - 1;
            gapBefore();
            if (const auto *para = std::get_if<markup::Para>(&block)) {
                // The leading runs are copied and then cleared, so that only the first paragraph
                // begins with them.
                StyledRuns runs = leading;
                leading.clear();
                runs += markup::inlineSpans(para->text, ic);
                // The mark joins the text of the closing paragraph and wraps with it; any other
                // ending is handled after the loop.
                if (last && edited)
                    runs.append(editedRun(true));
                row.plainText += plainOf(runs) + u'\n';
                y += addText(layoutRuns(runs, width, true, 1.46), x, y);
            } else if (const auto *quote = std::get_if<markup::Quote>(&block)) {
                const StyledRuns runs = markup::inlineSpans(quote->text, ic);
                row.plainText += plainOf(runs) + u'\n';
                // The text is set in by 14: 4 for the bar and 10 of space. The width shrinks by
                // the same 14 so that the right edge stays that of the area. The bar is made
                // afterwards because it needs the height of the wrapped text.
                const qreal h = addText(layoutRuns(runs, width - 14, true, 1.46), x + 14, y);
                RowShape bar;
                bar.rect = QRectF(x, y, 4, h);
                bar.fill = RunColor::themed(QStringLiteral("brand"));
                bar.radius = 2;
                row.shapes.append(bar);
                keyed(QStringLiteral("blockquote"), quoteIndex, QRectF(x, y, width, h));
                row.parts.append({QStringLiteral("blockquote-bar"), bar.rect, PartAction::none, {}, {}});
                y += h;
            } else if (const auto *code = std::get_if<markup::Code>(&block)) {
                y += 2;
                const qreal top = y;
                qreal inner = y + 8;
                RowShape box;
                box.fill = RunColor::argb(0xFFF6F6F6);
                box.border = RunColor::argb(0xFFE0E0E0);
                box.radius = 8;
                // The box has to come before whatever shapes its text adds, but its height is
                // known only at the end. It is therefore appended now and its rectangle filled in
                // below. It is found again by index and not by reference, since a later append may
                // move the list's storage.
                const int boxIndex = int(row.shapes.size());
                row.shapes.append(box);
                if (!code->lang.isEmpty()) {
                    RunStyle ls = styleOf(11, 700, QStringLiteral("textSecondary"));
                    RowText label = singleLine(code->lang.toLower(), ls);
                    label.selectable = false;
                    const qreal lh = addText(std::move(label), x + 12, inner);
                    row.parts.append(
                        {QStringLiteral("code-lang"), QRectF(x + 12, inner, width - 24, lh), PartAction::none, {}, {}});
                    inner += lh + 6;
                }
                // The plain text takes the code as written, not the highlighted runs. The third
                // argument of layoutRuns is false only here, where paragraphs, quotes and list
                // items pass true.
                const StyledRuns runs = markup::highlight(code->text, markup::langFor(code->lang));
                row.plainText += code->text + u'\n';
                inner += addText(layoutRuns(runs, width - 24, false, 1.45), x + 12, inner);
                inner += 8;
                // With 8 of padding above and below, a code text 40 high without a language label
                // gives a box 56 high; the 2 outside it on each side are not part of the
                // rectangle.
                row.shapes[boxIndex].rect = QRectF(x, top, width, inner - top);
                keyed(QStringLiteral("code-block"), codeIndex, row.shapes[boxIndex].rect);
                y = inner + 2;
            } else if (const auto *list = std::get_if<markup::ListBlock>(&block)) {
                const qreal top = y;
                // Taken before keyed advances the counter at the end of the list, so that the
                // items carry their own list's number: the second item of the first list is
                // "list-item-0-1".
                const int li = listIndex;
                for (qsizetype ii = 0; ii < list->items.size(); ++ii) {
                    const markup::Item &item = list->items[ii];
                    // Each item has 2 above and 2 below, so neighbouring items stand 4 apart.
                    y += 2;
                    const qreal gx = x + 4;
                    const StyledRuns runs = markup::inlineSpans(item.text, ic);
                    row.plainText += (item.number ? *item.number + QStringLiteral(". ") : QStringLiteral("• "))
                                     + plainOf(runs) + u'\n';
                    // The body begins 24 right of gx, which is itself 4 right of x, and so loses
                    // 28 of the width. The first baseline is read from the layout here because the
                    // body is moved away by the next addText; a body without lines gets a computed
                    // middle instead.
                    RowText body = layoutRuns(runs, width - 28, true, 1.46);
                    // The number stands on the baseline of the item's first line.
                    const qreal bodyBaseline = body.layout->lineCount() > 0
                                                   ? body.layout->lineAt(0).y() + body.layout->lineAt(0).ascent()
                                                   : 15 * 1.46 / 2;
                    const qreal h = addText(std::move(body), gx + 24, y);
                    if (item.number) {
                        RowText num = singleLine(*item.number + u'.', RunStyle::messageBody());
                        num.selectable = false;
                        const qreal nw = textWidth(num);
                        const qreal numAscent = num.layout->lineCount() > 0
                                                    ? num.layout->lineAt(0).y() + num.layout->lineAt(0).ascent()
                                                    : 0;
                        // Numbers are aligned on the right and end 8 before the body, so "9." and
                        // "10." finish at the same x. Vertically the ascents are evened out: with
                        // a body baseline of 16 and a number ascent of 14, the number starts 2
                        // below y. Its height is ignored, as the body decides how tall the item
                        // is.
                        addText(std::move(num), gx + 24 - 8 - nw, y + bodyBaseline - numAscent);
                    } else {
                        RowShape dot;
                        dot.kind = RowShape::Kind::bullet;
                        dot.rect = QRectF(gx + 24 - 8 - 5, y + 8, 5, 5);
                        dot.fill = RunColor::themed(QStringLiteral("textPrimary"));
                        row.shapes.append(dot);
                    }
                    row.parts.append(
                        {QStringLiteral("list-item-%1-%2").arg(li).arg(ii), QRectF(gx, y, width - 4, h), PartAction::none, {}, {}});
                    y += h + 2;
                }
                keyed(QStringLiteral("md-list"), listIndex, QRectF(x, top, width, y - top));
            }
        }
        const bool lastIsPara = !blocks.isEmpty() && std::holds_alternative<markup::Para>(blocks.last());
        // Without a closing paragraph to join, the mark gets its own line. This includes a text
        // that has no blocks at all.
        if (edited && !lastIsPara) {
            gapBefore();
            y += addText(layoutRuns({editedRun(!blocks.isEmpty())}, width, true, 1.46), x, y);
        }
        return y;
    }
};

void addPart(RowLayout &row, const QString &key, const QRectF &rect, PartAction action = PartAction::none,
             const QString &arg = {}, const QString &tooltip = {})
{
    row.parts.append({key, rect, action, arg, tooltip});
}

// Answers "?" both without a state and for a user the state doesn't know, so an avatar is never
// left without a letter for want of a user.
QString initialOf(const AppState *state, const QString &userId)
{
    if (!state)
        return QStringLiteral("?");
    const std::optional<User> u = state->user(userId);
    return u ? u->initials() : QStringLiteral("?");
}

// The corner radius follows the size: the sender's avatar of 36 gets 8, the thread summary's of 20
// gets 4. The colour is derived from the user's id alone, so it stays the same when the name
// changes.
void addAvatar(RowLayout &row, const QRectF &rect, const QString &userId, const QString &initials)
{
    RowShape a;
    a.kind = RowShape::Kind::avatar;
    a.rect = rect;
    a.text = initials;
    a.avatar = avatarColor(userId);
    a.radius = rect.width() >= 30 ? 8 : 4;
    row.shapes.append(a);
}

QString fileIconName(const TalvoFile &f)
{
    // Clips are tested before images, so a clip keeps its clip icon whatever isImage says. A clip
    // kind other than camera or screen falls to the audio icon.
    if (f.isClip())
        return f.clipKind == u"camera"   ? QStringLiteral("camera")
               : f.clipKind == u"screen" ? QStringLiteral("screen")
                                         : QStringLiteral("audio");
    return f.isImage() ? QStringLiteral("image") : QStringLiteral("document");
}

} // namespace

// ---- structured blocks ------------------------------------------------------------------------------------

QString blocksFallbackText(const QJsonArray &blocks)
{
    QStringList lines;
    // Collects strings depth first, with an object's own "text" ahead of what is nested in its
    // other values. Strings under other keys are not taken, because the walk acts only on arrays
    // and objects.
    std::function<void(const QJsonValue &)> walk = [&](const QJsonValue &v) {
        if (v.isArray()) {
            for (const QJsonValue &x : v.toArray())
                walk(x);
        } else if (v.isObject()) {
            const QJsonObject o = v.toObject();
            const QJsonValue text = o.value(QStringLiteral("text"));
            if (text.isString() && !text.toString().isEmpty())
                lines.append(text.toString());
            for (auto it = o.begin(); it != o.end(); ++it) {
                // A "text" that is a string was taken just above. One that is an object must still
                // be entered: {"text": {"text": "Hi"}} yields "Hi" only through this second step.
                if (it.key() != u"text" || it.value().isObject())
                    walk(it.value());
            }
        }
    };
    walk(blocks);
    return lines.join(u'\n');
}

// ---- the row ----------------------------------------------------------------------------------------------

std::optional<User> notePerson(const RowContext &ctx, const QString &id)
{
    // Looks a user up and records the answer in the row's reads, including the answer that nobody
    // was found. A row drawn with "?" for an unknown user therefore stops holding once that user
    // is known. Without a state nothing is looked up or recorded.
    if (!ctx.state)
        return std::nullopt;
    std::optional<User> user = ctx.state->user(id);
    if (ctx.reads)
        ctx.reads->note(id, user);
    return user;
}

// A status with neither emoji nor text counts as none. The third member is always left empty, so a
// change there alone does not make the row's recorded status differ from the current one.
UserStatus shownStatus(const AppState &state, const QString &user)
{
    const auto it = state.statuses().constFind(user);
    if (it == state.statuses().constEnd() || (it->emoji.isEmpty() && it->text.isEmpty()))
        return {};
    return UserStatus{it->emoji, it->text, std::nullopt};
}

// Answers whether a layout would still read the same values from the state. Anything
// buildRowLayout takes from the state and shows needs a matching comparison here, or a row would
// keep showing the old value. The row's width, grouping, dividers and the message itself are not
// compared, so the caller has to account for those.
bool rowReadsHold(const RowLayout &layout, const Message &m, const AppState &state)
{
    const RowReads &r = layout.reads;
    const DisplayPrefs &prefs = state.displayPrefs();
    if (r.compact != prefs.isCompact() || r.clock24h != prefs.clock24h || r.colorSwatches != prefs.colorSwatches
        || r.fullNames != state.showFullNames())
        return false;
    if (!(shownStatus(state, m.user) == r.senderStatus) || !(state.filesFor(m.channel, m.ts) == r.files))
        return false;
    // Both sides are optional users, so someone appearing, vanishing or changing in any compared
    // field makes the row outdated.
    return std::all_of(r.people.cbegin(), r.people.cend(),
                       [&](const RowReads::Person &p) { return state.user(p.id) == p.user; });
}

// Builds the whole row for a given width. The state may be null: names then fall back to ids,
// initials to "?", and there is no status or file card. Positions are relative to the row's own
// top left corner.
std::unique_ptr<RowLayout> buildRowLayout(const Message &m, const RowContext &given, int width)
{
    auto row = std::make_unique<RowLayout>();
    row->width = width;
    // The layout notes what it reads of the model, so that a change elsewhere can leave it be.
    RowContext ctx = given;
    // The caller's context is copied so that its reads can point into this row. The row lives on
    // the heap, so the address stays good when the unique_ptr is handed back, and the copy ends
    // with this function.
    ctx.reads = &row->reads;
    row->reads.compact = ctx.compact;
    row->reads.clock24h = ctx.clock24h;
    row->reads.colorSwatches = ctx.colorSwatches;
    const AppState *state = ctx.state;
    if (state) {
        row->reads.fullNames = state->showFullNames();
        row->reads.senderStatus = shownStatus(*state, m.user);
        notePerson(ctx, m.user);
    }
    const bool compactHeader = ctx.compact && !ctx.grouped;
    // The text area is skipped only for a message that has blocks and no text. A message with
    // neither still goes through it, which is how its leading sender name gets laid out.
    const bool showsText = m.blocks.isEmpty() || !m.text.isEmpty();
    // The floor of 60 keeps the wrapping width positive when the row is narrower than its margins.
    const qreal contentW = std::max<qreal>(60, width - contentX - sidePad);
    const QString senderName = state ? state->nameFor(m.user) : m.user;
    const QDateTime time = tsToTime(m.ts);
    const bool pending = !ctx.pendingId.isEmpty();
    const QString shownTime = pending ? sendingLabel : formatMessageTime(time, ctx.clock24h);

    qreal y = 0;
    if (!ctx.dayLabel.isEmpty()) {
        row->dayLabel = ctx.dayLabel;
        const QRectF band(sidePad, 0, width - 2 * sidePad, dayDividerHeight);
        addPart(*row, QStringLiteral("day-divider"), band);
        addPart(*row, QStringLiteral("day-label"), dayLabelRect(ctx.dayLabel, band), PartAction::none, {},
                formatFullDate(time.date()));
        y = dayDividerHeight;
    }
    if (ctx.dividerAbove) {
        addPart(*row, QStringLiteral("unread-divider"), QRectF(sidePad, y, width - 2 * sidePad, dividerHeight));
        y += dividerHeight;
    }
    // The message proper starts below the day and unread dividers. The row's main part, prepended
    // near the end, uses this to leave them out of its rectangle.
    row->messageTop = y;
    y += ctx.grouped ? (ctx.compact ? 1 : 2) : (ctx.compact ? 3 : 8);
    const qreal bodyTop = y;

    // Left column. A grouped or compact row keeps its time there; a pending send has none yet, and says
    // "Sending…" after its text instead.
    if ((ctx.grouped || ctx.compact) && !pending) {
        RowText t = singleLine(formatGutterTime(time, ctx.clock24h), styleOf(11, 400, QStringLiteral("textSecondary")));
        t.selectable = false;
        // A compact row that starts a group keeps its time visible, since it has no sender line to
        // show it.
        t.hoverOnly = ctx.grouped; // in both densities a grouped row shows its time only under the pointer
        const qreal w = textWidth(t);
        const qreal h = textHeight(t);
        // Aligned on the right, so times of different widths end at the same edge of the left
        // column. A time 14 high is lowered by (22 - 14) / 2 = 4.
        t.pos = QPointF(sidePad + leftColumn - w, bodyTop + (compactHeader || ctx.grouped ? (22 - h) / 2 : 0));
        addPart(*row, QStringLiteral("gutter-time"), QRectF(sidePad, bodyTop, leftColumn, 20), PartAction::none, {},
                formatFullTime(time, ctx.clock24h));
        row->texts.push_back(std::move(t));
    } else if (!ctx.grouped && !ctx.compact) {
        const QRectF av(sidePad, bodyTop + 2, 36, 36);
        addAvatar(*row, av, m.user, initialOf(state, m.user));
        addPart(*row, QStringLiteral("author-avatar"), av, PartAction::profile, m.user, senderName);
    }

    // Status of the sender.
    QString statusGlyph;
    QString statusText;
    if (state) {
        // The recorded status is used instead of asking the state again, so what is drawn is
        // exactly what rowReadsHold will compare.
        const UserStatus &shown = row->reads.senderStatus;
        statusGlyph = shown.emoji.isEmpty() ? QString() : emojiGlyph(shown.emoji);
        statusText = shown.text;
    }

    const qreal cx = contentX;
    if (!ctx.grouped && !ctx.compact) {
        // Sender line: name, status emoji, time, on one baseline.
        RowText name = singleLine(senderName, styleOf(15, 900, QStringLiteral("textPrimary")));
        RowText when = singleLine(shownTime, styleOf(12, 400, QStringLiteral("textSecondary")));
        name.selectable = false;
        when.selectable = false;
        // The larger ascent sets the common baseline and every text is lowered by the difference.
        // With ascents of 14 for the name and 11 for the time, the name starts at y and the time
        // at y + 3.
        const qreal ascent = std::max(name.layout->lineAt(0).ascent(), when.layout->lineAt(0).ascent());
        const qreal lineH = textHeight(name);
        qreal x = cx;
        name.pos = QPointF(x, y + ascent - name.layout->lineAt(0).ascent());
        // Measured before the name is moved into the row; the same order holds for each text below
        // that needs both a part and a place.
        const qreal nw = textWidth(name);
        addPart(*row, QStringLiteral("author-name"), QRectF(x, y, nw, lineH), PartAction::profile, m.user, senderName);
        row->texts.push_back(std::move(name));
        x += nw;
        if (!statusGlyph.isEmpty() || !statusText.isEmpty()) {
            x += 5;
            if (!statusGlyph.isEmpty()) {
                RowText s = singleLine(statusGlyph, styleOf(13, 400, QStringLiteral("textPrimary")));
                s.selectable = false;
                s.pos = QPointF(x, y + ascent - s.layout->lineAt(0).ascent());
                const qreal sw = textWidth(s);
                addPart(*row, QStringLiteral("status-emoji"), QRectF(x, y, sw, lineH), PartAction::none, {}, statusText);
                row->texts.push_back(std::move(s));
                x += sw;
            }
        }
        x += 8;
        when.pos = QPointF(x, y + ascent - when.layout->lineAt(0).ascent());
        if (pending)
            addPart(*row, QStringLiteral("message-sending"), QRectF(x, y, textWidth(when), lineH));
        else
            addPart(*row, QStringLiteral("message-time"), QRectF(x, y, textWidth(when), lineH), PartAction::none, {},
                    formatFullTime(time, ctx.clock24h));
        row->texts.push_back(std::move(when));
        y += lineH;
    }

    StyledRuns leading;
    if (compactHeader) {
        // The space after the name is part of its run, so the target found later is one character
        // longer than the name.
        StyledRun nameRun = textRun(senderName + u' ', styleOf(15, 900, QStringLiteral("textPrimary")));
        nameRun.target = m.user; // the sender's name opens the profile
        leading.append(nameRun);
        if (!statusGlyph.isEmpty())
            leading.append(textRun(statusGlyph + u' ', styleOf(13, 400, QStringLiteral("textPrimary"))));
    }

    TextArea area{*row, ctx, cx, contentW};
    // Marks where the body's texts begin. Dimming a pending send and searching for the compact
    // sender name both start here, so the gutter time and sender line are left alone.
    const size_t textsBefore = row->texts.size();
    if (ctx.editing) {
        if (!leading.isEmpty())
            y += area.addText(layoutRuns(leading, contentW, true, 1.46), cx, y);
        // Only the room is reserved while editing; the old text isn't laid out. A compact row
        // still shows its sender name, on a line above the area.
        row->editArea = QRectF(cx, y, contentW, ctx.editHeight);
        y += ctx.editHeight;
    } else {
        if (showsText) {
            // A very long message shows its start until the reader asks for the rest.
            const qsizetype shown = ctx.expanded ? m.text.size() : markup::collapsedLength(m.text);
            y = area.layoutText(shown < m.text.size() ? m.text.left(shown) : m.text, m.editedAt.has_value(), leading, y);
            // The area received a copy. Without clearing this one, the blocks below would show the
            // sender name a second time.
            leading.clear();
            if (shown < m.text.size()) {
                RowText more = singleLine(QStringLiteral("Show more"), styleOf(14, 700, QStringLiteral("accent")));
                more.selectable = false;
                y += 4;
                const qreal h = area.addText(std::move(more), cx, y);
                // The width is asked of the row's last text because "more" was moved into it by
                // addText.
                addPart(*row, QStringLiteral("show-more"), QRectF(cx, y, textWidth(row->texts.back()), h),
                        PartAction::showMore, m.ts);
                y += h;
            }
        }
        if (!m.blocks.isEmpty()) {
            if (!leading.isEmpty()) {
                y += area.addText(layoutRuns(leading, contentW, true, 1.46), cx, y);
                leading.clear();
            }
            if (!m.text.isEmpty())
                y += 4;
            y += LumbraView(m.blocks, ctx).layout(*row, cx, y, contentW);
        }
    }
    // Until the server has it, the text is dimmed; a row without a sender line says "Sending…" after
    // the text's last line, or below it when the line is full.
    if (pending) {
        // Points into the row's texts and is used only before the label is appended, since growing
        // the list may move its elements. Only selectable text counts, so the label follows the
        // message and not a "Show more" or a list number.
        const RowText *last = nullptr;
        for (size_t i = textsBefore; i < row->texts.size(); ++i) {
            row->texts[i].dimmed = true;
            if (row->texts[i].selectable)
                last = &row->texts[i];
        }
        if (ctx.grouped || ctx.compact) {
            RowText label = singleLine(sendingLabel, styleOf(12, 400, QStringLiteral("textSecondary")));
            label.selectable = false;
            const qreal w = textWidth(label);
            const qreal h = textHeight(label);
            const qreal ascent = label.layout->lineAt(0).ascent();
            QPointF at(cx, y);
            if (last && last->clipWidth <= 0 && last->layout->lineCount() > 0) {
                const QTextLine line = last->layout->lineAt(last->layout->lineCount() - 1);
                const qreal x = last->pos.x() + line.x() + line.naturalTextWidth() + 8;
                // With a content width of 500, a label 55 wide fits after a last line of 200 (208
                // + 55 = 263) but not after one of 450 (458 + 55 = 513), and then stays at the
                // left edge below the text.
                if (x + w <= cx + contentW)
                    at = QPointF(x, last->pos.y() + line.y() + line.ascent() - ascent);
            }
            // Only a label standing below the text makes the row taller; one beside the last line
            // uses that line's height.
            if (at.y() >= y)
                y += h;
            label.pos = at;
            addPart(*row, QStringLiteral("message-sending"), QRectF(at, QSizeF(w, h)));
            row->texts.push_back(std::move(label));
        }
    }
    // The compact sender name's rectangle, wherever its run landed.
    if (compactHeader) {
        for (size_t i = textsBefore; i < row->texts.size(); ++i) {
            for (const RowText::Target &t : row->texts[i].targets) {
                if (t.kind == RunKind::text && t.target == m.user) {
                    // Leaves out the space that ends the name's run, so the clickable rectangle
                    // stops at the name.
                    addPart(*row, QStringLiteral("author-name"), rangeRect(row->texts[i], t.start, t.length - 1),
                            PartAction::profile, m.user, senderName);
                    // Together with the loop's own increment this ends the outer search after the
                    // first match; a later target with the same id gets no second "author-name"
                    // part.
                    i = row->texts.size() - 1;
                    break;
                }
            }
        }
    }

    // File cards.
    const QList<TalvoFile> files = state ? state->filesFor(m.channel, m.ts) : QList<TalvoFile>();
    // Recorded even when the list is empty, so that a file arriving later is noticed as a change.
    row->reads.files = files;
    for (const TalvoFile &f : files) {
        y += 6;
        const qreal cardW = std::min<qreal>(360, contentW);
        const QRectF card(cx, y, cardW, 0);
        qreal iy = y + 10;
        // The text starts after 10 of padding, the icon of 30 and another 10. On a card of the
        // full 360 that leaves 360 - 50 - 10 - 18 - 8 - 18 - 8 = 248 for the name, which is
        // shortened with an ellipsis to fit.
        const qreal textX = cx + 10 + 30 + 10;
        // Room on the right for the two buttons: copy the message's link, save the file.
        const qreal textW = cardW - (textX - cx) - 10 - 18 - 8 - 18 - 8;
        // Three cases follow from this value: none means no save to show, an empty path means one
        // is under way, and a filled path means the file is on disk.
        const std::optional<FileSaveState> saving = ctx.fileSave ? ctx.fileSave(f.id) : std::nullopt;
        RowText name = singleLine(
            QFontMetricsF(fontFor(styleOf(14, 700, {}))).elidedText(cleanFileName(f.name), Qt::ElideRight, textW),
            styleOf(14, 700, QStringLiteral("textPrimary")));
        name.selectable = false;
        name.pos = QPointF(textX, iy);
        iy += textHeight(name);
        row->texts.push_back(std::move(name));
        QString meta = f.isClip() ? f.clipLabel()
                                  : (f.mimetype.isEmpty() ? QStringLiteral("file") : f.mimetype) + QStringLiteral(" - ")
                                        + f.sizeLabel();
        if (saving && saving->path.isEmpty()) {
            // Whole percents, rounded down: 2 of 3 bytes shows 66%. The cap covers more bytes
            // arriving than were announced, and a total of zero or less shows no figure because
            // there is nothing to divide by.
            meta = saving->total > 0
                       ? QObject::tr("Downloading\u2026 %1%").arg(std::min<qint64>(100, saving->received * 100 / saving->total))
                       : QObject::tr("Downloading\u2026");
        }
        RowText metaText = singleLine(meta, styleOf(12, 400, QStringLiteral("textSecondary")));
        metaText.selectable = false;
        metaText.pos = QPointF(textX, iy);
        const qreal mh = textHeight(metaText);
        if (f.isClip())
            addPart(*row, QStringLiteral("clip-") + f.id, QRectF(textX, iy, textWidth(metaText), mh));
        row->texts.push_back(std::move(metaText));
        iy += mh;
        if (f.isClip()) {
            iy += 4;
            RowText t = singleLine(f.hasTranscript ? QStringLiteral("View transcript") : QStringLiteral("No transcript"),
                                   styleOf(12, f.hasTranscript ? 700 : 400,
                                           f.hasTranscript ? QStringLiteral("brand") : QStringLiteral("textSecondary")));
            t.selectable = false;
            t.pos = QPointF(textX + 18, iy);
            const qreal th = textHeight(t);
            RowShape icon;
            icon.kind = RowShape::Kind::icon;
            icon.text = f.hasTranscript ? QStringLiteral("subtitles") : QStringLiteral("subtitles-off");
            icon.rect = QRectF(textX, iy + (th - 14) / 2, 14, 14);
            // Takes the label's own colour, so icon and text match whether or not there is a
            // transcript; it must be read before the label is moved away.
            icon.fill = t.pen;
            row->shapes.append(icon);
            addPart(*row, QStringLiteral("clip-transcript-") + f.id, QRectF(textX, iy, 18 + textWidth(t), th),
                    f.hasTranscript ? PartAction::transcript : PartAction::none, f.id);
            row->texts.push_back(std::move(t));
            iy += th;
        } else if (f.isOfficeDoc() && !f.previewable) {
            iy += 4;
            // Only a big document is too large; a small one the server did not preview simply has none.
            constexpr qint64 largeDocument = 10 * 1024 * 1024;
            const QString why = f.size > largeDocument ? QStringLiteral("Too large to preview")
                                                       : QStringLiteral("No preview available");
            RowText t = singleLine(why, styleOf(12, 400, QStringLiteral("textSecondary")));
            t.selectable = false;
            t.pos = QPointF(textX + 18, iy);
            const qreal th = textHeight(t);
            RowShape icon;
            icon.kind = RowShape::Kind::icon;
            icon.text = QStringLiteral("eye-off");
            icon.rect = QRectF(textX, iy + (th - 14) / 2, 14, 14);
            icon.fill = RunColor::themed(QStringLiteral("textSecondary"));
            row->shapes.append(icon);
            addPart(*row, QStringLiteral("file-nopreview-") + f.id, QRectF(textX, iy, 18 + textWidth(t), th));
            row->texts.push_back(std::move(t));
            iy += th;
        }
        if (saving && !saving->path.isEmpty()) {
            // Saved: the card says where, and opens the folder that holds it.
            iy += 4;
            RowText t = singleLine(QObject::tr("Show in folder"), styleOf(12, 700, QStringLiteral("brand")));
            t.selectable = false;
            t.pos = QPointF(textX, iy);
            const qreal th = textHeight(t);
            addPart(*row, QStringLiteral("file-show-") + f.id, QRectF(textX, iy, textWidth(t), th), PartAction::fileShowFolder,
                    f.id, QObject::tr("Show %1 in its folder").arg(QFileInfo(saving->path).fileName()));
            row->texts.push_back(std::move(t));
            iy += th;
        }
        iy += 10;
        // The height is known only once all the card's lines are placed. The minimum of 50 gives
        // the icon of 30 its 10 above and below.
        qreal cardH = std::max<qreal>(iy - y, 50);
        RowShape box;
        box.rect = QRectF(card.x(), y, cardW, cardH);
        box.border = RunColor::themed(QStringLiteral("border"));
        box.radius = 8;
        // Put ahead of the icons this card's lines have already added, so that the box comes first
        // in the order of shapes. This shifts the index of every earlier shape, so no index into
        // the list may be kept across it.
        row->shapes.insert(0, box);
        RowShape icon;
        icon.kind = RowShape::Kind::icon;
        icon.text = fileIconName(f);
        icon.rect = QRectF(cx + 10, y + (cardH - 30) / 2, 30, 30);
        icon.fill = RunColor::themed(QStringLiteral("brand"));
        row->shapes.append(icon);
        const QRectF dl(cx + cardW - 10 - 18, y + (cardH - 18) / 2, 18, 18);
        RowShape dlIcon;
        dlIcon.kind = RowShape::Kind::icon;
        dlIcon.text = QStringLiteral("download");
        dlIcon.rect = dl;
        dlIcon.fill = RunColor::themed(QStringLiteral("textSecondary"));
        row->shapes.append(dlIcon);
        const QRectF link(dl.left() - 8 - 18, dl.top(), 18, 18);
        RowShape linkIcon = dlIcon;
        linkIcon.text = QStringLiteral("link");
        linkIcon.rect = link;
        row->shapes.append(linkIcon);
        if (saving && saving->path.isEmpty()) {
            // Progress along the foot of the card, inside its border.
            const qreal fraction = saving->total > 0 ? std::clamp<qreal>(qreal(saving->received) / saving->total, 0, 1) : 0;
            RowShape track;
            track.rect = QRectF(card.x() + 1, y + cardH - 4, cardW - 2, 3);
            track.fill = RunColor::themed(QStringLiteral("border"));
            track.radius = 1.5;
            row->shapes.append(track);
            RowShape bar = track;
            bar.rect.setWidth(std::max<qreal>(3, track.rect.width() * fraction));
            bar.fill = RunColor::themed(QStringLiteral("accent"));
            row->shapes.append(bar);
        }
        if (f.isImage() && ctx.thumbnail) {
            // A null image means there is no picture to show for now, and the card simply ends
            // without one.
            const QImage thumb = ctx.thumbnail(f, QSize(360, 240));
            if (!thumb.isNull()) {
                // Under its card, at most 360 × 240, in proportion.
                const QSizeF size = QSizeF(thumb.size()).scaled(QSizeF(std::min<qreal>(360, contentW), 240), Qt::KeepAspectRatio);
                RowShape pic;
                pic.kind = RowShape::Kind::image;
                // An image of 1200 by 600 becomes 360 by 180, so cardH grows by 184. The box,
                // icons and buttons were placed from the old cardH and keep to the card itself.
                pic.rect = QRectF(cx, y + cardH + 4, size.width(), size.height());
                pic.radius = 8;
                pic.image = thumb;
                row->shapes.append(pic);
                addPart(*row, QStringLiteral("file-thumb-") + f.id, pic.rect, PartAction::fileOpen, f.id,
                        QStringLiteral("Open %1").arg(cleanFileName(f.name)));
                cardH += 4 + size.height();
            }
        }
        addPart(*row, QStringLiteral("file-") + f.id, box.rect, PartAction::fileOpen, f.id,
                QStringLiteral("Open %1").arg(cleanFileName(f.name)));
        // The clickable area reaches 4 beyond the icon on each side, 26 by 26. It lies inside the
        // card's own part, and partAt prefers the smaller rectangle, so a press here downloads
        // instead of opening the file.
        addPart(*row, QStringLiteral("file-dl-") + f.id, dl.adjusted(-4, -4, 4, 4), PartAction::fileDownload, f.id,
                QObject::tr("Download %1").arg(cleanFileName(f.name)));
        addPart(*row, QStringLiteral("file-link-") + f.id, link.adjusted(-4, -4, 4, 4), PartAction::copyLink, f.id,
                QObject::tr("Copy link"));
        y += cardH;
    }

    // Reaction chips, flowing into lines.
    if (!m.reactions.isEmpty()) {
        y += 4;
        qreal x = cx;
        for (const Reaction &r : m.reactions) {
            RowText glyph = singleLine(reactionGlyphOrName(r.name), styleOf(14, 400, QStringLiteral("textPrimary")));
            RowText count = singleLine(QString::number(r.count),
                                       styleOf(12, 700, r.reacted ? QStringLiteral("accent") : QStringLiteral("textSecondary")));
            glyph.selectable = false;
            count.selectable = false;
            const qreal gw = textWidth(glyph);
            const qreal w = 7 + gw + 4 + textWidth(count) + 7;
            // The first chip of a line is placed even when it is wider than the content, which
            // avoids an empty line before it. The check leaves out the gap of 4 that follows a
            // chip.
            if (x > cx && x + w > cx + contentW) {
                x = cx;
                y += 24 + 4;
            }
            const QRectF chip(x, y, w, 24);
            RowShape pill;
            pill.rect = chip;
            pill.radius = 12;
            pill.fill = RunColor::argb(r.reacted ? 0xFFE8F5FA : 0xFFF2F2F2);
            if (r.reacted)
                pill.border = RunColor::themed(QStringLiteral("accent"));
            row->shapes.append(pill);
            glyph.pos = QPointF(x + 7, y + (24 - textHeight(glyph)) / 2);
            count.pos = QPointF(x + 7 + gw + 4, y + (24 - textHeight(count)) / 2);
            row->texts.push_back(std::move(glyph));
            row->texts.push_back(std::move(count));
            // The reader is "You", first, not their own name among the others.
            QStringList who;
            bool mine = false;
            for (const QString &u : r.users) {
                // The reader's own name isn't shown, so it is not recorded through notePerson as
                // the others are.
                if (!ctx.me.isEmpty() && u == ctx.me) {
                    mine = true;
                    continue;
                }
                notePerson(ctx, u);
                who.append(state ? state->displayName(u) : u);
            }
            if (mine)
                who.prepend(QStringLiteral("You"));
            // The glyph leads the tooltip when one is known: "💡 Ann reacted with :bulb:".
            const QString shown = reactionGlyphOrName(r.name);
            // A name without a known glyph comes back starting with a colon. It is then left out
            // of the lead, as the tooltip spells the name that way already.
            const QString lead = shown.startsWith(u':') ? QString() : shown + u' ';
            const QString tip = who.isEmpty()
                                    ? lead + QStringLiteral(":%1:").arg(r.name)
                                    : lead + QStringLiteral("%1 reacted with :%2:").arg(who.join(QStringLiteral(", ")), r.name);
            addPart(*row, QStringLiteral("reaction-") + r.name, chip, PartAction::react, r.name, tip);
            x += w + 4;
        }
        // The loop moves y only when a line wraps, so the height of the last line is added here.
        y += 24;
    }

    // Thread summary.
    if (!ctx.inThread && m.replyCount > 0) {
        y += 4;
        qreal x = cx;
        const QRectF startRect(x, y, 0, 20);
        // At most five avatars are drawn, each 20 wide with a gap of 4, while the label gives the
        // full reply count.
        for (qsizetype i = 0; i < m.replyUsers.size() && i < 5; ++i) {
            const QString &u = m.replyUsers[i];
            QString initial = QStringLiteral("?");
            if (const std::optional<User> user = notePerson(ctx, u)) {
                const QString source = user->displayName.isEmpty() ? user->email : user->displayName;
                // A character outside the basic plane takes two UTF-16 units, and cutting between
                // them would leave half a character; hence two units when the first is a high
                // surrogate.
                if (!source.isEmpty())
                    initial = source.left(source.at(0).isHighSurrogate() ? 2 : 1).toUpper();
            }
            addAvatar(*row, QRectF(x, y, 20, 20), u, initial);
            x += 24;
        }
        x += 2;
        RowText label = singleLine(m.replyCount == 1 ? QStringLiteral("1 reply") : QStringLiteral("%1 replies").arg(m.replyCount),
                                   styleOf(13, 700, QStringLiteral("accent")));
        label.selectable = false;
        label.pos = QPointF(x, y + (20 - textHeight(label)) / 2);
        const qreal lw = textWidth(label);
        row->texts.push_back(std::move(label));
        addPart(*row, QStringLiteral("thread-summary-") + m.ts, QRectF(startRect.x(), y, x + lw - startRect.x(), 20),
                PartAction::thread, m.ts, QStringLiteral("Open thread"));
        y += 20;
    }

    // A short message must still clear what stands in the left column: the avatar ends at 2 + 36 =
    // 38 below bodyTop, the gutter time's part at 20.
    const qreal leftBottom = ctx.grouped || ctx.compact ? bodyTop + 20 : bodyTop + 38;
    y = std::max(y, leftBottom);
    y += ctx.compact ? 1 : 2;
    // Rounded up, so the whole-number height never cuts off the last fraction of the content.
    row->height = std::ceil(y);
    addPart(*row, QStringLiteral("message-row-body"), QRectF(sidePad, bodyTop, width - 2 * sidePad, y - bodyTop));
    // Placed first among the parts, under the key the model gives this message or pending send. It
    // has no action, so partAt passes over it and never picks it instead of a button.
    row->parts.prepend({MessageListModel::keyOf(m.ts, ctx.pendingId),
                        QRectF(0, row->messageTop, width, row->height - row->messageTop),
                        PartAction::none,
                        {},
                        {}});

    // A row whose text area and blocks gave no plain text takes the strings found in the blocks'
    // JSON.
    QString plain = row->plainText.trimmed();
    if (plain.isEmpty() && !m.blocks.isEmpty())
        plain = blocksFallbackText(m.blocks);
    row->plainText = plain;
    row->plainText.squeeze(); // the room its appends grew is not kept for every row
    row->accessibleLead = senderName + QStringLiteral(", ") + shownTime + QStringLiteral(": ");
    return row;
}

// Guesses a height from the message alone, without laying out text. Taking 7.5 per character, a
// content width of 600 holds 80 per line, so 200 characters make 3 lines: 10 + 3 * 22 + 20 = 96
// for a comfortable row with a sender line. File cards are not counted, as no state is passed in.
qreal estimateRowHeight(const Message &m, bool grouped, bool compact, bool dividerAbove, int width, bool dayAbove)
{
    const qreal contentW = std::max<qreal>(60, width - contentX - sidePad);
    const qreal charsPerLine = std::max<qreal>(10, contentW / 7.5);
    qreal lines = 0;
    // Only the part a collapsed message shows is counted, and an empty line still takes one line's
    // height.
    for (const QStringView line : QStringView(m.text).left(markup::collapsedLength(m.text)).split(u'\n'))
        lines += std::max<qreal>(1, std::ceil(line.size() / charsPerLine));
    qreal h = (grouped ? 4 : compact ? 4 : 10) + lines * 22;
    if (!grouped && !compact)
        h += 20;
    if (!m.reactions.isEmpty())
        h += 28;
    if (m.replyCount > 0)
        h += 24;
    // The count is capped at 20 blocks, so the guess adds at most 960 for them.
    h += 48 * std::min<qsizetype>(m.blocks.size(), 20);
    h = std::max(h, grouped || compact ? 24.0 : 50.0);
    if (dividerAbove)
        h += dividerHeight;
    if (dayAbove)
        h += dayDividerHeight;
    return h;
}

// ---- queries ----------------------------------------------------------------------------------------------

QRectF RowLayout::rectOf(const QString &key) const
{
    // Answers the first match, which matters for keys that repeat within a row, such as
    // "blockquote-bar". An unknown key gives an empty rectangle.
    for (const RowPart &p : parts) {
        if (p.key == key)
            return p.rect;
    }
    return {};
}

const RowPart *RowLayout::partAt(QPointF p) const
{
    // The smallest clickable part wins; then any keyed part.
    const RowPart *best = nullptr;
    // Parts without an action are skipped entirely, so a point over only such parts answers null.
    // Of two parts with the same area the earlier one stays. The pointer leads into this layout
    // and is good only while its parts are unchanged.
    for (const RowPart &part : parts) {
        if (part.action == PartAction::none || !part.rect.contains(p))
            continue;
        if (!best || part.rect.width() * part.rect.height() < best->rect.width() * best->rect.height())
            best = &part;
    }
    return best;
}

const RowText::Target *RowLayout::targetAt(QPointF p) const
{
    for (const RowText &t : texts) {
        if (t.targets.isEmpty() || !t.bounds().contains(p))
            continue;
        // Line positions are relative to their text, so the point is brought into the text's own
        // coordinates first.
        const QPointF local = p - t.pos;
        for (int i = 0; i < t.layout->lineCount(); ++i) {
            const QTextLine line = t.layout->lineAt(i);
            if (local.y() < line.y() || local.y() >= line.y() + line.height())
                continue;
            // Space to the right of a short line belongs to no target; without this check a press
            // there could count as the line's last character.
            if (local.x() > line.naturalTextWidth())
                return nullptr;
            // CursorOnCharacter gives the character under the point, not the nearest gap between
            // two, so the right half of a link's last letter still belongs to the link. Swatches
            // are passed over below, as they only reserve room for a square.
            const int pos = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
            for (const RowText::Target &target : t.targets) {
                if (target.kind != RunKind::swatch && pos >= target.start && pos < target.start + target.length)
                    return &target;
            }
        }
    }
    return nullptr;
}

} // namespace murel
