#include "conversation/message_list.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_actions.h"
#include "conversation/message_list_model.h"
#include "rendering/message_clock.h"
#include "rendering/remote_image_cache.h"
#include "widgets/external_url.h"
#include "widgets/notice.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaMethod>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>


#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace murel {

namespace {

// Rows laid out beyond the viewport, above and below, so that a short scroll finds them ready.
constexpr qreal overscan = 600;

const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

} // namespace

// Lets screen readers read the rows (message_list_accessible.cpp).
void installMessageListAccessibility();

// ---- construction -----------------------------------------------------------------------------------------

MessageList::MessageList(AppState &state, MessageListModel *model, bool inThread, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_model(model), m_inThread(inThread), m_today(state.now().date())
{
    installMessageListAccessibility();

    setObjectName(QStringLiteral("message-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // until there is somewhere to scroll
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(40);

    m_pill = new QPushButton(viewport());
    m_pill->setObjectName(QStringLiteral("jump-to-latest"));
    m_pill->setCursor(Qt::PointingHandCursor);
    m_pill->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1264A3; color: white; font-family: Lato; font-size: 13px; font-weight: 700;"
        " border: none; border-radius: 16px; padding: 0 16px; min-height: 32px; }"
        "QPushButton:hover { background: #0B4C80; }"));
    auto *shadow = new QGraphicsDropShadowEffect(m_pill);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 70));
    m_pill->setGraphicsEffect(shadow);
    m_pill->hide();
    connect(m_pill, &QPushButton::clicked, this, &MessageList::jumpToLatest);
    setUpHistoryBand();

    m_rows.resize(size_t(model->rowCount()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rows[size_t(i)].height = estimate(i);
    m_seenCount = model->rowCount();

    connect(model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int f, int l) { onRowsInserted(f, l); });
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int f, int l) { onRowsRemoved(f, l); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) { onDataChanged(a.row(), b.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, &MessageList::onReset);
    connect(model, &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex &, int from, int, const QModelIndex &, int to) { onRowMoved(from, to); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageList::onScrollValue);
    // The day label at the top shows while the list moves and goes once it rests, so that it never sits
    // over the text being read.
    m_pinnedTimer = new QTimer(this);
    m_pinnedTimer->setSingleShot(true);
    m_pinnedTimer->setInterval(pinnedDayRestMs);
    connect(m_pinnedTimer, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(verticalScrollBar(), &QScrollBar::valueChanged, m_pinnedTimer, qOverload<>(&QTimer::start));
    m_midnight = new QTimer(this);
    m_midnight->setSingleShot(true);
    connect(m_midnight, &QTimer::timeout, this, [this] {
        const QDate before = m_today;
        checkToday();
        if (m_today != before)
            relayoutSoon();
        armMidnight();
    });
    armMidnight();
    // Pictures arrived (announced once per event-loop turn): the rows that show them take their size.
    connect(&RemoteImageCache::instance(), &RemoteImageCache::arrived, this, [this](const QSet<QString> &urls) {
        if (m_remoteImages.intersects(urls))
            invalidateAllLayouts();
    });
    // Colours are resolved at paint time: a theme change only repaints.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // What rows draw besides their message: names, statuses, files, the display preferences. Only rows
        // whose layout read something that now reads differently are laid out again.
        if (scopes & (StateScope::displayPrefs | StateScope::roster | StateScope::statuses | StateScope::files))
            invalidateStaleLayouts();
        if (scopes & StateScope::frequentEmoji)
            refreshToolbar();
    });
    updateBand();
    updatePill();
}

MessageList::~MessageList() = default;

bool MessageList::hasReactHandler() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MessageList::reactRequested));
}

QImage MessageList::thumbnailFor(const TalvoFile &file, QSize drawn)
{
    // Loads off the frame through the shared picture loader; the rows showing the file are laid out
    // again when it arrives.
    const QString url = m_state.api().fileUrl(file.id);
    // The arrival handler compares against this set; without the entry the row would keep the
    // layout it got before the picture was there.
    m_remoteImages.insert(url);
    return RemoteImageCache::instance().image(url, drawn).image;
}

// Stores the choice without moving the view; it takes effect when applyOpenPosition next runs.
void MessageList::setStartAtNewest(bool value)
{
    m_startAtNewest = value;
}

