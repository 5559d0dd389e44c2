/*
 * Shows the selected conversation as a tab bar over a stack that holds the message pane and, for
 * other tabs, one page. A click on a tab goes to AppState, and ConversationView::refresh() then
 * reads the selected tab back from there, so the state decides what is shown. refresh() compares
 * the conversation, the tab and a text of the tab's content with the last ones, and builds a new
 * page when they differ. Pages that need the server appear first and are filled by a coroutine,
 * which checks that the page still exists after the wait.
 */
#include "conversation/conversation_view.h"

#include "api/api.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "composer/composer.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/remote_image_cache.h"
#include "widgets/accessible_role.h"
#include "widgets/spinner.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace murel {


Q_DECLARE_LOGGING_CATEGORY(lcConversation)

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Keeps the alpha value, as #AARRGGBB, which Qt style sheets understand; black at alpha 128 gives
// "#80000000". The plain name() would drop it.
QString hex(const QColor &c)
{
    return c.name(QColor::HexArgb);
}

// SIZE is in pixels and WEIGHT on QFont's scale, where 400 is normal and 700 bold. The text is
// plain, so names and messages from the server are not read as markup. Labels wrap unless the
// caller turns that off.
QLabel *label(const QString &text, int size, int weight, const QColor &color, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(size);
    f.setWeight(QFont::Weight(weight));
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QColor baseSecondary()
{
    return materialTheme(theme()).palette.color(QPalette::PlaceholderText);
}

// Centred text with 24 pixels around it, in the base theme's secondary text colour.
QWidget *emptyTab(const QString &text, QWidget *parent)
{
    // Serves for failures as well as for empty lists; asyncTab() passes its error text through
    // here.
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("empty-tab"));
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(24, 24, 24, 24);
    QLabel *t = label(text, 15, 400, baseSecondary(), w);
    t->setAlignment(Qt::AlignCenter);
    l->addWidget(t, 1);
    return w;
}

// A scrolling column for a page's items.
QVBoxLayout *scrollingColumn(QWidget *page, const QString &key, int margin)
{
    // PAGE must not have a layout yet, as this installs one. The returned column belongs to the
    // widget inside the scroll area, so what the caller adds to it scrolls. KEY names the scroll
    // area, not the page.
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(page);
    scroll->setObjectName(key);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    scroll->setWidget(inner);
    outer->addWidget(scroll);
    return column;
}

// A dense line: an icon glyph, a title and a second line.
QWidget *denseLine(const QString &glyph, const QString &title, const QString &detail, QWidget *parent)
{
    const MurelTheme &t = theme();
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(12);
    QLabel *icon = label(glyph, 18, 400, t.textSecondary, w);
    icon->setFixedWidth(24);
    icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    col->addWidget(label(title, 14, 400, t.textPrimary, w));
    // A null string, as the pins tab passes, leaves the second line out. A string that is empty
    // but not null still adds a label.
    if (!detail.isNull())
        col->addWidget(label(detail, 12, 400, t.textSecondary, w));
    row->addLayout(col, 1);
    return w;
}

