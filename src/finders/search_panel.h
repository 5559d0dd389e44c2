#pragma once

// The search panel: takes the place of the conversation while a search is open. It shows a search
// session's state (query, results, searching) — message hits with the matched words marked, the
// people whose names match, the filters the server recognised — and the saved searches, which rerun with
// one click. Opening a hit selects its conversation and brings the message into view.

#include "finders/finder_models.h"
#include "state/app_state.h"

#include <QDialog>
#include <QMap>
#include <QWidget>

#include <qcoro/qcorotask.h>

class QLabel;
class QLineEdit;
class QListView;
class QStackedWidget;
class QToolButton;

namespace murel {

class SearchSession;

namespace finders {
class SearchTabButton;
}

class SearchPanel : public QWidget {
    Q_OBJECT
public:
    SearchPanel(AppState &state, SearchSession &search, QWidget *parent = nullptr);

    // Opens the hit in ROW of the messages list: closes the search, selects the conversation and brings
    // the message into view.
    void openHit(int row);
    // The save flow of the header's "Save".
    QCoro::Task<> saveCurrentSearch();

    QListView *hitList() const { return m_hits; }
    QListView *peopleList() const { return m_people; }
    const finders::SearchHitModel &hitModel() const { return m_hitModel; }
    const finders::PeopleModel &peopleModel() const { return m_peopleModel; }

    // The painted rows in view ("search-hit-{ts}", "person-{id}"), in their list's viewport coordinates.
    QMap<QString, QRect> elementRects() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void refreshSavedSearches();
    void refreshFilterChips(const QStringList &chips);
    // Opens the picker of the filter KEY ("in", "from", "date") under its button.
    void openFilterPicker(const QString &key);
    // Runs the search again with the query changed by EDIT.
    void rerun(const QString &query);
    void applyTheme();

    SearchSession &m_search;
    AppState &m_state;
    finders::SearchHitModel m_hitModel;
    finders::PeopleModel m_peopleModel;

    QLabel *m_count;
    QToolButton *m_save;
    QWidget *m_header;
    QWidget *m_strip;
    QList<SavedSearch> m_shownSaved;
    finders::SearchTabButton *m_messagesTab;
    finders::SearchTabButton *m_peopleTab;
    QWidget *m_tabs;
    QWidget *m_filters;
    QWidget *m_chips;
    QMap<QString, QToolButton *> m_filterButtons;
    QStringList m_shownChips;
    QStackedWidget *m_body;
    QWidget *m_spinnerPage;
    QListView *m_hits;
    QWidget *m_emptyPage;
    QLabel *m_emptyLine;
    QLabel *m_initial;
    QListView *m_people;
    QLabel *m_peopleEmpty;
    bool m_refreshPending = false;
    bool m_dirty = true;
};

// "Save this search": one name field, prefilled. Opened with open(); its answer read once finished.
class SaveSearchDialog : public QDialog {
    Q_OBJECT
public:
    SaveSearchDialog(const QString &name, QWidget *parent = nullptr);

    // The field's text after "Save" (or Enter); none after "Cancel" or dismissing.
    std::optional<QString> answer() const;
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLineEdit *m_field;
};

} // namespace murel