RowContext MessageList::contextFor(int row) const
{
    RowContext ctx;
    ctx.state = &m_state;
    ctx.me = m_state.me();
    ctx.grouped = m_model->grouped(row);
    ctx.inThread = m_inThread;
    ctx.compact = m_state.displayPrefs().isCompact();
    ctx.clock24h = m_state.displayPrefs().clock24h;
    ctx.colorSwatches = m_state.displayPrefs().colorSwatches;
    ctx.dividerAbove = m_model->dividerAbove(row);
    ctx.dayLabel = dayLabelFor(row);
    ctx.editing = m_editingTs && *m_editingTs == m_model->message(row).ts;
    ctx.expanded = m_expanded.contains(m_model->message(row).ts);
    ctx.pendingId = m_model->pendingId(row);
    ctx.fileSave = [this](const QString &fileId) -> std::optional<FileSaveState> {
        const auto it = m_saves.constFind(fileId);
        return it == m_saves.cend() ? std::nullopt : std::optional<FileSaveState>(*it);
    };
    ctx.thumbnail = [this](const TalvoFile &f, QSize drawn) {
        return const_cast<MessageList *>(this)->thumbnailFor(f, drawn);
    };
    ctx.remoteImage = [this](const QString &url, QSize drawn, bool crop) {
        const_cast<MessageList *>(this)->m_remoteImages.insert(url);
        return RemoteImageCache::instance().image(url, drawn,
                                                  crop ? RemoteImageCache::Fit::cover : RemoteImageCache::Fit::inside);
    };
    return ctx;
}

qreal MessageList::estimate(int row) const
{
    return estimateRowHeight(m_model->message(row), m_model->grouped(row), m_state.displayPrefs().isCompact(),
                             m_model->dividerAbove(row), std::max(200, viewport()->width()), startsShownDay(row));
}

bool MessageList::startsShownDay(int row) const
{
    // The first loaded message opens its day too: without a divider, yesterday's morning would read as
    // today's. The thread panel's list starts at the thread's own message and keeps its own heading.
    return m_model->dayAbove(row) || (row == 0 && !m_inThread && m_model->rowCount() > 0);
}

QString MessageList::dayLabelFor(int row) const
{
    if (!startsShownDay(row))
        return {};
    return formatDayLabel(tsToTime(m_model->message(row).ts).date(), m_today);
}

// Day labels are worded relative to today, so once the date changes the built layouts are stale.
// prepare() calls this, so the change shows at the next paint or query. Heights are kept as
// guesses until the rows are laid out again.
void MessageList::checkToday()
{
    const QDate today = m_state.now().date();
    if (today == m_today)
        return;
    m_today = today;
    for (Row &r : m_rows)
        r.layout.reset();
}

void MessageList::armMidnight()
{
    const QDateTime now = m_state.now();
    // In the clock's own kind of time: asking a local time for its zone would load the zone database.
    QDateTime next = now;
    next.setTime(QTime(0, 0));
    next = next.addDays(1);
    // A little past midnight, and at most an hour at a time: a clock set back or a suspended machine
    // is caught on the next wake.
    const qint64 wait = std::clamp<qint64>(now.msecsTo(next) + 500, 500, 60 * 60 * 1000);
    m_midnight->start(int(wait));
}

MessageList::Pinned MessageList::pinned()
{
    // Only a list that spans days has dividers to pin, and only once its top has scrolled away.
    const int value = verticalScrollBar()->value();
    if (m_rows.empty() || value <= 0 || !m_model->spansDays() || !m_pinnedTimer->isActive())
        return {};
    const int top = rowAtContentY(value);
    if (top < 0 || top >= int(m_rows.size()))
        return {};
    // While the top row starts its day (below its divider, or as the list's first row) and its own
    // label is still in view, that label says the day: a second one would be drawn over it.
    if ((top == 0 || m_model->dayAbove(top)) && offsetOf(top) + rowmetrics::dayDividerHeight > value)
        return {};
    const QString label = formatDayLabel(tsToTime(m_model->message(top).ts).date(), m_today);
    const qreal bandH = rowmetrics::dayDividerHeight;
    const QRectF band(rowmetrics::sidePad, 0, viewport()->width() - 2 * rowmetrics::sidePad, bandH);
    QRectF tag = dayLabelRect(label, band);
    // The next day's divider pushes the pinned label up and out as it arrives at the top.
    const int next = rowAtContentY(value + bandH);
    if (next > top && next < int(m_rows.size()) && m_model->dayAbove(next)) {
        const qreal nextTop = offsetOf(next) - value;
        if (nextTop < bandH)
            tag.translate(0, nextTop - bandH);
    }
    return {label, tag};
}

QRect MessageList::pinnedDayRect()
{
    prepare();
    return pinned().rect.toAlignedRect();
}

QString MessageList::pinnedDayLabel()
{
    prepare();
    return pinned().label;
}

// Builds the row's layout if it has none or was built for another width, and returns how much the
// height changed. Zero means either that the layout was current or that the stored height was
// already right. The row must exist.
qreal MessageList::ensureLaidOut(int row)
{
    Row &r = m_rows[size_t(row)];
    const int width = viewport()->width();
    if (r.layout && r.layout->width == width)
        return 0;
    r.layout = buildRowLayout(m_model->message(row), contextFor(row), width);
    const qreal delta = r.layout->height - r.height;
    if (delta != 0) {
        r.height = r.layout->height;
        // A row's own top does not depend on its height, so the offsets up to and including this
        // row stay valid.
        invalidateOffsets(row + 1);
    }
    return delta;
}

