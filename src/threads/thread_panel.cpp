/*
 * Builds the side panel for the open thread and keeps its parts in step with AppState. The
 * constructor lays out the header, list host, typing line and composer once; after that,
 * AppState's scope signal decides which of the header, the list and the typing line are brought up
 * to date. Opening another thread replaces the message list and its model but keeps the composer,
 * which is pointed at the new thread. Header work is put off while the panel is hidden and made up
 * for when it is shown.
 */
#include "threads/thread_panel.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "composer/composer.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/icons.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

QFont fontOf(int pixelSize, int weight)
{
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

ThreadPanel::ThreadPanel(AppState &state, QWidget *parent) : QFrame(parent), m_state(state)
{
    setObjectName(QStringLiteral("thread-panel"));
    setFixedWidth(panelWidth);
    setAutoFillBackground(true);
    setFrameShape(QFrame::NoFrame);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("thread-header"));
    header->setFixedHeight(49);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(8);
    m_title = plainLabel(QStringLiteral("Thread"), header);
    m_title->setFont(fontOf(18, 900));
    row->addWidget(m_title);
    m_channel = plainLabel(header);
    m_channel->setObjectName(QStringLiteral("thread-channel"));
    m_channel->setFont(fontOf(12, 400));
    m_channel->setMinimumWidth(0);
    // With its size hint ignored, a long channel name cannot push the buttons out of the
    // fixed-width header; the stretch gives the label whatever room is left.
    m_channel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_channel, 1);
    m_resolvedBadge = plainLabel(header);
    m_resolvedBadge->setObjectName(QStringLiteral("thread-resolved-badge"));
    m_resolvedBadge->setFont(fontOf(12, 700));
    m_resolvedBadge->setAccessibleName(QStringLiteral("Resolved"));
    // A pill as tall as its line, centred in the header, not a block as tall as the header.
    m_resolvedBadge->setFixedHeight(18);
    row->addWidget(m_resolvedBadge, 0, Qt::AlignVCenter);
    row->addSpacing(4);
    m_resolveToggle = new QPushButton(header);
    m_resolveToggle->setObjectName(QStringLiteral("thread-resolve-toggle"));
    m_resolveToggle->setFont(fontOf(13, 700));
    m_resolveToggle->setCursor(Qt::PointingHandCursor);
    m_resolveToggle->setFlat(true);
    connect(m_resolveToggle, &QPushButton::clicked, this, [this] { detachTask(m_state.toggleThreadResolved()); });
    row->addWidget(m_resolveToggle);
    m_close = new QToolButton(header);
    m_close->setObjectName(QStringLiteral("thread-close"));
    setPlainToolTip(m_close, QStringLiteral("Close thread"));
    m_close->setAccessibleName(QStringLiteral("Close thread"));
    m_close->setAutoRaise(true);
    m_close->setCursor(Qt::PointingHandCursor);
    m_close->setFixedSize(28, 28);
    connect(m_close, &QToolButton::clicked, this, [this] { m_state.closeThread(); });
    row->addWidget(m_close);
    m_column->addWidget(header);

    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("thread-header-rule"));
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    m_column->addWidget(rule);

    // A host of its own keeps the list's place between the header rule and the typing line while
    // followThread swaps one list for another inside it.
    m_listHost = new QWidget(this);
    m_listColumn = new QVBoxLayout(m_listHost);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_column->addWidget(m_listHost, 1);

    Composer::Options options;
    options.hint = QStringLiteral("Reply...");
    options.elementKey = QStringLiteral("thread-composer");
    options.threadTs = m_state.openThreadTs();
    // What is typed here is the thread's draft, apart from the conversation box's.
    options.threadDrafts = true;
    // The reply box sends into the open thread; Up edits the user's newest message in it.
    options.onSend = [this](QString wire) -> QCoro::Task<> {
        // Read when the message is sent, not when the composer is built, because the same composer
        // serves one thread after another. With no thread open nothing is sent.
        const std::optional<QString> thread = m_state.openThreadTs();
        if (!thread)
            co_return;
        co_await m_state.send(wire, *thread);
    };
    options.messages = [this] { return m_state.threadReplies(); };
    // Who is typing a reply in this thread, under its list as the conversation's line stands under its own.
    m_typing = plainLabel(this);
    m_typing->setObjectName(QStringLiteral("thread-typing-line"));
    m_typing->setContentsMargins(16, 0, 0, 0);
    m_typing->setFixedHeight(0);
    m_column->addWidget(m_typing);
    m_composer = new Composer(m_state, options, this);
    m_column->addWidget(m_composer);

    // Secondary and selection changes concern all three parts. Conversation changes touch just the
    // header, which shows the channel name, and typing or display preference changes just the
    // typing line.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & (StateScope::secondary | StateScope::selection | StateScope::conversations))
            refreshHeader();
        if (scopes & (StateScope::secondary | StateScope::selection))
            followThread();
        if (scopes & (StateScope::typing | StateScope::secondary | StateScope::selection | StateScope::displayPrefs))
            refreshTyping();
    });
    // A reply opened from elsewhere (a search hit, an activity item) is brought into view and marked.
    connect(&m_state, &AppState::revealRequested, this, [this](const QString &, const QString &ts) {
        // Matched by timestamp alone: a message without a row in this thread's model gives a
        // negative row and is ignored here.
        if (m_list && m_model && m_model->rowOf(ts) >= 0)
            m_list->highlight(ts);
    });
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] { applyTheme(); });
    // These come last because they use widgets made above: applyTheme recolours the channel label
    // and typing line, and followThread needs the composer and list column. The header call merely
    // marks the header stale while the panel is not yet visible.
    applyTheme();
    refreshHeader();
    followThread();
}

