/*
 * Builds the bar over the open conversation, the button that asks for a summary, and the modal
 * dialogs that both of them open. ConversationHeader::refresh() reads what it shows from AppState;
 * it runs on state signals, theme changes and size changes, and a string of the values last shown
 * lets it stop early when nothing differs. The slow actions are coroutines: they copy the current
 * conversation, wait for a reply, and check that their widget still exists and is visible before
 * they build a dialog. Failures become text for that dialog. The dialogs share one frame, made by
 * makeHeaderDialog(), and delete themselves when closed.
 */
#include "conversation/conversation_header.h"

#include "widgets/dialog_sheet.h"
#include "api/api_error.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "state/conversation_tabs.h"
#include "widgets/view_size_scope.h"
#include "widgets/spinner.h"
#include "widgets/talvo_avatar.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLoggingCategory>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcConversation)

namespace {

// Asked for anew at each use, so code that runs after a theme change gets the new colours; a
// reference should not be kept between calls.
const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// The value is read as alpha, red, green, blue, so the leading FF makes it opaque. The filled star
// uses it in whatever theme is set.
const QColor gold = QColor::fromRgba(0xFFECB22E);

// KEY becomes the object name. The tooltip doubles as the accessible name because the button is
// made without a text. With TabFocus a mouse click does not take the keyboard focus from the
// widget that has it.
QToolButton *toolButton(const QString &key, const QString &tooltip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(key);
    setPlainToolTip(b, tooltip);
    b->setAccessibleName(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(18, 18));
    b->setMinimumSize(30, 30);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// An ApiError means that the server answered, so its code and status are shown: "members",
// "not_found" and 404 give "Could not load members (not_found, http 404)." Other exceptions give
// the "unreachable" line, and their own text is dropped.
QString failureLine(const std::exception &error, const QString &what)
{
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return QStringLiteral("Could not load %1 (%2, http %3).").arg(what, api->code()).arg(api->status());
    return QStringLiteral("Could not load %1: server unreachable.").arg(what);
}

// The text may come from users or the server, so it is set as plain text and markup in it appears
// literally. The colour sits in a style sheet fixed at creation, which personLine() clears again
// for message text.
QLabel *mutedLine(const QString &text, const QString &key = {})
{
    auto *l = plainLabel(text);
    if (!key.isEmpty())
        l->setObjectName(key);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(theme().textSecondary.name()));
    return l;
}

// The bot is tested before the roster lookup, so it gets its letter even without a roster entry.
// An id that the roster does not know gives "?".
QString initialOf(const AppState &state, const QString &userId)
{
    if (userId == QLatin1String(AppState::botUserId))
        return QStringLiteral("M");
    const std::optional<User> user = state.user(userId);
    if (!user)
        return QStringLiteral("?");
    return user->initials();
}

// One person: a 28 avatar, the name in bold and a second muted line.
QWidget *personLine(const AppState &state, const QString &userId, const QString &name, const QString &second, int secondLines)
{
    // SECONDLINES chooses between two looks. With 1 the second line is small and muted, as for a
    // member's email; with more it is larger, in the normal text colour and limited in height, as
    // for a pinned message. An empty SECOND adds no label.
    auto *line = new QWidget;
    auto *row = new QHBoxLayout(line);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    row->addWidget(new TalvoAvatar(userId, initialOf(state, userId), 28), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *nameLabel = plainLabel(name);
    nameLabel->setTextFormat(Qt::PlainText);
    QFont f = nameLabel->font();
    f.setPixelSize(15);
    f.setWeight(QFont::Black);
    nameLabel->setFont(f);
    column->addWidget(nameLabel);
    if (!second.isEmpty()) {
        auto *secondLabel = mutedLine(second);
        QFont sf = secondLabel->font();
        sf.setPixelSize(secondLines > 1 ? 14 : 12);
        secondLabel->setFont(sf);
        if (secondLines > 1) {
            // Drops the muted colour that mutedLine() set, so the text falls back to the palette's
            // normal colour.
            secondLabel->setStyleSheet(QString());
            // At most three lines, cut with an ellipsis.
            const QFontMetrics fm(sf);
            // This also bounds text that wraps without line breaks. With a line spacing of 17 and
            // three lines the limit is 53 pixels.
            secondLabel->setMaximumHeight(fm.lineSpacing() * secondLines + 2);
            QString text = second;
            // Counts written line breaks, not wrapped lines. With a limit of 3, "a\nb\nc" has two
            // breaks and stays whole, while "a\nb\nc\nd" has three and becomes "a\nb\nc…".
            if (text.count(u'\n') >= secondLines)
                text = text.section(u'\n', 0, secondLines - 1) + QStringLiteral("\u2026");
            secondLabel->setText(text);
        }
        column->addWidget(secondLabel);
    }
    row->addLayout(column, 1);
    return line;
}

} // namespace

// Replaces QLabel's own painting, so alignment or rich text set on the label has no effect here.
// text() keeps the full string and the cut is worked out at each paint from the current width, so
// widening the label brings the rest back. The colour comes from the palette's WindowText role.
void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(palette().color(QPalette::WindowText));
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, width());
    p.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shown);
}

