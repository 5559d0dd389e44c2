#pragma once

// The line above an open conversation: its title (a button to the About tab where there is one), the
// member count, the star, "Start a huddle", the pinned messages and the AI summary. It follows the
// selected conversation and the primary view's width class.

#include "widgets/icons.h"
#include "widgets/view_size.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QDialog;
class QHBoxLayout;
class QToolButton;

namespace murel {

class AppState;
class Spinner;
struct Conversation;

// A one-line label cut with an ellipsis.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// "# general" for a channel; the other members' names joined by ", " for a DM or group DM.
QString conversationHeaderTitle(const AppState &state, const Conversation &conversation);

class SummarizeButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit SummarizeButton(AppState &state, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    void setShowLabel(bool show);
    QSize sizeHint() const override;
    // The dialog opened by the last summary, while it is open.
    QDialog *dialog() const { return m_dialog; }

    QCoro::Task<> summarize();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    AppState &m_state;
    bool m_busy = false;
    bool m_showLabel = true;
    Spinner *m_spinner;
    QPointer<QDialog> m_dialog;
};

class ConversationHeader : public QWidget {
    Q_OBJECT
public:
    explicit ConversationHeader(AppState &state, QWidget *parent = nullptr);

    // The size class used when no PrimaryViewSizeScope is around the header.
    void setSizeClass(PrimaryViewSize size);
    PrimaryViewSize sizeClass() const { return m_size; }
    SummarizeButton *summarizeButton() const { return m_summarize; }
    QDialog *dialog() const { return m_dialog; }

    QCoro::Task<> showMembers();
    QCoro::Task<> showPins();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void openDialog(QDialog *dialog);

    AppState &m_state;
    PrimaryViewSize m_size = PrimaryViewSize::large;
    QHBoxLayout *m_row;
    QAbstractButton *m_nameButton;
    ElidedLabel *m_title;
    QLabel *m_chevron;
    QToolButton *m_members;
    QLabel *m_memberCount;
    QToolButton *m_star;
    QToolButton *m_startHuddle;
    QToolButton *m_pins;
    SummarizeButton *m_summarize;
    QPointer<QDialog> m_dialog;
    bool m_scopeBound = false;
    // What the header last showed: a refresh that would show the same does nothing (a live message
    // touches the conversation list, not the header).
    QString m_shown;
};

// A modal information dialog: an icon and a title above CONTENT, and one "Close" button.
QDialog *makeHeaderDialog(QWidget *parent, Glyph icon, const QColor &iconColor, const QString &title, QWidget *content,
                          int contentWidth, const QString &key);

} // namespace murel
