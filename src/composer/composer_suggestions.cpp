// The popups that complete what is being typed: people and groups after "@", emoji after ":", and the
// emoji picker behind the smiley button.

#include "composer/composer.h"
#include "widgets/plain_text.h"

#include "appearance/avatar_color.h"
#include "composer/composer_field.h"
#include "composer/composer_internal.h"
#include "composer/suggestion_popup.h"
#include "widgets/emoji_picker.h"
#include "rendering/emoji_shortcodes.h"
#include "widgets/icons.h"
#include "state/app_state.h"

#include <QToolButton>

namespace murel {

// ---- mentions and emoji shortcodes -------------------------------------------------------------------

void Composer::startMention()
{
    // Puts an "@" at the caret as if it had been typed, then lets refreshMentions open the list
    // for it.
    QTextCursor c = m_field->textCursor();
    const QString value = text();
    const int caret = c.anchor() >= 0 ? c.anchor() : int(value.size());
    // The caret == 0 test comes first so that value.at(-1) is never read. After "hi" the text
    // inserted is " @", after "hi " it is just "@", so the sign starts a word either way.
    const bool atBreak = caret == 0 || value.at(caret - 1) == u' ' || value.at(caret - 1) == u'\n';
    const QString insert = atBreak ? QStringLiteral("@") : QStringLiteral(" @");
    replaceRange(caret, caret, insert);
    setEmojiOpen(false);
    updateHasText();
    focusField();
    // Comes last because it reads the text and caret that the insertion left behind.
    refreshMentions();
}

// Recomputes the mention list from the text and caret alone, so it can run after any edit.
// m_mentionStart is set to an offset only when there are candidates; otherwise the state goes back
// to closed.
void Composer::refreshMentions()
{
    const QTextCursor c = m_field->textCursor();
    const QString value = text();
    const auto start = mentionStartAt(value, c.anchor());
    if (!start) {
        closeMentions();
        return;
    }
    // The query is what lies between the "@" and the caret, in lower case. For "hi @An" with the
    // caret at 6 the start is 3, so mid(4, 2) gives "an". A bare "@" gives an empty query.
    const QString query = value.mid(*start + 1, c.anchor() - *start - 1).toLower();
    m_mentionOptions = mentionCandidates(m_state.users(), m_state.me(), query);
    m_mentionIndex = 0;
    m_mentionStart = m_mentionOptions.isEmpty() ? -1 : *start;
    if (m_mentionOptions.isEmpty()) {
        closeMentions();
        return;
    }
    // showPopups shows every list that has entries, so the shortcode list is emptied first to keep
    // the two popups from overlapping.
    closeShortcodes();
    showPopups();
}

void Composer::closeMentions()
{
    // Returns early when there is no option, no start and no visible popup, so repeated calls cost
    // nothing.
    if (m_mentionOptions.isEmpty() && m_mentionStart < 0 && !(m_mentionPopup && m_mentionPopup->isVisible()))
        return;
    m_mentionOptions.clear();
    m_mentionStart = -1;
    m_mentionIndex = 0;
    if (m_mentionPopup)
        m_mentionPopup->hide();
}

void Composer::pick(const MentionOption &option)
{
    // A start of -1 means no mention is being typed, so there is no range to replace.
    if (m_mentionStart < 0)
        return;
    const int caret = m_field->textCursor().anchor();
    // Replaces everything from the "@" to the caret; qMax makes the range empty rather than
    // negative if the caret is now before the start. The label must be read before closeMentions,
    // because option can refer to an entry of the list which that call clears.
    replaceRange(m_mentionStart, qMax(caret, m_mentionStart), QStringLiteral("@%1 ").arg(option.label));
    closeMentions();
    updateHasText();
}

void Composer::refreshShortcodes()
{
    // Mentions take precedence: while their popup is open no shortcode list is built.
    if (mentionPopupOpen()) {
        closeShortcodes();
        return;
    }
    const QTextCursor c = m_field->textCursor();
    // A selection gives no query, since completion needs a single caret position to look back
    // from.
    const auto query = c.hasSelection() ? std::nullopt : shortcodeAt(text(), c.position());
    if (!query) {
        closeShortcodes();
        return;
    }
    const QStringList options = shortcodeCompletions(query->name.toLower(), maxMentionOptions);
    if (options.isEmpty()) {
        closeShortcodes();
        return;
    }
    // The moved flag records that the popup reported a highlighted row. It is kept only while the
    // same options are offered, as it says nothing about a different list.
    if (options != m_shortcodeOptions)
        m_shortcodeMoved = false;
    m_shortcodeOptions = options;
    m_shortcodeIndex = 0;
    m_shortcodeStart = query->start;
    showPopups();
}

void Composer::closeShortcodes()
{
    m_shortcodeOptions.clear();
    m_shortcodeStart = -1;
    m_shortcodeIndex = 0;
    m_shortcodeMoved = false;
    if (m_shortcodePopup)
        m_shortcodePopup->hide();
}

void Composer::pickShortcode(int index)
{
    // Both the index and the start are checked, as the list may already have been closed, which
    // leaves it empty and the start at -1.
    if (index < 0 || index >= m_shortcodeOptions.size() || m_shortcodeStart < 0)
        return;
    const auto glyph = shortcodeGlyph(m_shortcodeOptions[index]);
    const int caret = m_field->textCursor().position();
    // A name without a glyph leaves the typed text as it is, but the list still closes below.
    if (glyph)
        replaceRange(m_shortcodeStart, qMax(caret, m_shortcodeStart), *glyph);
    closeShortcodes();
    scheduleDraftSave();
    updateHasText();
}

// Creates, fills and places the popup of each list that has entries; hiding is left to
// closeMentions and closeShortcodes. Both popups are children of the top-level window, so
// positions are in its coordinates.
void Composer::showPopups()
{
    QWidget *host = window();
    const QPoint boxTop = m_box->mapTo(host, QPoint(0, 0));
    const int width = qMin(m_box->width(), 420);
    if (mentionPopupOpen()) {
        // A popup belongs to the window it was made for. If the composer now sits in another
        // window, the old popup is deleted and a new one is made and connected there.
        if (!m_mentionPopup || m_mentionPopup->parentWidget() != host) {
            delete m_mentionPopup;
            m_mentionPopup = new SuggestionPopup(QStringLiteral("mention-popup"), QStringLiteral("People and groups"), host);
            connect(m_mentionPopup, &SuggestionPopup::activated, this, [this](int i) {
                // The row number comes from the popup, so it is checked against the options held
                // now before it is used as an index.
                if (i >= 0 && i < m_mentionOptions.size())
                    pick(m_mentionOptions[i]);
                focusField();
            });
            connect(m_mentionPopup, &SuggestionPopup::highlighted, this, [this](int i) { m_mentionIndex = i; });
        }
        QList<SuggestionRow> rows;
        for (const MentionOption &o : std::as_const(m_mentionOptions)) {
            SuggestionRow row;
            row.key = o.elementKey();
            row.label = o.label;
            row.detail = o.detail;
            if (o.user) {
                row.lead = SuggestionRow::Lead::avatar;
                row.leadText = o.user->initials();
                row.leadColor = avatarColor(o.user->id);
            } else {
                // An option without a user has no initials or avatar colour to show, so it gets an
                // "@" badge.
                row.lead = SuggestionRow::Lead::badge;
                row.leadText = QStringLiteral("@");
            }
            rows.append(row);
        }
        m_mentionPopup->setRows(rows);
        m_mentionPopup->setCurrent(m_mentionIndex);
        m_mentionPopup->placeAbove(boxTop - QPoint(0, 4), width);
        m_mentionPopup->show();
    }
    if (!m_shortcodeOptions.isEmpty()) {
        if (!m_shortcodePopup || m_shortcodePopup->parentWidget() != host) {
            delete m_shortcodePopup;
            m_shortcodePopup = new SuggestionPopup(QStringLiteral("emoji-completion"), QStringLiteral("Emoji"), host);
            connect(m_shortcodePopup, &SuggestionPopup::activated, this, [this](int i) {
                pickShortcode(i);
                focusField();
            });
            // A highlight reported by the popup is stored in the composer, which passes the index
            // back through setCurrent the next time the popup is filled.
            connect(m_shortcodePopup, &SuggestionPopup::highlighted, this, [this](int i) {
                m_shortcodeIndex = i;
                m_shortcodeMoved = true;
            });
        }
        QList<SuggestionRow> rows;
        for (const QString &name : std::as_const(m_shortcodeOptions)) {
            SuggestionRow row;
            row.key = QStringLiteral("emoji-completion-") + name;
            row.lead = SuggestionRow::Lead::glyph;
            row.leadText = shortcodeGlyph(name).value_or(QString());
            row.label = QStringLiteral(":%1:").arg(name);
            rows.append(row);
        }
        m_shortcodePopup->setRows(rows);
        m_shortcodePopup->setCurrent(m_shortcodeIndex);
        m_shortcodePopup->placeAbove(boxTop - QPoint(0, 4), qMin(width, 280));
        m_shortcodePopup->show();
    }
}

// ---- emoji picker ------------------------------------------------------------------------------------

bool Composer::emojiOpen() const
{
    return m_emojiPicker != nullptr;
}

EmojiPicker *Composer::emojiPicker() const
{
    return m_emojiPicker;
}

void Composer::setEmojiOpen(bool open)
{
    if (open == emojiOpen())
        return;
    if (!open) {
        // The member is cleared before close(), so the closed handler finds a different pointer
        // and does nothing. The button is then refreshed once, at the end of this method.
        EmojiPicker *picker = m_emojiPicker;
        m_emojiPicker = nullptr;
        if (picker)
            picker->close();
    } else {
        // Lines the picker's right edge up with that of the box, 4 pixels above its top, in screen
        // coordinates.
        const QPoint anchor = m_box->mapToGlobal(QPoint(m_box->width() - EmojiPicker::pickerWidth, -4));
        m_emojiPicker = EmojiPicker::popup(&m_state, this, anchor);
        m_emojiPicker->setTypingTarget(m_field);
        connect(m_emojiPicker, &EmojiPicker::picked, this, &Composer::insertEmoji);
        // The handler keeps the picker it was connected for and compares it with the current one,
        // so a late signal from an old picker cannot clear a newer one.
        connect(m_emojiPicker, &EmojiPicker::closed, this, [this, picker = m_emojiPicker.data()] {
            // Closed by Escape or a click elsewhere: the button says "Emoji" again.
            if (m_emojiPicker == picker) {
                m_emojiPicker = nullptr;
                refreshEmojiButton();
            }
        });
    }
    refreshEmojiButton();
}

void Composer::refreshEmojiButton()
{
    setPlainToolTip(m_emojiButton, emojiOpen() ? QStringLiteral("Close emoji") : QStringLiteral("Emoji"));
    // Reads back the tooltip just set, so it must follow that call to name the current state.
    m_emojiButton->setAccessibleName(m_emojiButton->toolTip());
    m_emojiButton->setIcon(glyphIcon(Glyph::smile, 18, emojiOpen() ? theme().accent : theme().textSecondary));
}

void Composer::insertEmoji(const QString &name)
{
    const auto glyph = shortcodeGlyph(name);
    if (glyph) {
        const QTextCursor c = m_field->textCursor();
        // Replaces the selection; without one, start and end are equal and the glyph goes in at
        // the caret. An unknown name changes no text, yet the picker still closes.
        replaceRange(c.selectionStart(), c.selectionEnd(), *glyph);
        scheduleDraftSave();
    }
    setEmojiOpen(false);
    updateHasText();
    focusField();
}

} // namespace murel