// For a DM the names keep the order of memberIds, with the current user left out: members me, A
// and B give "A, B".
QString conversationHeaderTitle(const AppState &state, const Conversation &c)
{
    if (!c.isDM())
        return QStringLiteral("# ") + c.name;
    QStringList names;
    const QString me = state.me();
    for (const QString &id : c.memberIds) {
        if (id != me)
            names.append(state.displayName(id));
    }
    // Nobody is left when the current user is the sole member or the list is empty, so the
    // sidebar's label stands in for an empty title.
    if (names.isEmpty())
        return state.sidebarLabel(c);
    return names.join(QStringLiteral(", "));
}

// Returns the dialog unopened, and the caller has to open it. CONTENT passes to the dialog through
// its layout and is destroyed with it. KEY names the dialog itself and, with "-title" and "-close"
// added, two of its parts. Closing deletes the dialog, so a caller that keeps a pointer needs a
// QPointer.
QDialog *makeHeaderDialog(QWidget *parent, Glyph icon, const QColor &iconColor, const QString &title, QWidget *content,
                          int contentWidth, const QString &key)
{
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(key);
    dialog->setWindowTitle(title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    presentAsSheet(dialog);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 18, 22, 14);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    auto *iconLabel = plainLabel();
    iconLabel->setPixmap(glyphIcon(icon, 18, iconColor).pixmap(18, 18));
    auto *titleLabel = plainLabel(title);
    titleLabel->setObjectName(key + QStringLiteral("-title"));
    titleLabel->setTextFormat(Qt::PlainText);
    QFont f = titleLabel->font();
    f.setPixelSize(16);
    f.setWeight(QFont::Black);
    titleLabel->setFont(f);
    head->addWidget(iconLabel);
    head->addWidget(titleLabel, 1);
    column->addLayout(head);
    // The height of word-wrapped labels depends on their width; fixing the width settles how tall
    // the dialog must be.
    content->setFixedWidth(contentWidth);
    column->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("Close"));
    close->setObjectName(key + QStringLiteral("-close"));
    // As the default button it also answers the Enter key. accept() closes the dialog, which
    // through WA_DeleteOnClose deletes it too.
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    buttons->addWidget(close);
    column->addLayout(buttons);
    QPalette pal = dialog->palette();
    pal.setColor(QPalette::Window, theme().surface);
    dialog->setPalette(pal);
    return dialog;
}

// ---- SummarizeButton ---------------------------------------------------------------------------------------

SummarizeButton::SummarizeButton(AppState &state, QWidget *parent) : QAbstractButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("summarize-button"));
    setPlainToolTip(this, QStringLiteral("Summarize with AI"));
    setAccessibleName(QStringLiteral("Summarize with AI"));
    // sizeHint() measures this text and paintEvent() draws it, so it has to be set before the
    // fixed size is taken at the end of the constructor.
    setText(QStringLiteral("Summarize"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    m_spinner = new Spinner(15, this);
    m_spinner->setColor(theme().textSecondary);
    m_spinner->hide();
    // A click during a running request is ignored. summarize() tests the flag again because it is
    // public and can be called without a click.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (!m_busy)
            detachTask(summarize());
    });
    setFixedSize(sizeHint());
}

