/*
 * Shows the open profile of a person and offers a button to message them. The constructor builds
 * the widgets once; refresh() then fills or hides them from AppState and rebuilds only the detail
 * rows. State changes and a timer go through markDirty(), which merges them into one queued
 * refresh, or leaves the panel marked until it is next shown. A theme change restyles the widgets
 * and refreshes at once. Opening a conversation runs as a detached coroutine that may outlive the
 * panel, and a failure is reported through m_notice.
 */
#include "threads/profile_panel.h"

#include "api/api_error.h"
#include "appearance/workspace_theme.h"
#include "rendering/emoji_shortcodes.h"
#include "rendering/message_clock.h"
#include "widgets/spinner.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "threads/panel_parts.h"
#include "widgets/icons.h"
#include "widgets/talvo_avatar.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace murel {

// The 96-unit square initials avatar.
class ProfileAvatar : public QWidget {
public:
    explicit ProfileAvatar(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("profile-avatar"));
        setFixedSize(96, 96);
    }
    void set(const QString &userId, const QString &initials)
    {
        // refresh() calls this on each run, so an unchanged avatar is not repainted.
        if (userId == m_userId && initials == m_initials)
            return;
        m_userId = userId;
        m_initials = initials;
        setAccessibleName(initials);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintAvatar(p, QRectF(rect()), m_userId, m_initials);
    }

private:
    QString m_userId;
    QString m_initials;
};

