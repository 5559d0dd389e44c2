#pragma once

#include <QFrame>
#include <QTimer>

#include <chrono>
#include <exception>

class QLabel;

namespace murel {


// A widget with this property set to true is never covered by a notice: the notice rises above it (the
// message box with its formatting buttons).
inline constexpr char noticeKeepsClear[] = "noticeKeepsClear";

// The transient bar at the bottom of a window that carries short confirmations and failures of the
// user's actions. One bar per window: a new notice replaces the one showing.
class NoticeBar : public QFrame {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{2000};

    // Floats over HOST, centred near its bottom edge above whatever keeps clear of notices, and follows
    // its size.
    explicit NoticeBar(QWidget *host);

    void showNotice(const QString &text, std::chrono::milliseconds duration = defaultDuration);
    // The text of the notice showing, or empty.
    QString text() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QLabel *m_label;
    QTimer m_timer;
};

// Shows TEXT on the notice bar of the window FROM is in; a view inside a dialog reaches the bar of the
// window the dialog belongs to. Without any bar nothing is shown.
void showNotice(QWidget *from, const QString &text, std::chrono::milliseconds duration = NoticeBar::defaultDuration);

// " ({code}, http {status})" for a server refusal, to follow a failure notice; empty for any other failure.
QString failureDetail(const std::exception &error);

} // namespace murel