// m_offsetsValid counts the leading entries of m_offsets that can be trusted. Taking the minimum
// means a call can lower the count but not raise it: with 10 valid, a call with 5 leaves entries 0
// to 4.
void MessageList::invalidateOffsets(int fromRow)
{
    m_offsetsValid = std::min(m_offsetsValid, std::max(0, fromRow));
}

// Returns the row's top in content coordinates, summing heights only as far as needed. The table
// has one entry more than there are rows, so passing the row count gives the bottom of the last
// row. With a first top of 8 and heights 20 and 30, the entries are 8, 28 and 58.
qreal MessageList::offsetOf(int row)
{
    if (m_offsets.size() != m_rows.size() + 1) {
        m_offsets.resize(m_rows.size() + 1);
        m_offsetsValid = 0;
    }
    if (m_offsetsValid == 0) {
        // The first entry is written only when nothing is valid, so a changed band height has no
        // effect on the offsets until they are invalidated from row 0.
        m_offsets[0] = listPad + m_bandHeight;
        m_offsetsValid = 1;
    }
    while (m_offsetsValid <= row) {
        m_offsets[size_t(m_offsetsValid)] = m_offsets[size_t(m_offsetsValid - 1)] + m_rows[size_t(m_offsetsValid - 1)].height;
        ++m_offsetsValid;
    }
    return m_offsets[size_t(row)];
}

qreal MessageList::contentHeight()
{
    if (m_rows.empty())
        return 0;
    return offsetOf(int(m_rows.size())) + listPad;
}

// Finds the row by binary search over the tops and clamps: a position above the first row gives 0,
// one below the last gives the last row, and -1 means there are no rows. With tops 8 and 28, y =
// 28 belongs to row 1. rowAtViewportY is the variant that rejects positions outside a row.
int MessageList::rowAtContentY(qreal y)
{
    if (m_rows.empty())
        return -1;
    offsetOf(int(m_rows.size()));
    const auto begin = m_offsets.begin();
    const auto end = m_offsets.begin() + qsizetype(m_rows.size());
    auto it = std::upper_bound(begin, end, y);
    if (it == begin)
        return 0;
    return std::min(int(it - begin) - 1, int(m_rows.size()) - 1);
}

void MessageList::updateScrollRange()
{
    // Rounding up keeps the last fraction of a pixel within reach.
    const int max = std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
    QScrollBar *bar = verticalScrollBar();
    {
        // A smaller range can clamp the value; unblocked, that would run onScrollValue in the
        // middle of the change.
        const QSignalBlocker block(bar);
        bar->setPageStep(viewport()->height());
        bar->setRange(0, max);
    }
    // The bar shows exactly when there is somewhere to scroll, and at once: left to the scroll area it
    // shows on a later event, after the visible rows were laid out for the wider viewport, and they are
    // all laid out again. (Showing it narrows the viewport, which comes back here.)
    static bool switching = false;
    // The guard stops the nested call from changing the policy back. Otherwise content that fits
    // without the bar but not beside it could switch it on and off endlessly.
    const Qt::ScrollBarPolicy wanted = max > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (!switching && verticalScrollBarPolicy() != wanted) {
        switching = true;
        setVerticalScrollBarPolicy(wanted);
        switching = false;
    }
}

