/*
 * Shows the huddle of the selected conversation as a dark rounded bar with a title, topic, avatars
 * and pill buttons. The constructor builds the fixed widgets once and connects the buttons to
 * AppState; refresh() then reads the state again after each matching scopesChanged signal and
 * fills or hides them. A click only starts a task on AppState and changes nothing in the bar
 * itself, so the new look comes with a later refresh(). The buttons act on the conversation id
 * that refresh() stored last.
 */
#include "conversation/huddle_bar.h"

#include "widgets/icons.h"
#include "widgets/talvo_avatar.h"
#include "state/app_state.h"
#include "state/detached_task.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace murel {

namespace {

const QColor green = QColor::fromRgba(0xFF2BAC76);
const QColor red = QColor::fromRgba(0xFFE01E5A);
const QColor barColor = QColor::fromRgba(0xFF1A0A1B);

// Makes the part of a button that stays the same; stylePill() adds text, icon and colours and may
// run again later. Tab reaches the button, but a click does not move the keyboard focus to it.
QPushButton *pill(const QString &key, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(key);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(14, 14));
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// Sets text, accessible name, icon and colours together, so refresh() can turn one button from
// Mute to Unmute and back without leaving a part of the old state.
void stylePill(QPushButton *b, const QString &label, Glyph glyph, const QColor &color)
{
    b->setText(buttonText(label));
    b->setAccessibleName(label);
    b->setIcon(glyphIcon(glyph, 14, Qt::white));
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 14px;"
                                    " padding: 5px 12px; font-size: 13px; font-weight: bold; }"
                                    " QPushButton:hover, QPushButton:focus { background: %2; }")
                         .arg(color.name(), color.lighter(115).name()));
}

// A participant's avatar; a muted participant's carries a small red crossed-out microphone.
class HuddleAvatar : public TalvoAvatar {
public:
    // The muted flag is fixed once the avatar is made; refresh() shows a change by building new
    // avatars.
    HuddleAvatar(const QString &userId, const QString &initials, bool muted, QWidget *parent)
        : TalvoAvatar(userId, initials, 26, parent), m_muted(muted)
    {
        setObjectName(QStringLiteral("huddle-participant-") + userId);
        if (muted)
            setAccessibleDescription(QStringLiteral("muted"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        TalvoAvatar::paintEvent(event);
        if (!m_muted)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A 12 by 12 circle in the lower right corner: in a widget 26 wide and high it starts at
        // (14, 14). The inset of 2 on each side leaves 8 by 8 for the glyph.
        const QRectF badge(width() - 12, height() - 12, 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(badge);
        paintGlyph(p, Glyph::microphoneOff, badge.adjusted(2, 2, -2, -2), Qt::white);
    }

private:
    bool m_muted;
};

} // namespace

HuddleBar::HuddleBar(AppState &state, QWidget *parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("huddle-bar"));
    setAccessibleName(QStringLiteral("Huddle"));

    auto *icon = plainLabel(this);
    icon->setPixmap(glyphIcon(Glyph::headset, 16, green).pixmap(16, 16));
    m_title = plainLabel(QStringLiteral("Huddle"), this);
    QFont tf(QStringLiteral("Lato"));
    tf.setPixelSize(14);
    tf.setWeight(QFont::Black);
    m_title->setFont(tf);
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_topic = plainLabel(this);
    m_topic->setObjectName(QStringLiteral("huddle-topic"));
    m_topic->setTextFormat(Qt::PlainText);
    QFont pf(QStringLiteral("Lato"));
    pf.setPixelSize(13);
    m_topic->setFont(pf);
    m_topic->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170);"));
    // The topic's own length does not count for the width, so a long topic cannot force the bar
    // wider; its stretch in the row gives it room.
    m_topic->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_more = plainLabel(this);
    m_more->setObjectName(QStringLiteral("huddle-more"));
    m_more->setStyleSheet(QStringLiteral("color: rgba(255,255,255,200); font-size: 12px; font-weight: bold;"));

