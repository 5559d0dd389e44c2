/*
 * Draws the signed-in user's avatar as a button and, on a click, opens a sheet that sets or clears
 * their status. Both parts read the status from AppState, and the sheet writes it back through
 * AppState's coroutines. The button repaints when AppState reports a change in the roster or the
 * statuses, so the sheet needs no link back to it. A sheet is filled once from the status held
 * when it opens and deleted when it closes, which can happen while its request is still out.
 */
#include "sidebar/status_sheet.h"

#include "widgets/dialog_sheet.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "rendering/emoji_shortcodes.h"
#include "widgets/talvo_avatar.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>
#include <QLoggingCategory>

namespace murel {

Q_LOGGING_CATEGORY(lcSidebar, "murel.sidebar", QtInfoMsg)

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// Sizes are in pixels because the glyphs go into boxes of fixed pixel size, such as 11 in the
// 15-pixel tile on the avatar. Lato serves characters the emoji font lacks.
QFont emojiFont(int pixelSize)
{
    QFont f;
    f.setFamilies({QStringLiteral("Noto Color Emoji"), QStringLiteral("Lato")});
    f.setPixelSize(pixelSize);
    return f;
}

} // namespace

std::optional<QString> statusExpiry(const QDateTime &now, int minutes)
{
    if (minutes < 1)
        return std::nullopt;
    // Converting to UTC first makes the text end in "Z": 10:00 at UTC+1 with 60 minutes gives
    // 10:00:00Z. The product is taken in 64 bits, since an int would overflow above 35,791,394
    // minutes.
    return now.toUTC().addSecs(qint64(minutes) * 60).toString(Qt::ISODate);
}

// The names serve three ends: emojiGlyph() turns them into the tile's picture, they complete the
// tile's object name, by which chooseEmoji() finds it, and save() sends the chosen one.
const QStringList &statusEmojiChoices()
{
    static const QStringList names{QStringLiteral("calendar"),   QStringLiteral("speech_balloon"),
                                   QStringLiteral("coffee"),     QStringLiteral("palm_tree"),
                                   QStringLiteral("house"),      QStringLiteral("face_with_thermometer"),
                                   QStringLiteral("headphones"), QStringLiteral("bus")};
    return names;
}

// ---- MyStatusButton ----------------------------------------------------------------------------------------

MyStatusButton::MyStatusButton(AppState &state, QWidget *parent) : QAbstractButton(parent), m_state(state)
{
    setObjectName(QStringLiteral("my-status-button"));
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // window() is asked at the click, not here, so the sheet gets the top-level window the button
    // sits in by then.
    connect(this, &QAbstractButton::clicked, this, [this] { showStatusSheet(window(), m_state); });
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & (StateScope::roster | StateScope::statuses))
            refresh();
    });
    // The signal tells only of later changes, so the first state is taken here.
    refresh();
}

void MyStatusButton::refresh()
{
    const std::optional<User> me = m_state.user(m_state.me());
    // Without a user there is no name or avatar to show, so the button hides until a roster change
    // brings one.
    setVisible(me.has_value());
    if (!me)
        return;
    const UserStatus &status = m_state.myStatus();
    const bool set = !status.emoji.isEmpty() || !status.text.isEmpty();
    const QString tip = me->displayName + (set ? QStringLiteral(" -- ") + status.text : QStringLiteral(" -- set a status"));
    setPlainToolTip(this, tip);
    setAccessibleName(tip);
    update();
}

