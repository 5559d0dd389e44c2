// The message list's side of paging through history: the band above the first row (a quiet loading
// line, the failed-page line with "Try again", or the beginning of the conversation), asking for pages
// as the reader nears either end of what is loaded, going back to the present, and the brief highlight
// of a message opened from elsewhere.

#include "conversation/message_list.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_list_model.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace murel {

namespace {

// Decides what stands above the first row and when to fetch more messages, both from the history
// window that AppState keeps for the conversation. Changes go through updateBand, which turns that
// window and m_olderFailed into one band and shifts the scroll value by the change in height.
// pageIfNeeded starts an older or newer page as a detached coroutine, and a loading flag per
// direction admits one request at a time. Each coroutine holds the list through a QPointer,
// because the list can be destroyed while it waits. setUpHistoryBand has to run before highlight,
// which uses the timer created there.
Q_LOGGING_CATEGORY(lcHistory, "murel.conversation.history", QtInfoMsg)

// The reader is this many screens from an end of the loaded run when the next page is asked for.
constexpr int prefetchScreens = 2;
constexpr int highlightMs = 1600;

// The size is in pixels, so it needs no conversion from points, and the weight is a number on Qt's
// scale, where 400 is normal and 700 is bold.
QFont bandFont(int px, int weight)
{
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(px);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

// The band is a child of the viewport, not a row, so placeBand has to move it by hand. Until this
// has run, updateBand and placeBand return at once.
void MessageList::setUpHistoryBand()
{
    m_band = new QWidget(viewport());
    m_band->setObjectName(QStringLiteral("history-band"));
    auto *row = new QHBoxLayout(m_band);
    row->setContentsMargins(20, 0, 20, 0);
    row->setSpacing(8);
    m_bandText = plainLabel(m_band);
    m_bandText->setWordWrap(true);
    row->addWidget(m_bandText, 1);
    m_bandRetry = new QPushButton(QStringLiteral("Try again"), m_band);
    m_bandRetry->setObjectName(QStringLiteral("history-retry"));
    m_bandRetry->setCursor(Qt::PointingHandCursor);
    m_bandRetry->setFlat(true);
    m_bandRetry->setFont(bandFont(13, 700));
    row->addWidget(m_bandRetry, 0);
    connect(m_bandRetry, &QPushButton::clicked, this, [this] {
        // Cleared first, because startOlderPage calls updateBand, and a failure still set there
        // would keep the error line up during the new attempt.
        m_olderFailed = false;
        startOlderPage();
    });
    m_band->hide();
    m_highlightTimer = new QTimer(this);
    m_highlightTimer->setSingleShot(true);
    connect(m_highlightTimer, &QTimer::timeout, this, [this] {
        m_highlightTs.reset();
        viewport()->update();
    });
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // Conversations and roster count as well as history, since the beginning text is built
        // from the conversation and its sidebar label.
        if (scopes & (StateScope::history | StateScope::conversations | StateScope::roster)) {
            updateBand();
            updatePill();
        }
    });
}

HistoryWindow MessageList::loadedWindow() const
{
    if (m_inThread)
        return {};
    return m_state.historyWindow(m_model->conversationId());
}

bool MessageList::reachesPresent() const
{
    return loadedWindow().reachesPresent();
}

// The order of the tests is the priority: a stopped history shows nothing even after a failure,
// and a failure hides the loading line although hasMore is still true. The loading line means that
// older messages remain, whether or not a request is running.
MessageList::Band MessageList::bandFor() const
{
    if (m_inThread || m_rows.empty())
        return Band::none;
    const HistoryWindow w = loadedWindow();
    if (w.pagingStopped)
        return Band::none;
    if (m_olderFailed)
        return Band::error;
    return w.hasMore ? Band::loading : Band::beginning;
}

void MessageList::updateBand()
{
    if (!m_band)
        return;
    const Band band = bandFor();
    QString text;
    if (band == Band::beginning) {
        const QString id = m_model->conversationId();
        for (const Conversation &c : m_state.conversations()) {
            if (c.id == id) {
                text = messagelist::beginningText(c, m_state.sidebarLabel(c));
                break;
            }
        }
    }
    // isHidden tells whether the band itself was hidden; isVisible would also be false while a
    // parent is not shown, and the comparison would then fail for a band that is already right.
    if (band == m_bandKind && text == m_bandText->text() && (band != Band::none) == !m_band->isHidden())
        return;
    m_bandKind = band;
    const MurelTheme &theme = appWorkspaceTheme().theme();
    QPalette palette = m_bandText->palette();
    palette.setColor(QPalette::WindowText, band == Band::beginning ? theme.textPrimary : theme.textSecondary);
    m_bandText->setPalette(palette);
    qreal height = 0;
    switch (band) {
    case Band::none:
        break;
    case Band::loading:
        m_band->setObjectName(QStringLiteral("history-loading"));
        m_bandText->setFont(bandFont(13, 400));
        m_bandText->setText(QStringLiteral("Loading older messages\u2026"));
        height = 36;
        break;
    case Band::error:
        m_band->setObjectName(QStringLiteral("history-error"));
        m_bandText->setFont(bandFont(13, 400));
        m_bandText->setText(QStringLiteral("Couldn't load older messages"));
        height = 36;
        break;
    case Band::beginning:
        m_band->setObjectName(QStringLiteral("history-beginning"));
        m_bandText->setFont(bandFont(18, 900));
        m_bandText->setText(text);
        height = 72;
        break;
    }
    m_bandText->setAccessibleName(m_bandText->text());
    m_bandRetry->setVisible(band == Band::error);
    m_band->setVisible(band != Band::none);
    // Going from the loading line to the beginning gives 72 - 36 = 36: the rows move down 36
    // pixels, and the scroll value has to rise by as much.
    const qreal delta = height - m_bandHeight;
    if (delta != 0) {
        m_bandHeight = height;
        // The band's height lies above row 0, so the offsets from the first row on are stale.
        invalidateOffsets(0);
        if (!isVisible())
            return;
        // The range comes before the value, since a scroll bar cuts a new value to its current
        // maximum.
        updateScrollRange();
        // The band grows or shrinks above the rows: the content moves, the row being read does not.
        if (!m_atBottom && m_openPassDone) {
            QScrollBar *bar = verticalScrollBar();
            // Blocked so that this correction is not taken for the reader scrolling.
            const QSignalBlocker block(bar);
            bar->setValue(bar->value() + int(std::lround(delta)));
        }
        prepare();
    }
    placeBand();
    viewport()->update();
}