void MessageList::prepare()
{
    if (m_inPrepare || m_rows.empty()) {
        updateScrollRange();
        return;
    }
    m_inPrepare = true;
    checkToday();
    QScrollBar *bar = verticalScrollBar();
    // A list that is still to open at its newest row is laid out there from the start: the open position,
    // applied before the first frame, puts it there, and rows laid out at the top would be for nothing.
    const bool opensAtNewest = !m_openPassDone
                               && messagelist::openPositionFor(m_model->startAt(), m_startAtNewest, m_appliedStartAt, false)
                                      == messagelist::OpenPosition::bottom;
    const bool pinned = m_snapPending || (m_openPassDone ? m_atBottom : opensAtNewest);
    // Keep the first visible row where it is while rows around it get their real heights.
    int value = bar->value();
    int anchor = rowAtContentY(value);
    qreal anchorShift = offsetOf(anchor) - value;
    if (m_keepRow >= 0 && m_keepRow < int(m_rows.size())) {
        anchor = m_keepRow;
        anchorShift = m_keepTop;
    }
    m_keepRow = -1;
    // The bar shows or hides for the content's height (estimated where rows are not laid out) before any
    // row is laid out: its showing narrows the viewport, and every row laid out before would be again.
    updateScrollRange();
    // A pinned list lays out the rows at its end, where it goes, from the first pass.
    if (pinned)
        value = bar->maximum();
    // The rows just out of view are laid out ahead of scrolling, but not before the first frame: it shows
    // only the rows in view, and the others follow right after it.
    const qreal ahead = m_paintedOnce ? overscan : 0;
    for (int pass = 0; pass < 3; ++pass) {
        const int first = rowAtContentY(std::max<qreal>(0, value - ahead));
        bool changed = false;
        for (int r = first; r < int(m_rows.size()); ++r) {
            if (offsetOf(r) > value + viewport()->height() + ahead)
                break;
            if (ensureLaidOut(r) != 0)
                changed = true;
        }
        updateScrollRange();
        if (pinned)
            value = bar->maximum();
        else
            value = std::clamp(int(std::lround(offsetOf(anchor) - anchorShift)), 0, bar->maximum());
        if (!changed)
            break;
    }
    {
        const QSignalBlocker block(bar);
        bar->setValue(value);
    }
    // Rows far from the viewport give their layouts back and keep only their heights, so that a long
    // scroll does not hold every row ever seen.
    if (m_rows.size() > 200) {
        const qreal keepFrom = value - 3 * overscan;
        const qreal keepTo = value + viewport()->height() + 3 * overscan;
        const int lo = rowAtContentY(std::max<qreal>(0, keepFrom));
        const int hi = rowAtContentY(keepTo);
        const int editing = m_editingTs ? m_model->rowOf(*m_editingTs) : -1;
        for (int r = 0; r < int(m_rows.size()); ++r) {
            if ((r < lo || r > hi) && r != m_hoverRow && r != editing && r != m_selAnchor.row && m_rows[size_t(r)].layout)
                m_rows[size_t(r)].layout.reset();
        }
    }
    m_snapPending = false;
    m_inPrepare = false;
    onScrollValue();
    placeWidgets();
}

void MessageList::invalidateStaleLayouts()
{
    bool stale = false;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        Row &r = m_rows[size_t(i)];
        if (r.layout && !rowReadsHold(*r.layout, m_model->message(i), m_state)) {
            r.layout.reset();
            stale = true;
        }
    }
    if (stale)
        relayoutSoon();
}

void MessageList::invalidateAllLayouts()
{
    for (Row &r : m_rows)
        r.layout.reset();
    relayoutSoon();
}

void MessageList::relayoutSoon()
{
    viewport()->update();
    // However often it is asked in one turn, the rows are laid out again once.
    if (m_relayoutPosted)
        return;
    m_relayoutPosted = true;
    QTimer::singleShot(0, this, [this] {
        m_relayoutPosted = false;
        prepare();
        viewport()->update();
    });
}

// ---- list state -------------------------------------------------------------------------------------------

bool MessageList::isAtBottom() const
{
    const QScrollBar *bar = verticalScrollBar();
    return messagelist::isAtBottom(bar->value(), bar->maximum());
}

void MessageList::onScrollValue()
{
    // While prepare() is moving things the value is provisional; judging it now could flip the
    // bottom state or load a page for a position the reader never reaches.
    if (m_inPrepare)
        return;
    // A run that stops short of the newest message has no bottom to stay pinned to.
    const bool now = isAtBottom() && reachesPresent();
    pageIfNeeded();
    if (now != m_atBottom) {
        // The state is stored and the button updated before the signal goes out, so a listener
        // that asks the list sees the new state.
        m_atBottom = now;
        if (now)
            m_newCount = 0;
        updatePill();
        emit atBottomChanged(now);
    }
}

void MessageList::snapToBottom()
{
    // While hidden, nothing is laid out. A snap that arrivalCheck has requested stays pending, and
    // the next prepare() carries it out.
    if (!isVisible())
        return;
    // Makes prepare() follow the growing maximum through its passes instead of holding the row at
    // the top.
    m_snapPending = true;
    prepare();
    const QSignalBlocker block(verticalScrollBar());
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    viewport()->update();
    onScrollValue();
    placeWidgets();
}

void MessageList::jumpToLatest()
{
    // The loaded run ends before the newest message, so its last row is not the latest one and
    // scrolling there would not be enough.
    if (!reachesPresent()) {
        jumpToPresent();
        return;
    }
    if (m_jump)
        m_jump->stop();
    // The end value is read once, so the rows near the current position get their real heights
    // before the maximum is taken.
    prepare();
    m_jump = new QPropertyAnimation(verticalScrollBar(), "value", this);
    m_jump->setDuration(200);
    m_jump->setEasingCurve(QEasingCurve::OutCubic);
    m_jump->setStartValue(verticalScrollBar()->value());
    m_jump->setEndValue(verticalScrollBar()->maximum());
    connect(m_jump, &QPropertyAnimation::finished, this, [this] {
        m_jump->deleteLater();
        m_jump = nullptr;
        snapToBottom(); // catches rows that arrived meanwhile
    });
    m_jump->start();
}