void MyStatusButton::paintEvent(QPaintEvent *)
{
    const std::optional<User> me = m_state.user(m_state.me());
    if (!me)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF avatar(0, 0, 26, 26);
    paintAvatar(p, avatar, me->id, me->initials(), theme().sidebarBackground);
    if (hasFocus()) {
        p.setPen(QPen(QColor::fromRgba(0xFF1D9BD1), 2));
        // The 2-pixel pen is centred on its line, so moving the line in by 1 keeps the whole ring
        // inside the avatar.
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(avatar.adjusted(1, 1, -1, -1), 4, 4);
    }
    const UserStatus &status = m_state.myStatus();
    if (status.emoji.isEmpty() && status.text.isEmpty())
        return;
    // The tile spans 15 to 30 and the avatar 0 to 26, so they overlap by 11 pixels at the bottom
    // right. Filled with the sidebar's colour, the tile looks cut out of the avatar.
    const QRectF tile(15, 15, 15, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(theme().sidebarBackground);
    p.drawRoundedRect(tile, 4, 4);
    p.setFont(emojiFont(11));
    p.setPen(Qt::white);
    p.drawText(tile, Qt::AlignCenter, emojiGlyph(status.emoji.isEmpty() ? QStringLiteral("speech_balloon") : status.emoji));
}

// ---- StatusSheet -------------------------------------------------------------------------------------------

StatusSheet::StatusSheet(AppState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    presentAsSheet(this);
    setObjectName(QStringLiteral("status-sheet"));
    setWindowTitle(QStringLiteral("Set a status"));
    // Accepting or rejecting the sheet deletes it, so save() and clear() must not touch members
    // after a wait without checking first.
    setAttribute(Qt::WA_DeleteOnClose);
    const MurelTheme &t = theme();
    const UserStatus &current = state.myStatus();
    // A current emoji outside the offered choices is kept: no tile is marked, but it shows beside
    // the text and is saved again unless another is picked.
    m_emoji = current.emoji.isEmpty() ? QStringLiteral("speech_balloon") : current.emoji;

    auto *title = plainLabel(QStringLiteral("Set a status"));
    QFont tf = title->font();
    tf.setPixelSize(18);
    tf.setWeight(QFont::Black);
    title->setFont(tf);

    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(6);
    for (const QString &name : statusEmojiChoices()) {
        auto *tile = new QToolButton;
        tile->setObjectName(QStringLiteral("status-emoji-") + name);
        tile->setText(emojiGlyph(name));
        tile->setFont(emojiFont(18));
        tile->setFixedSize(38, 38);
        tile->setCheckable(true);
        setPlainToolTip(tile, QStringLiteral(":") + name + QStringLiteral(":"));
        tile->setAccessibleName(name);
        tile->setCursor(Qt::PointingHandCursor);
        // A click on the tile already chosen would uncheck it; chooseEmoji() checks it again, so
        // one stays marked.
        connect(tile, &QToolButton::clicked, this, [this, name] { chooseEmoji(name); });
        m_tiles.append(tile);
        tiles->addWidget(tile);
    }
    tiles->addStretch(1);

    m_chosenGlyph = plainLabel();
    m_chosenGlyph->setObjectName(QStringLiteral("status-chosen-emoji"));
    m_chosenGlyph->setFont(emojiFont(20));
    m_text = new QLineEdit(current.text);
    m_text->setObjectName(QStringLiteral("status-text-field"));
    m_text->setPlaceholderText(QStringLiteral("What's your status?"));
    m_text->setAccessibleName(QStringLiteral("What's your status?"));
    m_text->setMaxLength(100);
    m_text->setMinimumHeight(34);
    auto *textRow = new QHBoxLayout;
    textRow->addWidget(m_chosenGlyph);
    textRow->addWidget(m_text, 1);

    m_clearAfter = new QComboBox;
    m_clearAfter->setObjectName(QStringLiteral("status-clear-after"));
    m_clearAfter->setAccessibleName(QStringLiteral("Clear after"));
    // The item data is the number of minutes save() hands to statusExpiry(); 0 gives no expiry.
    // The box starts on this first item whatever expiry the current status has.
    m_clearAfter->addItem(QStringLiteral("Don't clear"), 0);
    m_clearAfter->addItem(QStringLiteral("1 hour"), 60);
    m_clearAfter->addItem(QStringLiteral("4 hours"), 240);
    m_clearAfter->addItem(QStringLiteral("Today"), 1440);
    auto *clearLabel = plainLabel(QStringLiteral("Clear after"));
    clearLabel->setBuddy(m_clearAfter);
    auto *clearRow = new QHBoxLayout;
    clearRow->addWidget(clearLabel);
    clearRow->addWidget(m_clearAfter, 1);

    m_clear = new QPushButton(QStringLiteral("Clear status"));
    m_clear->setObjectName(QStringLiteral("status-clear"));
    m_clear->setVisible(!current.emoji.isEmpty() || !current.text.isEmpty());
    connect(m_clear, &QPushButton::clicked, this, [this] { detachTask(clear()); });
    auto *cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("status-cancel"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *saveButton = new QPushButton(QStringLiteral("Save"));
    saveButton->setObjectName(QStringLiteral("status-save"));
    saveButton->setDefault(true);
    saveButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #007A5A; color: white; border: none; border-radius: 4px;"
                       " padding: 6px 16px; font-weight: bold; }"));
    connect(saveButton, &QPushButton::clicked, this, [this] { detachTask(save()); });
    // Enter in the field presses the default button: one save, not two.
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_clear);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(saveButton);

    // The widgets above were made without a parent; adding their rows to the sheet's own layout
    // gives them to the sheet, which deletes them with itself.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    column->addWidget(title);
    column->addLayout(tiles);
    column->addLayout(textRow);
    column->addLayout(clearRow);
    column->addLayout(buttons);
    setFixedWidth(420);

    QPalette pal = palette();
    pal.setColor(QPalette::Window, t.surface);
    setPalette(pal);
    // Marks the starting tile and fills the glyph label, so it must come after both exist.
    chooseEmoji(m_emoji);
    m_text->setFocus();
}