// The band lies at listPad in content coordinates, so with a scroll value of 50 its top is at
// listPad - 50 and it slides out above the viewport.
void MessageList::placeBand()
{
    if (!m_band || m_band->isHidden())
        return;
    const int top = listPad - verticalScrollBar()->value();
    m_band->setGeometry(0, top, viewport()->width(), int(m_bandHeight));
}

void MessageList::pageIfNeeded()
{
    if (m_inThread || !m_openPassDone || m_rows.empty() || !isVisible())
        return;
    const HistoryWindow w = loadedWindow();
    if (w.pagingStopped)
        return;
    const QScrollBar *bar = verticalScrollBar();
    // A viewport 800 pixels high gives a reach of 1600, so a scroll value of 1500 asks for older
    // messages. The minimum of 1 lets the very top count even when the viewport has no height.
    const int reach = prefetchScreens * std::max(1, viewport()->height());
    if (w.hasMore && !m_olderLoading && !m_olderFailed && bar->value() < reach)
        startOlderPage();
    if (w.hasMoreAfter && !m_newerLoading && !m_newerFailed && bar->maximum() - bar->value() < reach)
        startNewerPage();
}

void MessageList::startOlderPage()
{
    if (m_olderLoading)
        return;
    m_olderLoading = true;
    updateBand();
    // The lambda captures nothing and takes its values as parameters: these live in the
    // coroutine's frame, while captures would go with the temporary lambda at the first
    // suspension. The state is held by reference and must outlive the request.
    detachTask([](QPointer<MessageList> self, AppState &state, QString id) -> QCoro::Task<> {
        bool failed = false;
        try {
            co_await state.loadOlder(id);
        } catch (const std::exception &e) {
            qCDebug(lcHistory) << "older page failed:" << e.what();
            failed = true;
        }
        if (!self)
            co_return;
        self->m_olderLoading = false;
        // A failure stays set and keeps pageIfNeeded from asking again until "Try again" or a
        // successful jumpToPresent clears it.
        self->m_olderFailed = failed;
        self->updateBand();
        // Still near the top (a short page, a tall screen): the next one.
        QTimer::singleShot(0, self.data(), [self] {
            if (self)
                self->pageIfNeeded();
        });
    }(QPointer<MessageList>(this), m_state, m_model->conversationId()));
}

void MessageList::startNewerPage()
{
    if (m_newerLoading)
        return;
    m_newerLoading = true;
    detachTask([](QPointer<MessageList> self, AppState &state, QString id) -> QCoro::Task<> {
        bool failed = false;
        try {
            co_await state.loadNewer(id);
        } catch (const std::exception &e) {
            // Scrolling on asks again; the pill still leads back to the present.
            qCDebug(lcHistory) << "newer page failed:" << e.what();
            failed = true;
        }
        if (!self)
            co_return;
        self->m_newerLoading = false;
        self->m_newerFailed = failed;
        // For three seconds pageIfNeeded asks for no newer page, so scrolling near the end does
        // not repeat a failing request at once. The timer only clears the flag and starts nothing
        // itself.
        if (failed) {
            QTimer::singleShot(3000, self.data(), [self] {
                if (self)
                    self->m_newerFailed = false;
            });
        }
        self->onScrollValue();
        self->updatePill();
    }(QPointer<MessageList>(this), m_state, m_model->conversationId()));
}

// The counters and the band are settled only after the latest page has arrived, and the snap comes
// last because updateBand can still change the content's height.
void MessageList::jumpToPresent()
{
    detachTask([](QPointer<MessageList> self, AppState &state, QString id) -> QCoro::Task<> {
        co_await state.loadLatest(id);
        if (!self)
            co_return;
        self->m_olderFailed = false;
        self->m_newCount = 0;
        self->m_seenCount = self->m_model->rowCount();
        self->updateBand();
        self->snapToBottom();
    }(QPointer<MessageList>(this), m_state, m_model->conversationId()));
}

void MessageList::highlight(const QString &ts)
{
    m_highlightTs = ts;
    // Starting a running timer begins its time anew, so a second highlight gets its full duration.
    m_highlightTimer->start(highlightMs);
    // After the frame that applies the open position, so that the row is where it will stay.
    QTimer::singleShot(0, this, [this, ts] {
        // The row is looked up when the callback runs, since rows can move in between. A message
        // that is not in the model, or a highlight since replaced or expired, leaves the scroll
        // position alone.
        const int row = m_model->rowOf(ts);
        if (row < 0 || m_highlightTs != ts)
            return;
        scrollRowIntoView(row);
        viewport()->update();
    });
}

} // namespace murel