// The size is fixed, so a change of sizeHint() alone would not resize the button; it has to be
// fixed again here.
void SummarizeButton::setShowLabel(bool show)
{
    m_showLabel = show;
    setFixedSize(sizeHint());
    update();
}

// The sum mirrors paintEvent(): 8 before the glyph, 16 for it, 4 between, the text, then 10. A
// text 70 pixels wide gives 108. Without the label the button is a 30 pixel square with the 16
// pixel glyph at 7. Font size and weight must match those in paintEvent(), or the text would be
// cut or leave a gap.
QSize SummarizeButton::sizeHint() const
{
    if (!m_showLabel)
        return {30, 30};
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::Bold);
    return {8 + 16 + 4 + QFontMetrics(f).horizontalAdvance(text()) + 10, 30};
}

void SummarizeButton::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || hasFocus()) {
        p.setPen(Qt::NoPen);
        p.setBrush(t.rowHover);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    if (m_busy) {
        // The spinner is centred here because the width depends on the label: a button 30 wide
        // puts it at x = 7. The return leaves out the glyph and the text, so the spinner stands
        // alone.
        m_spinner->move((width() - 15) / 2, (height() - 15) / 2);
        return;
    }
    const qreal left = m_showLabel ? 8 : 7;
    paintGlyph(p, Glyph::sparkle, QRectF(left, 7, 16, 16), t.textSecondary);
    if (m_showLabel) {
        QFont f = font();
        f.setPixelSize(13);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(t.textSecondary);
        p.drawText(QRectF(left + 20, 0, width() - left - 20, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
}

// Runs one request at a time and ends in a dialog for success and failure alike. CONV is a copy
// held by the coroutine, so the request keeps its conversation even if the user selects another
// meanwhile.
QCoro::Task<> SummarizeButton::summarize()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    if (!conv || m_busy)
        co_return;
    // The button may be destroyed while the reply is awaited. After the co_await no member may be
    // touched until this pointer has been tested.
    QPointer<SummarizeButton> self(this);
    m_busy = true;
    m_spinner->show();
    update();

    TalvoApi &api = m_state.api();
    QString title = QStringLiteral("Summary");
    QString body;
    try {
        // A reply of nothing but white space counts as empty. Otherwise the text is shown as
        // received, not trimmed.
        const QString text = co_await api.summarize(conv->id);
        body = text.trimmed().isEmpty() ? QStringLiteral("Nothing to summarize yet.") : text;
    } catch (const ApiError &error) {
        // ApiError is caught before std::exception, its base, or these codes would not be told
        // apart. "ai_no_messages" is an ordinary outcome and keeps the title "Summary"; codes not
        // named here are shown with their HTTP status.
        if (error.code() == u"ai_not_configured") {
            title = QStringLiteral("AI not configured");
            body = QStringLiteral("This server has no AI model key set, so summaries are unavailable.\n\n"
                                  "Set QWEN_API_KEY (or ANTHROPIC_API_KEY) on the server and the feature lights up "
                                  "with no client change.");
        } else if (error.code() == u"ai_no_messages") {
            body = QStringLiteral("There are no messages to summarize yet.");
        } else {
            title = QStringLiteral("Summarize failed");
            body = QStringLiteral("The server could not summarize this conversation (%1, http %2).")
                       .arg(error.code())
                       .arg(error.status());
        }
    } catch (const std::exception &e) {
        // The exception's text goes to the debug log; the dialog gets a general sentence.
        qCDebug(lcConversation) << "summary failed:" << e.what();
        title = QStringLiteral("Summarize failed");
        body = QStringLiteral("Could not reach the server to summarize.");
    }
    if (!self)
        co_return;
    // Failures come through here too, since the handlers above turned them into text; otherwise
    // the button would stay busy and refuse further clicks.
    m_busy = false;
    m_spinner->hide();
    update();
    // When the button has been hidden meanwhile, for instance because no conversation is selected,
    // the result is dropped without a dialog.
    if (!isVisible())
        co_return;
    auto *text = plainLabel(body);
    text->setObjectName(QStringLiteral("summary-body"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont f = text->font();
    f.setPixelSize(15);
    text->setFont(f);
    // The key is also the object name that the style sheet below selects by, so the two have to
    // change together.
    m_dialog = makeHeaderDialog(window(), Glyph::sparkle, theme().brand, title, text, 460, QStringLiteral("summary-dialog"));
    m_dialog->setStyleSheet(QStringLiteral("QDialog#summary-dialog { border-radius: 14px; }"));
    // open() returns at once, so the coroutine ends while the dialog is still showing.
    m_dialog->open();
}

// ---- ConversationHeader ------------------------------------------------------------------------------------

ConversationHeader::ConversationHeader(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("conversation-header"));
    setAccessibleName(QStringLiteral("Conversation header"));
    // The lowest of these pixels is the border drawn in paintEvent(); the row's bottom margin of 1
    // keeps the children off it.
    setFixedHeight(50);

    auto *nameButton = new QToolButton(this);
    nameButton->setObjectName(QStringLiteral("channel-name-button"));
    setPlainToolTip(nameButton, QStringLiteral("Open channel details"));
    nameButton->setAutoRaise(true);
    nameButton->setCursor(Qt::PointingHandCursor);
    nameButton->setFocusPolicy(Qt::TabFocus);
    nameButton->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    m_nameButton = nameButton;
    // The title starts in the header's own row and the chevron in no layout. refresh() moves both
    // into the name button when the conversation has an About tab.
    m_title = new ElidedLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setObjectName(QStringLiteral("channel-title"));
    QFont tf(QStringLiteral("Lato"));
    tf.setPixelSize(18);
    tf.setWeight(QFont::Black);
    m_title->setFont(tf);
    m_title->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_chevron = plainLabel(this);
    m_chevron->setObjectName(QStringLiteral("channel-details-chevron"));
    m_chevron->setFixedSize(14, 14);
    // refresh() gets this layout back through the button and casts it to QHBoxLayout, so the type
    // must stay the same.
    auto *nameRow = new QHBoxLayout(nameButton);
    nameRow->setContentsMargins(4, 0, 4, 0);
    nameRow->setSpacing(3);
    connect(nameButton, &QToolButton::clicked, this, [this] { m_state.selectTab(ConvTab::about); });

    m_members = toolButton(QStringLiteral("channel-members-button"), QStringLiteral("View members"), this);
    m_memberCount = plainLabel(m_members);
    m_memberCount->setObjectName(QStringLiteral("channel-member-count"));
    m_members->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(m_members, &QToolButton::clicked, this, [this] { detachTask(showMembers()); });

    m_star = toolButton(QStringLiteral("star-conversation-button"), QStringLiteral("Star this conversation"), this);
    // The conversation is looked up at the time of the click, so the button acts on the one now
    // selected. The huddle button does the same.
    connect(m_star, &QToolButton::clicked, this, [this] {
        if (const auto conv = m_state.currentConv())
            detachTask(m_state.toggleStar(conv->id));
    });
    m_startHuddle = toolButton(QStringLiteral("start-huddle-button"), QStringLiteral("Start a huddle"), this);
    connect(m_startHuddle, &QToolButton::clicked, this, [this] {
        if (const auto conv = m_state.currentConv())
            detachTask(m_state.startHuddle(conv->id));
    });
    m_pins = toolButton(QStringLiteral("pins-button"), QStringLiteral("Pinned messages"), this);
    connect(m_pins, &QToolButton::clicked, this, [this] { detachTask(showPins()); });
    m_summarize = new SummarizeButton(state, this);

    // refresh() puts the title back at index 1, directly after the name button; widgets added
    // before it would shift that place.
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(20, 0, 20, 1);
    m_row->setSpacing(0);
    m_row->addWidget(m_nameButton, 0);
    m_row->addWidget(m_title, 1);
    m_row->addSpacing(12);
    m_row->addWidget(m_members);
    m_row->addSpacing(8);
    m_row->addWidget(m_star);
    m_row->addStretch(1);
    m_row->addWidget(m_startHuddle);
    m_row->addSpacing(4);
    m_row->addWidget(m_pins);
    m_row->addSpacing(4);
    m_row->addWidget(m_summarize);

    // These are the scopes that refresh() reads from: the roster, for example, supplies the names
    // in a DM's title, and canvases take part in choosing the tabs. A new source of data in
    // refresh() needs its scope here.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes
            & (StateScope::selection | StateScope::conversations | StateScope::starred | StateScope::huddles
               | StateScope::roster | StateScope::canvases))
            refresh();
    });
    // Colours are not part of m_shown. Without clearing it, refresh() would find the same values
    // and leave icons and text in the old theme's colours.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] {
        m_shown.clear();
        refresh();
    });
    refresh();
}