void StatusSheet::chooseEmoji(const QString &name)
{
    m_emoji = name;
    const MurelTheme &t = theme();
    for (QToolButton *tile : std::as_const(m_tiles)) {
        // Tiles are told apart by object name, so this prefix must stay the same as in the
        // constructor.
        const bool chosen = tile->objectName() == QStringLiteral("status-emoji-") + name;
        tile->setChecked(chosen);
        tile->setStyleSheet(
            chosen ? QStringLiteral("QToolButton { background: %1; border: 2px solid %2; border-radius: 6px; }")
                         .arg(t.raised.name(QColor::HexArgb), t.accent.name(QColor::HexArgb))
                   : QStringLiteral("QToolButton { background: transparent; border: 1px solid transparent;"
                                    " border-radius: 6px; } QToolButton:hover { background: %1; }")
                         .arg(t.rowHover.name(QColor::HexArgb)));
    }
    m_chosenGlyph->setText(emojiGlyph(name));
}

QCoro::Task<> StatusSheet::save()
{
    // The sheet may be cancelled and deleted while the request is out. Whatever is needed after
    // the wait is therefore a local, and the sheet is reached only through this pointer, which
    // turns null with it.
    QPointer<StatusSheet> self(this);
    AppState &state = m_state;
    const QString text = m_text->text().trimmed();
    const QString emoji = m_emoji;
    // An emoji alone or a text alone is enough; text of nothing but spaces counts as empty after
    // trimming.
    if ((text.isEmpty() && emoji.isEmpty()) || m_saving)
        co_return;
    m_saving = true;
    // The time counts from the moment of saving, not from the server's answer.
    const std::optional<QString> expiry = statusExpiry(state.now(), m_clearAfter->currentData().toInt());
    try {
        co_await state.setStatus(emoji, text, expiry);
    } catch (const std::exception &e) {
        // The model changed nothing; the sheet stays open to try again or cancel.
        qCDebug(lcSidebar) << "setting the status failed:" << e.what();
        // Without this reset the guard above would turn away every further try. After a success it
        // stays set, as the sheet closes.
        if (self)
            self->m_saving = false;
        co_return;
    }
    if (self)
        self->accept();
}

QCoro::Task<> StatusSheet::clear()
{
    QPointer<StatusSheet> self(this);
    AppState &state = m_state;
    try {
        co_await state.clearStatus();
    } catch (const std::exception &e) {
        // As with saving: the sheet stays open.
        qCDebug(lcSidebar) << "clearing the status failed:" << e.what();
        co_return;
    }
    // Null when the sheet was closed during the wait; the status is cleared all the same.
    if (self)
        self->accept();
}

StatusSheet *showStatusSheet(QWidget *view, AppState &state)
{
    auto *sheet = new StatusSheet(state, view);
    // open() returns at once, so the caller gets a sheet still on screen. It deletes itself on
    // closing: hold the result in a QPointer if it is kept.
    sheet->open();
    return sheet;
}

} // namespace murel
