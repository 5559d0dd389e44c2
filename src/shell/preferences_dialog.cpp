/*
 * Builds the preferences dialog, a scrolling column of self-painted setting rows above a button
 * bar. A click runs the row's callback, which writes to the application state or to one of the
 * app-wide settings and leaves the other rows alone. The change signals of those sources then lead
 * to sync(), which reads the current values and corrects the rows that differ. Rows and values
 * meet through object names, so a key given in build() must appear in the same spelling in sync().
 * Theme changes also run applyTheme(), which recolours the palette and the style sheets.
 */
#include "shell/preferences_dialog.h"

#include "widgets/dialog_sheet.h"
#include "appearance/device_notifications.h"
#include "appearance/device_tray.h"
#include "appearance/theme.h"
#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "shell/nav_layout.h"
#include "shell/shortcuts_help.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "rendering/spell_checker.h"
#include "update/update_dialogs.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace murel {

namespace {

// Painting code asks for this at each paint instead of storing colours, so a repaint is enough to
// pick up a new theme there. Palettes and style sheets hold copies and need applyTheme().
const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setFamilies(murelFontFamilies());
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Width of the switch track. textRect() reserves it and paintEvent() draws it, so both must use
// this constant.
constexpr int markerWidth = 44;

// Sliders on three rails: the preferences icon.
class TuningIcon : public QWidget {
public:
    explicit TuningIcon(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = currentTheme().textPrimary;
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap));
        // Horizontal centres of the knobs, one per rail; the rails lie at y 5, 11 and 17.
        const double knobs[] = {14, 7, 12};
        for (int i = 0; i < 3; ++i) {
            const double y = 5 + i * 6;
            p.drawLine(QPointF(3, y), QPointF(19, y));
        }
        // Filled with the surface colour and drawn after the rails, so that the line doesn't show
        // through the knobs.
        p.setBrush(currentTheme().surface);
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(knobs[i], 5 + i * 6), 2.4, 2.4);
    }
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    // applyTheme() recognises section headings by this property and gives them the secondary text
    // colour.
    label->setProperty("role", QStringLiteral("section"));
    label->setFont(pixelFont(13, QFont::Bold));
    label->setContentsMargins(0, 18, 0, 6);
    return label;
}

} // namespace

// ---- setting row -----------------------------------------------------------------------------------------

SettingRow::SettingRow(Kind kind, const QString &title, const QString &subtitle, const QString &key, QWidget *parent)
    : QAbstractButton(parent), m_kind(kind), m_subtitle(subtitle)
{
    // The name under which sync() finds the row; it also has to be unique within the dialog,
    // because findChild returns a single match.
    setObjectName(key);
    setText(title);
    setCheckable(true);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Makes the layout ask heightForWidth(), without which a wrapped subtitle would not get the
    // extra lines it needs.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Gives the left edge and width of the text column; the height stays 0 because the callers measure
// it themselves. At width 440 a radio or check row gets 400 pixels from x 32, and a switch row 372
// from x 8. The floor of 40 keeps the wrapping width positive in very narrow rows.
QRect SettingRow::textRect(int width) const
{
    // Radio dots and tick boxes lead the row; switches close it.
    if (m_kind != Kind::toggle)
        return QRect(32, 0, std::max(40, width - 40), 0);
    return QRect(8, 0, std::max(40, width - markerWidth - 24), 0);
}

// Measures the wrapped title and subtitle with the same fonts and column width as paintEvent(); if
// the two drift apart, text is cut off or sits off centre. The height of 10000 is just a bound
// generous enough not to limit the wrapping. A title 18 high with no subtitle gives 18 + 16 = 34,
// raised to the minimum of 36.
int SettingRow::heightForWidth(int width) const
{
    const QRect text = textRect(width);
    const QFontMetrics titleMetrics(pixelFont(15, QFont::Bold));
    int height = titleMetrics.boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, this->text()).height();
    if (!m_subtitle.isEmpty()) {
        const QFontMetrics subMetrics(pixelFont(13, QFont::Normal));
        height += 2 + subMetrics.boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, m_subtitle).height();
    }
    return std::max(36, height + 16);
}

QSize SettingRow::sizeHint() const
{
    return {440, heightForWidth(440)};
}

