/*
 * Runs the message box: typing, formatting, suggestion popups, editing a sent message, drafts and
 * staged files. What the person types arrives in onDocumentChanged, which reports typing,
 * refreshes the popups and plans a draft save; changes made by the code raise m_programmatic, so
 * none of that happens for them. send empties the box at once and delivers in a coroutine, which
 * puts the text back if delivery fails. Drafts are filed under the key from draftKey, so a waiting
 * save must be flushed before the conversation or thread changes.
 */
#include "composer/composer.h"
#include "widgets/region_entry.h"
#include "composer/mentions.h"

#include "api/upload_control.h"
#include "appearance/theme.h"
#include "appearance/thread_drafts_store.h"
#include "appearance/workspace_theme.h"
#include "composer/arrow_toolbar.h"
#include "composer/composer_field.h"
#include "composer/composer_internal.h"
#include "composer/suggestion_popup.h"
#include "widgets/emoji_picker.h"
#include "widgets/key_chord.h"
#include "widgets/notice.h"
#include "widgets/view_size_scope.h"
#include "widgets/spinner.h"
#include "widgets/icons.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QDateTime>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace murel {

Q_LOGGING_CATEGORY(lcComposer, "murel.composer", QtInfoMsg)

namespace {

constexpr QRgb sendGreen = 0xFF007A5A;

// The draft timer used when the options supply none. One shot waits at a time: a new start
// replaces the waiting one together with its callback.
class QtComposerTimer final : public ComposerTimer {
public:
    QtComposerTimer() { m_timer.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override
    {
        m_timer.stop();
        // Each start adds a connection, so the previous one has to go first; otherwise one timeout
        // would run the earlier callbacks too, each with the older text it captured.
        m_timer.disconnect();
        QObject::connect(&m_timer, &QTimer::timeout, std::move(fire));
        m_timer.start(delay);
    }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }

private:
    QTimer m_timer;
};

QToolButton *actionButton(const QString &key, const QString &tip, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(key);
    setPlainToolTip(b, tip);
    b->setAccessibleName(tip);
    b->setAutoRaise(true);
    b->setIconSize(QSize(18, 18));
    b->setFixedSize(30, 28);
    // Tab reaches the button, but a click does not take the focus, so the caret stays in the field
    // and the field's FocusOut handling does not close the popups. For the formatting buttons
    // ArrowToolbar::setButtons replaces this policy later.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

} // namespace

// "Send message": filled green with a white arrow when there is something to send, light grey when
// not; the colour change is animated with the theme's motion length.
class SendButton : public QAbstractButton {
public:
    explicit SendButton(QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(QStringLiteral("send-button"));
        setPlainToolTip(this, QStringLiteral("Send message"));
        setAccessibleName(QStringLiteral("Send message"));
        setFixedSize(34, 28);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        m_fill = idle();
        // The length is read once here, so an existing button keeps it even if murelMotion would
        // later answer differently.
        m_animation.setDuration(int(murelMotion().count()));
        connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_fill = v.value<QColor>();
            update();
        });
    }
    // Enables or disables the button and moves its fill to the matching colour. With a zero
    // animation length, or while the button is not visible, the colour is set at once. Otherwise
    // the animation starts from the present m_fill, so a change that interrupts another continues
    // from the colour in between instead of jumping.
    void setReady(bool ready)
    {
        setEnabled(ready);
        const QColor target = ready ? QColor::fromRgba(sendGreen) : idle();
        m_animation.stop();
        if (m_animation.duration() <= 0 || !isVisible()) {
            m_fill = target;
            update();
            return;
        }
        m_animation.setStartValue(m_fill);
        m_animation.setEndValue(target);
        m_animation.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        // The arrow's colour follows the enabled state at once, while the fill behind it may still
        // be fading.
        const QColor ink = isEnabled() ? QColor(Qt::white) : QColor(0x9B, 0x9B, 0x9B);
        const QIcon icon = glyphIcon(Glyph::send, 16, ink);
        // Centres the icon: in the 34 by 28 button, the 16-pixel square starts at (9, 6).
        icon.paint(&p, QRect((width() - 16) / 2, (height() - 16) / 2, 16, 16));
        if (hasFocus()) {
            p.setPen(QPen(theme().accent, 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        }
    }

private:
    static QColor idle()
    {
        return theme().brightness == MurelBrightness::dark ? QColor(0x3A, 0x3B, 0x3E) : QColor(0xDD, 0xDD, 0xDD);
    }

    QColor m_fill;
    QVariantAnimation m_animation;
};

// ---- construction ------------------------------------------------------------------------------------

Composer::Composer(AppState &state, Options options, QWidget *parent)
    : QFrame(parent)
    , m_state(state)
    , m_options(std::move(options))
    , m_draftTimer(m_options.draftTimer ? m_options.draftTimer : std::make_shared<QtComposerTimer>())
    , m_stateAlive(&state)
{
    setObjectName(m_options.elementKey);
    // Both defaults read m_options.threadTs when they run, not when they are made, so a thread set
    // later through setThreadTs counts for the next message and the next typing notice.
    if (!m_options.onSend) {
        m_options.onSend = [this](QString wire) { return m_state.send(wire, m_options.threadTs.value_or(QString())); };
    }
    if (!m_options.onTyping)
        m_options.onTyping = [this] { m_state.notifyTyping(m_options.threadTs.value_or(QString())); };
    // The widgets must exist before applyTheme, which sets colours and icons on them without
    // checking for null.
    buildUi();
    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &Composer::applyTheme);

    // A changed display preference touches the toolbar alone, while a changed selection moves the
    // draft as well. A signal that leaves the current conversation equal to m_draftChannel is
    // ignored, so the box is not cleared under someone who is typing.
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes.testFlag(StateScope::displayPrefs))
            refreshToolbar();
        // A workspace still loading has its draft asked for once it is in.
        if (scopes.testFlag(StateScope::selection) && m_options.followSelection && !m_state.loading()
            && m_state.currentId() != m_draftChannel)
            switchConversation(m_state.currentId());
    });

    // Without followSelection no conversation is taken here, and draftKey gives no key while
    // m_draftChannel is unset.
    if (m_options.followSelection) {
        m_draftChannel = m_state.currentId();
        if (const auto key = draftKey()) {
            // A thread's draft comes from the store on this device and needs no session, so it is
            // fetched at once even while the session is awaited.
            if (m_state.awaitingSession() && !key->thread) {
                // A workspace painted from the cache has no session to ask with yet: the conversation's
                // draft is asked for once it has one (what is typed meanwhile stays).
                connect(
                    &m_state, &AppState::sessionReady, this, [this, key = *key] { detachTask(restoreDraft(key)); },
                    Qt::SingleShotConnection);
            } else {
                detachTask(restoreDraft(*key));
            }
        }
    }
    focusField();
}

