/*
 * Paints the rows of the search results: message hits with channel, sender, time and headline, and
 * people with their names. For a hit, layoutFor() is the single source of geometry: sizeHint()
 * takes the row height from it and paint() the rectangles, so both must work with the same width.
 * The headline is laid out by layoutHeadline() each time, once to measure and again to draw, and
 * nothing is kept between calls. Colours are read from the current workspace theme on each use.
 */
#include "finders/search_hits.h"

#include "conversation/message_row.h"
#include "finders/finder_paint.h"
#include "finders/finder_text.h"
#include "rendering/markup.h"
#include "rendering/message_clock.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"

#include <QListView>

#include <cmath>
#include <QPainter>

namespace murel {

namespace finders {

namespace {

constexpr int padding = 16;
constexpr int avatarSize = 30;
// 16 + 30 + 10 = 56: sender and headline start to the right of the avatar, on a common edge.
constexpr int textLeft = padding + avatarSize + 10;

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// The marked words keep a dark ink so that they read on their pale yellow in every theme.
const QColor markBackground = QColor::fromRgb(0xFF, 0xF3, 0xC4);
const QColor markInk = QColor::fromRgb(0x1D, 0x1C, 0x1D);

// A hit shows the start of its message: a long one is cut after this many lines.
constexpr int maxHeadlineLines = 6;

} // namespace

markup::InlineContext hitInlineContext(const AppState &state)
{
    // The name lookup holds STATE by reference, so the context must not outlive it. The swatch
    // preference is copied as it stands now.
    markup::InlineContext context;
    context.displayName = [&state](const QString &id) -> std::optional<QString> {
        const std::optional<User> user = state.user(id);
        return user ? std::optional<QString>(user->displayName) : std::nullopt;
    };
    context.colorSwatches = state.displayPrefs().colorSwatches;
    return context;
}

QString personLetter(const User &user)
{
    const QString &source = user.displayName.isEmpty() ? user.email : user.displayName;
    if (source.isEmpty())
        return QStringLiteral("?");
    // A first character outside the basic plane, such as an emoji, takes two units; cutting after
    // one would leave half a surrogate pair.
    const qsizetype length = source.at(0).isHighSurrogate() && source.size() > 1 ? 2 : 1;
    return source.left(length).toUpper();
}

SearchHitDelegate::SearchHitDelegate(const AppState &state, QListView *view)
    : QAbstractItemDelegate(view), m_state(state), m_view(view)
{
}

// Builds the shown text and its format ranges side by side: each range starts at the length the
// text had before its run was added. Skipped runs add neither text nor range, so the offsets stay
// in step.
void SearchHitDelegate::layoutHeadline(QTextLayout &layout, const SearchHit &hit, int width) const
{
    const MurelTheme &t = theme();
    const StyledRuns runs = hitRuns(hit, hitInlineContext(m_state));
    QString text;
    QList<QTextLayout::FormatRange> formats;
    for (const StyledRun &run : runs) {
        // A colour swatch is drawn by the rows as a square; here the code beside it says enough.
        if (run.kind == RunKind::swatch || run.text.isEmpty())
            continue;
        QTextLayout::FormatRange range;
        range.start = int(text.size());
        range.length = int(run.text.size());
        range.format.setFont(fontFor(run.style));
        range.format.setForeground(resolveColor(run.style.color, t));
        if (!run.style.background.isNone())
            range.format.setBackground(resolveColor(run.style.background, t));
        formats.append(range);
        text += run.text;
    }
    // The matched words, found again in the text as shown (the markers are gone from it).
    for (const auto &[start, length] : termRanges(text, markedTerms(hit.headline))) {
        // These ranges lie over those of the runs and come after them in the list. They set only
        // weight, background and ink, leaving the run's family and size alone.
        QTextLayout::FormatRange range;
        range.start = int(start);
        range.length = int(length);
        range.format.setFontWeight(QFont::Bold);
        range.format.setBackground(markBackground);
        range.format.setForeground(markInk);
        formats.append(range);
    }
    // One paragraph; line breaks inside the message stay line breaks.
    text.replace(u'\n', QChar::LineSeparator);
    const MurelTextStyle body = t.messageBody();
    // The ranges still fit, because each newline was replaced by exactly one character.
    layout.setText(text);
    layout.setFont(body.font());
    layout.setFormats(formats);
    QTextOption option;
    // Lets a word longer than the line, such as a link, break inside instead of running out of the
    // row.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    const qreal lineHeight = body.pixelSize * body.lineHeight.value_or(1.4);
    for (int n = 0; n < maxHeadlineLines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(std::max(1, width));
        // Each line gets at least the theme's line height, and a taller one keeps its own. A line
        // of 17 in a height of 21 is moved down by 2, which centres it.
        const qreal h = std::max(lineHeight, line.height());
        line.setPosition(QPointF(0, y + (h - line.height()) / 2));
        y += h;
    }
    // Text beyond the last line created has no line of its own, so it is neither measured nor
    // drawn.
    layout.endLayout();
}

SearchHitDelegate::Layout SearchHitDelegate::layoutFor(const SearchHit &hit, int left, int top, int width) const
{
    Layout l;
    l.conversation = QRect(left + padding, top + 10, width - 2 * padding, 18);
    l.avatar = QRect(left + padding, top + 34, avatarSize, avatarSize);
    l.sender = QRect(left + textLeft, top + 32, width - textLeft - padding, 20);
    QTextLayout headline;
    layoutHeadline(headline, hit, width - textLeft - padding);
    // At least 20, so that a hit with an empty headline still gets a full line.
    const int headlineHeight = std::max(20, int(std::ceil(headline.boundingRect().height())));
    l.headline = QRect(left + textLeft, top + 54, width - textLeft - padding, headlineHeight);
    // QRect::bottom() is top + height - 1. For a headline 21 high in a row at 0 it is 74, against
    // 63 for the avatar, so the row is 74 + 12 = 86 high.
    l.height = std::max(l.avatar.bottom(), l.headline.bottom()) - top + 12;
    return l;
}

QSize SearchHitDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // The cast is unchecked: the view must hold a SearchHitModel directly, with no proxy model
    // between.
    const auto *model = static_cast<const SearchHitModel *>(index.model());
    // The headline wraps to the viewport's width, so a row's height is only right for the width
    // the view had when asked.
    const int width = m_view->viewport()->width();
    return {width, layoutFor(model->at(index.row()), 0, 0, width).height};
}

void SearchHitDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const SearchHitModel *>(index.model());
    const SearchHit &hit = model->at(index.row());
    const MurelTheme &t = theme();
    const QRect row = option.rect;
    const Layout l = layoutFor(hit, row.left(), row.top(), row.width());

