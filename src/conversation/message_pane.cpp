/*
 * Shows the current conversation as one column, from the top: bars, message list, typing line,
 * composer, or a placeholder label while none is selected. Everything is read from AppState: its
 * scope changes reach onScopes, which builds a new model and list when the current conversation
 * differs from the one shown, and otherwise refreshes the parts the scopes name. Model and list
 * are replaced together on a switch, while the empty page, typing line, bars and composer stay.
 * The list and the empty page share one host, and the model's row count decides which of them is
 * seen.
 */
#include "conversation/message_pane.h"

#include "conversation/huddle_bar.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// SIZE is in pixels, not points; WEIGHT is a QFont weight number, 400 being normal and 900 black.
QLabel *textLabel(const QString &text, int size, int weight, bool italic, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    f.setItalic(italic);
    l->setFont(f);
    return l;
}

// Starts from the widget's current palette, so its other colours stay as they are.
void setTextColor(QWidget *w, const QColor &c)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, c);
    w->setPalette(p);
}

// The 64-pixel circle with a conversation icon over the empty list.
class EmptyIcon : public QWidget {
public:
    explicit EmptyIcon(QWidget *parent) : QWidget(parent) { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Read at each paint, so the widget keeps no colour that a theme change would make stale.
        const MurelTheme &t = theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(t.raised);
        p.drawEllipse(rect());
        QPen pen(t.textSecondary, 2.2);
        pen.setJoinStyle(Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath bubble;
        // The bubble spans x 18 to 46 and y 20 to 40, leaving 18 pixels on either side of the 64.
        // The two lines below start and end on its bottom edge, y 40, to form the tail.
        bubble.addRoundedRect(QRectF(18, 20, 28, 20), 6, 6);
        p.drawPath(bubble);
        p.drawLine(QPointF(24, 40), QPointF(22, 47));
        p.drawLine(QPointF(22, 47), QPointF(31, 40));
    }
};

} // namespace

// Builds the parts that last as long as the pane. The list and its model come from rebuildList,
// the composer and the bars from their setters.
MessagePane::MessagePane(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("message-pane"));
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    m_column->addWidget(m_stack);

    m_noConversation = textLabel(QStringLiteral("Select a conversation"), 15, 400, false, m_stack);
    m_noConversation->setObjectName(QStringLiteral("no-conversation"));
    m_noConversation->setAlignment(Qt::AlignCenter);
    m_stack->addWidget(m_noConversation);

    m_content = new QWidget(m_stack);
    m_contentColumn = new QVBoxLayout(m_content);
    m_contentColumn->setContentsMargins(0, 0, 0, 0);
    m_contentColumn->setSpacing(0);
    m_listHost = new QWidget(m_content);
    auto *hostLayout = new QStackedLayout(m_listHost);
    // StackAll lets both pages be visible at once, so refreshEmpty picks between them by
    // visibility, not by the layout's current index.
    hostLayout->setStackingMode(QStackedLayout::StackAll);
    // The stretch gives the list host the height the other rows leave, so it shrinks when the
    // typing line opens.
    m_contentColumn->addWidget(m_listHost, 1);

    m_empty = new QWidget(m_listHost);
    m_empty->setObjectName(QStringLiteral("message-list-empty"));
    m_empty->setAutoFillBackground(true);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(new EmptyIcon(m_empty), 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(12);
    m_emptyTitle = textLabel(QStringLiteral("No messages yet"), 17, 900, false, m_empty);
    m_emptyTitle->setObjectName(QStringLiteral("message-list-empty-title"));
    emptyColumn->addWidget(m_emptyTitle, 0, Qt::AlignHCenter);
    emptyColumn->addSpacing(4);
    m_emptyHint = textLabel(QStringLiteral("Say hello and start the conversation."), 14, 400, false, m_empty);
    m_emptyHint->setObjectName(QStringLiteral("message-list-empty-hint"));
    emptyColumn->addWidget(m_emptyHint, 0, Qt::AlignHCenter);
    // When the conversation could not load: it asks again.
    m_retry = new QPushButton(QStringLiteral("Try again"), m_empty);
    m_retry->setObjectName(QStringLiteral("load-retry"));
    m_retry->setCursor(Qt::PointingHandCursor);
    m_retry->hide();
    // The id is read at the click, so the button retries the conversation shown then.
    connect(m_retry, &QPushButton::clicked, this, [this] { detachTask(m_state.retryLoad(m_conversationId)); });
    emptyColumn->addSpacing(12);
    emptyColumn->addWidget(m_retry, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    hostLayout->addWidget(m_empty);

    // Italic once it shows a line (refreshTyping): laid out empty, it would load the italic face for nothing.
    m_typing = textLabel(QString(), 12, 400, false, m_content);
    m_typing->setObjectName(QStringLiteral("typing-line"));
    m_typing->setContentsMargins(20, 0, 0, 0);
    m_typing->setFixedHeight(0);
    m_contentColumn->addWidget(m_typing);
    m_stack->addWidget(m_content);

    // Runs once now and again at each theme change. The secondary colours go on last, as they are
    // laid over the palettes set just before.
    auto applyTheme = [this] {
        const MurelTheme &t = theme();
        QPalette p = palette();
        p.setColor(QPalette::Window, t.contentBackground);
        p.setColor(QPalette::WindowText, t.textPrimary);
        setPalette(p);
        m_empty->setPalette(p);
        setTextColor(m_emptyHint, t.textSecondary);
        setTextColor(m_typing, t.textSecondary);
    };
    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, applyTheme);
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes s) { onScopes(quint32(s)); });
    // A message opened from elsewhere (a search hit, an activity item, a thread) is marked briefly.
    connect(&state, &AppState::revealRequested, this, [this](const QString &conversationId, const QString &ts) {
        // A reveal for a conversation the pane does not show yet is dropped here, not kept for
        // later.
        if (m_list && conversationId == m_conversationId)
            m_list->highlight(ts);
    });
    // Must come last: it uses the list host, the typing line and the empty page's widgets made
    // above.
    rebuildList();
}