// One line of text cut with an ellipsis to the width it is given.
class ProfileElidedLabel : public QWidget {
public:
    explicit ProfileElidedLabel(const QString &key, QWidget *parent) : QWidget(parent)
    {
        setObjectName(key);
        // The label takes the width the layout can give, while its height stays at the hint, which
        // follows the font.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString &text)
    {
        if (text == m_text)
            return;
        m_text = text;
        setAccessibleName(text);
        // The painted text may be cut, so the tooltip and the accessible name carry it in full.
        setPlainToolTip(this, text);
        update();
    }
    QString text() const { return m_text; }
    void setTextStyle(const MurelTextStyle &style)
    {
        m_style = style;
        // The size hints and the painting measure with the widget's own font, so it has to change
        // along with the style; updateGeometry() then makes the layout ask for the new height.
        setFont(style.font());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override { return {100, fontMetrics().height() + 4}; }
    // A minimum width of 0 lets the panel become narrower than the text, which is then cut when
    // painted.
    QSize minimumSizeHint() const override { return {0, fontMetrics().height() + 4}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(m_style.color);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
    MurelTextStyle m_style;
};

namespace {

MurelTextStyle nameStyle()
{
    // Starts from the theme's sender name style and changes only the size, so colour and weight
    // follow the theme.
    MurelTextStyle style = currentTheme().senderName();
    style.pixelSize = 20;
    return style;
}

MurelTextStyle bodyStyle()
{
    return {currentTheme().textPrimary, 15, QFont::Normal, std::nullopt};
}

QString failureText(const std::exception &error)
{
    // An ApiError carries a code and an HTTP status to report; the pointer cast gives null for
    // other exceptions, which are worded as an unreachable server.
    if (const auto *api = dynamic_cast<const ApiError *>(&error))
        return QStringLiteral("Could not open the conversation (%1, http %2).").arg(api->code()).arg(api->status());
    return QStringLiteral("Could not open the conversation: server unreachable.");
}

// An icon and a text, for the e-mail and detail rows.
QWidget *iconRow(Glyph icon, const QString &text, const QString &key, QWidget *parent)
{
    // The icon and text colours are fixed when the row is built. A theme change reaches the rows
    // only because refresh() builds them anew.
    const MurelTheme &t = currentTheme();
    auto *row = new QWidget(parent);
    row->setObjectName(key);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(10);
    auto *glyph = plainLabel(row);
    glyph->setPixmap(glyphIcon(icon, 18, t.textSecondary).pixmap(18, 18));
    glyph->setFixedSize(18, 18);
    QLabel *label = styledLabel(text, bodyStyle(), QString(), row);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Aligned to the top, the icon stays beside the first line when the text wraps.
    layout->addWidget(glyph, 0, Qt::AlignTop);
    layout->addWidget(label, 1);
    return row;
}

} // namespace

// The state is kept by reference and must outlive the panel. The notice callback may be empty;
// failures are then not reported.
ProfilePanel::ProfilePanel(AppState &state, std::function<void(const QString &)> notice, QWidget *parent)
    : QWidget(parent), m_state(state), m_notice(std::move(notice))
{
    setObjectName(QStringLiteral("profile-panel"));
    // A plain child widget does not fill its background by itself; this paints the Window colour
    // that applyTheme() sets.
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new HeaderBar(this);
    m_title = styledLabel(QStringLiteral("Profile"), currentTheme().channelTitle(), QStringLiteral("profile-title"), header);
    m_close = closeButton(QStringLiteral("profile-close"), QStringLiteral("Close"), header);
    // This only changes the state; the panel does not hide itself here.
    connect(m_close, &QToolButton::clicked, this, [this] { m_state.closeProfile(); });
    header->row()->addWidget(m_title);
    header->row()->addStretch(1);
    header->row()->addWidget(m_close);
    column->addWidget(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("profile-body"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The content is kept to the width of the viewport, so with the horizontal bar off, long names
    // and details wrap instead of running out of reach.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget;
    auto *body = new QVBoxLayout(content);
    body->setContentsMargins(24, 24, 24, 24);
    body->setSpacing(10);

    m_avatar = new ProfileAvatar(content);
    body->addWidget(m_avatar);
    body->addSpacing(6);

    m_name = styledLabel(QString(), nameStyle(), QStringLiteral("profile-name"), content);
    m_name->setWordWrap(true);
    m_name->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(m_name);

    m_status = new ProfileElidedLabel(QStringLiteral("profile-status"), content);
    body->addWidget(m_status);

    m_emailRow = new QWidget(content);
    m_emailRow->setObjectName(QStringLiteral("profile-email"));
    auto *emailLayout = new QHBoxLayout(m_emailRow);
    emailLayout->setContentsMargins(0, 2, 0, 2);
    emailLayout->setSpacing(10);
    m_emailIcon = plainLabel(m_emailRow);
    // Only the size is set here; applyTheme() supplies the pixmap, as its colour depends on the
    // theme.
    m_emailIcon->setFixedSize(18, 18);
    m_email = styledLabel(QString(), bodyStyle(), QStringLiteral("profile-email-address"), m_emailRow);
    m_email->setTextInteractionFlags(Qt::TextSelectableByMouse);
    emailLayout->addWidget(m_emailIcon);
    emailLayout->addWidget(m_email, 1);
    body->addWidget(m_emailRow);

    m_message = new QPushButton(QStringLiteral("Message"), content);
    m_message->setObjectName(QStringLiteral("profile-message"));
    m_message->setCursor(Qt::PointingHandCursor);
    m_message->setIconSize(QSize(16, 16));
    connect(m_message, &QPushButton::clicked, this, &ProfilePanel::messagePerson);
    body->addSpacing(4);
    body->addWidget(m_message, 0, Qt::AlignLeft);
    body->addSpacing(8);

    m_loading = new Spinner(20, content);
    m_loading->setObjectName(QStringLiteral("profile-loading"));
    body->addWidget(m_loading, 0, Qt::AlignLeft);

    m_details = new QWidget(content);
    m_details->setObjectName(QStringLiteral("profile-details"));
    m_detailRows = new QVBoxLayout(m_details);
    m_detailRows->setContentsMargins(0, 0, 0, 0);
    m_detailRows->setSpacing(10);
    body->addWidget(m_details);

    m_noDetails = styledLabel(QStringLiteral("No profile details yet."),
                              MurelTextStyle{currentTheme().textSecondary, 14, QFont::Normal, std::nullopt},
                              QStringLiteral("profile-no-details"), content);
    body->addWidget(m_noDetails);
    body->addStretch(1);

    // The content was created without a parent; the scroll area takes ownership of it here.
    m_scroll->setWidget(content);
    column->addWidget(m_scroll, 1);

    // The panel draws the open profile (secondary), the person's roster entry and status.
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // The display preferences count too, because the local time row follows the 24-hour clock
        // setting.
        if (scopes.testAnyFlags(StateScope::secondary | StateScope::roster | StateScope::statuses | StateScope::displayPrefs))
            markDirty();
    });
    // The person's local time moves on while the panel shows it.
    auto *minute = new QTimer(this);
    // Four ticks a minute keep the shown minute at most about 15 seconds behind the clock.
    minute->setInterval(15 * 1000);
    connect(minute, &QTimer::timeout, this, [this] {
        // Without a loaded profile that has a time zone, nothing on the panel depends on the time.
        if (m_state.profile() && !m_state.profile()->timezone.isEmpty())
            markDirty();
    });
    minute->start();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &ProfilePanel::applyTheme);
    // Comes last because it styles the widgets made above; its refresh() also fills the panel for
    // the first time.
    applyTheme();
}

void ProfilePanel::applyTheme()
{
    const MurelTheme &t = currentTheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, t.contentBackground);
    palette.setColor(QPalette::Base, t.contentBackground);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    setPalette(palette);
    m_scroll->setPalette(palette);
    m_scroll->widget()->setPalette(palette);
    applyStyle(m_title, t.channelTitle());
    restyleCloseButton(m_close);
    applyStyle(m_name, nameStyle());
    m_status->setTextStyle(bodyStyle());
    applyStyle(m_email, bodyStyle());
    m_emailIcon->setPixmap(glyphIcon(Glyph::at, 18, t.textSecondary).pixmap(18, 18));
    applyStyle(m_noDetails, MurelTextStyle{t.textSecondary, 14, QFont::Normal, std::nullopt});
    m_loading->setColor(t.textSecondary);
    m_message->setIcon(glyphIcon(Glyph::message, 16, t.textPrimary));
    m_message->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 6px; padding: 6px 14px;"
                                            " color: %2; background: transparent; font-size: 14px; font-weight: 700; }"
                                            " QPushButton:hover { background: %3; }")
                                 .arg(t.inputBorder.name(), t.textPrimary.name(), t.rowHover.name()));
    m_dirty = true;
    // Runs even while the panel is hidden, and directly rather than through markDirty(), so the
    // detail rows are never left in the old theme's colours.
    refresh();
}