void ConversationHeader::setSizeClass(PrimaryViewSize size)
{
    if (size == m_size)
        return;
    m_size = size;
    refresh();
}

void ConversationHeader::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The search is repeated at each show until a scope is found. After that the flag prevents a
    // second connection, which would deliver each change twice.
    if (m_scopeBound)
        return;
    if (PrimaryViewSizeScope *scope = PrimaryViewSizeScope::find(this)) {
        m_scopeBound = true;
        connect(scope, &PrimaryViewSizeScope::sizeClassChanged, this, &ConversationHeader::setSizeClass);
        // The signal reports later changes; the class in force now has to be fetched.
        setSizeClass(scope->sizeClass());
    }
}

// Brings the header in line with the state. It can be called at any time and as often as wanted:
// without a conversation the header hides, and with unchanged values it returns before touching a
// child widget.
void ConversationHeader::refresh()
{
    const MurelTheme &t = theme();
    const std::optional<Conversation> conv = m_state.currentConv();
    // Showing the header can run showEvent() within this call, which may set m_size and call
    // refresh() again. m_size is therefore read further down, after this line.
    setVisible(conv.has_value());
    if (!conv) {
        // Forgets the last values, so the next selected conversation is laid out in full even if
        // it is the same one.
        m_shown.clear();
        return;
    }
    const QString title = conversationHeaderTitle(m_state, *conv);
    const bool hasCanvas = m_state.hasCanvas(conv->id);
    const bool starred = m_state.isStarred(conv->id);
    const bool huddle = m_state.huddleFor(conv->id).has_value();
    // Lists the values that decide what is drawn below. A member count going from 12 to 13 changes
    // the string and lets the update through. A value newly used below must be added here, or a
    // change in it alone would be skipped.
    const QString shown = QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                              .arg(conv->id, title, conversationKindName(conv->kind))
                              .arg(conv->memberCount)
                              .arg(hasCanvas)
                              .arg(starred)
                              .arg(huddle)
                              .arg(int(m_size));
    if (shown == m_shown)
        return;
    m_shown = shown;
    const bool xs = m_size == PrimaryViewSize::xs;
    m_row->setContentsMargins(xs ? 10 : 20, 0, xs ? 10 : 20, 1);

    m_title->setText(title);
    // ElidedLabel paints with this palette role, so the title's colour is set here and not in a
    // style sheet.
    QPalette tp = m_title->palette();
    tp.setColor(QPalette::WindowText, t.textPrimary);
    m_title->setPalette(tp);
    const bool hasAbout = tabsFor(conv->kind, hasCanvas).contains(ConvTab::about);
    // With an About tab the title is a button that opens it; the title and chevron move into it.
    auto *nameRow = static_cast<QHBoxLayout *>(m_nameButton->layout());
    // The title's parent tells which arrangement is in force, so widgets move just when the need
    // for the button changes. The row's stretch passes to the button along with the title.
    if (hasAbout && m_title->parentWidget() != m_nameButton) {
        m_row->removeWidget(m_title);
        nameRow->addWidget(m_title, 1);
        nameRow->addWidget(m_chevron);
        m_row->setStretchFactor(m_nameButton, 1);
    } else if (!hasAbout && m_title->parentWidget() == m_nameButton) {
        nameRow->removeWidget(m_title);
        nameRow->removeWidget(m_chevron);
        // Taking a widget out of a layout does not change its parent. Without this the title would
        // stay inside the button, which is hidden below.
        m_title->setParent(this);
        m_chevron->setParent(this);
        m_chevron->hide();
        // The same index and stretch that the constructor gave the title.
        m_row->insertWidget(1, m_title, 1);
        m_row->setStretchFactor(m_nameButton, 0);
    }
    m_nameButton->setVisible(hasAbout);
    // The button has no text of its own, because the title is a label inside it; assistive tools
    // get the name from here.
    m_nameButton->setAccessibleName(title);
    m_chevron->setVisible(hasAbout);
    m_chevron->setPixmap(glyphIcon(Glyph::chevronDown, 14, t.textSecondary).pixmap(14, 14));
    // Changing a widget's parent hides it, so the title has to be shown again after a move.
    m_title->show();
    // The limit keeps the title from taking more of the row than its text needs, with 4 pixels to
    // spare. It can still shrink, and is then elided.
    const int titleWidth = m_title->fontMetrics().horizontalAdvance(title) + 4;
    m_title->setMaximumWidth(titleWidth);
    // Adds the row's spacing of 3, the chevron's 14 and the two side margins of 4. A title 100
    // wide gets a limit of 104 and its button 129.
    m_nameButton->setMaximumWidth(hasAbout ? titleWidth + 3 + 14 + 8 : QWIDGETSIZE_MAX);

    m_members->setVisible(!conv->isDM() && !xs);
    m_members->setIcon(glyphIcon(Glyph::person, 16, t.textSecondary));
    m_members->setText(QString::number(conv->memberCount));
    m_memberCount->setText(QString::number(conv->memberCount));
    m_memberCount->hide(); // the count is the button's own text; the label carries its key for automation
    m_members->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; font-size: 12px; padding: 2px 6px; }").arg(t.textSecondary.name()));

    m_star->setIcon(glyphIcon(starred ? Glyph::starFilled : Glyph::star, 18, starred ? gold : t.textSecondary));
    setPlainToolTip(m_star, starred ? QStringLiteral("Unstar") : QStringLiteral("Star this conversation"));
    m_star->setAccessibleName(m_star->toolTip());
    m_star->setProperty("starred", starred);

    // The button starts a huddle, so it is hidden while the conversation already has one.
    m_startHuddle->setVisible(!huddle);
    m_startHuddle->setIcon(glyphIcon(Glyph::headset, 18, t.textSecondary));
    m_pins->setIcon(glyphIcon(Glyph::pin, 18, t.textSecondary));
    m_summarize->setShowLabel(m_size == PrimaryViewSize::medium || m_size == PrimaryViewSize::large);
    update();
}