// Loads a list once when the page is first shown: a spinner, then the items, the empty text or
// "Could not load this tab: {error}".
template <typename T>
QWidget *asyncTab(const QString &key, QCoro::Task<QList<T>> load, const QString &emptyText,
                  std::function<QWidget *(const T &, QWidget *)> itemView, QWidget *parent)
{
    // Returns the page at once with the spinner in it; the coroutine below puts the result in
    // later. ITEMVIEW makes the widget for one item and gets the parent to create it in.
    auto *page = new QWidget(parent);
    page->setObjectName(key);
    auto *stack = new QVBoxLayout(page);
    stack->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new Spinner(24, page);
    spinner->setColor(theme().textSecondary);
    stack->addWidget(spinner, 1, Qt::AlignCenter);
    // The lambda captures nothing and gets its data as parameters, because a coroutine copies its
    // parameters into its frame, whereas captures would die with the lambda object at the end of
    // this statement. QCoro starts it at once and lets it run on after the returned task is
    // dropped.
    [](QPointer<QWidget> guard, Spinner *spinner, QCoro::Task<QList<T>> task, QString emptyText,
       std::function<QWidget *(const T &, QWidget *)> itemView) -> QCoro::Task<> {
        QList<T> items;
        QString error;
        try {
            items = co_await std::move(task);
        } catch (const ApiError &e) {
            // Both handlers leave their text in ERROR, so the code after the wait has one path for
            // failures. ApiError comes first, or the general handler would catch it.
            error = e.toString();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // A switch to another tab during the wait deletes the page. SPINNER is a child of the
        // page, so its bare pointer may be used only after this test.
        if (!guard)
            co_return;
        delete spinner;
        auto *layout = static_cast<QVBoxLayout *>(guard->layout());
        if (!error.isEmpty()) {
            layout->addWidget(emptyTab(QStringLiteral("Could not load this tab: ") + error, guard));
            co_return;
        }
        if (items.isEmpty()) {
            layout->addWidget(emptyTab(emptyText, guard));
            co_return;
        }
        auto *holder = new QWidget(guard);
        QVBoxLayout *column = scrollingColumn(holder, QStringLiteral("tab-items"), 0);
        // Replaces the margins of 0 given just above: space is wanted over and under the list, not
        // at its sides.
        column->setContentsMargins(0, 8, 0, 8);
        for (const T &item : items)
            column->addWidget(itemView(item, holder));
        // Takes up the spare height, so a short list stays at the top and its lines are not spread
        // out.
        column->addStretch(1);
        layout->addWidget(holder);
    }(QPointer<QWidget>(page), spinner, std::move(load), emptyText, std::move(itemView));
    return page;
}

QWidget *aboutTab(AppState &state, const QString &id, QWidget *parent)
{
    // Draws a snapshot of the conversation. The fields shown here are the ones that tabContent()
    // joins for this tab; a field added to the page has to be added there too, or a change in it
    // would not renew the page.
    auto *page = new QWidget(parent);
    QVBoxLayout *column = scrollingColumn(page, QStringLiteral("channel-details"), 16);
    // Filled by the loop when the id is found in the state's list; otherwise the default-made
    // value is shown.
    Conversation conv;
    for (const Conversation &c : state.conversations()) {
        if (c.id == id)
            conv = c;
    }
    const MaterialTheme base = materialTheme(theme());
    const QColor primary = base.palette.color(QPalette::WindowText);
    const QColor muted = baseSecondary();
    auto *title = new QHBoxLayout;
    title->addWidget(label(conv.isPrivate ? QStringLiteral("\U0001F512") : QStringLiteral("#"), 18, 800, primary, page));
    title->addSpacing(6);
    QLabel *name = label(conv.name, 18, 800, primary, page);
    name->setObjectName(QStringLiteral("channel-details-name"));
    name->setWordWrap(false);
    title->addWidget(name, 1);
    column->addLayout(title);
    column->addSpacing(4);
    column->addWidget(label(conv.isPrivate ? QStringLiteral("Private channel") : QStringLiteral("Public channel"), 12,
                            400, muted, page));
    column->addSpacing(12);
    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: %1;").arg(hex(theme().border)));
    column->addWidget(rule);
    column->addSpacing(12);
    // Adds a heading with its value below it. KEY names the value label, so the value can be found
    // without its heading.
    auto field = [&](const QString &labelText, const QString &value, const QString &key) {
        column->addSpacing(8);
        column->addWidget(label(labelText, 12, 700, muted, page));
        column->addSpacing(2);
        QLabel *v = label(value, 15, 400, primary, page);
        v->setObjectName(key);
        column->addWidget(v);
        column->addSpacing(8);
    };
    field(QStringLiteral("Topic"), conv.topic.isEmpty() ? QStringLiteral("Not set") : conv.topic,
          QStringLiteral("channel-details-topic"));
    field(QStringLiteral("Description"), conv.purpose.isEmpty() ? QStringLiteral("Not set") : conv.purpose,
          QStringLiteral("channel-details-purpose"));
    field(QStringLiteral("Members"), QString::number(conv.memberCount), QStringLiteral("channel-details-members"));
    column->addStretch(1);
    return page;
}

QWidget *unfurlCard(const CanvasUnfurl &u, QWidget *parent)
{
    const MaterialTheme base = materialTheme(theme());
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("canvas-unfurl-") + u.id);
    QColor fill = base.palette.color(QPalette::Base);
    // The alpha survives because hex() writes it into the style sheet: 0.6 of 255 is 153, so the
    // colour starts with "#99".
    fill.setAlphaF(0.6);
    // The selector is fixed: the preview's id comes from the server and never goes into a style sheet.
    card->setProperty("unfurlCard", true);
    card->setStyleSheet(
        QStringLiteral("QFrame[unfurlCard=\"true\"] { border-left: 4px solid %1; border-top-right-radius: 6px;"
                       " border-bottom-right-radius: 6px; background: %2; }")
            .arg(hex(base.palette.color(QPalette::Mid)), hex(fill)));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 8, 12, 10);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    // A preview without a title shows its address in that place, in addition to the address line
    // below.
    QLabel *title = label(u.title.isEmpty() ? u.url : u.title, 15, 700, base.primary, card);
    // Room for two lines, counted with the font that label() has just set; a line spacing of 18
    // gives 38 pixels. The description below gets three lines in the same way.
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    col->addWidget(title);
    if (!u.description.isEmpty()) {
        QLabel *d = label(u.description, 13, 400, baseSecondary(), card);
        d->setMaximumHeight(d->fontMetrics().lineSpacing() * 3 + 2);
        col->addWidget(d);
    }
    QLabel *url = label(u.url, 12, 400, baseSecondary(), card);
    url->setWordWrap(false);
    col->addWidget(url);
    row->addLayout(col, 1);
    if (!u.imageUrl.isEmpty()) {
        auto *pic = plainLabel(card);
        pic->setFixedSize(72, 72);
        // A hidden label takes no room in the row, so the text has that width until a picture is
        // ready.
        pic->hide();
        row->addSpacing(10);
        row->addWidget(pic, 0, Qt::AlignTop);
        // The picture loads through the shared picture loader; a failed one is left out.
        const QString address = u.imageUrl;
        // Called once now, for a picture that the cache already holds, and again when the cache
        // reports its arrival. While the picture is not ready it returns without a change, so
        // calling it early or repeatedly does no harm.
        auto show = [pic = QPointer<QLabel>(pic), address] {
            const RemoteImage image = RemoteImageCache::instance().image(address, QSize(72, 72), RemoteImageCache::Fit::cover);
            if (image.status != RemoteImage::Status::ready || !pic)
                return;
            // Scales until both sides reach at least 72, then centres: a picture of 200 by 100
            // becomes 144 by 72 and is drawn at x = -36, which cuts the same amount off left and
            // right.
            const QImage filled = image.image.scaled(72, 72, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
            QPixmap out(72, 72);
            out.fill(Qt::transparent);
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 72, 72), 4, 4);
            p.setClipPath(clip);
            p.drawImage(QPointF((72 - filled.width()) / 2.0, (72 - filled.height()) / 2.0), filled);
            // The painter has to finish before the pixmap it draws on is handed to the label.
            p.end();
            pic->setPixmap(out);
            pic->show();
        };
        // The cache is shared and reports addresses in sets, so the handler picks out its own.
        // With PIC as the context object the connection ends when the card is destroyed.
        QObject::connect(&RemoteImageCache::instance(), &RemoteImageCache::arrived, pic,
                         [show, address](const QSet<QString> &urls) {
                             if (urls.contains(address))
                                 show();
                         });
        show();
    }
    return card;
}