QSize SettingRow::minimumSizeHint() const
{
    // The height matches the floor in heightForWidth().
    return {200, 36};
}

// QAbstractButton calls this on a click before it emits clicked, so the callbacks receive the new
// state. A radio row stays on when clicked again. It doesn't switch off its alternatives: after a
// click on Dark, Light keeps its dot until the mode change reaches sync().
void SettingRow::nextCheckState()
{
    if (m_kind == Kind::radio)
        setChecked(true);
    else
        setChecked(!isChecked());
}

void SettingRow::enterEvent(QEnterEvent *event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingRow::leaveEvent(QEvent *event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingRow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MurelTheme &t = currentTheme();
    if (m_hover || hasFocus()) {
        p.setPen(hasFocus() ? QPen(t.accent, 1.5) : Qt::NoPen);
        // In a theme whose hover colour equals the surface the highlight would be invisible, so
        // the subtle colour stands in.
        p.setBrush(t.rowHover == t.surface ? t.subtle : t.rowHover);
        // The inset of 1 leaves room for the outer half of the 1.5 wide focus pen, which would
        // otherwise be clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6, 6);
    }

    QRect text = textRect(width());
    const QFont titleFont = pixelFont(15, QFont::Bold);
    const QFont subFont = pixelFont(13, QFont::Normal);
    const int titleHeight =
        QFontMetrics(titleFont).boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, this->text()).height();
    // Includes the gap of 2 above the subtitle, as heightForWidth() does, so that the centring
    // below counts it.
    const int subHeight =
        m_subtitle.isEmpty()
            ? 0
            : 2 + QFontMetrics(subFont).boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap, m_subtitle).height();
    // Centres the text block. With a title and a subtitle of 18 each, the row is 18 + 2 + 18 + 16
    // = 54 high and the text starts at (54 - 18 - 20) / 2 = 8.
    const int top = (height() - titleHeight - subHeight) / 2;
    p.setFont(titleFont);
    p.setPen(t.textPrimary);
    p.drawText(QRect(text.left(), top, text.width(), titleHeight), Qt::TextWordWrap, this->text());
    if (!m_subtitle.isEmpty()) {
        p.setFont(subFont);
        p.setPen(t.textSecondary);
        p.drawText(QRect(text.left(), top + titleHeight + 2, text.width(), subHeight), Qt::TextWordWrap, m_subtitle);
    }

    if (m_kind == Kind::check) {
        // Spans x 8 to 24, leaving 8 pixels before the text column at 32. The radio circle below,
        // centred on 16 with radius 8, fills the same span, so both kinds line up.
        const QRectF box(8, height() / 2.0 - 8, 16, 16);
        p.setPen(isChecked() ? Qt::NoPen : QPen(t.inputBorder, 1.5));
        p.setBrush(isChecked() ? t.accent : Qt::transparent);
        p.drawRoundedRect(box, 3.5, 3.5);
        if (isChecked()) {
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            // The points are offsets from the corner of the box, so the tick moves with it when
            // the row's height changes.
            const QPolygonF tick{box.topLeft() + QPointF(3.5, 8.5), box.topLeft() + QPointF(6.8, 11.6),
                                 box.topLeft() + QPointF(12.6, 4.8)};
            p.drawPolyline(tick);
        }
    } else if (m_kind == Kind::radio) {
        const QPointF centre(16, height() / 2.0);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isChecked() ? t.accent : t.inputBorder, 2));
        p.drawEllipse(centre, 8, 8);
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(t.accent);
            p.drawEllipse(centre, 4.5, 4.5);
        }
    } else {
        // At width 440 the track runs from 388 to 432, while the text column ends at 380, so the
        // two never touch at that width.
        const QRectF track(width() - markerWidth - 8, height() / 2.0 - 12, markerWidth, 24);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? QColor(0xFF007A5A) : t.inputBorder);
        p.drawRoundedRect(track, 12, 12);
        p.setBrush(Qt::white);
        // The knob sits on the centre of the track's rounded end, 12 in from either side: 420 when
        // on and 400 when off at width 440. Its radius of 9 leaves a rim of 3.
        const double x = isChecked() ? track.right() - 12 : track.left() + 12;
        p.drawEllipse(QPointF(x, track.center().y()), 9, 9);
    }
}

