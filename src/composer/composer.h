#pragma once

// The message box at the foot of the message pane and of the thread panel. It edits one message at a
// time as plain text with markers, painted as typed; sends with Enter, edits the user's last message
// with Up, offers mentions, emoji, attachments, AI reply suggestions and a formatting toolbar, keeps a
// draft per conversation on the server and reports typing. It owns no message data: it reads AppState
// and calls its operations. One instance serves every conversation its host shows.

#include "api/models.h"
#include "composer/formatting.h"
#include "composer/mentions.h"

#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QHash>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace murel {

class AppState;
class ArrowToolbar;
class ComposerBox;
class ComposerField;
class EmojiPicker;
class SendButton;
class Spinner;
class SuggestionPopup;
class UploadControl;

// The one-shot timer behind the draft debounce. Tests put in one they fire by hand.
class ComposerTimer {
public:
    virtual ~ComposerTimer() = default;
    // Replaces any pending shot.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// A file waiting in the message box to go out with the next message: a picture shows its thumbnail, any
// other file a chip with its name and size.
struct StagedFile {
    QString name;
    QByteArray bytes;
    QImage thumbnail; // null for a file that is not a picture
    QString folder;   // where it came from on disk; empty for pasted picture data
};

class Composer : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds draftDelay{700};

    struct Options {
        // Shown while the box is empty: "Message #general", "Reply...".
        QString hint;
        // Element key of the whole box: "composer" in the message pane, "thread-composer" in the thread.
        QString elementKey = QStringLiteral("composer");
        // The thread a new message replies to; none for a message in the conversation.
        std::optional<QString> threadTs;
        // Where a new message goes, in wire form. By default AppState::send with threadTs. A failure
        // puts the text back into the box.
        std::function<QCoro::Task<>(QString wire)> onSend;
        // Called on every text change made by typing; by default AppState::notifyTyping.
        std::function<void()> onTyping;
        // Where Up looks for the message to edit; by default the open thread's replies when threadTs is
        // set, else the selected conversation's messages.
        std::function<QList<Message>()> messages;
        // The box follows the selected conversation: its draft key is the selected conversation's id.
        // A host that sets this to false calls switchConversation itself.
        bool followSelection = true;
        // The box replies in a thread: its draft belongs to the open thread and is kept on this device
        // (the server keeps one draft per conversation, the conversation box's). Without a thread the
        // box keeps no draft.
        bool threadDrafts = false;
        // The draft debounce timer; a real one when none is given.
        std::shared_ptr<ComposerTimer> draftTimer;
    };

    Composer(AppState &state, Options options, QWidget *parent = nullptr);
    ~Composer() override;

    void setHint(const QString &hint);
    // The thread the box replies to. A reply box keeps the old thread's text as that thread's draft and
    // takes up the new thread's.
    void setThreadTs(const std::optional<QString> &threadTs);

    // ---- what the box holds ----
    ComposerField *field() const { return m_field; }
    QString text() const;
    bool hasText() const { return m_hasText; }
    const std::optional<Message> &editing() const { return m_editing; }
    const std::optional<QString> &draftChannel() const { return m_draftChannel; }
    // The thread whose draft the box holds (a reply box only).
    std::optional<QString> draftThread() const;
    bool mentionPopupOpen() const { return !m_mentionOptions.isEmpty(); }
    const QList<MentionOption> &mentionOptions() const { return m_mentionOptions; }
    int mentionIndex() const { return m_mentionIndex; }
    int mentionStart() const { return m_mentionStart; }
    // The emoji completion offered for a ":shortcode" being typed (shortcodes of the standard set, the
    // reaction table's first), empty when closed.
    const QStringList &shortcodeOptions() const { return m_shortcodeOptions; }
    bool emojiOpen() const;
    EmojiPicker *emojiPicker() const;
    const QStringList &suggestedReplies() const { return m_suggestedReplies; }
    bool suggesting() const { return m_suggesting; }
    bool uploading() const { return m_uploading; }
    bool formattingToolbarShown() const;

    // ---- operations ----
    void send();
    void recallForEdit(const Message &message);
    void cancelEdit();
    // Saves the box's text under the old conversation, empties the box and loads the new one's draft.
    void switchConversation(const std::optional<QString> &conversationId);
    void flushDraft();
    void scheduleDraftSave();
    void startMention();
    void refreshMentions();
    void pick(const MentionOption &option);
    void closeMentions();
    void insertEmoji(const QString &name);
    void setEmojiOpen(bool open);
    void suggestReplies();
    void useReply(const QString &text);
    void applyChord(FormatChord chord);
    // Opens the platform's file chooser (in the folder last attached from, else Documents) and stages the
    // chosen files.
    void chooseFile();
    // ---- attachments waiting in the box ----
    // They go out with the next Enter, the box's text as their message; the cross of a chip removes one.
    const QList<StagedFile> &staged() const { return m_staged; }
    void stageFiles(const QStringList &paths);
    void stageBytes(const QString &name, const QByteArray &bytes, const QImage &thumbnail = {});
    void removeStaged(int index);
    // The folder the file chooser opens in.
    static QString attachFolder();
    // Uploads files from disk into the selected conversation, one after another.
    void uploadFiles(const QStringList &paths);
    // Files pasted or dropped into the box: they are listed and staged only when the person confirms
    // ("upload-files-confirm"), since a page in a browser can put any file's address on the clipboard.
    void confirmUploadFiles(const QStringList &paths);
    void uploadBytes(const QString &name, const QByteArray &bytes);
    void cancelUpload();

signals:
    void hasTextChanged(bool hasText);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct PendingUpload {
        QString name;
        QByteArray bytes;
        // Where it goes; an empty conversation means the selected one at the time it is sent.
        QString conversation;
        QString threadTs;
        // The message it is shared with, in wire form, and as typed (given back to the box on failure).
        QString wire;
        QString typed;
        std::optional<StagedFile> staged;
    };