QWidget *canvasTab(AppState &state, const QString &id, QWidget *parent)
{
    // A copy of the canvas, or nothing when the state no longer has one; the tab then shows a line
    // of text instead of a page.
    const std::optional<Canvas> canvas = state.canvasFor(id);
    if (!canvas)
        return emptyTab(QStringLiteral("This canvas is no longer available."), parent);
    const MaterialTheme base = materialTheme(theme());
    const QColor primary = base.palette.color(QPalette::WindowText);
    auto *page = new QWidget(parent);
    QVBoxLayout *column = scrollingColumn(page, QStringLiteral("canvas-") + id, 24);
    QLabel *title = label(canvas->title.isEmpty() ? QStringLiteral("Untitled canvas") : canvas->title, 22, 800, primary, page);
    title->setObjectName(QStringLiteral("canvas-title"));
    column->addWidget(title);
    column->addSpacing(12);
    QLabel *body = label(QString(), 15, 400, primary, page);
    body->setObjectName(QStringLiteral("canvas-body"));
    // Rich text is needed for the line height. The body is therefore escaped first and its line
    // breaks replaced afterwards: "a<b\nc" becomes "a&lt;b<br>c". In the other order the added
    // tags would be escaped as well.
    body->setTextFormat(Qt::RichText);
    // Plain text with a line height of 1.5.
    body->setText(QStringLiteral("<div style=\"line-height:150%\">")
                  + canvas->body.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")) + QStringLiteral("</div>"));
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    // An empty place kept between the body and the closing stretch, so previews that arrive later
    // appear under the text.
    auto *unfurls = new QVBoxLayout;
    unfurls->setSpacing(10);
    column->addLayout(unfurls);
    column->addStretch(1);
    // The data is passed as parameters for the same reason as in asyncTab(). UNFURLS belongs to
    // the page, so the guard on the page covers it too.
    [](QPointer<QWidget> guard, QVBoxLayout *unfurls, TalvoApi &api, QString canvasId) -> QCoro::Task<> {
        QList<CanvasUnfurl> list;
        try {
            list = co_await api.canvasUnfurls(canvasId);
        } catch (const std::exception &e) {
            // Previews are an extra: a failure is logged and the canvas stays readable without
            // them.
            qCDebug(lcConversation) << "canvas previews not loaded:" << e.what();
            co_return;
        }
        if (!guard || list.isEmpty())
            co_return;
        // The gap is added together with the previews, so a canvas without any has no empty space
        // at its foot.
        unfurls->addSpacing(16);
        for (const CanvasUnfurl &u : list)
            unfurls->addWidget(unfurlCard(u, guard));
    }(QPointer<QWidget>(page), unfurls, state.api(), canvas->id);
    return page;
}

} // namespace