// ---- dialog ----------------------------------------------------------------------------------------------

PreferencesDialog::PreferencesDialog(AppState &state, QWidget *parent) : QDialog(parent), m_state(state)
{
    presentAsSheet(this);
    setObjectName(QStringLiteral("preferences"));
    setWindowTitle(QStringLiteral("Preferences"));
    setAccessibleName(QStringLiteral("Preferences"));
    setModal(true);
    resize(560, 680);
    // Kept in a member and looked up at click time, so the button runs whatever the member holds
    // then, and does nothing if it is empty.
    m_updateCheck = [](QWidget *over) { detachTask(checkForUpdatesInteractively(over)); };

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setFixedHeight(56);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(24, 0, 24, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new TuningIcon(header));
    auto *title = plainLabel(QStringLiteral("Preferences"), header);
    title->setObjectName(QStringLiteral("prefs-title"));
    title->setFont(pixelFont(20, QFont::Black));
    headerRow->addWidget(title, 1);
    column->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("prefs-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so long subtitles wrap. That matters because
    // the horizontal scroll bar is off.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("prefs-themes"));
    // The layout must be installed on the content widget before build() runs, since build() takes
    // the parent of its labels from it.
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(24, 0, 24, 16);
    body->setSpacing(2);
    build(body);
    body->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(24, 12, 24, 16);
    auto *check = new QPushButton(QStringLiteral("Check for updates"), this);
    check->setObjectName(QStringLiteral("prefs-check-updates"));
    // Push buttons in a dialog are auto-default unless told otherwise, so with focus here Enter
    // would start an update check instead of pressing Done.
    check->setAutoDefault(false);
    connect(check, &QPushButton::clicked, this, [this] {
        if (m_updateCheck)
            m_updateCheck(this);
    });
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("prefs-done"));
    done->setDefault(true);
    done->setStyleSheet(QStringLiteral("QPushButton { background: #007A5A; color: white; border: none;"
                                       " border-radius: 4px; padding: 6px 18px; font-weight: bold; }"));
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(check);
    buttons->addStretch(1);
    buttons->addWidget(done);
    column->addLayout(buttons);

    // Redrawn whenever either theme controller changes (the colour-mode controller notifies through the
    // workspace-theme one) and whenever the settings it shows change in the model.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] {
        applyTheme();
        sync();
    });
    // The parts of the model that the rows show; other changes are ignored. A new row backed by a
    // different scope needs that scope added here, or it won't follow changes made elsewhere.
    constexpr StateScopes shown = StateScope::displayPrefs | StateScope::navItems | StateScope::sidebarSettings;
    // These settings are separate from AppState and don't come through scopesChanged, hence a
    // connection for each.
    connect(&appNotifications(), &NotificationsSetting::changed, this, [this] { sync(); });
    connect(&appTray(), &TraySetting::changed, this, [this] { sync(); });
    connect(&appSpelling(), &SpellSetting::changed, this, [this] { sync(); });
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & shown)
            sync();
    });
    // Both look up children by name, so they have to come after the rows and buttons have been
    // created. The rows have no state of their own until this first sync().
    applyTheme();
    sync();
}

// Creates a row, appends it to the column and ties its click to the callback. It listens to
// clicked, which setChecked() doesn't emit, so a correction made by sync() can't run a callback
// and write the value back. The layout moves the row under the content widget, where the recursive
// findChild still reaches it.
SettingRow *PreferencesDialog::addRow(QVBoxLayout *column, SettingRow::Kind kind, const QString &title,
                                      const QString &subtitle, const QString &key, std::function<void(bool checked)> onClick)
{
    auto *row = new SettingRow(kind, title, subtitle, key, this);
    connect(row, &QAbstractButton::clicked, this, [onClick = std::move(onClick)](bool checked) { onClick(checked); });
    column->addWidget(row);
    return row;
}