// Chooses where a freshly opened list stands: at the newest message, at the message to start from,
// or where it already is. While hidden it returns without marking the pass as done, so showEvent
// can try again.
void MessageList::applyOpenPosition()
{
    if (!isVisible())
        return;
    m_openPassDone = true;
    const std::optional<QString> startAt = m_model->startAt();
    const int anchor = m_model->anchorRow();
    switch (messagelist::openPositionFor(startAt, m_startAtNewest, m_appliedStartAt, anchor >= 0)) {
    case messagelist::OpenPosition::bottom:
        snapToBottom();
        // Remembering which start was applied lets onRowsRemoved notice when the model later asks
        // for another one.
        m_appliedStartAt = startAt;
        break;
    case messagelist::OpenPosition::anchor: {
        m_appliedStartAt = startAt;
        // Lay the anchor and what follows it out first, then put its top at the top of the viewport.
        QScrollBar *bar = verticalScrollBar();
        // updateScrollRange may show the scroll bar, which narrows the viewport and discards these
        // layouts; the next pass builds them for the new width.
        for (int pass = 0; pass < 3; ++pass) {
            qreal y = offsetOf(anchor);
            for (int r = anchor; r < int(m_rows.size()) && offsetOf(r) < y + viewport()->height() + overscan; ++r)
                ensureLaidOut(r);
            for (int r = anchor - 1; r >= 0 && offsetOf(anchor) - offsetOf(r) < overscan; --r)
                ensureLaidOut(r);
            updateScrollRange();
        }
        m_atBottom = false;
        {
            const QSignalBlocker block(bar);
            // An anchor near the end cannot reach the top: with the anchor at 1000 and a maximum
            // of 900, the value is 900 and the row stands 100 below the top.
            bar->setValue(std::min(bar->maximum(), int(std::lround(offsetOf(anchor)))));
        }
        m_atBottom = !isAtBottom(); // forces the listener to store the new state
        onScrollValue();
        // This follows onScrollValue on purpose: a stale m_atBottom of true would make prepare()
        // treat the list as pinned and scroll away from the anchor.
        prepare();
        viewport()->update();
        break;
    }
    case messagelist::OpenPosition::stay:
        break;
    }
}

// Compares the row count with the last one seen. With 50 seen and 53 now, a reader who has
// scrolled up gets 3 added to the button's count, while one at the bottom is taken along. Fewer
// rows clear the count.
void MessageList::arrivalCheck(bool ownAtEnd)
{
    const int n = m_model->rowCount();
    const int s = m_seenCount;
    if (n < s) {
        m_newCount = 0;
    } else if (n > s) {
        if (m_atBottom || ownAtEnd)
            m_snapPending = true;
        else
            m_newCount += n - s;
    }
    m_seenCount = n;
    updatePill();
    if (m_snapPending) {
        // Several insertions in one turn may each post a timer. The first to run snaps and clears
        // the flag, and the others then find nothing to do.
        QTimer::singleShot(0, this, [this] {
            if (m_snapPending)
                snapToBottom();
        });
    }
}

void MessageList::updatePill()
{
    // A hidden pill is left as it is and takes its text and place when it shows: measuring the text
    // loads its font, and for the arrow a fallback font, for nothing.
    if (m_atBottom || m_rows.empty()) {
        m_pill->hide();
        return;
    }
    const int count = m_newCount + loadedWindow().missedLive;
    m_pill->setText(messagelist::pillLabel(count) + QStringLiteral("  \u2193"));
    m_pill->setAccessibleName(messagelist::pillLabel(count));
    m_pill->adjustSize();
    m_pill->show();
    m_pill->move((viewport()->width() - m_pill->width()) / 2, viewport()->height() - 12 - m_pill->height());
    m_pill->raise();
}

// ---- model changes ----------------------------------------------------------------------------------------