ThreadPanel::~ThreadPanel() = default;

// Null until a thread has been opened. After a thread closes, the hidden list can still be
// returned until its deferred deletion has run.
MessageList *ThreadPanel::list() const
{
    return m_list;
}

void ThreadPanel::applyTheme()
{
    const MurelTheme &t = theme();
    setStyleSheet(
        QStringLiteral("#thread-panel { border: none; border-left: 1px solid %1; }").arg(t.border.name(QColor::HexArgb)));
    QPalette p = palette();
    p.setColor(QPalette::Window, t.contentBackground);
    p.setColor(QPalette::WindowText, t.textPrimary);
    p.setColor(QPalette::ButtonText, t.textPrimary);
    setPalette(p);
    QPalette muted = m_channel->palette();
    muted.setColor(QPalette::WindowText, t.textSecondary);
    m_channel->setPalette(muted);
    m_typing->setPalette(muted);
    if (QWidget *rule = findChild<QWidget *>(QStringLiteral("thread-header-rule"))) {
        QPalette rp = rule->palette();
        rp.setColor(QPalette::Window, t.border);
        rule->setPalette(rp);
    }
    // The radius of 9 is half the badge's fixed height of 18, which rounds its ends fully.
    m_resolvedBadge->setStyleSheet(QStringLiteral("QLabel { color: white; background: #007A5A; border-radius: 9px;"
                                                  " padding: 2px 8px 2px 6px; }"));
    m_close->setIcon(glyphIcon(Glyph::close, 16, t.textSecondary));
    refreshHeader();
    update();
}

void ThreadPanel::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // The widget already counts as visible here, so refreshHeader does its work instead of marking
    // the header stale again.
    if (m_headerStale)
        refreshHeader();
}

void ThreadPanel::refreshHeader()
{
    // A hidden panel is brought up to date when it is shown.
    m_headerStale = !isVisible();
    if (m_headerStale)
        return;
    const auto conv = m_state.currentConv();
    const bool showChannel = conv && !conv->isDM();
    m_channel->setVisible(showChannel);
    if (showChannel) {
        const QString text = QStringLiteral("#") + conv->name;
        setPlainToolTip(m_channel, text);
        // The width comes from the last layout and may still be tiny, so at least 40 pixels are
        // assumed; otherwise the name could shrink to a bare ellipsis.
        m_channel->setText(QFontMetrics(m_channel->font()).elidedText(text, Qt::ElideRight, qMax(40, m_channel->width())));
    }
    const bool resolved = m_state.threadResolved();
    m_resolvedBadge->setVisible(resolved);
    m_resolvedBadge->setPixmap(QPixmap());
    m_resolvedBadge->setText(QStringLiteral("✓ Resolved"));
    const MurelTheme &t = theme();
    // The button names what a click will do, the opposite of the present state: a resolved thread
    // offers Reopen.
    m_resolveToggle->setText(resolved ? QStringLiteral("Reopen") : QStringLiteral("Resolve"));
    m_resolveToggle->setIcon(glyphIcon(resolved ? Glyph::reopen : Glyph::checkCircle, 16, t.textPrimary));
    m_resolveToggle->setAccessibleName(m_resolveToggle->text());
}

// The list of names stays empty unless a conversation and a thread are open and the typing
// preference is on. The label's height follows the text, 0 or 24 pixels, so the list above gives
// up room just while there is a line to show.
void ThreadPanel::refreshTyping()
{
    QStringList names;
    if (m_state.currentId() && m_state.openThreadTs() && m_state.displayPrefs().showTyping)
        names = m_state.typingIn(*m_state.currentId(), *m_state.openThreadTs());
    const QString text = messagelist::typingLineText(names);
    if (!text.isEmpty() && !m_typing->font().italic()) {
        // The italic face loads when a line first shows, not with the panel.
        QFont italic = fontOf(12, 400);
        italic.setItalic(true);
        m_typing->setFont(italic);
    }
    m_typing->setText(text);
    m_typing->setFixedHeight(text.isEmpty() ? 0 : 24);
}

void ThreadPanel::followThread()
{
    const QString ts = m_state.openThreadTs().value_or(QString());
    // Signals also arrive without a change of thread, so the same timestamp with a live list ends
    // here, as does no thread when none was shown. A list that has gone missing is built again.
    if (ts == m_shownTs && (m_list || ts.isEmpty()))
        return;
    m_shownTs = ts;
    m_composer->setThreadTs(m_state.openThreadTs());
    if (m_list) {
        // deleteLater waits for the event loop, so the old list is hidden now; otherwise it would
        // share the column with the new one for a moment.
        m_list->hide();
        m_list->deleteLater();
    }
    if (m_model)
        m_model->deleteLater();
    if (ts.isEmpty())
        return;
    m_model = new MessageListModel(m_state, MessageListModel::Source::thread, this);
    m_list = new MessageList(m_state, m_model, true, m_listHost);
    m_list->setObjectName(QStringLiteral("threadlist-") + ts);
    m_list->setStartAtNewest(true);
    m_list->setTypingTarget(m_composer);
    m_listColumn->addWidget(m_list);
    m_list->show();
    // An opened thread is for replying: its box takes the focus once the panel is on screen.
    QTimer::singleShot(0, m_composer, [composer = m_composer] { composer->setFocus(Qt::OtherFocusReason); });
}

} // namespace murel
