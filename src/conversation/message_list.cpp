#include "conversation/message_list.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_actions.h"
#include "conversation/message_list_model.h"
#include "rendering/remote_image_cache.h"
#include "shell/external_url.h"
#include "shell/notice.h"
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
#include <QNetworkAccessManager>
#include <QNetworkReply>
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

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <cmath>

namespace {

// Rows laid out beyond the viewport, above and below, so that a short scroll finds them ready.
constexpr qreal overscan = 600;

const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

} // namespace

// ---- accessibility ----------------------------------------------------------------------------------------

class MessageRowAccessible : public QAccessibleInterface {
public:
    MessageRowAccessible(MessageList *list, const QString &key) : m_list(list), m_key(key) {}

    bool isValid() const override { return m_list && row() >= 0; }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_list ? m_list->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_list ? QAccessible::queryAccessibleInterface(m_list) : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !m_list)
            return {};
        const int r = row();
        const RowLayout *layout = r >= 0 ? m_list->rowLayout(r) : nullptr;
        return layout ? layout->accessibleName : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override
    {
        if (!m_list)
            return {};
        const QRect local = m_list->elementRect(m_key);
        return QRect(m_list->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.focusable = true;
        return s;
    }
    const QString &key() const { return m_key; }

private:
    int row() const
    {
        if (!m_list)
            return -1;
        return m_list->model()->rowOf(m_key.mid(4));
    }

    QPointer<MessageList> m_list;
    QString m_key;
};

class MessageListAccessible : public QAccessibleWidget {
public:
    explicit MessageListAccessible(MessageList *list) : QAccessibleWidget(list, QAccessible::List, QStringLiteral("Messages")) {}
    ~MessageListAccessible() override
    {
        for (QAccessible::Id id : std::as_const(m_items))
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return int(list()->visibleRowKeys().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QStringList keys = list()->visibleRowKeys();
        if (index < 0 || index >= keys.size())
            return nullptr;
        return item(keys[index]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *row = dynamic_cast<const MessageRowAccessible *>(child);
        return row ? int(list()->visibleRowKeys().indexOf(row->key())) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = list()->viewport()->mapFromGlobal(QPoint(x, y));
        const int row = list()->rowAtViewportY(local.y());
        if (row < 0)
            return nullptr;
        return item(QStringLiteral("msg-") + list()->model()->message(row).ts);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return QStringLiteral("Messages");
        return QAccessibleWidget::text(t);
    }

private:
    MessageList *list() const { return static_cast<MessageList *>(widget()); }
    QAccessibleInterface *item(const QString &key) const
    {
        auto it = m_items.constFind(key);
        if (it != m_items.constEnd())
            return QAccessible::accessibleInterface(*it);
        auto *iface = new MessageRowAccessible(list(), key);
        m_items.insert(key, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }

    mutable QHash<QString, QAccessible::Id> m_items;
};

namespace {

QAccessibleInterface *messageListFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String("MessageList") && object && object->isWidgetType())
        return new MessageListAccessible(static_cast<MessageList *>(object));
    return nullptr;
}

} // namespace

// ---- construction -----------------------------------------------------------------------------------------

MessageList::MessageList(AppState &state, MessageListModel *model, bool inThread, QWidget *parent)
    : QAbstractScrollArea(parent), m_state(state), m_model(model), m_inThread(inThread)
{
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(messageListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("message-list"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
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

    m_rows.resize(size_t(model->rowCount()));
    for (int i = 0; i < int(m_rows.size()); ++i)
        m_rows[size_t(i)].height = estimate(i);
    m_seenCount = model->rowCount();

    connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int f, int l) { onRowsInserted(f, l); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int f, int l) { onRowsRemoved(f, l); });
    connect(model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &a, const QModelIndex &b) { onDataChanged(a.row(), b.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, &MessageList::onReset);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &MessageList::onScrollValue);
    // A picture of a block arrived: the rows that show it take its size.
    connect(&RemoteImageCache::instance(), &RemoteImageCache::finished, this, [this](const QString &url) {
        if (m_remoteImages.contains(url))
            invalidateAllLayouts();
    });
    // Colours are resolved at paint time: a theme change only repaints.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, viewport(), qOverload<>(&QWidget::update));
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // What rows draw besides their message: names, statuses, files, the display preferences.
        if (scopes & (StateScope::displayPrefs | StateScope::roster | StateScope::statuses | StateScope::files))
            invalidateAllLayouts();
        if (scopes & StateScope::frequentEmoji)
            refreshToolbar();
    });
    updatePill();
}