void MessageList::onRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    const int value = verticalScrollBar()->value();
    const int firstVisible = m_rows.empty() ? 0 : rowAtContentY(value);
    // The row being read: the first one with some of it in view, and where its top stands.
    int reading = firstVisible;
    if (!m_rows.empty() && reading + 1 < int(m_rows.size()) && offsetOf(reading) + m_rows[size_t(reading)].height <= value)
        ++reading;
    const qreal readingTop = m_rows.empty() ? 0 : offsetOf(reading) - value;
    std::vector<Row> fresh;
    fresh.resize(size_t(count));
    m_rows.insert(m_rows.begin() + first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    for (int i = first; i <= last; ++i)
        m_rows[size_t(i)].height = estimate(i);
    invalidateOffsets(first);
    m_offsets.clear();
    if (m_hoverRow >= first)
        m_hoverRow += count;
    // A page of history is neither news nor the reader's own message.
    const bool page = m_model->insertingPage() && !m_inThread;
    // Rows put above what the reader looks at push the content down, not the view.
    if (first <= firstVisible && !m_atBottom && int(m_rows.size()) > count) {
        updateScrollRange();
        // The rows above get their real heights as they are laid out; the row being read keeps its place
        // through that (prepare anchors on it once).
        m_keepRow = reading + count;
        m_keepTop = readingTop;
        // The old first row hands its day divider to the page when the page ends on the same day: its
        // text stays where it was read.
        if (first == 0 && reading == 0 && startsShownDay(0) && !startsShownDay(count))
            m_keepTop += rowmetrics::dayDividerHeight;
        const QSignalBlocker block(verticalScrollBar());
        verticalScrollBar()->setValue(int(std::lround(offsetOf(m_keepRow) - m_keepTop)));
    }
    // What the reader has just sent shows at once, wherever the list stood: it goes to the newest row.
    // (The listed copy of a pending send takes the send's row in place: no insert comes for it.)
    const QString me = m_state.me();
    const bool own = !me.isEmpty() && m_model->message(last).user == me;
    const bool ownAtEnd = !page && m_openPassDone && own && last == m_model->rowCount() - 1;
    if (page)
        m_seenCount = m_model->rowCount();
    arrivalCheck(ownAtEnd);
    updateScrollRange();
    if (ownAtEnd)
        snapToBottom(); // now, not after the frame: the reader looks for it at once
    viewport()->update();
}

void MessageList::onRowsRemoved(int first, int last)
{
    m_keepRow = -1;
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    m_offsets.clear();
    invalidateOffsets(first);
    if (m_hoverRow > last)
        m_hoverRow -= last - first + 1;
    else if (m_hoverRow >= first)
        m_hoverRow = -1;
    if (m_editingTs && m_model->rowOf(*m_editingTs) < 0)
        stopEditing();
    // A run loaded in place of the old one (a jump back or forward) is not news either.
    if (!reachesPresent()) {
        m_seenCount = m_model->rowCount();
    } else if (first >= m_model->messageCount()) {
        // A pending send gave way to nothing (it failed): what arrived meanwhile stays counted.
        m_seenCount -= last - first + 1;
    }
    arrivalCheck();
    updateBand();
    updateScrollRange();
    refreshToolbar();
    viewport()->update();
    // A run loaded around the message to open at: straight there, without a pass at the old position.
    if (m_openPassDone && isVisible() && !m_startAtNewest && m_model->anchorRow() >= 0 && m_model->startAt() != m_appliedStartAt)
        applyOpenPosition();
}

void MessageList::onRowMoved(int from, int to)
{
    // A send listed in its message's place when something came in between: its row (and the layout made
    // for it) moves up; nothing is news and the count of rows stays.
    if (from < 0 || from >= int(m_rows.size()) || to < 0 || to > from)
        return onReset();
    m_keepRow = -1;
    std::rotate(m_rows.begin() + to, m_rows.begin() + from, m_rows.begin() + from + 1);
    m_offsets.clear();
    invalidateOffsets(to);
    if (m_hoverRow == from)
        m_hoverRow = to;
    else if (m_hoverRow >= to && m_hoverRow < from)
        ++m_hoverRow;
    updateScrollRange();
    refreshToolbar();
    viewport()->update();
}

// Only the layouts go. The old heights keep the positions steady until the repaint runs prepare().
void MessageList::onDataChanged(int first, int last)
{
    for (int r = std::max(0, first); r <= last && r < int(m_rows.size()); ++r)
        m_rows[size_t(r)].layout.reset();
    refreshToolbar();
    viewport()->update();
}