Composer::~Composer()
{
    // A host that outlives the model (tests, shutdown order) must not reach into a model that is gone.
    if (m_stateAlive)
        flushDraft();
    if (m_upload)
        m_upload->cancel();
    // Deleting a null pointer does nothing, so a popup that was never made needs no check;
    // deleteLater is a call on the object and does need one.
    delete m_mentionPopup;
    delete m_shortcodePopup;
    if (m_emojiPicker)
        m_emojiPicker->deleteLater();
}

// Builds the column from top to bottom: editing banner, reply chips, upload progress, then the box
// with staged files, field and action row. The rows that depend on some activity start hidden and
// take no room in the layout until they are shown. Colours and most icons are left to applyTheme,
// so that they are set in the same place at the start and after a theme change.
void Composer::buildUi()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 0, 16, 12);
    column->setSpacing(6);

    // Editing banner: pencil, "Editing message", "Cancel (Esc)".
    m_editingBanner = new QWidget(this);
    m_editingBanner->setObjectName(QStringLiteral("editing-banner"));
    {
        auto *row = new QHBoxLayout(m_editingBanner);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(6);
        auto *pencil = plainLabel(m_editingBanner);
        // applyTheme finds this label and the cancel button by their object names, so a new name
        // has to be given in both places.
        pencil->setObjectName(QStringLiteral("editing-icon"));
        pencil->setFixedSize(16, 16);
        auto *label = plainLabel(QStringLiteral("Editing message"), m_editingBanner);
        QFont f(QStringLiteral("Lato"));
        f.setPixelSize(13);
        f.setBold(true);
        label->setFont(f);
        auto *cancel = new QPushButton(QStringLiteral("Cancel (Esc)"), m_editingBanner);
        cancel->setObjectName(QStringLiteral("cancel-edit"));
        cancel->setFlat(true);
        cancel->setCursor(Qt::PointingHandCursor);
        cancel->setFocusPolicy(Qt::TabFocus);
        connect(cancel, &QPushButton::clicked, this, &Composer::cancelEdit);
        row->addWidget(pencil);
        row->addWidget(label);
        row->addWidget(cancel);
        row->addStretch(1);
    }
    m_editingBanner->hide();
    column->addWidget(m_editingBanner);

    // Reply chips.
    m_chips = new QWidget(this);
    m_chips->setObjectName(QStringLiteral("smart-replies"));
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(4, 0, 4, 0);
    m_chipRow->setSpacing(6);
    m_chips->hide();
    column->addWidget(m_chips);

    // Upload progress.
    m_uploadRow = new QWidget(this);
    m_uploadRow->setObjectName(QStringLiteral("upload-progress"));
    {
        auto *row = new QHBoxLayout(m_uploadRow);
        row->setContentsMargins(4, 0, 4, 0);
        row->setSpacing(8);
        m_uploadLabel = plainLabel(m_uploadRow);
        m_uploadBar = new QProgressBar(m_uploadRow);
        m_uploadBar->setRange(0, 100);
        m_uploadBar->setTextVisible(false);
        m_uploadBar->setFixedHeight(6);
        m_uploadBar->setAccessibleName(QStringLiteral("Upload progress"));
        auto *cancel = new QPushButton(QStringLiteral("Cancel"), m_uploadRow);
        cancel->setObjectName(QStringLiteral("cancel-upload"));
        setPlainToolTip(cancel, QStringLiteral("Cancel upload"));
        cancel->setFlat(true);
        cancel->setCursor(Qt::PointingHandCursor);
        connect(cancel, &QPushButton::clicked, this, &Composer::cancelUpload);
        row->addWidget(m_uploadLabel);
        row->addWidget(m_uploadBar, 1);
        row->addWidget(cancel);
    }
    m_uploadRow->hide();
    column->addWidget(m_uploadRow);

    // The box: field, then the action row.
    m_box = new ComposerBox(this);
    m_box->setProperty(noticeKeepsClear, true);
    auto *boxColumn = new QVBoxLayout(m_box);
    boxColumn->setContentsMargins(10, 8, 8, 6);
    boxColumn->setSpacing(4);
    m_field = new ComposerField(m_box);
    m_field->setProperty(regionEntryProperty, true); // F6 to its region lands here, ready for typing
    m_field->setPlaceholderText(m_options.hint);
    m_field->setAccessibleName(m_options.hint);
    // Both hooks go through onKey, so the answer to whether a key is wanted cannot drift apart
    // from what is done with it: false acts on the key, true only asks.
    m_field->keyHandler = [this](QKeyEvent *e) { return onKey(e, false); };
    m_field->wantsKey = [this](QKeyEvent *e) { return onKey(e, true); };
    m_field->setMentionLength([this](QStringView text) { return typedMentionLength(m_state.users(), text); });
    m_field->installEventFilter(this);
    // Focus given to the composer as a whole lands in the text field.
    setFocusProxy(m_field);
    connect(m_field->document(), &QTextDocument::contentsChanged, this, &Composer::onDocumentChanged);
    // setBoxText and replaceRange move the caret too; without the m_programmatic check the popups
    // would be refreshed in the middle of a replacement.
    connect(m_field, &QPlainTextEdit::cursorPositionChanged, this, [this] {
        // Moving the caret out of a mention or shortcode closes its popup.
        if (m_programmatic)
            return;
        if (mentionPopupOpen())
            refreshMentions();
        if (!m_shortcodeOptions.isEmpty())
            refreshShortcodes();
    });
    connect(m_field, &ComposerField::filesDropped, this, &Composer::confirmUploadFiles);
    connect(m_field, &ComposerField::imagePasted, this, [this](const QImage &image) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG")) {
            showNotice(this, QStringLiteral("Upload failed"));
            return;
        }
        // The quoted 'at' is literal text in the format. The time uses dots because Windows allows
        // no colon in file names: a picture pasted at seven seconds past 14:05 has a name ending
        // in "at 14.05.07.png".
        const QString stamp = m_state.now().toString(QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
        // A pasted picture waits in the box with its thumbnail; it goes out with the next Enter.
        stageBytes(QStringLiteral("Pasted image %1.png").arg(stamp), png, image);
    });
    // Attachments waiting to go, above the text that becomes their message.
    m_stagedRow = new QWidget(m_box);
    m_stagedRow->setObjectName(QStringLiteral("composer-attachments"));
    m_stagedRow->setAccessibleName(tr("Attachments"));
    auto *stagedLayout = new QHBoxLayout(m_stagedRow);
    stagedLayout->setContentsMargins(0, 2, 0, 4);
    stagedLayout->setSpacing(8);
    m_stagedRow->hide();
    boxColumn->addWidget(m_stagedRow);
    boxColumn->addWidget(m_field);

    auto *actions = new QHBoxLayout();
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(2);
    m_toolbar = new ArrowToolbar(QStringLiteral("Formatting"), m_box);
    m_toolbar->setObjectName(QStringLiteral("formatting-toolbar"));
    struct FormatButton {
        Glyph icon;
        FormatChord chord;
        const char *tip;
        const char *key;
    };
    static constexpr FormatButton formatButtons[] = {
        {Glyph::bold, FormatChord::bold, "Bold", "fmt-bold"},
        {Glyph::italic, FormatChord::italic, "Italic", "fmt-italic"},
        {Glyph::strike, FormatChord::strike, "Strikethrough", "fmt-strike"},
        {Glyph::code, FormatChord::code, "Code", "fmt-code"},
    };
    QList<QAbstractButton *> fmtButtons;
    for (const FormatButton &button : formatButtons) {
        QToolButton *b = actionButton(QString::fromLatin1(button.key), QString::fromLatin1(button.tip), m_toolbar);
        // The glyph travels with the button, so applyTheme can draw the icon again in new colours
        // without a second table of buttons.
        b->setProperty("glyph", int(button.icon));
        const FormatChord chord = button.chord;
        connect(b, &QToolButton::clicked, this, [this, chord] { applyChord(chord); });
        fmtButtons.append(b);
    }
    m_toolbar->setButtons(fmtButtons);
    actions->addWidget(m_toolbar);
    actions->addStretch(1);

    // The tip is empty for now because it depends on the preference; refreshToolbar fills it in at
    // the end of buildUi.
    m_toggleToolbar = actionButton(QStringLiteral("toggle-formatting-toolbar"), QString(), m_box);
    m_toggleToolbar->setCheckable(true);
    // The click changes the preference, and the displayPrefs signal then brings the button up to
    // date. It has to be clicked and not toggled: refreshToolbar calls setChecked, which emits
    // toggled and would flip the preference again.
    connect(m_toggleToolbar, &QToolButton::clicked, this, [this] { detachTask(m_state.toggleFormattingToolbar()); });
    m_suggestButton = actionButton(QStringLiteral("suggest-replies-button"), QStringLiteral("Suggest replies (AI)"), m_box);
    m_suggestSpinner = new Spinner(14, m_suggestButton);
    // The button's size is fixed, so the spinner can be centred once: (30 - 14) / 2 = 8 across and
    // (28 - 14) / 2 = 7 down.
    m_suggestSpinner->move((m_suggestButton->width() - 14) / 2, (m_suggestButton->height() - 14) / 2);
    m_suggestSpinner->hide();
    connect(m_suggestButton, &QToolButton::clicked, this, &Composer::suggestReplies);
    m_mentionButton = actionButton(QStringLiteral("mention-button"), QStringLiteral("Mention someone"), m_box);
    connect(m_mentionButton, &QToolButton::clicked, this, &Composer::startMention);
    m_emojiButton = actionButton(QStringLiteral("emoji-button"), QStringLiteral("Emoji"), m_box);
    connect(m_emojiButton, &QToolButton::clicked, this, [this] { setEmojiOpen(!emojiOpen()); });
    m_attachButton = actionButton(QStringLiteral("attach-button"), QStringLiteral("Attach a file"), m_box);
    m_attachSpinner = new Spinner(14, m_attachButton);
    m_attachSpinner->move((m_attachButton->width() - 14) / 2, (m_attachButton->height() - 14) / 2);
    m_attachSpinner->hide();
    connect(m_attachButton, &QToolButton::clicked, this, &Composer::chooseFile);
    m_sendButton = new SendButton(m_box);
    connect(m_sendButton, &QAbstractButton::clicked, this, &Composer::send);
    for (QWidget *w :
         std::initializer_list<QWidget *>{m_toggleToolbar, m_suggestButton, m_mentionButton, m_emojiButton, m_attachButton})
        actions->addWidget(w);
    actions->addSpacing(4);
    actions->addWidget(m_sendButton);
    boxColumn->addLayout(actions);
    column->addWidget(m_box);

    // A new button is enabled, but the box starts empty. It is not visible yet either, so the grey
    // is set without an animation.
    m_sendButton->setReady(false);
    refreshToolbar();
}