void ProfilePanel::markDirty()
{
    // Set before the visibility check, so that a change arriving while the panel is hidden is
    // picked up by showEvent().
    m_dirty = true;
    if (!isVisible() || m_refreshQueued)
        return;
    // Three changes in one turn of the event loop queue a single refresh: the first sets this flag
    // and the other two return above.
    m_refreshQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before refreshing, so that a change raised from within refresh() can queue
        // another run.
        m_refreshQueued = false;
        // In the meantime the panel may have been hidden, or already refreshed by showEvent() or
        // applyTheme(); there is then nothing to do now.
        if (m_dirty && isVisible())
            refresh();
    });
}

void ProfilePanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        refresh();
}

void ProfilePanel::refresh()
{
    m_dirty = false;
    const std::optional<QString> &id = m_state.profileUserId();
    if (!id) {
        // Nothing open: the screen hides the panel; keep nothing of the last person.
        m_name->clear();
        return;
    }
    // The roster entry and the profile are separate and either may be missing. The steps below use
    // what is there, so the panel can show a person before the profile has loaded.
    const std::optional<User> user = m_state.user(*id);
    const std::optional<Profile> &profile = m_state.profile();

    m_avatar->set(*id, user ? user->initials() : QStringLiteral("?"));

    // The profile's name wins, then the roster's, then "unknown". A profile with an empty display
    // name and a roster entry "bob" gives "bob".
    QString name;
    if (profile && !profile->displayName.isEmpty())
        name = profile->displayName;
    else if (user)
        name = user->displayName;
    if (name.isEmpty())
        name = QStringLiteral("unknown");
    m_name->setText(name);

    // Someone without a status gets an empty one here, which hides the line below.
    const UserStatus status = m_state.statuses().value(*id);
    QStringList statusParts;
    if (!status.emoji.isEmpty())
        statusParts.append(emojiGlyph(status.emoji));
    if (!status.text.isEmpty())
        statusParts.append(status.text);
    m_status->setText(statusParts.join(u' '));
    m_status->setVisible(!status.emoji.isEmpty() || !status.text.isEmpty());

    const bool hasEmail = user && !user->email.isEmpty();
    m_email->setText(hasEmail ? user->email : QString());
    m_emailRow->setVisible(hasEmail);

    // A DM needs someone in the roster; the built-in bot is not.
    m_message->setVisible(user.has_value() && *id != QLatin1String(AppState::botUserId));
    setPlainToolTip(m_message, QStringLiteral("Message ") + name);

    // A missing profile is taken as still loading, so the spinner stays until one is there.
    m_loading->setVisible(!profile);
    QLayoutItem *item;
    // takeAt() only detaches the item from the layout and deletes neither it nor its widget. Both
    // are deleted here, or the old rows would stay on as children of m_details.
    while ((item = m_detailRows->takeAt(0)) != nullptr) {
        delete item->widget();
        delete item;
    }
    int details = 0;
    if (profile) {
        const struct {
            // A reference, not a copy: the rows live only within this block, while the profile
            // they point into stays put.
            const QString &text;
            Glyph icon;
            const char *key;
        } rows[] = {
            {profile->title, Glyph::briefcase, "profile-detail-title"},
            {profile->pronouns, Glyph::badge, "profile-detail-pronouns"},
            {profile->timezone, Glyph::clock, "profile-detail-timezone"},
            {profile->phone, Glyph::phone, "profile-detail-phone"},
        };
        for (const auto &row : rows) {
            if (row.text.isEmpty())
                continue;
            QString text = row.text;
            // The zone row is recognised by its string buffer, not its value, so a title that
            // happens to read like a zone name is still shown as a title. Empty strings may share
            // a buffer, but they have been skipped above.
            const bool zone = row.text.data() == profile->timezone.data();
            // The time zone reads as what the person's clock says now; the zone's name is its tooltip.
            if (zone) {
                // When no time can be worked out for the zone, the text stays the zone's name. A
                // result of "14:05" makes the row read "14:05 local time".
                if (const auto time = formatTimeInZone(m_state.now(), profile->timezone, m_state.displayPrefs().clock24h))
                    text = tr("%1 local time").arg(*time);
            }
            QWidget *shown = iconRow(row.icon, text, QString::fromLatin1(row.key), m_details);
            if (zone)
                setPlainToolTip(shown, profile->timezone);
            m_detailRows->addWidget(shown);
            ++details;
        }
    }
    // Hidden when it has no rows, so that the empty container takes no spacing in the column.
    m_details->setVisible(details > 0);
    // Said only once a profile is there and has no details; before that the spinner shows alone.
    m_noDetails->setVisible(profile && details == 0);
}

void ProfilePanel::messagePerson()
{
    // Copied, because another profile may be opened while the conversation is still being opened.
    const std::optional<QString> id = m_state.profileUserId();
    if (!id)
        return;
    // The lambda captures nothing and takes what it needs as parameters. Parameters are kept in
    // the coroutine's frame, while captures would be gone with the lambda object at the end of
    // this statement, before the coroutine resumes. The state is passed by reference and has to
    // outlive the task.
    detachTask([](QPointer<ProfilePanel> self, AppState &state, QString userId) -> QCoro::Task<> {
        QString failure;
        try {
            co_await state.openDM(userId);
        } catch (const std::exception &error) {
            failure = failureText(error);
        }
        // The panel may have been destroyed during the wait, which leaves the QPointer null, so it
        // is tested before m_notice is touched. Success needs no notice.
        if (!self || failure.isEmpty() || !self->m_notice)
            co_return;
        self->m_notice(failure);
    }(QPointer<ProfilePanel>(this), m_state, *id));
}

} // namespace murel
