#pragma once

// A row of buttons that is one stop for Tab: Left and Right move between the buttons (wrapping),
// Home and End jump to the ends, and Tab re-enters at the button used last.

#include <QList>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;

namespace murel {


class ArrowToolbar : public QWidget {
    Q_OBJECT
public:
    explicit ArrowToolbar(const QString &label, QWidget *parent = nullptr);

    // Replaces the buttons; the toolbar takes ownership. The first one becomes the Tab stop.
    void setButtons(const QList<QAbstractButton *> &buttons);
    const QList<QAbstractButton *> &buttons() const { return m_buttons; }
    int count() const { return int(m_buttons.size()); }
    QString label() const { return m_label; }

    // The button that takes part in Tab traversal.
    int active() const { return m_active; }
    void activate(int index);
    // Moves focus to button INDEX; false when there is no such button.
    bool focusButton(int index);
    void step(int delta);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_label;
    QHBoxLayout *m_row;
    QList<QAbstractButton *> m_buttons;
    int m_active = 0;
};

} // namespace murel