// Runs after buildUi and again at each theme change. Icons have their colour drawn into them, so
// they are made anew here and not just repainted.
void Composer::applyTheme()
{
    const MurelTheme &t = theme();
    // Style sheets first, palettes after: polishing under a style sheet gives widgets palettes of their own,
    // which would hide colours set before it until a restart.
    m_box->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px; background: transparent; }"
                                        "QToolButton:hover { background: %1; }"
                                        "QToolButton:focus { border: 1px solid %2; }")
                             .arg(t.rowHover.name(), t.accent.name()));
    m_chips->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                          " border-radius: 12px; padding: 3px 10px; }"
                                          "QPushButton:hover { background: %4; }")
                               .arg(t.textPrimary.name(), t.surface.name(), t.border.name(), t.rowHover.name()));
    QPalette p = m_field->palette();
    p.setColor(QPalette::Base, t.composerBackground);
    p.setColor(QPalette::Text, t.textPrimary);
    p.setColor(QPalette::PlaceholderText, t.textSecondary);
    m_field->setPalette(p);
    // The style sheet above gave the field's viewport a palette of its own, which the field's no longer
    // reaches: it takes the new colours too.
    m_field->viewport()->setPalette(p);
    QFont body(QStringLiteral("Lato"));
    body.setFamilies(murelFontFamilies());
    body.setPixelSize(15);
    m_field->setFont(body);

    QPalette own = palette();
    own.setColor(QPalette::WindowText, t.textSecondary);
    own.setColor(QPalette::ButtonText, t.textSecondary);
    setPalette(own);

    for (QAbstractButton *b : m_toolbar->buttons())
        b->setIcon(glyphIcon(Glyph(b->property("glyph").toInt()), 18, t.textSecondary));
    // While suggestions are being fetched the icon stays empty, because the spinner occupies the
    // same spot; the attach button below does the same during an upload.
    m_suggestButton->setIcon(m_suggesting ? QIcon() : glyphIcon(Glyph::sparkle, 18, t.textSecondary));
    m_suggestSpinner->setColor(t.accent);
    m_mentionButton->setIcon(glyphIcon(Glyph::at, 18, t.textSecondary));
    m_emojiButton->setIcon(glyphIcon(Glyph::smile, 18, emojiOpen() ? t.accent : t.textSecondary));
    m_attachButton->setIcon(m_uploading ? QIcon() : glyphIcon(Glyph::paperclip, 18, t.textSecondary));
    m_attachSpinner->setColor(t.accent);
    if (auto *pencil = m_editingBanner->findChild<QLabel *>(QStringLiteral("editing-icon")))
        pencil->setPixmap(glyphIcon(Glyph::pencil, 16, t.accent).pixmap(16, 16));
    if (auto *cancel = m_editingBanner->findChild<QPushButton *>(QStringLiteral("cancel-edit")))
        cancel->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0 2px; }"
                                             "QPushButton:hover { text-decoration: underline; }")
                                  .arg(t.accent.name()));
    refreshToolbar();
    m_box->update();
    m_sendButton->update();
}