MessagePane::~MessagePane() = default;

// The pane takes the composer over as a child and keeps it across conversations: rebuildList hands
// it to each new list as typing target. Null removes the old one and leaves the list without a
// target.
void MessagePane::setComposer(QWidget *composer)
{
    if (m_composer)
        m_composer->deleteLater();
    m_composer = composer;
    if (m_list)
        m_list->setTypingTarget(composer);
    if (composer) {
        composer->setParent(m_content);
        // Appended after the typing line, which the constructor added, so the composer is the
        // bottom row.
        m_contentColumn->addWidget(composer);
        // Qt hides a widget when it gets a new parent, so it has to be shown again.
        composer->show();
    }
}

// Takes over both bars, either of which may be null. An old bar that is passed again is kept, even
// in the other slot.
void MessagePane::setBars(QWidget *bookmarksBar, QWidget *huddleBar)
{
    for (QWidget *old : {m_bookmarksBar.data(), m_huddleBar.data()}) {
        if (old && old != bookmarksBar && old != huddleBar)
            old->deleteLater();
    }
    m_bookmarksBar = bookmarksBar;
    m_huddleBar = huddleBar;
    // Counts the bars really present: without a bookmarks bar the huddle bar goes in at 0. Both
    // land above the list host either way.
    int at = 0;
    for (QWidget *bar : {bookmarksBar, huddleBar}) {
        if (!bar)
            continue;
        bar->setParent(m_content);
        m_contentColumn->insertWidget(at++, bar);
    }
    // Reparenting hid the new bars; this decides which of them show.
    refreshBars();
}

// The bookmarks bar shows for channels and hides for DMs and when nothing is open. A HuddleBar is
// left to its own refresh; another widget in that slot is simply shown.
void MessagePane::refreshBars()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    if (m_bookmarksBar)
        m_bookmarksBar->setVisible(conv && !conv->isDM());
    if (auto *huddle = qobject_cast<HuddleBar *>(m_huddleBar.data()))
        huddle->refresh();
    else if (m_huddleBar)
        m_huddleBar->show();
}

// RAW is the integer form of the scope flags. The conversation is compared before any scope is
// looked at, since a switch replaces the model and list that the finer refreshes work on, and
// rebuildList does those refreshes itself.
void MessagePane::onScopes(quint32 raw)
{
    const StateScopes scopes = StateScopes::fromInt(raw);
    const QString current = m_state.currentId().value_or(QString());
    if (current != m_conversationId) {
        rebuildList();
        return;
    }
    if (scopes & (StateScope::selection | StateScope::readState | StateScope::conversations))
        refreshMarks();
    // displayPrefs counts because showTyping can turn the line off while someone types.
    if (scopes & (StateScope::typing | StateScope::displayPrefs | StateScope::roster))
        refreshTyping();
    if (scopes & (StateScope::selection | StateScope::conversations))
        refreshBars();
    // Runs whatever the scopes are, so a load failure that appears or clears is picked up at any
    // notify.
    refreshEmpty();
}

