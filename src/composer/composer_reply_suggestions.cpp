// Replies suggested for the open conversation, offered as chips above the box.

#include "composer/composer.h"
#include "widgets/plain_text.h"

#include "api/api.h"
#include "composer/composer_internal.h"
#include "widgets/icons.h"
#include "widgets/spinner.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace murel {

// ---- reply suggestions -------------------------------------------------------------------------------

void Composer::suggestReplies()
{
    // runSuggest dereferences currentId() at once, so an open conversation is a precondition. The
    // flag allows one request at a time, so a second click while one is running does nothing.
    if (!m_state.currentId() || m_suggesting)
        return;
    detachTask(runSuggest());
}

QCoro::Task<> Composer::runSuggest()
{
    // The composer can be destroyed while the request is awaited. The guard turns null in that
    // case, and the channel is copied so that the answer can be matched with the conversation it
    // was asked for.
    QPointer<Composer> self(this);
    const QString channel = *m_state.currentId();
    m_suggesting = true;
    refreshSuggestButton();
    QStringList replies;
    try {
        replies = co_await m_state.api().suggestReplies(channel);
    } catch (const std::exception &e) {
        // A failure leaves the list empty, so it ends like an answer without replies: the chips
        // are hidden and the button is enabled again.
        qCDebug(lcComposer) << "reply suggestions failed" << e.what();
    }
    // This check comes before the first use of a member after the wait, since a resumed coroutine
    // may no longer have a composer behind it.
    if (!self)
        co_return;
    m_suggesting = false;
    // Replies for a conversation the person has left since are not offered in the next one.
    if (m_state.currentId() != channel)
        replies.clear();
    m_suggestedReplies = replies;
    refreshSuggestButton();
    refreshChips();
}

void Composer::refreshSuggestButton()
{
    m_suggestButton->setEnabled(!m_suggesting);
    m_suggestSpinner->setVisible(m_suggesting);
    m_suggestButton->setIcon(m_suggesting ? QIcon() : glyphIcon(Glyph::sparkle, 18, theme().textSecondary));
}

void Composer::refreshChips()
{
    // takeAt hands the item over to the caller, so both the widget and its layout item are deleted
    // here. The trailing stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_chipRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_suggestedReplies.isEmpty()) {
        m_chips->hide();
        return;
    }
    auto *sparkle = plainLabel(m_chips);
    sparkle->setPixmap(glyphIcon(Glyph::sparkle, 16, theme().accent).pixmap(16, 16));
    m_chipRow->addWidget(sparkle);
    for (int i = 0; i < m_suggestedReplies.size(); ++i) {
        const QString reply = m_suggestedReplies[i];
        auto *chip = new QPushButton(m_chips);
        chip->setObjectName(QStringLiteral("reply-chip-%1").arg(i));
        chip->setText(buttonText(QFontMetrics(chip->font()).elidedText(reply, Qt::ElideRight, 260)));
        setPlainToolTip(chip, reply);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setFocusPolicy(Qt::TabFocus);
        // The full reply is captured by value, because the chip's own text may be cut to 260
        // pixels and escaped for a button.
        connect(chip, &QPushButton::clicked, this, [this, reply] { useReply(reply); });
        m_chipRow->addWidget(chip);
    }
    m_chipRow->addStretch(1);
    m_chips->show();
}

void Composer::useReply(const QString &reply)
{
    setBoxText(reply);
    m_suggestedReplies.clear();
    refreshChips();
    updateHasText();
    focusField();
}

} // namespace murel
