#pragma once

// The keyboard shortcuts help: every entry of the shortcut table, grouped by category, each with its key
// caps. It opens over a dimmed window and closes with its close button or Escape.

#include "widgets/dialog_sheet.h"

#include <QDialog>
#include <QPointer>
#include <QStringList>

class QVBoxLayout;

namespace murel {


// One key of a chord, drawn as a small raised cap.
class KeyCap : public QWidget {
    Q_OBJECT
public:
    explicit KeyCap(const QString &label, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont capFont() const;

    QString m_label;
};


class ShortcutsHelpDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int maxWidth = 560;
    static constexpr int maxHeight = 660;
    static constexpr int headerHeight = 52;

    explicit ShortcutsHelpDialog(QWidget *parent = nullptr);

    // The key caps shown for the row of ACTION's name, e.g. {"Ctrl", "Shift", "1-9"}.
    QStringList capsOf(const QString &actionName) const;

private:
    void applyTheme();
    void buildSections(QVBoxLayout *column);
};

// Opens the help over VIEW's window (modal, not blocking) and answers it; it deletes itself when closed.
QPointer<ShortcutsHelpDialog> showShortcutsHelp(QWidget *view);

} // namespace murel