// Gives refresh() a text to compare, to tell whether the open page is out of date. Topic "x"
// changed to "y" gives another string and so a new About page.
QString tabContent(const AppState &state, const Conversation &conv, ConvTab tab)
{
    // Fields joined with a character that no name or link carries.
    const QChar sep(0x1F);
    // For files, pins, canvas and messages the list stays empty and so does the result. A state
    // change alone does not rebuild those pages, and the lists from the server are not requested
    // again.
    QStringList parts;
    if (tab == ConvTab::about) {
        parts << conv.name << conv.topic << conv.purpose << QString::number(conv.memberCount)
              << QString::number(conv.isPrivate);
    } else if (tab == ConvTab::bookmarks) {
        for (const Bookmark &b : state.bookmarksFor(conv.id))
            parts << b.id << b.title << b.link << b.emoji;
    }
    return parts.join(sep);
}

// Makes a new page with PARENT as its owner. Messages have no page, since they live in the
// permanent pane, so that tab gives null; refresh() handles it before it calls here.
QWidget *makeTabPage(AppState &state, const QString &id, ConvTab tab, QWidget *parent)
{
    switch (tab) {
    case ConvTab::files:
        return asyncTab<TalvoFile>(
            QStringLiteral("files-") + id, state.api().conversationFiles(id),
            QStringLiteral("No files have been shared here yet."),
            [](const TalvoFile &f, QWidget *p) {
                return denseLine(QStringLiteral("\U0001F4C4"), f.name,
                                 f.mimetype + QStringLiteral(" \u00B7 ") + filesTabSizeText(f.size), p);
            },
            parent);
    case ConvTab::pins:
        return asyncTab<Message>(
            QStringLiteral("pins-") + id, state.api().pins(id), QStringLiteral("Nothing is pinned here yet."),
            [&state, id](const Message &m, QWidget *p) {
                // The null detail makes this a line with the message text alone.
                QWidget *line = denseLine(QStringLiteral("\U0001F4CC"), m.text, QString(), p);
                // The pinned message in the conversation, loaded around it when it is far back.
                auto *show = new QPushButton(QStringLiteral("Show"), line);
                show->setObjectName(QStringLiteral("pin-show-") + m.ts);
                show->setCursor(Qt::PointingHandCursor);
                show->setFlat(true);
                // denseLine() gives its widget a QHBoxLayout, which this cast relies on; the
                // button lands at the right end.
                static_cast<QHBoxLayout *>(line->layout())->addWidget(show, 0, Qt::AlignVCenter);
                // The time stamp is copied, because M belongs to the list that the loading
                // coroutine drops when it ends.
                QObject::connect(show, &QPushButton::clicked, &state, [&state, id, ts = m.ts] {
                    // After the click: the tab page goes away with the switch.
                    QTimer::singleShot(0, &state, [&state, id, ts] {
                        // The tab is switched first and the message revealed after that, in the
                        // pane that is then in front. The timer is tied to the state because the
                        // button is deleted together with its page.
                        state.selectTab(ConvTab::messages);
                        state.revealMessage(id, ts);
                    });
                });
                return line;
            },
            parent);
    case ConvTab::bookmarks: {
        const QList<Bookmark> list = state.bookmarksFor(id);
        if (list.isEmpty())
            return emptyTab(QStringLiteral("No bookmarks in this conversation yet."), parent);
        auto *page = new QWidget(parent);
        QVBoxLayout *column = scrollingColumn(page, QStringLiteral("bookmarks-") + id, 0);
        column->setContentsMargins(0, 8, 0, 8);
        // A bookmark emoji that cannot be shown is replaced by the second argument, the bookmark
        // sign.
        for (const Bookmark &b : list)
            column->addWidget(denseLine(emojiForDisplay(b.emoji, QStringLiteral("\U0001F516")), b.title, b.link, page));
        column->addStretch(1);
        return page;
    }
    case ConvTab::about:
        return aboutTab(state, id, parent);
    case ConvTab::canvas:
        return canvasTab(state, id, parent);
    case ConvTab::messages:
        break;
    }
    return nullptr;
}