    m_mute = pill(QStringLiteral("huddle-mute"), this);
    m_leave = pill(QStringLiteral("huddle-leave"), this);
    m_join = pill(QStringLiteral("huddle-join"), this);
    stylePill(m_leave, QStringLiteral("Leave"), Glyph::headset, red);
    stylePill(m_join, QStringLiteral("Join"), Glyph::headset, green);
    // The handlers read m_conversationId when clicked, so they follow the selection without being
    // connected again.
    connect(m_mute, &QPushButton::clicked, this, [this] { detachTask(m_state.toggleHuddleMute(m_conversationId)); });
    connect(m_leave, &QPushButton::clicked, this, [this] { detachTask(m_state.leaveHuddle(m_conversationId)); });
    connect(m_join, &QPushButton::clicked, this, [this] { detachTask(m_state.startHuddle(m_conversationId)); });

    m_avatars = new QHBoxLayout;
    m_avatars->setSpacing(3);

    auto *row = new QHBoxLayout(this);
    // The dark box sits 20 in from both sides and 8 below the bar above; its content 12 and 8 inside it.
    row->setContentsMargins(20 + 12, 8 + 8, 20 + 12, 8);
    row->setSpacing(0);
    row->addWidget(icon);
    row->addSpacing(8);
    row->addWidget(m_title);
    row->addSpacing(8);
    row->addWidget(m_topic, 1);
    row->addSpacing(12);
    row->addLayout(m_avatars);
    row->addSpacing(4);
    row->addWidget(m_more);
    // Keeps the buttons at the right edge when the topic, the other stretching item, is hidden.
    row->addStretch(1);
    row->addWidget(m_mute);
    row->addSpacing(6);
    row->addWidget(m_leave);
    row->addWidget(m_join);

    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        if (scopes & (StateScope::huddles | StateScope::selection | StateScope::roster))
            refresh();
    });
    // Has to come after all widgets and the avatar layout are made, since refresh() uses them.
    refresh();
}

void HuddleBar::refresh()
{
    const std::optional<QString> &current = m_state.currentId();
    const std::optional<Huddle> huddle = current ? m_state.huddleFor(*current) : std::nullopt;
    // Without a huddle the bar takes no space; before it has a place it is never a window of its own.
    setVisible(huddle.has_value() && parentWidget());
    m_conversationId = current.value_or(QString());
    // The old avatars and texts stay in the hidden bar; the next refresh() that finds a huddle
    // replaces them.
    if (!huddle) {
        m_shown.clear();
        return;
    }
    m_topic->setText(huddle->topic);
    m_topic->setVisible(!huddle->topic.isEmpty());

    QStringList shown;
    QList<bool> muted;
    for (const HuddleParticipant &p : huddle->participants.mid(0, 6)) {
        shown.append(p.user);
        muted.append(p.isMuted);
    }
    // takeAt() only detaches the item, so the item and its widget are both deleted here, the
    // widget first because it is reached through the item.
    while (QLayoutItem *item = m_avatars->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (int i = 0; i < int(shown.size()); ++i) {
        const std::optional<User> user = m_state.user(shown[i]);
        auto *avatar = new HuddleAvatar(shown[i], user ? user->initials() : QStringLiteral("?"), muted[i], this);
        setPlainToolTip(avatar, m_state.displayName(shown[i]));
        avatar->setAccessibleName(m_state.displayName(shown[i]));
        m_avatars->addWidget(avatar);
    }
    m_shown = shown;
    // Nine participants give 3 and the label "+3"; six or fewer give zero or less, which hides the
    // label.
    const qsizetype beyond = huddle->participants.size() - 6;
    m_more->setText(beyond > 0 ? QStringLiteral("+%1").arg(beyond) : QString());
    m_more->setVisible(beyond > 0);

    const QString me = m_state.me();
    std::optional<HuddleParticipant> mine;
    // Looks through the whole list and not just the six shown, so someone in seventh place still
    // gets Mute and Leave.
    for (const HuddleParticipant &p : huddle->participants) {
        if (p.user == me)
            mine = p;
    }
    m_mute->setVisible(mine.has_value());
    m_leave->setVisible(mine.has_value());
    m_join->setVisible(!mine);
    if (mine) {
        if (mine->isMuted)
            stylePill(m_mute, QStringLiteral("Unmute"), Glyph::microphoneOff, red);
        else
            stylePill(m_mute, QStringLiteral("Mute"), Glyph::microphone, green);
    }
    update();
}

void HuddleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(barColor);
    // These insets are the outer 20 and 8 of the row's margins in the constructor; changing one
    // without the other moves the content out of its padding.
    p.drawRoundedRect(QRectF(rect()).adjusted(20, 8, -20, 0), 10, 10);
}

} // namespace murel
