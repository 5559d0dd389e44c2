#pragma once

// The bar of a channel's bookmarks above its messages: one pill per bookmark (open its menu to copy the
// link or remove it) and "Add". It follows the selected conversation and its bookmarks.

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>
#include "widgets/popup_menu.h"

class QHBoxLayout;
class QLineEdit;
class QToolButton;

namespace murel {

class AppState;

class AddBookmarkDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddBookmarkDialog(QWidget *parent = nullptr);
    QLineEdit *titleField() const { return m_title; }
    QLineEdit *linkField() const { return m_link; }

private:
    QLineEdit *m_title;
    QLineEdit *m_link;
};

class BookmarksBar : public QWidget {
    Q_OBJECT
public:
    explicit BookmarksBar(AppState &state, QWidget *parent = nullptr);

    // The pill of bookmark ID, or null.
    QToolButton *pill(const QString &bookmarkId) const;
    PopupMenu *openPillMenu(const QString &bookmarkId);
    PopupMenu *menu() const { return m_menu; }
    AddBookmarkDialog *addDialog() const { return m_dialog; }

    QCoro::Task<> addBookmark();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    AppState &m_state;
    QString m_conversationId;
    QString m_shown; // the pills last built: the same list is not built again
    QHBoxLayout *m_pills;
    QWidget *m_pillBox;
    QToolButton *m_add;
    QPointer<PopupMenu> m_menu;
    QPointer<AddBookmarkDialog> m_dialog;
};

} // namespace murel