// ---- tab bar ----------------------------------------------------------------------------------------------

ConversationTabBar::ConversationTabBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("conversation-tabs"));
    setAccessibleName(QStringLiteral("Conversation tabs"));
    setFixedHeight(36);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Lets the bar become narrower than its buttons. Both scroll bars are off, as they would take
    // room from the fixed height of 36.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    m_row = new QHBoxLayout(inner);
    m_row->setContentsMargins(12, 0, 12, 0);
    m_row->setSpacing(2);
    // This stretch stays the last item: setTabs() inserts buttons by index in front of it, which
    // keeps them at the left.
    m_row->addStretch(1);
    scroll->setWidget(inner);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);
}

// m_tabs and m_buttons run in parallel, so an index in one is valid in the other. Gives null for a
// tab that the bar does not show.
QPushButton *ConversationTabBar::button(ConvTab tab) const
{
    const qsizetype i = m_tabs.indexOf(tab);
    return i < 0 ? nullptr : m_buttons[i];
}

// Makes the buttons anew when the tabs or the selected one change, since their style is fixed at
// creation. An empty list removes them; the theme handler uses that to have them made again in new
// colours.
void ConversationTabBar::setTabs(const QList<ConvTab> &tabs, ConvTab selected)
{
    if (tabs == m_tabs && selected == m_selected && !m_buttons.isEmpty())
        return;
    // Deleting a button also takes it out of the row's layout, so the indexes used below start
    // again from 0.
    for (QPushButton *b : std::as_const(m_buttons))
        delete b;
    m_buttons.clear();
    m_tabs = tabs;
    m_selected = selected;
    const MurelTheme &t = theme();
    for (qsizetype i = 0; i < tabs.size(); ++i) {
        const ConvTab tab = tabs[i];
        const bool on = tab == selected;
        auto *b = new PageTabButton(convTabLabel(tab), this);
        b->setObjectName(QStringLiteral("tab-") + convTabLabel(tab).toLower());
        b->setCursor(Qt::PointingHandCursor);
        b->setCheckable(true);
        b->setChecked(on);
        b->setAccessibleName(convTabLabel(tab));
        b->setStyleSheet(
            QStringLiteral(
                "QPushButton { border: none; border-bottom: 2px solid %1; border-radius: 0; padding: 6px 10px 4px 10px;"
                " font-family: Lato; font-size: 13px; font-weight: %2; color: %3; background: transparent; }"
                "QPushButton:hover { background: %4; border-radius: 4px; }")
                .arg(on ? hex(t.textPrimary) : QStringLiteral("transparent"), on ? QStringLiteral("700") : QStringLiteral("500"),
                     hex(on ? t.textPrimary : t.textSecondary), on ? QStringLiteral("transparent") : hex(t.rowHover)));
        // A checkable button flips its own state when clicked. It is set back to match m_selected,
        // so the mark moves when setTabs() is called with the new selection and not with the click
        // itself.
        connect(b, &QPushButton::clicked, this, [this, tab] {
            if (QPushButton *me = button(tab))
                me->setChecked(tab == m_selected);
            emit tabChosen(tab);
        });
        m_row->insertWidget(int(i), b);
        m_buttons.append(b);
    }
}

// ---- region -----------------------------------------------------------------------------------------------