void MessagePane::rebuildList()
{
    const std::optional<QString> current = m_state.currentId();
    // Set before anything else, because refreshEmpty looks up the load failure by this id.
    m_conversationId = current.value_or(QString());
    if (m_list) {
        // deleteLater waits for the event loop; hidden now, the old list does not linger on screen
        // until then.
        m_list->hide();
        m_list->deleteLater();
        m_list = nullptr;
    }
    if (m_model) {
        m_model->deleteLater();
        m_model = nullptr;
    }
    if (!current) {
        m_stack->setCurrentWidget(m_noConversation);
        refreshTyping();
        return;
    }
    m_stack->setCurrentWidget(m_content);
    m_model = new MessageListModel(m_state, MessageListModel::Source::conversation, this);
    // No plan means open at the newest message, and a plan with an empty startAt means no anchor.
    // refreshMarks derives the same two values and compares them with these, so the rules must
    // match, or a later notify would see a change where there is none.
    m_startAt.reset();
    m_startAtNewest = true;
    const std::optional<OpenPlan> &plan = m_state.openPlan();
    if (plan && !plan->startAt.isEmpty())
        m_startAt = plan->startAt;
    m_startAtNewest = plan ? plan->startAtNewest : true;
    // The marks go in before the conversation: the model has no rows yet, so they cost no signals,
    // and the reset in setConversation then places divider and anchor together with the rows.
    m_model->setFirstUnreadTs(m_state.firstUnreadTs());
    m_model->setStartAt(m_startAt);
    m_model->setConversation(*current);
    m_list = new MessageList(m_state, m_model, false, m_listHost);
    m_list->setObjectName(QStringLiteral("message-list"));
    m_list->setProperty("listKey", QStringLiteral("msglist-") + *current);
    m_list->setStartAtNewest(m_startAtNewest);
    m_list->setTypingTarget(m_composer);
    // The cast holds because the constructor gave the host a QStackedLayout.
    static_cast<QStackedLayout *>(m_listHost->layout())->addWidget(m_list);
    // Connected after the model was filled, hence the direct refreshEmpty below. The slot reads
    // m_model, not the sender, so a late signal from a replaced model just evaluates the current
    // one again.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &MessagePane::refreshEmpty);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &MessagePane::refreshEmpty);
    connect(m_model, &QAbstractItemModel::modelReset, this, &MessagePane::refreshEmpty);
    refreshEmpty();
    refreshTyping();
    refreshBars();
    // Sent last, when the list is in the layout with its visibility settled; not sent when no
    // conversation is open.
    emit listCreated(m_list);
}

// Moves the "New" divider and the open position of the list already shown. The model check covers
// m_list too, as rebuildList makes and drops the two together.
void MessagePane::refreshMarks()
{
    if (!m_model)
        return;
    m_model->setFirstUnreadTs(m_state.firstUnreadTs());
    const std::optional<OpenPlan> &plan = m_state.openPlan();
    std::optional<QString> startAt;
    if (plan && !plan->startAt.isEmpty())
        startAt = plan->startAt;
    const bool newest = plan ? plan->startAtNewest : true;
    // Without this test, every read-state or conversations notify would schedule the open position
    // again.
    if (startAt != m_startAt || newest != m_startAtNewest) {
        m_startAt = startAt;
        m_startAtNewest = newest;
        m_model->setStartAt(startAt);
        m_list->setStartAtNewest(newest);
        // The open position is applied again after the frame that has the new anchor.
        QPointer<MessageList> list(m_list);
        // The list may be replaced before the timer fires, so it is held by a QPointer; with the
        // pane as context, the call is dropped if the pane goes first.
        QTimer::singleShot(0, this, [list] {
            if (list)
                list->applyOpenPosition();
        });
    }
}

void MessagePane::refreshTyping()
{
    QStringList names;
    // With no conversation or the preference off, the names stay empty and the line closes. Two
    // names give "2 people are typing..." at 24 pixels.
    if (m_state.currentId() && m_state.displayPrefs().showTyping)
        names = m_state.typingIn(*m_state.currentId());
    const QString text = messagelist::typingLineText(names);
    if (!text.isEmpty() && !m_typing->font().italic()) {
        QFont italic = m_typing->font();
        italic.setItalic(true);
        m_typing->setFont(italic);
    }
    m_typing->setText(text);
    m_typing->setFixedHeight(text.isEmpty() ? 0 : 24);
}

void MessagePane::refreshEmpty()
{
    // rowCount includes pending sends, so the first message sent in an empty conversation replaces
    // this page before it is listed.
    const bool empty = !m_model || m_model->rowCount() == 0;
    // An empty string stands for no failure. The texts are set even while rows are shown, but a
    // failure is seen on this page only when the list is empty.
    const QString failure = m_state.loadFailure(m_conversationId);
    m_emptyTitle->setText(failure.isEmpty() ? QStringLiteral("No messages yet")
                                            : QStringLiteral("Couldn't load this conversation"));
    m_emptyHint->setText(failure.isEmpty() ? QStringLiteral("Say hello and start the conversation.") : failure);
    m_retry->setVisible(!failure.isEmpty());
    m_empty->setVisible(empty);
    if (m_list)
        m_list->setVisible(!empty);
    if (empty)
        m_empty->raise();
}

} // namespace murel