void MessageList::onReset()
{
    // After a reset no earlier row index means anything, so the kept row and the hover are
    // dropped. An edit survives if its message is still in the model.
    m_keepRow = -1;
    m_rows.clear();
    m_rows.resize(size_t(m_model->rowCount()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rows[size_t(i)].height = estimate(i);
    m_offsets.clear();
    m_offsetsValid = 0;
    m_hoverRow = -1;
    if (m_editingTs && m_model->rowOf(*m_editingTs) < 0)
        stopEditing();
    arrivalCheck();
    updateScrollRange();
    refreshToolbar();
    viewport()->update();
}

// ---- geometry queries -------------------------------------------------------------------------------------

const RowLayout *MessageList::rowLayout(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    // The returned pointer lasts only until the layout is reset or rebuilt, which a later
    // prepare() can do, so callers should not store it.
    ensureLaidOut(row);
    return m_rows[size_t(row)].layout.get();
}

// Returns -1 for the padding or band above the first row and for the space below the last, where
// rowAtContentY would give the nearest row.
int MessageList::rowAtViewportY(int y)
{
    const qreal cy = y + verticalScrollBar()->value();
    const int row = rowAtContentY(cy);
    if (row < 0 || cy < offsetOf(row) || cy >= offsetOf(row) + m_rows[size_t(row)].height)
        return -1;
    return row;
}

int MessageList::rowTop(int row)
{
    return int(std::lround(offsetOf(row))) - verticalScrollBar()->value();
}

QStringList MessageList::visibleRowKeys()
{
    prepare();
    QStringList keys;
    if (m_rows.empty())
        return keys;
    const int value = verticalScrollBar()->value();
    for (int r = rowAtContentY(value); r >= 0 && r < int(m_rows.size()); ++r) {
        if (offsetOf(r) >= value + viewport()->height())
            break;
        if (offsetOf(r) + m_rows[size_t(r)].height > value)
            keys.append(m_model->rowKey(r));
    }
    return keys;
}

QRect MessageList::elementRect(const QString &key)
{
    prepare();
    if (m_rows.empty())
        return {};
    QString rowKey;
    QString part = key;
    const qsizetype slash = key.indexOf(u'/');
    if (slash > 0) {
        rowKey = key.left(slash);
        part = key.mid(slash + 1);
    }
    if (key == u"day-pinned")
        return pinned().rect.toAlignedRect();
    const int value = verticalScrollBar()->value();
    const int first = rowAtContentY(std::max<qreal>(0, value - overscan));
    for (int r = first; r < int(m_rows.size()); ++r) {
        if (offsetOf(r) > value + viewport()->height() + overscan)
            break;
        const Message &m = m_model->message(r);
        if (!rowKey.isEmpty() && rowKey != m_model->rowKey(r))
            continue;
        const RowLayout *layout = rowLayout(r);
        const QRectF rect = layout->rectOf(part);
        if (!rect.isNull())
            return rect.translated(0, offsetOf(r) - value).toAlignedRect();
        if (m_editingTs == m.ts && m_editBox && (part == u"edit-field" || part == u"edit-save"))
            return {};
    }
    return {};
}

// ---- painting ---------------------------------------------------------------------------------------------

void MessageList::paintEvent(QPaintEvent *)
{
    prepare();
    if (!m_paintedOnce) {
        m_paintedOnce = true;
        QTimer::singleShot(0, this, [this] { prepare(); });
    }
    QPainter p(viewport());
    const MurelTheme &theme = currentTheme();
    p.fillRect(viewport()->rect(), theme.contentBackground);
    if (m_rows.empty())
        return;
    const int value = verticalScrollBar()->value();
    const int height = viewport()->height();
    for (int r = rowAtContentY(value); r >= 0 && r < int(m_rows.size()); ++r) {
        const qreal top = offsetOf(r) - value;
        if (top >= height)
            break;
        ensureLaidOut(r);
        const RowLayout &layout = *m_rows[size_t(r)].layout;
        RowPaintState state;
        // A pending send offers nothing to do with it: no hover.
        state.hovered = r == m_hoverRow && !m_model->isPending(r)
                        && !(m_editingTs && *m_editingTs == m_model->message(r).ts);
        if (r == m_pressedRow)
            state.pressedPart = m_pressedPart;
        if (!m_scrollX.isEmpty())
            state.scrollX = m_scrollX.value(m_model->message(r).ts);
        if (r == m_activeRow && hasFocus() && !m_focusedPart.isEmpty()) {
            state.focusedPartValid = true;
            state.focusedPart = m_focusedPart;
        }
        if (m_selAnchor.valid() && m_selAnchor.row == r && m_selEnd.valid()) {
            Cursor a = m_selAnchor;
            Cursor b = m_selEnd;
            if (b.text < a.text || (b.text == a.text && b.pos < a.pos))
                std::swap(a, b);
            for (int t = a.text; t <= b.text; ++t) {
                const RowText &rt = layout.texts[size_t(t)];
                if (!rt.selectable)
                    continue;
                const int len = int(rt.layout->text().size());
                const int s = t == a.text ? a.pos : 0;
                const int e = t == b.text ? b.pos : len;
                if (e > s)
                    state.selection.insert(t, {s, e - s});
            }
        }
        p.save();
        p.translate(0, top);
        if (m_highlightTs && *m_highlightTs == m_model->message(r).ts) {
            QColor mark = theme.accent;
            mark.setAlpha(40);
            p.fillRect(QRectF(0, 0, viewport()->width(), layout.height), mark);
        }
        paintRow(p, layout, theme, state);
        p.restore();
    }
    const Pinned day = pinned();
    if (!day.label.isEmpty())
        paintDayLabel(p, day.label, day.rect, theme);
}

void MessageList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A width change lays out the visible rows first; the others follow as they come into view.
    if (viewport()->width() != m_layoutWidth) {
        // Stored before prepare(), which can show or hide the scroll bar and so bring control back
        // here with another width.
        m_layoutWidth = viewport()->width();
        for (Row &r : m_rows)
            r.layout.reset();
    }
    prepare();
    updatePill();
}

// The base class leaves moving the content to this override. All of it is repainted at the new
// value instead of shifted, because the pinned day label does not travel with the rows.
void MessageList::scrollContentsBy(int, int)
{
    viewport()->update();
    placeWidgets();
}

void MessageList::showEvent(QShowEvent *event)
{
    QAbstractScrollArea::showEvent(event);
    if (!m_openPassDone) {
        // The open position is applied after the first frame.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the list may have been shown twice, or positioned by other
            // means, before the timer ran.
            if (!m_openPassDone)
                applyOpenPosition();
        });
    }
}