ConversationView::ConversationView(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("conversation-view"));
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_tabBar = new ConversationTabBar(this);
    m_column->addWidget(m_tabBar);
    auto *rule = new QFrame(this);
    rule->setObjectName(QStringLiteral("conversation-tabs-rule"));
    rule->setFixedHeight(1);
    m_column->addWidget(rule);
    // The message pane stays in this stack for the life of the view. Pages for other tabs come and
    // go beside it.
    m_stack = new QStackedWidget(this);
    m_pane = new MessagePane(state, m_stack);
    Composer::Options options;
    m_composer = new Composer(state, options);
    // The box follows the pane's width: its toolbar must not hold a narrow window wider than it is.
    m_composer->setMinimumWidth(1);
    m_pane->setComposer(m_composer);
    m_stack->addWidget(m_pane);
    m_column->addWidget(m_stack, 1);
    // The view does not switch by itself: it tells the state, and refresh() reads the choice back.
    connect(m_tabBar, &ConversationTabBar::tabChosen, this, [this](ConvTab tab) { m_state.selectTab(tab); });
    // The buttons carry their colours in style sheets, so they are dropped here and refresh()
    // makes them again. With the same tabs and selection setTabs() would otherwise keep the old
    // ones.
    auto applyTheme = [this, rule] {
        const MurelTheme &t = theme();
        QPalette p = palette();
        p.setColor(QPalette::Window, t.contentBackground);
        p.setColor(QPalette::WindowText, t.textPrimary);
        setPalette(p);
        rule->setStyleSheet(QStringLiteral("background: %1;").arg(hex(t.border)));
        m_tabBar->setTabs({}, ConvTab::messages);
        refresh();
    };
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, applyTheme);
    // The scopes behind what refresh() reads: bookmarks and conversations feed tabContent(), and
    // canvases decide whether there is a canvas tab.
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes
            & (StateScope::selection | StateScope::canvases | StateScope::conversations | StateScope::roster
               | StateScope::bookmarks))
            refresh();
    });
    // Besides setting the colours this makes the first call to refresh(), so the stack, the pane
    // and the composer must exist by now.
    applyTheme();
}

// The view takes over the new header and puts it above the tab bar. The previous one is deleted
// once control is back in the event loop; null removes it without a replacement.
void ConversationView::setHeader(QWidget *header)
{
    if (m_header)
        m_header->deleteLater();
    m_header = header;
    if (header) {
        header->setParent(this);
        m_column->insertWidget(0, header);
        header->show();
    }
}

// Brings the tab bar, the composer's hint and the stack in line with the state. It can be called
// for changes that do not matter here, as it keeps the open page when nothing about it differs.
void ConversationView::refresh()
{
    const std::optional<Conversation> conv = m_state.currentConv();
    if (!conv) {
        m_tabBar->hide();
        m_stack->setCurrentWidget(m_pane);
        if (m_page)
            m_page->deleteLater();
        // With no id remembered the next conversation counts as new, even if it is the one shown
        // before.
        m_shownId.clear();
        return;
    }
    const bool canvas = m_state.hasCanvas(conv->id);
    const QList<ConvTab> tabs = tabsFor(conv->kind, canvas);
    const ConvTab selected = m_state.tabs().selectedFor(conv->id, conv->kind, canvas);
    m_tabBar->show();
    m_tabBar->setTabs(tabs, selected);
    // Stands before the early return below, so a change in the conversation reaches the hint even
    // when the page itself stays.
    if (m_composer)
        m_composer->setHint(messagelist::composerPlaceholder(*conv, m_state));
    const QString content = tabContent(m_state, *conv, selected);
    // The page is kept if conversation, tab and content are as before. For tabs other than
    // messages a page must also exist. A new topic while About is open fails the last test and
    // rebuilds it; the same change with Files open does not.
    if (conv->id == m_shownId && selected == m_shownTab && (selected == ConvTab::messages || m_page) && content == m_shownContent)
        return;
    m_shownId = conv->id;
    m_shownTab = selected;
    m_shownContent = content;
    // The old page leaves the stack now but is deleted from the event loop, after the handlers now
    // running have returned.
    if (m_page) {
        m_stack->removeWidget(m_page);
        m_page->deleteLater();
    }
    // The pane is brought to the front as it is, neither made nor loaded again here.
    if (selected == ConvTab::messages) {
        m_stack->setCurrentWidget(m_pane);
        return;
    }
    // Switching back to a tab makes a new page, which loads again.
    m_page = makeTabPage(m_state, conv->id, selected, m_stack);
    m_stack->addWidget(m_page);
    m_stack->setCurrentWidget(m_page);
}

} // namespace murel
