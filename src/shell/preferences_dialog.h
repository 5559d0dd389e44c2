#pragma once

// The preferences dialog: every setting the user can adjust, in one place. It keeps no state of its own:
// each control shows the current value of the device controllers or the workspace model and a change goes
// straight to them, so it takes effect at once and is saved where that setting lives (the device files or
// the server).

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <functional>

class QPushButton;
class QVBoxLayout;

namespace murel {

class AppState;

// A clickable settings row: a title with an optional subtitle, and a marker that shows whether the row's
// value is the chosen one — a radio dot (one of a group), a tick box or a switch (on or off).
class SettingRow : public QAbstractButton {
    Q_OBJECT
public:
    enum class Kind { radio, check, toggle };

    SettingRow(Kind kind, const QString &title, const QString &subtitle, const QString &key, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    QString subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // A radio row stays chosen when clicked again; a switch flips.
    void nextCheckState() override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QRect textRect(int width) const;

    Kind m_kind;
    QString m_subtitle;
    bool m_hover = false;
};

class PreferencesDialog : public QDialog {
    Q_OBJECT
public:
    // Runs the manual update check over the dialog; the application's own check unless replaced.
    using UpdateCheck = std::function<void(QWidget *over)>;

    // STATE must outlive the dialog.
    PreferencesDialog(AppState &state, QWidget *parent = nullptr);

    void setUpdateCheck(UpdateCheck check) { m_updateCheck = std::move(check); }

    // Shows the current values on every control.
    void sync();

private:
    void build(QVBoxLayout *column);
    void applyTheme();
    SettingRow *addRow(QVBoxLayout *column, SettingRow::Kind kind, const QString &title, const QString &subtitle,
                       const QString &key, std::function<void(bool checked)> onClick);

    AppState &m_state;
    UpdateCheck m_updateCheck;
};

// Opens the dialog over VIEW (modal, not blocking) and answers it; it deletes itself when closed.
QPointer<PreferencesDialog> showPreferences(QWidget *view, AppState &state);

} // namespace murel
