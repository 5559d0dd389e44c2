/*
 * Builds the workspace screen's two one-field dialogs from a shared heading and button row. In
 * both, the confirming button ends in accept() and the other in reject(), and answer() turns that
 * result code into the field's text or nothing. Each field corrects itself while the user edits:
 * it listens to textEdited, which setText() doesn't emit, so writing the corrected text back can't
 * call the handler again. The same signal leaves text set by the program as it is.
 */
#include "shell/shell_dialogs.h"

#include "widgets/dialog_sheet.h"
#include "state/display_name.h"
#include "widgets/plain_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace murel {

namespace {

const char *confirmButtonStyle = "QPushButton { background: #007A5A; color: white; border: none; border-radius: 4px;"
                                 " padding: 6px 16px; font-weight: bold; }";

// KEY becomes the object name, the handle by which the button can be found from outside.
QPushButton *button(const QString &text, const QString &key, bool confirm, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(key);
    // Enter in the field always submits, whichever button was last focused.
    b->setAutoDefault(false);
    // QDialog clicks its default button on Enter, so only the button wired to accept() may be
    // built with CONFIRM set.
    if (confirm) {
        b->setDefault(true);
        b->setStyleSheet(QString::fromLatin1(confirmButtonStyle));
    }
    return b;
}

QHBoxLayout *buttonRow(QPushButton *dismiss, QPushButton *confirm)
{
    auto *row = new QHBoxLayout;
    // The stretch in front takes the spare width and keeps both buttons at the right edge.
    row->addStretch(1);
    row->addWidget(dismiss);
    row->addWidget(confirm);
    return row;
}

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(20);
    font.setWeight(QFont::Bold);
    label->setFont(font);
    return label;
}

} // namespace

// Counts a surrogate pair as one step. With MAX 2, "a", an emoji and "b" take four UTF-16 units:
// the emoji moves i from 1 to 2, count reaches 2, and at i = 3 the first three units are returned.
// The limit is tested before a character is counted, so text of exactly MAX code points comes back
// whole.
QString truncateToCodePoints(const QString &text, qsizetype max)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (count == max)
            return text.left(i);
        // A surrogate without its partner isn't skipped over and counts as one character.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return text;
}

// ---- display name ----------------------------------------------------------------------------------------

DisplayNameDialog::DisplayNameDialog(const QString &current, QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit(current, this))
{
    presentAsSheet(this);
    const QString title = QStringLiteral("What should we call you?");
    setWindowTitle(title);
    setMinimumWidth(420);

    auto *text = plainLabel(
        QStringLiteral(
            "This is the name teammates see on your messages. You can pick something better than our guess."),
        this);
    text->setWordWrap(true);

    m_field->setObjectName(QStringLiteral("display-name-field"));
    m_field->setPlaceholderText(QStringLiteral("e.g. ") + QStringLiteral("Maya Johnson"));
    m_field->setAccessibleName(title);
    // At most maxDisplayNameLength characters can be typed or pasted; the prefilled guess is left as the
    // server sent it (the save rules still apply to it).
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &edited) {
        const QString kept = truncateToCodePoints(edited, maxDisplayNameLength);
        // Truncation only removes from the end, so equal sizes mean nothing was cut and the field,
        // with its caret, is left alone.
        if (kept.size() != edited.size()) {
            // setText() moves the cursor to the end, so its position is read first. It is limited
            // to the kept length because a paste may have left it in the part that was cut.
            const int cursor = std::min<int>(m_field->cursorPosition(), kept.size());
            m_field->setText(kept);
            m_field->setCursorPosition(cursor);
        }
    });

    auto *skip = button(QStringLiteral("Skip"), QStringLiteral("display-name-skip"), false, this);
    auto *save = button(QStringLiteral("Save"), QStringLiteral("display-name-save"), true, this);
    connect(skip, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(heading(title, this));
    layout->addWidget(text);
    layout->addWidget(m_field);
    layout->addLayout(buttonRow(skip, save));
}

std::optional<QString> DisplayNameDialog::answer() const
{
    // The result starts out as Rejected, so there is no answer before the dialog has finished
    // either. An accepted empty field is still an answer: an empty string, not nullopt.
    if (result() != QDialog::Accepted)
        return std::nullopt;
    return m_field->text();
}

void DisplayNameDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_field->setFocus();
}

// ---- new channel -----------------------------------------------------------------------------------------

NewChannelDialog::NewChannelDialog(QWidget *parent) : QDialog(parent), m_field(new QLineEdit(this))
{
    presentAsSheet(this);
    const QString title = QStringLiteral("Create a channel");
    setWindowTitle(title);
    setMinimumWidth(420);

    // The "# " is a label beside the field, so it never becomes part of answer().
    auto *prefix = plainLabel(QStringLiteral("# "), this);
    m_field->setObjectName(QStringLiteral("new-channel-field"));
    m_field->setPlaceholderText(QStringLiteral("e.g. project-falcon"));
    m_field->setAccessibleName(QStringLiteral("Channel name"));
    // Names are lowercase with hyphens between words: "Sync Demo" becomes "sync-demo" as it is typed,
    // the caret staying where it was.
    connect(m_field, &QLineEdit::textEdited, this, [this](const QString &text) {
        QString shaped = text.toLower();
        // Only spaces are replaced. Other characters pass through, so "A!b" becomes "a!b" and is
        // left for the server to judge.
        shaped.replace(u' ', u'-');
        if (shaped == text)
            return;
        // Read before setText(), which would leave the caret at the end and disturb typing in the
        // middle of a name.
        const int caret = m_field->cursorPosition();
        m_field->setText(shaped);
        m_field->setCursorPosition(caret);
    });
    auto *fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(0);
    fieldRow->addWidget(prefix);
    fieldRow->addWidget(m_field, 1);

    auto *help = plainLabel(QStringLiteral("Lowercase letters, numbers, hyphens and underscores."), this);
    help->setWordWrap(true);

    auto *cancel = button(QStringLiteral("Cancel"), QStringLiteral("new-channel-cancel"), false, this);
    auto *create = button(QStringLiteral("Create"), QStringLiteral("new-channel-create"), true, this);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(12);
    layout->addWidget(heading(title, this));
    layout->addLayout(fieldRow);
    layout->addWidget(help);
    layout->addLayout(buttonRow(cancel, create));
}

std::optional<QString> NewChannelDialog::answer() const
{
    // Same contract as DisplayNameDialog::answer(): the text is neither trimmed nor checked for
    // being empty.
    if (result() != QDialog::Accepted)
        return std::nullopt;
    return m_field->text();
}

void NewChannelDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_field->setFocus();
}

} // namespace murel
