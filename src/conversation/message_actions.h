#pragma once

// The interactive parts of a message row that are real widgets: the hover toolbar with its
// more-actions menu, the in-place edit box; and the dialogs the row opens (edit history, forward,
// clip transcript). Every change goes through AppState; failures of the reported operations show the
// server's code and status in a notice.

#include "api/models.h"

#include <QFrame>
#include <QJsonObject>
#include <QMenu>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QDialog;
class QToolButton;

namespace murel {

enum class Glyph;
class AppState;
class MessageList;
class ComposerField;

class HoverActions : public QFrame {
    Q_OBJECT
public:
    HoverActions(MessageList &list, const Message &message, QWidget *parent);

    const Message &message() const { return m_message; }
    // Whether MESSAGE (the row's current record) would show other buttons than this toolbar does.
    bool needsRebuild(const Message &message) const;
    // The more-actions menu, built when "act-more" is pressed; null before.
    QMenu *moreMenu() const { return m_menu; }
    // Builds the menu (shown by "act-more") without showing it.
    QMenu *buildMoreMenu();

private:
    QString signatureFor(const Message &message) const;
    QToolButton *iconButton(const QString &key, Glyph icon, const QString &tooltip);

    MessageList &m_list;
    Message m_message;
    QString m_signature;
    // The menu deletes itself when it closes; the guard turns null then, so a second build never
    // touches the closed one.
    QPointer<QMenu> m_menu;
};

class EditBox : public QFrame {
    Q_OBJECT
public:
    EditBox(MessageList &list, const Message &message, QWidget *parent);

    void focusField();
    ComposerField *field() const { return m_field; }
    void save();
    void cancel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    MessageList &m_list;
    Message m_message;
    ComposerField *m_field;
};

// Runs TASK and reports it at the bottom of FROM's window: SUCCESS, or "Couldn't do that" with the
// server's code and status. Nothing is reported once FROM is gone.
void runReported(QWidget *from, QCoro::Task<QJsonObject> task, const QString &success);

// Puts the message's permalink on the clipboard and says so: a link that works for every member, where a
// file's own address needs the signed-in person's token.
void copyMessageLink(QWidget *from, const Message &message);
// Opens the folder that holds the saved file at PATH with the desktop's file manager.
void showInFolder(const QString &path);
// Downloads the file through the API (capped at its size, timed, no redirects) straight into a new file of
// the Downloads folder, then opens it as openSavedFile does.
void openFileWithDesktop(QWidget *from, AppState &state, const TalvoFile &file);
// Saves BYTES under a cleaned NAME as a new file in the Downloads folder and opens it with the desktop's
// handler for its type; a file the system could run asks first ("open-file-confirm") and offers its folder.
void openDownloadedFile(QWidget *from, const QString &name, const QByteArray &bytes);
// Opens the saved file at PATH with the desktop's handler, asking first when the system could run it.
void openSavedFile(QWidget *from, const QString &path);

void openTranscriptDialog(QWidget *parent, AppState &state, const TalvoFile &file);
void openEditHistoryDialog(QWidget *parent, AppState &state, const Message &message);
void openForwardDialog(QWidget *parent, AppState &state, const Message &message);
// Asks "Delete message?" ("delete-message-dialog", buttons "delete-message-cancel" and
// "delete-message-confirm"); the message is deleted only when the person confirms.
QDialog *confirmDeleteMessage(QWidget *parent, AppState &state, const Message &message);

} // namespace murel