MessageList::~MessageList() = default;

bool MessageList::hasReactHandler() const
{
    return isSignalConnected(QMetaMethod::fromSignal(&MessageList::reactRequested));
}

QImage MessageList::thumbnailFor(const TalvoFile &file)
{
    const auto it = m_thumbnails.constFind(file.id);
    if (it != m_thumbnails.constEnd())
        return *it;
    m_thumbnails.insert(file.id, QImage());
    // Loads off the frame; the rows showing the file are laid out again when it arrives.
    [](QPointer<MessageList> self, QString url, QString id) -> QCoro::Task<> {
        static QNetworkAccessManager *nam = new QNetworkAccessManager(qApp);
        QNetworkReply *reply = nam->get(QNetworkRequest(QUrl(url)));
        co_await qCoro(reply).waitForFinished();
        reply->deleteLater();
        QImage image;
        if (reply->error() != QNetworkReply::NoError || !image.loadFromData(reply->readAll()) || !self)
            co_return;
        // Kept no larger than it is drawn (twice over for sharp screens).
        if (image.width() > 720 || image.height() > 480)
            image = image.scaled(720, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        self->m_thumbnails.insert(id, image);
        self->invalidateAllLayouts();
    }(QPointer<MessageList>(this), m_state.api().fileUrl(file.id), file.id);
    return {};
}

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
    ctx.editing = m_editingTs && *m_editingTs == m_model->message(row).ts;
    ctx.thumbnail = [this](const TalvoFile &f) { return const_cast<MessageList *>(this)->thumbnailFor(f); };
    ctx.remoteImage = [this](const QString &url) {
        const_cast<MessageList *>(this)->m_remoteImages.insert(url);
        return RemoteImageCache::instance().image(url);
    };
    return ctx;
}

qreal MessageList::estimate(int row) const
{
    return estimateRowHeight(m_model->message(row), m_model->grouped(row), m_state.displayPrefs().isCompact(),
                             m_model->dividerAbove(row), std::max(200, viewport()->width()));
}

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
        invalidateOffsets(row + 1);
    }
    return delta;
}

void MessageList::invalidateOffsets(int fromRow)
{
    m_offsetsValid = std::min(m_offsetsValid, std::max(0, fromRow));
}

