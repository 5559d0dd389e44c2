#pragma once

// The channel browser: a dialog over the screen listing the workspace's browsable channels, filtered by
// name or topic as the user types. Channels the user is not in have a "Join" button; joining, or clicking
// a channel the user is in, closes the dialog and selects the channel.

#include "finders/finder_models.h"
#include "finders/finder_overlay.h"
#include "state/app_state.h"

#include <QMap>
#include <QSet>
#include <QTimer>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace murel {


class ChannelBrowser : public FinderOverlay {
    Q_OBJECT
public:
    static constexpr int rowHeight = 64;

    // Covers SCREEN; STATE must outlive the dialog. Loading starts when the dialog is first shown.
    ChannelBrowser(QWidget *screen, AppState &state);

    // Asks the server for the browsable channels and shows them sorted by name.
    QCoro::Task<> load();
    // The loaded channels the filter lets through, in list order.
    QList<Conversation> visible() const;
    // Joins the channel, refreshes the conversations, selects it and closes the dialog; a refusal is
    // shown under the filter and the dialog stays.
    QCoro::Task<> join(QString id);
    // Closes the dialog and selects a channel the user is in.
    void go(const QString &id);

    bool loading() const { return m_loading; }
    const std::optional<QList<Conversation>> &channels() const { return m_channels; }
    const QSet<QString> &joining() const { return m_joining; }
    QLineEdit *field() const { return m_field; }
    QListView *list() const { return m_list; }
    QLabel *errorLine() const { return m_error; }

    // The painted parts of the rows in view ("browse-row-{id}", "browse-meta-{id}", "browse-join-{id}",
    // "browse-joined-{id}"), in the list's viewport coordinates.
    QMap<QString, QRect> elementRects() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class ChannelRowDelegate;

    void refresh();
    void setError(const QString &text);
    void applyTheme();

    AppState &m_state;
    finders::ChannelListModel m_model;
    std::optional<QList<Conversation>> m_channels;
    bool m_loading = true;
    bool m_loadStarted = false;
    QSet<QString> m_joining;
    int m_spinAngle = 0;
    QTimer m_spin;

    QLabel *m_title;
    QLabel *m_count;
    QToolButton *m_close;
    QLineEdit *m_field;
    QLabel *m_error;
    QWidget *m_divider;
    QStackedWidget *m_body;
    QWidget *m_spinnerPage;
    QLabel *m_empty;
    QListView *m_list;
};

// Opens the channel browser over SCREEN and finishes when it closes.
QCoro::Task<> showChannelBrowser(QWidget *screen, AppState &state);

} // namespace murel