void ConversationHeader::paintEvent(QPaintEvent *)
{
    const MurelTheme &t = theme();
    QPainter p(this);
    p.fillRect(rect(), t.contentBackground);
    // With the fixed height of 50 this is the pixel row at y = 49.
    p.fillRect(QRect(0, height() - 1, width(), 1), t.border);
}

// Members and pins share this pointer, so dialog() gives the one opened last. It turns null when
// the dialog deletes itself.
void ConversationHeader::openDialog(QDialog *dialog)
{
    m_dialog = dialog;
    dialog->open();
}

// Loads the ids first and then builds the dialog, which shows the list, a line for an empty list,
// or the error. CONV is a copy, so the title names the conversation asked about even if another
// was selected during the wait.
QCoro::Task<> ConversationHeader::showMembers()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    if (!conv)
        co_return;
    QPointer<ConversationHeader> self(this);
    AppState &state = m_state;
    QStringList ids;
    QString failure;
    try {
        ids = co_await state.channelMemberIds(conv->id);
    } catch (const std::exception &error) {
        failure = failureLine(error, QStringLiteral("members"));
    }
    // SELF is tested first because isVisible() needs a living header. A header hidden during the
    // wait opens no dialog.
    if (!self || !isVisible())
        co_return;

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    if (!failure.isEmpty()) {
        column->addWidget(mutedLine(failure, QStringLiteral("channel-members-error")));
    } else if (ids.isEmpty()) {
        column->addWidget(mutedLine(QStringLiteral("No members yet.")));
    } else {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(420);
        auto *lines = new QWidget;
        lines->setObjectName(QStringLiteral("channel-members-list"));
        auto *linesColumn = new QVBoxLayout(lines);
        linesColumn->setContentsMargins(0, 0, 0, 0);
        linesColumn->setSpacing(0);
        // The lines follow the roster while the dialog is open.
        const auto fill = [lines, linesColumn, ids, model = &state] {
            const AppState &state = *model;
            // Empties the column before it is filled again. The closing stretch is an item too,
            // but its widget() is null, and deleting null does nothing.
            while (QLayoutItem *item = linesColumn->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // IDS is the copy taken when the dialog was opened. A roster change renews names and
            // emails, but members who join or leave later do not change the list.
            for (const QString &id : ids) {
                const std::optional<User> user = state.user(id);
                // An empty display name falls back to the email, and a missing roster entry to
                // "unknown". The bot's fixed name replaces either, and the mark for the current
                // user is added last.
                QString name = user ? (user->displayName.isEmpty() ? user->email : user->displayName)
                                    : QStringLiteral("unknown");
                if (id == QLatin1String(AppState::botUserId))
                    name = QStringLiteral("MUREL");
                if (id == state.me())
                    name += QStringLiteral(" (you)");
                linesColumn->addWidget(personLine(state, id, name, user ? user->email : QString(), 1));
            }
            linesColumn->addStretch(1);
            lines->adjustSize();
        };
        fill();
        // LINES is the context object, so the connection ends when the dialog and its list are
        // destroyed. FILL holds a pointer to the state and none to the header.
        connect(&state, &AppState::scopesChanged, lines, [fill](StateScopes scopes) {
            if (scopes & StateScope::roster)
                fill();
        });
        scroll->setWidget(lines);
        // Allows about 40 pixels a person: 3 members give 124, while 11 would give 444 and are
        // held to 420, beyond which the list scrolls.
        scroll->setMinimumHeight(qMin(420, int(ids.size()) * 40 + 4));
        column->addWidget(scroll);
    }
    const QString title = conv->isDM() ? QStringLiteral("Members") : QStringLiteral("Members of #") + conv->name;
    QDialog *dialog = makeHeaderDialog(window(), Glyph::person, theme().textPrimary, title, content, 380,
                                       QStringLiteral("channel-members"));
    openDialog(dialog);
}

