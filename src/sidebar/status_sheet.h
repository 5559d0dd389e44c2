#pragma once

// The user's own avatar in the sidebar header and the status sheet it opens.

#include <QAbstractButton>
#include <QDateTime>
#include <QDialog>

#include <qcoro/qcorotask.h>

#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace murel {

class AppState;

// When a status chosen at NOW clears: none for MINUTES below 1, else NOW plus MINUTES as ISO 8601 text
// in UTC ("2026-12-14T09:00:00Z"). "Today" is 1,440 minutes from now, not the end of the calendar day.
std::optional<QString> statusExpiry(const QDateTime &now, int minutes);

// The emoji names offered by the sheet, in order.
const QStringList &statusEmojiChoices();

// The signed-in user's square avatar with the status emoji on a small tile; opens the status sheet.
class MyStatusButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MyStatusButton(AppState &state, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {30, 30}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    AppState &m_state;
};

class StatusSheet : public QDialog {
    Q_OBJECT
public:
    explicit StatusSheet(AppState &state, QWidget *parent = nullptr);

    const QString &chosenEmoji() const { return m_emoji; }
    void chooseEmoji(const QString &name);
    QLineEdit *textField() const { return m_text; }
    QComboBox *clearAfter() const { return m_clearAfter; }

    QCoro::Task<> save();
    QCoro::Task<> clear();

private:
    AppState &m_state;
    QString m_emoji;
    bool m_saving = false; // a save is on its way: Enter again does not send another
    QList<QToolButton *> m_tiles;
    QLabel *m_chosenGlyph;
    QLineEdit *m_text;
    QComboBox *m_clearAfter;
    QPushButton *m_clear;
};

StatusSheet *showStatusSheet(QWidget *view, AppState &state);

} // namespace murel