// Creates the rows section by section without setting their state, which is left to sync().
// Callbacks of radio rows ignore the checked argument, because the row itself stands for one fixed
// value.
void PreferencesDialog::build(QVBoxLayout *column)
{
    using K = SettingRow::Kind;
    // Labels are created on the scrolled widget, not on the dialog, so they scroll with the rows.
    QWidget *content = column->parentWidget();

    column->addWidget(sectionLabel(QStringLiteral("Color mode  (this device)"), content));
    addRow(column, K::radio, QStringLiteral("Light"), QStringLiteral("Light message pane"),
           QStringLiteral("prefs-mode-aubergineDark"), [](bool) { appTheme().setMode(MurelMode::aubergineDark); });
    addRow(column, K::radio, QStringLiteral("Dark"), QStringLiteral("Dark surfaces throughout"),
           QStringLiteral("prefs-mode-dark"), [](bool) { appTheme().setMode(MurelMode::dark); });

    column->addWidget(sectionLabel(QStringLiteral("Theme  (this workspace)"), content));
    addRow(column, K::radio, QStringLiteral("Aubergine"), QStringLiteral("Classic dark sidebar"),
           QStringLiteral("prefs-theme-aubergine"),
           [](bool) { appWorkspaceTheme().setTheme(MurelWorkspaceTheme::aubergine); });
    addRow(column, K::radio, QStringLiteral("Aubergine light"), QStringLiteral("Light lilac sidebar"),
           QStringLiteral("prefs-theme-aubergineLight"),
           [](bool) { appWorkspaceTheme().setTheme(MurelWorkspaceTheme::aubergineLight); });

    column->addWidget(sectionLabel(QStringLiteral("Navigation bar"), content));
    // Just these two can be moved by the user: Home is pinned to the bar, and the remaining items
    // are in "More" permanently, so a row for them would have no effect on the layout.
    for (NavItem item : {NavItem::threads, NavItem::activity}) {
        // The callback flips the item in the model instead of passing on the row's state, so the
        // two stay matched only as long as sync() keeps the row up to date.
        addRow(column, K::check, QStringLiteral("Show ") + navLabel(item), QString(),
               QStringLiteral("prefs-nav-") + navItemName(item), [this, item](bool) { m_state.toggleNavItem(item); });
    }
    // Rows copy this lambda, since the local one is gone once build() returns. The update is a
    // task that is detached, so the click handler doesn't wait for it to finish.
    auto setPrefs = [this](DisplayPrefs::Changes changes) { detachTask(m_state.updateDisplayPrefs(changes)); };
    addRow(column, K::toggle, QStringLiteral("Show labels"),
           QStringLiteral("Show text under the nav bar icons instead of icons alone"),
           QStringLiteral("prefs-nav-labels"), [setPrefs](bool on) { setPrefs({.navLabels = on}); });
    // Unlike the neighbouring switches this one has its own setter and getter on the state, and
    // sync() reads it through showFullNames().
    addRow(column, K::toggle, QStringLiteral("Show full names"),
           QStringLiteral("Display members by their full name instead of display name"),
           QStringLiteral("prefs-full-names"), [this](bool on) { m_state.setShowFullNames(on); });

    column->addWidget(sectionLabel(QStringLiteral("Messages & media"), content));
    // The density is stored as a string, and sync() compares against the same literals. A stored
    // value that matches neither leaves both rows off.
    addRow(column, K::radio, QStringLiteral("Clean"), QStringLiteral("Show avatars, more spacing"),
           QStringLiteral("prefs-density-clean"), [setPrefs](bool) { setPrefs({.density = QStringLiteral("clean")}); });
    addRow(column, K::radio, QStringLiteral("Compact"), QStringLiteral("Hide avatars, tighter spacing"),
           QStringLiteral("prefs-density-compact"),
           [setPrefs](bool) { setPrefs({.density = QStringLiteral("compact")}); });
    addRow(column, K::toggle, QStringLiteral("Show typing indicators"), QStringLiteral("Show when other people are typing"),
           QStringLiteral("prefs-show-typing"), [setPrefs](bool on) { setPrefs({.showTyping = on}); });
    addRow(column, K::toggle, QStringLiteral("Use a 24-hour clock"),
           QStringLiteral("Show timestamps like 14:05 instead of 2:05 PM"), QStringLiteral("prefs-clock-24h"),
           [setPrefs](bool on) { setPrefs({.clock24h = on}); });
    addRow(column, K::toggle, QStringLiteral("Show color swatches"),
           QStringLiteral("Preview a hex color next to it in a message"), QStringLiteral("prefs-color-swatches"),
           [setPrefs](bool on) { setPrefs({.colorSwatches = on}); });
    addRow(column, K::toggle, QStringLiteral("Show the formatting toolbar"),
           QStringLiteral("Show bold, italic, strikethrough and code buttons in the message box. The keyboard "
                          "shortcuts keep working either way"),
           QStringLiteral("prefs-formatting-toolbar"), [setPrefs](bool on) { setPrefs({.formattingToolbar = on}); });

    column->addWidget(sectionLabel(QStringLiteral("Notifications"), content));
    addRow(column, K::toggle, QStringLiteral("Desktop notifications"),
           QStringLiteral("Mentions, direct messages and replies in threads you follow, while you are elsewhere"),
           QStringLiteral("prefs-notifications"), [](bool on) { appNotifications().setEnabled(on); });
    addRow(column, K::toggle, QStringLiteral("Keep running in the tray"),
           QStringLiteral("Closing the window leaves MUREL in the tray, still notifying you, where the desktop "
                          "has a tray"),
           QStringLiteral("prefs-close-to-tray"), [](bool on) { appTray().setCloseToTray(on); });

    column->addWidget(sectionLabel(QStringLiteral("Spelling  (this device)"), content));
    addRow(column, K::toggle, QStringLiteral("Check spelling"),
           QStringLiteral("Underline misspelt words in the message box; right-click one for suggestions"),
           QStringLiteral("prefs-spelling"), [](bool on) { appSpelling().setEnabled(on); });
    // Rows are made for the languages installed when the dialog is built; the list isn't extended
    // while it is open.
    for (const QString &language : appSpelling().installedLanguages()) {
        const QLocale locale(language);
        // QLocale falls back to the C locale for a name it can't interpret, and the raw name then
        // serves as the title. A name such as "de_DE" becomes "German (Germany)".
        const QString title = locale.language() == QLocale::C
                                  ? language
                                  : QLocale::languageToString(locale.language()) + QStringLiteral(" (")
                                        + QLocale::territoryToString(locale.territory()) + u')';
        addRow(column, K::radio, title, QString(), QStringLiteral("prefs-spell-language-") + language,
               [language](bool) { appSpelling().setLanguage(language); });
    }

    column->addWidget(sectionLabel(QStringLiteral("Mark as read"), content));
    auto *when = plainLabel(QStringLiteral("When I view a conversation:"), content);
    when->setFont(pixelFont(14, QFont::Normal));
    when->setContentsMargins(0, 0, 0, 4);
    column->addWidget(when);
    // The first string is both the stored preference value and the end of the row's key, so
    // changing it means changing the matching entry in sync() too. The second is the visible
    // title.
    const std::pair<const char *, const char *> markAsRead[] = {
        {"left_off_and_read", "Start where you left off and mark the conversation as read"},
        {"newest_and_read", "Start at the newest message and mark the conversation as read"},
        {"newest_keep_unread", "Start at the newest message but leave the unseen messages unread"},
    };
    for (const auto &[value, text] : markAsRead) {
        const QString v = QString::fromLatin1(value);
        addRow(column, K::radio, QString::fromLatin1(text), QString(), QStringLiteral("prefs-mark-as-read-") + v,
               [setPrefs, v](bool) { setPrefs({.markAsRead = v}); });
    }
}