    void buildUi();
    void applyTheme();
    // Handles a key press for the field; with DRYRUN only answers whether it would.
    bool onKey(QKeyEvent *event, bool dryRun);
    void onDocumentChanged();
    // Replaces the whole text (not as typing) and puts the caret at CARET (-1: the end).
    void setBoxText(const QString &text, int caret = -1);
    // Replaces FROM..TO with TEXT (not as typing) and puts the caret after it.
    void replaceRange(int from, int to, const QString &text);
    void updateHasText();
    void focusField();
    void refreshShortcodes();
    void closeShortcodes();
    void pickShortcode(int index);
    void showPopups();
    void refreshToolbar();
    void refreshEmojiButton();
    void refreshEditingBanner();
    void refreshChips();
    void refreshUploadRow();
    void refreshStaged();
    void refreshSendReady();
    // Sends the staged files, the first with the box's text as its message.
    void sendStaged(const QString &typed, const QString &wire);
    QString stagedKey() const;
    void refreshSuggestButton();
    QList<Message> editCandidates() const;

    // Where the box's text is kept: the conversation's draft on the server, or a thread's on the device.
    struct DraftKey {
        QString channel;
        std::optional<QString> thread;
        bool operator==(const DraftKey &) const = default;
    };
    std::optional<DraftKey> draftKey() const;
    static void storeDraft(AppState &state, const DraftKey &key, const QString &text);
    static QCoro::Task<QString> fetchDraft(AppState &state, DraftKey key);
    // Loads the draft of the box's key and clears the box for it (after a switch of conversation or
    // thread).
    void takeUpDraft();

    QCoro::Task<> restoreDraft(DraftKey key);
    QCoro::Task<> deliver(QString typed, QString wire, std::optional<Message> editing, std::optional<DraftKey> key);
    void takeBackFailed(const QString &typed, const std::optional<Message> &editing, const std::optional<DraftKey> &key,
                        const QString &why);
    QCoro::Task<> runSuggest();
    QCoro::Task<> runUploads();

    AppState &m_state;
    Options m_options;
    std::shared_ptr<ComposerTimer> m_draftTimer;
    QPointer<AppState> m_stateAlive;

    // ---- live state ----
    QString m_lastText;
    bool m_programmatic = false;
    bool m_hasText = false;
    QList<MentionOption> m_mentionOptions;
    int m_mentionIndex = 0;
    int m_mentionStart = -1;
    QStringList m_shortcodeOptions;
    int m_shortcodeIndex = 0;
    // The person moved the highlight (arrows or pointer): only then does Enter take a match rather
    // than send.
    bool m_shortcodeMoved = false;
    int m_shortcodeStart = -1;
    QStringList m_suggestedReplies;
    bool m_suggesting = false;
    std::optional<Message> m_editing;
    std::optional<QString> m_draftChannel;
    bool m_uploading = false;
    bool m_choosingFile = false;
    QList<PendingUpload> m_uploadQueue;
    QList<StagedFile> m_staged;
    // What was staged in the other conversations (and threads) the box served, kept for when it is back.
    QHash<QString, QList<StagedFile>> m_stagedElsewhere;
    QString m_stagedFor;
    QPointer<UploadControl> m_upload;
    QString m_uploadName;

    // ---- widgets ----
    QWidget *m_editingBanner = nullptr;
    QWidget *m_chips = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QWidget *m_uploadRow = nullptr;
    QWidget *m_stagedRow = nullptr;
    QLabel *m_uploadLabel = nullptr;
    QProgressBar *m_uploadBar = nullptr;
    ComposerBox *m_box = nullptr;
    ComposerField *m_field = nullptr;
    ArrowToolbar *m_toolbar = nullptr;
    QToolButton *m_toggleToolbar = nullptr;
    QToolButton *m_suggestButton = nullptr;
    Spinner *m_suggestSpinner = nullptr;
    QToolButton *m_mentionButton = nullptr;
    QToolButton *m_emojiButton = nullptr;
    QToolButton *m_attachButton = nullptr;
    Spinner *m_attachSpinner = nullptr;
    SendButton *m_sendButton = nullptr;
    QPointer<SuggestionPopup> m_mentionPopup;
    QPointer<SuggestionPopup> m_shortcodePopup;
    QPointer<EmojiPicker> m_emojiPicker;
    QPointer<QWidget> m_sizeScope;
};

} // namespace murel
