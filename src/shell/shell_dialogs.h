#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

namespace murel {


// The small dialogs that start from the workspace screen. Both are opened with open() and their answer
// read once they have finished.

// Asks for the name teammates see, prefilled with the name the server guessed.
class DisplayNameDialog : public QDialog {
    Q_OBJECT
public:
    explicit DisplayNameDialog(const QString &current, QWidget *parent = nullptr);

    // The field's text after "Save" (or Enter); none after "Skip" or Escape.
    std::optional<QString> answer() const;
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field;
};

// Asks for the name of a new channel. The server decides whether the name is acceptable.
class NewChannelDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewChannelDialog(QWidget *parent = nullptr);

    // The field's text after "Create" (or Enter); none after "Cancel" or Escape.
    std::optional<QString> answer() const;
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field;
};

// Cuts TEXT to at most MAX code points, so that a character outside the basic plane counts once and is
// never split.
QString truncateToCodePoints(const QString &text, qsizetype max);

} // namespace murel