qreal MessageList::offsetOf(int row)
{
    if (m_offsets.size() != m_rows.size() + 1) {
        m_offsets.resize(m_rows.size() + 1);
        m_offsetsValid = 0;
    }
    if (m_offsetsValid == 0) {
        m_offsets[0] = listPad;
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
    const int max = std::max(0, int(std::ceil(contentHeight())) - viewport()->height());
    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker block(bar);
    bar->setPageStep(viewport()->height());
    bar->setRange(0, max);
}

void MessageList::prepare()
{
    if (m_inPrepare || m_rows.empty()) {
        updateScrollRange();
        return;
    }
    m_inPrepare = true;
    QScrollBar *bar = verticalScrollBar();
    const bool pinned = m_snapPending || (m_atBottom && m_openPassDone);
    // Keep the first visible row where it is while rows around it get their real heights.
    int value = bar->value();
    int anchor = rowAtContentY(value);
    qreal anchorShift = offsetOf(anchor) - value;
    for (int pass = 0; pass < 3; ++pass) {
        const int first = rowAtContentY(std::max<qreal>(0, value - overscan));
        bool changed = false;
        for (int r = first; r < int(m_rows.size()); ++r) {
            if (offsetOf(r) > value + viewport()->height() + overscan)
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

void MessageList::invalidateAllLayouts()
{
    for (Row &r : m_rows)
        r.layout.reset();
    viewport()->update();
    QTimer::singleShot(0, this, [this] {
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
    if (m_inPrepare)
        return;
    const bool now = isAtBottom();
    if (now != m_atBottom) {
        m_atBottom = now;
        if (now)
            m_newCount = 0;
        updatePill();
        emit atBottomChanged(now);
    }
}

void MessageList::snapToBottom()
{
    if (!isVisible())
        return;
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
    if (m_jump)
        m_jump->stop();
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
        m_appliedStartAt = startAt;
        break;
    case messagelist::OpenPosition::anchor: {
        m_appliedStartAt = startAt;
        // Lay the anchor and what follows it out first, then put its top at the top of the viewport.
        QScrollBar *bar = verticalScrollBar();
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
            bar->setValue(std::min(bar->maximum(), int(std::lround(offsetOf(anchor)))));
        }
        m_atBottom = !isAtBottom(); // forces the listener to store the new state
        onScrollValue();
        prepare();
        viewport()->update();
        break;
    }
    case messagelist::OpenPosition::stay:
        break;
    }
}

void MessageList::arrivalCheck()
{
    const int n = m_model->rowCount();
    const int s = m_seenCount;
    if (n < s) {
        m_newCount = 0;
    } else if (n > s) {
        if (m_atBottom)
            m_snapPending = true;
        else
            m_newCount += n - s;
    }
    m_seenCount = n;
    updatePill();
    if (m_snapPending) {
        QTimer::singleShot(0, this, [this] {
            if (m_snapPending)
                snapToBottom();
        });
    }
}

void MessageList::updatePill()
{
    m_pill->setText(messagelist::pillLabel(m_newCount) + QStringLiteral("  \u2193"));
    m_pill->setAccessibleName(messagelist::pillLabel(m_newCount));
    m_pill->adjustSize();
    m_pill->setVisible(!m_atBottom && !m_rows.empty());
    m_pill->move((viewport()->width() - m_pill->width()) / 2, viewport()->height() - 12 - m_pill->height());
    m_pill->raise();
}

// ---- model changes ----------------------------------------------------------------------------------------

void MessageList::onRowsInserted(int first, int last)
{
    const int count = last - first + 1;
    const int firstVisible = m_rows.empty() ? 0 : rowAtContentY(verticalScrollBar()->value());
    std::vector<Row> fresh;
    fresh.resize(size_t(count));
    m_rows.insert(m_rows.begin() + first, std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    qreal added = 0;
    for (int i = first; i <= last; ++i) {
        m_rows[size_t(i)].height = estimate(i);
        added += m_rows[size_t(i)].height;
    }
    invalidateOffsets(first);
    m_offsets.clear();
    if (m_hoverRow >= first)
        m_hoverRow += count;
    // Rows put above what the reader looks at push the content down, not the view.
    if (first <= firstVisible && !m_atBottom && int(m_rows.size()) > count) {
        updateScrollRange();
        const QSignalBlocker block(verticalScrollBar());
        verticalScrollBar()->setValue(verticalScrollBar()->value() + int(std::lround(added)));
    }
    arrivalCheck();
    updateScrollRange();
    viewport()->update();
}

void MessageList::onRowsRemoved(int first, int last)
{
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
    m_offsets.clear();
    invalidateOffsets(first);
    if (m_hoverRow > last)
        m_hoverRow -= last - first + 1;
    else if (m_hoverRow >= first)
        m_hoverRow = -1;
    if (m_editingTs && m_model->rowOf(*m_editingTs) < 0)
        stopEditing();
    arrivalCheck();
    updateScrollRange();
    refreshToolbar();
    viewport()->update();
}

void MessageList::onDataChanged(int first, int last)
{
    for (int r = std::max(0, first); r <= last && r < int(m_rows.size()); ++r)
        m_rows[size_t(r)].layout.reset();
    refreshToolbar();
    viewport()->update();
}

void MessageList::onReset()
{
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
    ensureLaidOut(row);
    return m_rows[size_t(row)].layout.get();
}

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
            keys.append(QStringLiteral("msg-") + m_model->message(r).ts);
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
    const int value = verticalScrollBar()->value();
    const int first = rowAtContentY(std::max<qreal>(0, value - overscan));
    for (int r = first; r < int(m_rows.size()); ++r) {
        if (offsetOf(r) > value + viewport()->height() + overscan)
            break;
        const Message &m = m_model->message(r);
        if (!rowKey.isEmpty() && rowKey != QStringLiteral("msg-") + m.ts)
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
        state.hovered = r == m_hoverRow && !(m_editingTs && *m_editingTs == m_model->message(r).ts);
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
        paintRow(p, layout, theme, state);
        p.restore();
    }
}

void MessageList::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A width change lays out the visible rows first; the others follow as they come into view.
    if (viewport()->width() != m_layoutWidth) {
        m_layoutWidth = viewport()->width();
        for (Row &r : m_rows)
            r.layout.reset();
    }
    prepare();
    updatePill();
}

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
    if (m_hoverRow < 0 || m_hoverRow >= int(m_rows.size()) || editingHere) {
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
        const int y = std::max(0, top - m_toolbar->height() / 2);
        m_toolbar->move(viewport()->width() - 20 - m_toolbar->width(), y);
        m_toolbar->raise();
    }
    if (m_editBox && m_editingTs) {
        const int row = m_model->rowOf(*m_editingTs);
        if (row >= 0) {
            const RowLayout *layout = rowLayout(row);
            const QRectF area = layout->editArea.translated(0, rowTop(row));
            m_editBox->setGeometry(area.toAlignedRect());
            m_editBox->show();
        }
    }
    m_pill->move((viewport()->width() - m_pill->width()) / 2, viewport()->height() - 12 - m_pill->height());
    m_pill->raise();
}

void MessageList::startEditing(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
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
    const int row = m_model->rowOf(*m_editingTs);
    m_editingTs.reset();
    if (m_editBox)
        m_editBox->deleteLater();
    m_editBox = nullptr;
    if (row >= 0)
        m_rows[size_t(row)].layout.reset();
    refreshToolbar();
    viewport()->update();
    setFocus();
}

// ---- pointer ----------------------------------------------------------------------------------------------

MessageList::Cursor MessageList::cursorAt(QPoint pos)
{
    Cursor c;
    const int row = rowAtViewportY(pos.y());
    if (row < 0)
        return c;
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    // The nearest selectable text at or above the point.
    int best = -1;
    for (int i = 0; i < int(layout->texts.size()); ++i) {
        const RowText &t = layout->texts[size_t(i)];
        if (!t.selectable)
            continue;
        const QRectF b = t.bounds();
        if (local.y() >= b.top() - 3)
            best = i;
        if (b.contains(local))
            break;
    }
    if (best < 0)
        return c;
    const RowText &t = layout->texts[size_t(best)];
    QPointF in = local - t.pos;
    if (t.clipWidth > 0)
        in.rx() += std::clamp(m_scrollX.value(m_model->message(row).ts).value(best, 0), 0.0, t.overflow());
    int pos2 = int(t.layout->text().size());
    for (int i = 0; i < t.layout->lineCount(); ++i) {
        const QTextLine line = t.layout->lineAt(i);
        if (in.y() < line.y() + line.height() || i == t.layout->lineCount() - 1) {
            pos2 = line.xToCursor(in.x());
            break;
        }
    }
    c.row = row;
    c.text = best;
    c.pos = pos2;
    return c;
}

void MessageList::updateCursorShape(QPoint pos)
{
    const int row = rowAtViewportY(pos.y());
    if (row < 0) {
        viewport()->unsetCursor();
        return;
    }
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    if (layout->partAt(local) || layout->targetAt(local))
        viewport()->setCursor(Qt::PointingHandCursor);
    else {
        bool overText = false;
        for (const RowText &t : layout->texts)
            overText = overText || (t.selectable && t.bounds().contains(local));
        viewport()->setCursor(overText ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
}

bool MessageList::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAtViewportY(help->pos().y());
        if (row >= 0) {
            const RowLayout *layout = rowLayout(row);
            const QPointF local(help->pos().x(), help->pos().y() - rowTop(row));
            QString tip;
            for (const RowPart &part : layout->parts) {
                if (!part.tooltip.isEmpty() && part.rect.contains(local))
                    tip = part.tooltip; // the innermost keyed part with a tooltip wins
            }
            if (const RowText::Target *t = layout->targetAt(local); t && t->kind == RunKind::link)
                tip = t->target;
            if (!tip.isEmpty()) {
                QToolTip::showText(help->globalPos(), tip, viewport());
                return true;
            }
        }
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    case QEvent::Leave: {
        // Moving onto the toolbar over the row is not leaving the row.
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(p))
            setHoveredRow(-1);
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MessageList::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragged = false;
    m_pressPos = event->position().toPoint();
    m_selAnchor = cursorAt(m_pressPos);
    m_selEnd = m_selAnchor;
    const int row = rowAtViewportY(m_pressPos.y());
    if (row >= 0) {
        m_activeRow = row;
        const RowPart *part = rowLayout(row)->partAt(QPointF(m_pressPos.x(), m_pressPos.y() - rowTop(row)));
        if (part && part->action == PartAction::pressOnly) {
            m_pressedRow = row;
            m_pressedPart = part->key;
        }
    }
    viewport()->update();
}

void MessageList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_dragged = true;
        if (m_dragged && m_selAnchor.valid()) {
            // A selection stays within its message.
            const Cursor c = cursorAt(pos);
            if (c.valid() && c.row == m_selAnchor.row)
                m_selEnd = c;
            else if (m_selAnchor.row >= 0) {
                const RowLayout *layout = rowLayout(m_selAnchor.row);
                const bool below = pos.y() > rowTop(m_selAnchor.row) + layout->height / 2;
                int last = -1;
                int firstSel = -1;
                for (int i = 0; i < int(layout->texts.size()); ++i) {
                    if (layout->texts[size_t(i)].selectable) {
                        last = i;
                        if (firstSel < 0)
                            firstSel = i;
                    }
                }
                if (below && last >= 0)
                    m_selEnd = {m_selAnchor.row, last, int(layout->texts[size_t(last)].layout->text().size())};
                else if (!below && firstSel >= 0)
                    m_selEnd = {m_selAnchor.row, firstSel, 0};
            }
            viewport()->update();
        }
    } else {
        setHoveredRow(rowAtViewportY(pos.y()));
    }
    updateCursorShape(pos);
}

void MessageList::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = std::exchange(m_pressed, false);
    if (m_pressedRow >= 0) {
        m_pressedRow = -1;
        m_pressedPart.clear();
        viewport()->update();
    }
    if (!wasPressed || event->button() != Qt::LeftButton || m_dragged) {
        if (m_dragged && !selectedText().isEmpty() && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    m_selAnchor = m_selEnd = Cursor{};
    viewport()->update();
    const QPoint pos = event->position().toPoint();
    const int row = rowAtViewportY(pos.y());
    if (row < 0)
        return;
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    if (const RowText::Target *t = layout->targetAt(local)) {
        activateTarget(row, *t);
        return;
    }
    if (const RowPart *part = layout->partAt(local))
        activatePart(row, *part);
}

void MessageList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Cursor c = cursorAt(event->position().toPoint());
    if (!c.valid())
        return;
    const RowLayout *layout = rowLayout(c.row);
    const QTextLayout *tl = layout->texts[size_t(c.text)].layout.get();
    const int start = tl->previousCursorPosition(c.pos + 1, QTextLayout::SkipWords);
    const int end = tl->nextCursorPosition(start, QTextLayout::SkipWords);
    m_selAnchor = {c.row, c.text, std::max(0, start)};
    m_selEnd = {c.row, c.text, end};
    m_pressed = false;
    viewport()->update();
}

void MessageList::wheelEvent(QWheelEvent *event)
{
    // Sideways wheel turns (or Shift with the wheel) over code that runs past its box scroll the code.
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 3 : event->pixelDelta();
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    if (delta.x() != 0 && std::abs(delta.x()) >= std::abs(delta.y())) {
        const QPoint pos = event->position().toPoint();
        const int row = rowAtViewportY(pos.y());
        if (row >= 0) {
            const RowLayout *layout = rowLayout(row);
            const QPointF local(pos.x(), pos.y() - rowTop(row));
            for (int i = 0; i < int(layout->texts.size()); ++i) {
                const RowText &t = layout->texts[size_t(i)];
                const qreal overflow = t.overflow();
                if (overflow <= 0 || !t.bounds().adjusted(-12, -8, 12, 8).contains(local))
                    continue;
                qreal &offset = m_scrollX[m_model->message(row).ts][i];
                offset = std::clamp(offset - delta.x(), 0.0, overflow);
                viewport()->update();
                event->accept();
                return;
            }
        }
        if (event->modifiers() & Qt::ShiftModifier) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void MessageList::contextMenuEvent(QContextMenuEvent *event)
{
    const QString text = selectedText();
    const int row = rowAtViewportY(viewport()->mapFrom(this, event->pos()).y());
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Copy"));
    copy->setEnabled(!text.isEmpty());
    connect(copy, &QAction::triggered, this, &MessageList::copySelection);
    if (row >= 0) {
        QAction *copyMessage = menu->addAction(QStringLiteral("Copy message text"));
        connect(copyMessage, &QAction::triggered, this, [this, row] {
            if (row < int(m_rows.size()))
                if (const RowLayout *l = rowLayout(row))
                    QApplication::clipboard()->setText(l->plainText);
        });
    }
    menu->popup(event->globalPos());
}

// ---- actions ----------------------------------------------------------------------------------------------

void MessageList::activateTarget(int row, const RowText::Target &target)
{
    Q_UNUSED(row);
    if (target.kind == RunKind::link) {
        const QUrl url(target.target);
        if (url.scheme() == u"http" || url.scheme() == u"https")
            openExternalUrl(target.target);
    } else if (target.kind == RunKind::mention) {
        if (target.target != u"here" && target.target != u"channel" && target.target != u"everyone")
            detachTask(m_state.openProfile(target.target));
    } else if (target.kind == RunKind::text && !target.target.isEmpty()) {
        detachTask(m_state.openProfile(target.target));
    }
}

bool MessageList::activatePart(int row, const RowPart &part)
{
    const Message message = m_model->message(row);
    switch (part.action) {
    case PartAction::none:
        return false;
    case PartAction::pressOnly:
        return true;
    case PartAction::profile:
        detachTask(m_state.openProfile(part.arg));
        return true;
    case PartAction::react:
        detachTask(m_state.toggleReaction(message, part.arg));
        return true;
    case PartAction::thread:
        detachTask(m_state.openThread(part.arg));
        return true;
    case PartAction::fileDownload:
        copyFileLink(this, m_state, part.arg);
        return true;
    case PartAction::fileOpen: {
        for (const TalvoFile &f : m_state.filesFor(message.channel, message.ts)) {
            if (f.id == part.arg)
                openFileWithDesktop(this, m_state, f);
        }
        return true;
    }
    case PartAction::transcript: {
        for (const TalvoFile &f : m_state.filesFor(message.channel, message.ts)) {
            if (f.id == part.arg)
                openTranscriptDialog(this, m_state, f);
        }
        return true;
    }
    }
    return false;
}

bool MessageList::activate(const QString &key, int row)
{
    prepare();
    QString part = key;
    if (const qsizetype slash = key.indexOf(u'/'); slash > 0) {
        row = m_model->rowOf(key.left(slash).mid(4));
        part = key.mid(slash + 1);
    }
    const int from = row >= 0 ? row : 0;
    const int to = row >= 0 ? row + 1 : int(m_rows.size());
    for (int r = from; r < to; ++r) {
        const RowLayout *layout = rowLayout(r);
        if (!layout)
            continue;
        for (const RowPart &p : layout->parts) {
            if (p.key == part)
                return activatePart(r, p);
        }
    }
    return false;
}

void MessageList::scrollRowIntoView(int row)
{
    ensureLaidOut(row);
    prepare();
    QScrollBar *bar = verticalScrollBar();
    const int top = int(offsetOf(row));
    const int bottom = top + int(m_rows[size_t(row)].height);
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

void MessageList::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    if (m_rows.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    auto clickable = [this](int row) {
        QStringList keys;
        if (const RowLayout *l = rowLayout(row)) {
            for (const RowPart &p : l->parts) {
                if (p.action != PartAction::none && !keys.contains(p.key))
                    keys.append(p.key);
            }
        }
        return keys;
    };
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (m_activeRow < 0)
            m_activeRow = rowAtViewportY(event->key() == Qt::Key_Up ? viewport()->height() - 1 : 0);
        else
            m_activeRow = std::clamp(m_activeRow + (event->key() == Qt::Key_Up ? -1 : 1), 0, int(m_rows.size()) - 1);
        if (m_activeRow < 0)
            m_activeRow = int(m_rows.size()) - 1;
        m_focusedPart.clear();
        scrollRowIntoView(m_activeRow);
        setHoveredRow(m_activeRow);
        if (QAccessible::isActive()) {
            QAccessibleEvent ev(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&ev);
        }
        viewport()->update();
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (m_activeRow < 0)
            break;
        const QStringList keys = clickable(m_activeRow);
        if (keys.isEmpty())
            return;
        qsizetype i = keys.indexOf(m_focusedPart);
        i = event->key() == Qt::Key_Right ? (i + 1) % keys.size() : (i <= 0 ? keys.size() - 1 : i - 1);
        m_focusedPart = keys[i];
        viewport()->update();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_activeRow >= 0 && !m_focusedPart.isEmpty()) {
            activate(m_focusedPart, m_activeRow);
            return;
        }
        break;
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        snapToBottom();
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- selection --------------------------------------------------------------------------------------------

QString MessageList::selectedText() const
{
    if (!m_selAnchor.valid() || !m_selEnd.valid() || m_selAnchor.row != m_selEnd.row)
        return {};
    if (m_selAnchor.row >= int(m_rows.size()) || !m_rows[size_t(m_selAnchor.row)].layout)
        return {};
    const RowLayout &layout = *m_rows[size_t(m_selAnchor.row)].layout;
    Cursor a = m_selAnchor;
    Cursor b = m_selEnd;
    if (b.text < a.text || (b.text == a.text && b.pos < a.pos))
        std::swap(a, b);
    QStringList pieces;
    for (int t = a.text; t <= b.text && t < int(layout.texts.size()); ++t) {
        const RowText &rt = layout.texts[size_t(t)];
        if (!rt.selectable)
            continue;
        const QString text = rt.layout->text();
        const int s = t == a.text ? a.pos : 0;
        const int e = t == b.text ? b.pos : int(text.size());
        if (e > s)
            pieces.append(text.mid(s, e - s).replace(QChar::LineSeparator, u'\n').replace(u'\u2003', u' '));
    }
    return pieces.join(u'\n');
}

void MessageList::selectAllOfRow(int row)
{
    const RowLayout *layout = rowLayout(row);
    if (!layout)
        return;
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(layout->texts.size()); ++i) {
        if (layout->texts[size_t(i)].selectable) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return;
    m_selAnchor = {row, first, 0};
    m_selEnd = {row, last, int(layout->texts[size_t(last)].layout->text().size())};
    viewport()->update();
}

void MessageList::copySelection() const
{
    const QString text = selectedText();
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}