// Brings the rows in line with the current settings. It reads everything afresh instead of
// tracking what changed, so it can be called from any of the change signals and repeated without
// effect. It is also what clears the previously chosen row of a radio group.
void PreferencesDialog::sync()
{
    const DisplayPrefs &prefs = m_state.displayPrefs();
    // The Light row covers whatever isn't the dark mode, so exactly one of the two is on.
    const bool darkMode = appTheme().mode() == MurelMode::dark;
    const MurelWorkspaceTheme workspace = appWorkspaceTheme().workspaceTheme();
    QList<std::pair<QString, bool>> values{
        {"prefs-mode-aubergineDark", !darkMode},
        {"prefs-mode-dark", darkMode},
        {"prefs-theme-aubergine", workspace == MurelWorkspaceTheme::aubergine},
        {"prefs-theme-aubergineLight", workspace == MurelWorkspaceTheme::aubergineLight},
        {"prefs-nav-threads", !m_state.isNavHidden(NavItem::threads)},
        {"prefs-nav-activity", !m_state.isNavHidden(NavItem::activity)},
        {"prefs-nav-labels", prefs.navLabels},
        {"prefs-full-names", m_state.showFullNames()},
        {"prefs-density-clean", prefs.density == u"clean"},
        {"prefs-density-compact", prefs.density == u"compact"},
        {"prefs-show-typing", prefs.showTyping},
        {"prefs-clock-24h", prefs.clock24h},
        {"prefs-color-swatches", prefs.colorSwatches},
        {"prefs-formatting-toolbar", prefs.formattingToolbar},
        {"prefs-notifications", appNotifications().enabled()},
        {"prefs-close-to-tray", appTray().closeToTray()},
        {"prefs-mark-as-read-left_off_and_read", prefs.markAsRead == u"left_off_and_read"},
        {"prefs-mark-as-read-newest_and_read", prefs.markAsRead == u"newest_and_read"},
        {"prefs-mark-as-read-newest_keep_unread", prefs.markAsRead == u"newest_keep_unread"},
        {"prefs-spelling", appSpelling().enabled()},
    };
    // The keys are built the same way as in build(). A language with no row, for instance one
    // installed since, is skipped by the lookup below.
    const QString spellLanguage = appSpelling().language();
    for (const QString &language : appSpelling().installedLanguages())
        values.append({QStringLiteral("prefs-spell-language-") + language, language == spellLanguage});
    for (const auto &[key, checked] : values) {
        if (auto *button = findChild<QAbstractButton *>(key); button && button->isChecked() != checked) {
            // Keeps the correction from being announced as a toggle. Blocking affects signals
            // only, so the row still repaints with its new state.
            const QSignalBlocker quiet(button);
            button->setChecked(checked);
        }
    }
}