    p->save();
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(row, t.rowHover);

    const QString glyph = hit.isPrivate ? QStringLiteral("\U0001F512") : QStringLiteral("#");
    p->setPen(t.textSecondary);
    p->setFont(font(13, QFont::Bold));
    p->drawText(l.conversation, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(p->font()).elidedText(glyph + u' ' + hit.channelName, Qt::ElideRight, l.conversation.width()));

    // A sender the state does not know still gets a row, with "?" in the avatar and "unknown" as
    // the name.
    const std::optional<User> sender = m_state.user(hit.user);
    paintAvatar(*p, l.avatar, hit.user, sender ? sender->initials() : QStringLiteral("?"));

    const QString name = sender ? sender->displayName : QStringLiteral("unknown");
    const QFont nameFont = font(15, QFont::Bold);
    const QFontMetrics nameMetrics(nameFont);
    const QString time = formatAbsoluteTime(hit.time(), m_state.displayPrefs().clock24h);
    const QFont timeFont = font(12);
    const int timeWidth = QFontMetrics(timeFont).horizontalAdvance(time);
    // The time is kept whole and the name gives way: in 300 pixels with a time 40 wide, the name
    // is cut at 252.
    const QString shownName = nameMetrics.elidedText(name, Qt::ElideRight, std::max(0, l.sender.width() - timeWidth - 8));
    p->setFont(nameFont);
    p->setPen(t.textPrimary);
    p->drawText(l.sender, Qt::AlignLeft | Qt::AlignVCenter, shownName);
    p->setFont(timeFont);
    p->setPen(t.textSecondary);
    // Measured with the name's font, although the painter already holds the smaller one for the
    // time.
    p->drawText(l.sender.adjusted(nameMetrics.horizontalAdvance(shownName) + 8, 0, 0, 0),
                Qt::AlignLeft | Qt::AlignVCenter, time);

    QTextLayout headline;
    // The same width as in layoutFor(), so the lines break where they did when the height was
    // measured.
    layoutHeadline(headline, hit, l.headline.width());
    p->setPen(t.messageBody().color);
    headline.draw(p, l.headline.topLeft());
    p->restore();
}

void PersonDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = static_cast<const PeopleModel *>(index.model());
    const User &user = model->at(index.row());
    const MurelTheme &t = theme();
    const QRect row = option.rect;
    p->save();
    if (option.state & QStyle::State_MouseOver)
        p->fillRect(row, t.rowHover);
    paintAvatar(*p, QRect(row.left() + padding, row.top() + 12, 28, 28), user.id, personLetter(user));
    const int left = row.left() + padding + 28 + 12;
    const int width = row.right() - padding - left;
    // The real name gets a second line only if it differs from the display name.
    const bool fullName = !user.realName.isEmpty() && user.realName != user.displayName;
    // Both cases centre on the avatar's middle, 12 + 14 = 26 below the row's top: two lines span 7
    // to 45, a single one 16 to 36.
    const QRect nameRect = fullName ? QRect(left, row.top() + 7, width, 20) : QRect(left, row.top() + 16, width, 20);
    p->setFont(font(15, QFont::Bold));
    p->setPen(t.textPrimary);
    p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(p->font()).elidedText(user.displayName, Qt::ElideRight, width));
    if (fullName) {
        p->setFont(font(13));
        p->setPen(t.textSecondary);
        p->drawText(QRect(left, row.top() + 27, width, 18), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(p->font()).elidedText(user.realName, Qt::ElideRight, width));
    }
    p->restore();
}

} // namespace finders

} // namespace murel