// Follows the same course as showMembers(), but the list is built once and does not change while
// the dialog is open.
QCoro::Task<> ConversationHeader::showPins()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    if (!conv)
        co_return;
    QPointer<ConversationHeader> self(this);
    AppState &state = m_state;
    TalvoApi &api = state.api();
    QList<Message> pins;
    QString failure;
    try {
        pins = co_await api.pins(conv->id);
    } catch (const std::exception &error) {
        failure = failureLine(error, QStringLiteral("pins"));
    }
    if (!self || !isVisible())
        co_return;
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (!failure.isEmpty()) {
        column->addWidget(mutedLine(failure, QStringLiteral("pins-error")));
    } else if (pins.isEmpty()) {
        column->addWidget(mutedLine(QStringLiteral("No pinned messages yet.")));
    } else {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setMaximumHeight(480);
        auto *lines = new QWidget;
        auto *linesColumn = new QVBoxLayout(lines);
        linesColumn->setContentsMargins(0, 0, 0, 0);
        for (const Message &m : pins) {
            const std::optional<User> user = state.user(m.user);
            const QString name = user ? state.displayName(m.user) : QStringLiteral("unknown");
            // The limit of 3 selects the message look in personLine(): larger text, cut after
            // three lines.
            linesColumn->addWidget(personLine(state, m.user, name, m.text, 3));
        }
        linesColumn->addStretch(1);
        scroll->setWidget(lines);
        // Allows 70 pixels a message: 3 pins give 210, while 7 would give 490 and are held to 480.
        scroll->setMinimumHeight(qMin(480, int(pins.size()) * 70));
        column->addWidget(scroll);
    }
    const QString place = conv->isDM() ? QStringLiteral("this conversation") : QStringLiteral("#") + conv->name;
    openDialog(makeHeaderDialog(window(), Glyph::pin, theme().textPrimary, QStringLiteral("Pinned in ") + place,
                                content, 480, QStringLiteral("pins-dialog")));
}

} // namespace murel