// Copies the current theme into the palettes and style sheets, which don't follow it by
// themselves. It can run repeatedly, as it replaces the earlier values instead of adding to them.
void PreferencesDialog::applyTheme()
{
    const MurelTheme &t = currentTheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, t.surface);
    palette.setColor(QPalette::Base, t.surface);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    palette.setColor(QPalette::Text, t.textPrimary);
    palette.setColor(QPalette::ButtonText, t.textPrimary);
    palette.setColor(QPalette::Highlight, t.accent);
    setPalette(palette);
    setAutoFillBackground(true);
    for (QWidget *w : findChildren<QWidget *>()) {
        // The scrolled content and Qt's own viewport widget, known by its internal name, lie over
        // the dialog and need the background filled too, or the scroll area could keep a different
        // colour.
        if (w->objectName() == u"prefs-themes" || w->objectName() == u"qt_scrollarea_viewport") {
            w->setAutoFillBackground(true);
            w->setPalette(palette);
        }
    }
    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette lp = palette;
        // Starts from a fresh copy of the dialog's palette for each label, so the muted colour
        // stays confined to section headings.
        if (label->property("role").toString() == u"section")
            lp.setColor(QPalette::WindowText, t.textSecondary);
        label->setPalette(lp);
    }
    const QString scrollBar = QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px; }"
        "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }");
    // The theme's border colour goes in for %1, the handle's background.
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("prefs-scroll")))
        scroll->verticalScrollBar()->setStyleSheet(scrollBar.arg(t.inputBorder.name()));
    if (auto *check = findChild<QPushButton *>(QStringLiteral("prefs-check-updates"))) {
        check->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                            " border-radius: 4px; padding: 6px 14px; font-weight: bold; }"
                                            "QPushButton:hover { background: %3; }")
                                 .arg(t.textPrimary.name(), t.inputBorder.name(), t.subtle.name()));
    }
    update();
}

// Opens the dialog without blocking: open() returns at once. Closing deletes the dialog, so the
// result is a QPointer, which turns null then; callers must check it before use. The dialog keeps
// a reference to the state, which therefore has to outlive it.
QPointer<PreferencesDialog> showPreferences(QWidget *view, AppState &state)
{
    auto *dialog = new PreferencesDialog(state, view);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
    return dialog;
}

} // namespace murel
