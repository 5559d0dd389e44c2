#pragma once

// The quick switcher: a dialog over the screen for jumping to a channel or a person by typing a few
// letters. Channels and people are ranked as the user types; arrows move the highlight, Enter or a click
// opens the entry (a person opens their DM, which is created when there is none yet), Escape closes.

#include "finders/finder_overlay.h"
#include "finders/quick_switcher_model.h"
#include "state/app_state.h"

#include <QMap>
#include <QPointer>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;

namespace murel {


class QuickSwitcher : public FinderOverlay {
    Q_OBJECT
public:
    static constexpr int rowHeight = 52;
    static constexpr int visibleRows = 7;

    // Covers SCREEN; STATE must outlive the dialog.
    QuickSwitcher(QWidget *screen, AppState &state);

    QLineEdit *field() const { return m_field; }
    QListView *results() const { return m_list; }
    const QuickSwitcherModel &model() const { return m_model; }
    // The highlighted row.
    int selected() const { return m_selected; }
    bool opening() const { return m_opening; }

    // Moves the highlight by DELTA rows, wrapping at both ends, and scrolls it into view after the frame.
    void moveSelection(int delta);
    // Opens the entry in ROW: closes the dialog at once, then selects the channel or the person's DM.
    void openEntry(int row);

    // The painted parts of the rows in view, by element key ("qs-row-{id}", "qs-glyph-{id}",
    // "qs-presence-{id}-{presence}"), in the result list's viewport coordinates.
    QMap<QString, QRect> elementRects() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class QuickSwitcherDelegate;

    void onQueryChanged();
    void onStateChanged(StateScopes scopes);
    void recompute(bool keepSelection);
    void ensureVisible();
    void applyTheme();
    void updateBody();
    QString presenceOf(const QString &userId) const;

    AppState &m_state;
    QuickSwitcherModel m_model;
    QLineEdit *m_field;
    QListView *m_list;
    QLabel *m_empty;
    QLabel *m_hint;
    QLabel *m_icon;
    QWidget *m_divider;
    int m_selected = 0;
    bool m_opening = false;
    int m_shownRows = -1;
};

// Opens the quick switcher over SCREEN and finishes when it closes.
QCoro::Task<> showQuickSwitcher(QWidget *screen, AppState &state);

} // namespace murel