// ---- widgets over the active row --------------------------------------------------------------------------

QWidget *MessageList::hoverToolbar() const
{
    return m_toolbar;
}

QWidget *MessageList::editBox() const
{
    return m_editBox;
}

void MessageList::setHoveredRow(int row)
{
    if (row == m_hoverRow)
        return;
    m_hoverRow = row;
    refreshToolbar();
    viewport()->update();
}

void MessageList::refreshToolbar()
{
    const bool editingHere = m_hoverRow >= 0 && m_hoverRow < int(m_rows.size()) && m_editingTs
                             && *m_editingTs == m_model->message(m_hoverRow).ts;
    // A send not listed yet has no actions: no reactions, no thread, no edits until the server has it.
    if (m_hoverRow < 0 || m_hoverRow >= int(m_rows.size()) || editingHere || m_model->isPending(m_hoverRow)) {
        if (m_toolbar)
            m_toolbar->deleteLater();
        m_toolbar = nullptr;
        return;
    }
    const Message &m = m_model->message(m_hoverRow);
    if (!m_toolbar || m_toolbar->message().ts != m.ts || m_toolbar->needsRebuild(m)) {
        if (m_toolbar)
            m_toolbar->deleteLater();
        m_toolbar = new HoverActions(*this, m, viewport());
        m_toolbar->show();
    }
    placeWidgets();
}

void MessageList::placeWidgets()
{
    if (m_toolbar && m_hoverRow >= 0 && m_hoverRow < int(m_rows.size())) {
        const RowLayout *layout = m_rows[size_t(m_hoverRow)].layout.get();
        const int top = rowTop(m_hoverRow) + (layout ? int(layout->messageTop) : 0);
        m_toolbar->adjustSize();
        // The toolbar straddles the message's upper edge: 32 high over a top of 100, it sits at
        // 84. Near the viewport's top it is held at 0 so that it is not cut off.
        const int y = std::max(0, top - m_toolbar->height() / 2);
        m_toolbar->move(viewport()->width() - 20 - m_toolbar->width(), y);
        m_toolbar->raise();
    }
    if (m_editBox && m_editingTs) {
        const int row = m_model->rowOf(*m_editingTs);
        if (row >= 0) {
            // The edited row may lie outside the range prepare() lays out, so its layout is built
            // on demand; its top is read afterwards.
            const RowLayout *layout = rowLayout(row);
            const QRectF area = layout->editArea.translated(0, rowTop(row));
            m_editBox->setGeometry(area.toAlignedRect());
            m_editBox->show();
        }
    }
    m_pill->move((viewport()->width() - m_pill->width()) / 2, viewport()->height() - 12 - m_pill->height());
    m_pill->raise();
    placeBand();
}

void MessageList::startEditing(int row)
{
    if (row < 0 || row >= int(m_rows.size()) || m_model->isPending(row))
        return;
    stopEditing();
    const Message &m = m_model->message(row);
    m_editingTs = m.ts;
    m_rows[size_t(row)].layout.reset();
    m_editBox = new EditBox(*this, m, viewport());
    refreshToolbar();
    prepare();
    placeWidgets();
    m_editBox->focusField();
    viewport()->update();
}

void MessageList::stopEditing()
{
    if (!m_editingTs)
        return;
    // Looked up while the timestamp is still set. It is negative if the message has left the
    // model, and then there is no layout to reset.
    const int row = m_model->rowOf(*m_editingTs);
    m_editingTs.reset();
    if (m_editBox)
        m_editBox->deleteLater();
    m_editBox = nullptr;
    if (row >= 0)
        m_rows[size_t(row)].layout.reset();
    refreshToolbar();
    viewport()->update();
    // Returns the keyboard to the list, since the field that had it is going away.
    setFocus();
}

} // namespace murel