// ---- key handling ------------------------------------------------------------------------------------

bool Composer::onKey(QKeyEvent *event, bool dryRun)
{
    // Tries the key in a fixed order: auto-repeat, format chords, an open popup, Up to recall a
    // message, Escape to leave an edit, and Enter to send. True means the key is taken. A dry run
    // must give the same answer without changing anything, so each action in here sits behind a
    // check of dryRun.
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool controlOrMeta = mods.testFlag(Qt::ControlModifier) || mods.testFlag(Qt::MetaModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (event->isAutoRepeat()) {
        // A held Enter sends once; the repeats neither send again nor fill the box with empty lines.
        if (enter && !shift) {
            return true;
        }
        return false;
    }

    // Chords come before the popups, so formatting works while one is open.
    if (const auto chord = formatChordFor(alt, logicalKey(key, mods), controlOrMeta, shift)) {
        if (!dryRun)
            applyChord(*chord);
        return true;
    }

    const bool popup = mentionPopupOpen() || !m_shortcodeOptions.isEmpty();
    if (popup) {
        const bool mention = mentionPopupOpen();
        const int count = int(mention ? m_mentionOptions.size() : m_shortcodeOptions.size());
        // A reference to the index in use lets the keys below serve both popups with the same
        // code.
        int &index = mention ? m_mentionIndex : m_shortcodeIndex;
        switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Up:
            if (!dryRun) {
                // Adding count before the modulo avoids a negative index: with 5 matches, Up from
                // 0 gives (0 + 5 - 1) % 5 = 4, and Down from 4 gives 0.
                index = key == Qt::Key_Down ? (index + 1) % count : (index + count - 1) % count;
                // Remembers that the person chose a match, which lets Enter complete the shortcode
                // instead of sending.
                if (!mention)
                    m_shortcodeMoved = true;
                if (SuggestionPopup *p = mention ? m_mentionPopup.data() : m_shortcodePopup.data())
                    p->setCurrent(index);
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter sends ":re" as typed unless the person moved to a match; Tab always completes.
            if (!mention && !m_shortcodeMoved) {
                if (!dryRun)
                    closeShortcodes();
                // This leaves the switch and not the method, so a plain Enter goes on to the send
                // at the end, and Shift+Enter is turned away before it and left to the field.
                break;
            }
            // For a mention, or a shortcode match the person moved to, Enter completes just as Tab
            // does.
            [[fallthrough]];
        case Qt::Key_Tab:
            if (!dryRun) {
                if (mention)
                    pick(m_mentionOptions.value(m_mentionIndex));
                else
                    pickShortcode(m_shortcodeIndex);
            }
            return true;
        case Qt::Key_Escape:
            if (!dryRun) {
                if (mention)
                    closeMentions();
                else
                    closeShortcodes();
            }
            return true;
        default:
            // Other keys are left to the field while the popup is open; if they change the text,
            // onDocumentChanged refreshes the matches.
            return false;
        }
    }

    // Just these four modifiers rule Up out. Asking for no modifier at all would fail on macOS,
    // where arrow keys carry KeypadModifier.
    if (key == Qt::Key_Up && !(mods & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        const auto target = messageToEditOnUpArrow(m_state.me(), text(), editCandidates());
        if (!target)
            return false;
        if (!dryRun)
            recallForEdit(*target);
        return true;
    }
    if (key == Qt::Key_Escape) {
        if (!m_editing)
            return false;
        if (!dryRun)
            cancelEdit();
        return true;
    }
    // Shift is turned away before Enter is looked at, which leaves Shift+Enter to the field.
    if (shift)
        return false;
    if (enter) {
        if (!dryRun)
            send();
        return true;
    }
    return false;
}

QList<Message> Composer::editCandidates() const
{
    // A list supplied by the host comes first. Otherwise a box with a thread offers that thread's
    // replies, so Up does not recall a message from the conversation behind it.
    if (m_options.messages)
        return m_options.messages();
    if (m_options.threadTs)
        return m_state.threadReplies();
    return m_state.currentMessages();
}

// ---- text changes ------------------------------------------------------------------------------------

QString Composer::text() const
{
    return m_field->toPlainText();
}

// m_lastText is updated even for changes made by the code, so that a repaint reported later is not
// taken for typing. Whatever follows the m_programmatic check happens for the person's own edits
// alone.
void Composer::onDocumentChanged()
{
    const QString now = text();
    // Repainting the runs also reports a change; only a change of the text counts.
    if (now == m_lastText)
        return;
    m_lastText = now;
    if (m_programmatic)
        return;
    if (m_options.onTyping)
        m_options.onTyping();
    refreshMentions();
    refreshShortcodes();
    scheduleDraftSave();
    updateHasText();
}

// Replaces the whole text and puts the caret at CARET, at the end when it is negative, and no
// further than the end when it is too large. The typing report, popups and draft save are all
// skipped, so a caller that needs them, or an up-to-date m_hasText, has to ask for them itself.
void Composer::setBoxText(const QString &value, int caret)
{
    m_programmatic = true;
    QTextCursor c(m_field->document());
    // Inserting over a full selection keeps the undo history, which setPlainText would clear.
    c.select(QTextCursor::Document);
    c.insertText(value);
    c.setPosition(caret < 0 ? int(value.size()) : qMin(caret, int(value.size())));
    m_field->setTextCursor(c);
    m_programmatic = false;
    m_lastText = text();
    m_field->ensureCursorVisible();
}

// Puts INSERT in place of the characters from FROM up to, but not including, TO and leaves the
// caret behind it. Replacing 6 to 9 of "hello :sm" with ":smile: " puts the caret at 14. As with
// setBoxText, the follow-up work is left to the caller.
void Composer::replaceRange(int from, int to, const QString &insert)
{
    m_programmatic = true;
    QTextCursor c(m_field->document());
    c.setPosition(from);
    c.setPosition(to, QTextCursor::KeepAnchor);
    c.insertText(insert);
    m_field->setTextCursor(c);
    m_programmatic = false;
    m_lastText = text();
}

// Spaces and line breaks alone count as no text, in line with the trimming in send. The signal
// goes out when the answer flips, not at each keystroke.
void Composer::updateHasText()
{
    const bool now = !text().trimmed().isEmpty();
    if (now == m_hasText)
        return;
    m_hasText = now;
    refreshSendReady();
    emit hasTextChanged(now);
}

void Composer::refreshSendReady()
{
    // Staged files can go without a word.
    const bool ready = m_hasText || !m_staged.isEmpty();
    // The button's enabled state serves as the last answer, so an update that changes nothing does
    // not restart the colour animation.
    if (ready != m_sendButton->isEnabled())
        m_sendButton->setReady(ready);
}

void Composer::focusField()
{
    m_field->setFocus(Qt::OtherFocusReason);
}

void Composer::setHint(const QString &hint)
{
    if (hint == m_options.hint && hint == m_field->placeholderText())
        return;
    m_options.hint = hint;
    m_field->setPlaceholderText(hint);
    m_field->setAccessibleName(hint);
    // The field repaints only when its placeholder appears or goes; a new one over an empty box must
    // show at once, not when something else next paints there.
    m_field->viewport()->update();
}

// ---- send and edit -----------------------------------------------------------------------------------

void Composer::send()
{
    // Empties the box before the message is delivered, so the next one can be typed meanwhile.
    // What a failure needs, namely the typed text, the message being edited and the draft key, is
    // copied first and handed to deliver, because the box may show another conversation by the
    // time the answer comes.
    const QString typed = text().trimmed();
    // Staged files go with a new message (an edit changes only the text).
    const bool withFiles = !m_staged.isEmpty() && !m_editing;
    // An edit whose text was deleted stops here too and stays open; it does not remove the
    // message.
    if (typed.isEmpty() && !withFiles)
        return;
    // The wire form is what goes out, while the typed form is kept to put back into the box after
    // a failure.
    const QString wire = typed.isEmpty() ? QString() : m_state.toWire(typed);
    const std::optional<Message> editing = m_editing;
    m_editing.reset();
    refreshEditingBanner();
    setBoxText(QString());
    closeMentions();
    closeShortcodes();
    updateHasText();
    // A save still waiting would write the sent text back as a draft after it has been emptied
    // below.
    m_draftTimer->stop();
    const std::optional<DraftKey> key = draftKey();
    if (key)
        storeDraft(m_state, *key, QString());
    focusField();
    if (withFiles) {
        sendStaged(typed, wire);
        return;
    }
    detachTask(deliver(typed, wire, editing, key));
}

// The parameters are taken by value because the coroutine needs them after its first wait, when
// the variables of send are gone.
QCoro::Task<> Composer::deliver(QString typed, QString wire, std::optional<Message> editing, std::optional<DraftKey> key)
{
    // Either object may be destroyed while the server answers. After a co_await, members may be
    // used only if self is still set, and the model only if state is.
    QPointer<Composer> self(this);
    QPointer<AppState> state(&m_state);
    QString why;
    try {
        if (editing)
            co_await m_state.editMessage(*editing, wire);
        else
            co_await m_options.onSend(wire);
        co_return;
    } catch (const std::exception &e) {
        why = failureDetail(e);
        qCDebug(lcComposer) << (editing ? "edit failed" : "send failed") << e.what();
    }
    if (self) {
        self->takeBackFailed(typed, editing, key, why);
    } else if (state && key) {
        // The box is gone: keep the text as the draft rather than lose it.
        storeDraft(*state, *key, typed);
    }
}

// Puts a failed text where its writer can find it: back in the box when that still has the same
// draft key, otherwise into the draft of the conversation or thread it came from. Two missing keys
// compare equal, so a box that keeps no drafts gets its text back as well.
void Composer::takeBackFailed(const QString &typed, const std::optional<Message> &editing,
                              const std::optional<DraftKey> &key, const QString &why)
{
    const QString notice = editing ? QStringLiteral("Couldn't save your edit%1. Your text is back in the box.").arg(why)
                                   : QStringLiteral("Couldn't send your message%1. Your text is back in the box.").arg(why);
    if (key != draftKey()) {
        // The user has moved on: the text becomes the old conversation's draft, ahead of what is there.
        if (key) {
            // The lambda captures nothing and is given its values as parameters. Captures live in
            // the lambda object, which is gone after this statement, while parameters are copied
            // into the coroutine and last until it ends.
            detachTask([](AppState *s, DraftKey key, QString typed) -> QCoro::Task<> {
                QPointer<AppState> guard(s);
                const QString existing = co_await fetchDraft(*s, key);
                if (!guard)
                    co_return;
                // The failed text comes first: "one" with an existing draft "two" is stored as
                // "one", a line break and "two".
                storeDraft(*s, key, existing.isEmpty() ? typed : typed + QLatin1Char('\n') + existing);
            }(&m_state, *key, typed));
        }
        showNotice(this,
                   editing
                       ? QStringLiteral("Couldn't save your edit%1. Its text is kept as that conversation's draft.").arg(why)
                       : QStringLiteral("Couldn't send your message%1. It is kept as that conversation's draft.").arg(why),
                   failureNoticeDuration);
        return;
    }
    const QString current = text();
    if (current.isEmpty()) {
        // Editing resumes only in an empty box; if something new was typed meanwhile, m_editing is
        // left as it is.
        if (editing) {
            m_editing = editing;
            refreshEditingBanner();
        }
        setBoxText(typed);
    } else {
        // Something new was typed meanwhile: the failed text goes back in front of it.
        setBoxText(typed + QLatin1Char('\n') + current, int(typed.size()));
    }
    // setBoxText does neither of these, and send has already emptied the stored draft, so the
    // returned text has to be planned for saving again.
    updateHasText();
    scheduleDraftSave();
    focusField();
    showNotice(this, notice, failureNoticeDuration);
}

void Composer::recallForEdit(const Message &message)
{
    // A set m_editing is what makes send change this message instead of posting a new one; the
    // whole message is kept because editMessage takes it.
    m_editing = message;
    refreshEditingBanner();
    // People edit names, not ids: the mentions show as typed, and sending converts them back.
    setBoxText(mentionsAsTyped(m_state.users(), message.text));
    updateHasText();
    focusField();
}

void Composer::cancelEdit()
{
    // Afterwards the box is empty and the next send is a new message.
    m_editing.reset();
    refreshEditingBanner();
    setBoxText(QString());
    closeMentions();
    updateHasText();
    focusField();
}

void Composer::refreshEditingBanner()
{
    m_editingBanner->setVisible(m_editing.has_value());
}

// ---- drafts ------------------------------------------------------------------------------------------

std::optional<QString> Composer::draftThread() const
{
    // The result is none both without a key and when the draft is the conversation's own.
    const std::optional<DraftKey> key = draftKey();
    return key ? key->thread : std::nullopt;
}

// Names the place where the box's text is kept, worked out afresh at each call. For conversation
// "C1" and thread "17" it is C1 with 17 when threadDrafts is on, and C1 without a thread when it
// is off. No key means that nothing is saved or restored.
std::optional<Composer::DraftKey> Composer::draftKey() const
{
    if (!m_draftChannel)
        return std::nullopt;
    if (!m_options.threadDrafts)
        return DraftKey{*m_draftChannel, std::nullopt};
    // A reply box without a thread has nothing of its own to keep, and never the conversation's draft.
    if (!m_options.threadTs || m_options.threadTs->isEmpty())
        return std::nullopt;
    return DraftKey{*m_draftChannel, m_options.threadTs};
}

// Takes the model as an argument and uses no member, so deliver can still call it once the box is
// gone. A thread's text goes to the store on this device, a conversation's to the model in a
// detached task.
void Composer::storeDraft(AppState &state, const DraftKey &key, const QString &text)
{
    if (key.thread)
        state.threadDrafts()->write(state.me(), key.channel, *key.thread, text);
    else
        detachTask(state.saveDraft(key.channel, text));
}

QCoro::Task<QString> Composer::fetchDraft(AppState &state, DraftKey key)
{
    if (key.thread)
        co_return state.threadDrafts()->read(state.me(), key.channel, *key.thread);
    co_return co_await state.loadDraft(key.channel);
}

// Each edit restarts the delay, so a burst of typing leads to one save. Text and key are captured
// together now, which keeps a late save from filing one conversation's text under another.
void Composer::scheduleDraftSave()
{
    m_draftTimer->stop();
    const std::optional<DraftKey> key = draftKey();
    if (!key)
        return;
    const QString captured = text();
    AppState *state = &m_state;
    m_draftTimer->start(draftDelay, [state, key = *key, captured] { storeDraft(*state, key, captured); });
}

void Composer::flushDraft()
{
    // Only a save still waiting goes out now. With none, what the box holds is stored already (or was never
    // typed): storing it again would cost a request at every switch, and would empty a draft whose text
    // has not arrived in the box yet.
    if (!m_draftTimer->isActive())
        return;
    m_draftTimer->stop();
    // The key is worked out at this moment, so callers must flush before they change
    // m_draftChannel or the thread; afterwards the old text would land under the new key.
    if (const auto key = draftKey())
        storeDraft(m_state, *key, text());
}

QCoro::Task<> Composer::restoreDraft(DraftKey key)
{
    QPointer<Composer> self(this);
    const QString draft = co_await fetchDraft(m_state, key);
    if (!self)
        co_return;
    // During the wait the person may have moved on or begun to type. The draft is then left alone,
    // since it would appear in the wrong place or replace the new text.
    if (draftKey() != key || !text().isEmpty() || draft.isEmpty())
        co_return;
    // setBoxText plans no save, so restoring a draft does not store it straight back.
    setBoxText(draft);
    updateHasText();
}

void Composer::setThreadTs(const std::optional<QString> &threadTs)
{
    if (threadTs == m_options.threadTs)
        return;
    // Without thread drafts the text stays in the box, and only the thread that the next message
    // goes to changes.
    if (!m_options.threadDrafts) {
        m_options.threadTs = threadTs;
        return;
    }
    // The old thread keeps what was typed for it; the box takes up the new thread's draft.
    flushDraft();
    m_options.threadTs = threadTs;
    takeUpDraft();
}

// The conversation may be none: the box is then cleared, and no draft is asked for because
// draftKey gives no key.
void Composer::switchConversation(const std::optional<QString> &conversationId)
{
    if (conversationId == m_draftChannel)
        return;
    flushDraft();
    m_draftChannel = conversationId;
    takeUpDraft();
}

// Clears what belonged to the place left and then asks for the new draft. The box must be empty
// first, because restoreDraft does not touch one that holds text, and callers have to flush the
// old draft before this and set the new channel or thread.
void Composer::takeUpDraft()
{
    m_editing.reset();
    refreshEditingBanner();
    setBoxText(QString());
    closeMentions();
    closeShortcodes();
    m_suggestedReplies.clear();
    refreshChips();
    // Files staged for the conversation left wait for it; the one come to shows its own.
    if (stagedKey() != m_stagedFor) {
        if (!m_staged.isEmpty())
            m_stagedElsewhere.insert(m_stagedFor, m_staged);
        m_stagedFor = stagedKey();
        // take removes the entry as it returns it, so staged files are held in one place at a
        // time; a key with nothing waiting gives an empty list.
        m_staged = m_stagedElsewhere.take(m_stagedFor);
        refreshStaged();
    }
    updateHasText();
    if (const auto key = draftKey()) {
        detachTask(restoreDraft(*key));
        focusField();
    }
}

// ---- formatting --------------------------------------------------------------------------------------

void Composer::applyChord(FormatChord chord)
{
    // Runs the format on a copy of the text and selection and then puts both results back. The
    // anchor goes in as base and the caret as extent, so the direction of the selection is not
    // lost.
    const QTextCursor c = m_field->textCursor();
    const TextValue before{text(), c.anchor(), c.position()};
    const TextValue after = applyFormat(before, chord);
    setBoxText(after.text);
    QTextCursor sel(m_field->document());
    const int size = int(after.text.size());
    // A negative position stands for the end of the text, and one beyond the end is pulled back to
    // it, since setPosition does not accept a position outside the document.
    const int base = after.base < 0 ? size : qMin(after.base, size);
    const int extent = after.extent < 0 ? size : qMin(after.extent, size);
    sel.setPosition(base);
    sel.setPosition(extent, QTextCursor::KeepAnchor);
    // Setting the selection moves the caret, which would otherwise refresh the popups from the
    // cursor handler.
    m_programmatic = true;
    m_field->setTextCursor(sel);
    m_programmatic = false;
    // The new text did not pass through the typing path of onDocumentChanged, so the draft save
    // and the send button are brought up to date here.
    closeMentions();
    scheduleDraftSave();
    updateHasText();
    focusField();
}

bool Composer::formattingToolbarShown() const
{
    // The narrowest size class hides the toolbar even when the preference is on.
    return m_state.displayPrefs().formattingToolbar && PrimaryViewSizeScope::of(this) != PrimaryViewSize::xs;
}

void Composer::refreshToolbar()
{
    // The toggle shows the preference and not what is visible, so in the xs class it can be
    // checked while the toolbar is hidden.
    const bool on = m_state.displayPrefs().formattingToolbar;
    m_toolbar->setVisible(formattingToolbarShown());
    m_toggleToolbar->setChecked(on);
    setPlainToolTip(m_toggleToolbar,
                    on ? QStringLiteral("Hide formatting toolbar") : QStringLiteral("Show formatting toolbar"));
    m_toggleToolbar->setAccessibleName(m_toggleToolbar->toolTip());
    m_toggleToolbar->setIcon(glyphIcon(Glyph::formatting, 18, on ? theme().accent : theme().textSecondary));
}

// ---- events ------------------------------------------------------------------------------------------

bool Composer::eventFilter(QObject *watched, QEvent *event)
{
    // Watches the field, from buildUi on, and the window, from the first show on. Events are only
    // observed here and go on to the base class.
    if (watched == m_field) {
        if (event->type() == QEvent::FocusIn) {
            m_box->setFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            m_box->setFocused(false);
            // A click elsewhere closes the popups, but not a click on a popup row (which keeps focus).
            auto *fe = static_cast<QFocusEvent *>(event);
            // Two reasons keep the popups open: another popup took the focus, or the window as a
            // whole became active or inactive.
            if (fe->reason() != Qt::PopupFocusReason && fe->reason() != Qt::ActiveWindowFocusReason) {
                closeMentions();
                closeShortcodes();
            }
        }
    } else if (event->type() == QEvent::Close && watched == window()) {
        // The program may end with this window, before the draft timer fires, so a waiting save
        // goes out now.
        flushDraft();
    }
    return QFrame::eventFilter(watched, event);
}

void Composer::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Repeated at each show because the box may sit in another window by then. Installing the same
    // filter twice on one object does not make it run twice.
    window()->installEventFilter(this);
    auto *scope = PrimaryViewSizeScope::find(this);
    // The scope is looked up again for the same reason; comparing it with the last one keeps
    // repeated shows from adding a second connection, which would refresh the toolbar twice.
    if (scope != m_sizeScope) {
        if (m_sizeScope)
            disconnect(m_sizeScope, nullptr, this, nullptr);
        m_sizeScope = scope;
        if (scope)
            connect(scope, &PrimaryViewSizeScope::sizeClassChanged, this, &Composer::refreshToolbar);
    }
    // The size class may differ from the one in force when the toolbar was last refreshed.
    refreshToolbar();
}

void Composer::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // The popups float over the window, not inside the box: they go when the box does.
    closeMentions();
    closeShortcodes();
    setEmojiOpen(false);
}

// An open popup floats outside the box and does not move along with it, so it is shown again at
// the new place; resizeEvent does the same for a new size.
void Composer::moveEvent(QMoveEvent *event)
{
    QFrame::moveEvent(event);
    if (mentionPopupOpen() || !m_shortcodeOptions.isEmpty())
        showPopups();
}

void Composer::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    if (mentionPopupOpen() || !m_shortcodeOptions.isEmpty())
        showPopups();
}

} // namespace murel
