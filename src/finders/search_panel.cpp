/*
 * Builds the search panel's widgets once and afterwards brings them in line with two outside
 * sources: the search session (query, results, searching) and the app state (tab, roster, saved
 * searches). Signals from either side only mark the panel dirty; refresh() then rereads
 * everything, fills the two list models, rebuilds the chips if needed and picks the page to show.
 * Clicks go the other way: they run, change or close a search through the session, or set the tab
 * through the state, and the resulting signals lead back to refresh(). Saving and deleting a
 * search are coroutines, so they must not rely on a widget still existing after an await.
 */
#include "finders/search_panel.h"

#include "finders/finder_overlay.h"
#include "finders/finder_paint.h"
#include "finders/flow_layout.h"
#include "finders/finder_text.h"
#include "finders/search_filters.h"
#include "finders/search_hits.h"
#include "threads/activity.h"
#include "widgets/notice.h"
#include "widgets/spinner.h"
#include "finders/search_session.h"
#include "state/app_controllers.h"
#include "state/detached_task.h"
#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "widgets/icons.h"
#include "widgets/plain_text.h"

#include <QAbstractButton>
#include <QPointer>

#include <cmath>
#include <functional>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace murel {

Q_DECLARE_LOGGING_CATEGORY(lcSearch)

namespace finders {

// A tab of the result tabs: its label in the heaviest weight with an accent underline when active.
class SearchTabButton : public QAbstractButton {
public:
    SearchTabButton(const QString &key, QWidget *parent) : QAbstractButton(parent)
    {
        setObjectName(key);
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(38);
    }
    // Called on each refresh, so an unchanged label and state return before any relayout or
    // repaint. A changed count in the label can alter the width, hence updateGeometry() as well as
    // update().
    void setState(const QString &text, bool active)
    {
        if (text == this->text() && active == m_active)
            return;
        setText(text);
        setAccessibleName(text);
        m_active = active;
        setFont(finders::font(14, active ? QFont::Black : QFont::Normal));
        updateGeometry();
        update();
    }
    bool active() const { return m_active; }
    QSize sizeHint() const override
    {
        // Measured in the heaviest weight even for an inactive tab, so switching tabs changes the
        // font but not the widths, and the neighbouring tab stays put. The 8 extra pixels are
        // spread around the centred text.
        return {QFontMetrics(finders::font(14, QFont::Black)).horizontalAdvance(text()) + 8, 38};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const MurelTheme &t = appWorkspaceTheme().theme();
        QPainter p(this);
        p.setFont(font());
        p.setPen(m_active ? t.textPrimary : t.textSecondary);
        // The text is centred above the two underline pixels whether or not the tab is active, so
        // it does not jump. At a height of 38 the text gets rows 0 to 35 and the underline rows 36
        // and 37.
        p.drawText(rect().adjusted(0, 0, 0, -2), Qt::AlignCenter, text());
        if (m_active)
            p.fillRect(QRect(0, height() - 2, width(), 2), t.accent);
    }

private:
    bool m_active = false;
};

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

// The key becomes the object name, by which stylesheets, findChild() and other lookups can reach
// the widget. The parent owns the button.
QToolButton *toolButton(const QString &text, const QString &key, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(key);
    b->setText(buttonText(text));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QLabel *label(const QString &text, const QString &key, const QFont &f, QWidget *parent)
{
    auto *l = plainLabel(text, parent);
    l->setObjectName(key);
    l->setFont(f);
    return l;
}

// Settings common to both result lists. Rows are clicked, not selected or edited, so each click
// acts at once and leaves no highlighted row behind.
QListView *resultList(const QString &key, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(key);
    list->setFrameShape(QFrame::NoFrame);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setResizeMode(QListView::Adjust);
    // Mouse tracking and the hover attribute make the viewport notice the pointer without a
    // pressed button, which a delegate needs if it is to paint the row under the mouse
    // differently.
    list->setMouseTracking(true);
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->viewport()->setCursor(Qt::PointingHandCursor);
    return list;
}

QWidget *divider(QWidget *parent)
{
    auto *line = new QWidget(parent);
    // applyTheme() finds the dividers by this name and sets their Window colour; a divider under
    // another name would miss the border colour. The colour shows only because the widget fills
    // its own background.
    line->setObjectName(QStringLiteral("divider"));
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    return line;
}

// The id is taken by value so that the coroutine frame holds its own copy: the button whose lambda
// supplied it can be deleted by a strip rebuild while the request is still under way. The state is
// held by reference and must outlive the task.
QCoro::Task<> deleteSaved(AppState &state, QString id)
{
    try {
        co_await state.deleteSavedSearch(id);
    } catch (const std::exception &error) {
        // The strip stays as it was; nothing is shown.
        qCDebug(lcSearch) << "deleting saved search failed:" << error.what();
    }
}

} // namespace
} // namespace finders

using namespace finders;

// Both references are kept for the panel's whole life, so the session and the state must outlive
// it. The order at the end matters: applyTheme() dereferences labels and buttons created above it,
// and refresh() fills the strip and chip layouts, so both come after all the widgets exist.
SearchPanel::SearchPanel(AppState &state, SearchSession &search, QWidget *parent)
    : QWidget(parent), m_search(search), m_state(state), m_hitModel(this), m_peopleModel(this)
{
    setObjectName(QStringLiteral("search-panel"));
    setAccessibleName(QStringLiteral("Search results"));
    setAutoFillBackground(true);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header.
    m_header = new QWidget(this);
    m_header->setFixedHeight(49);
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(20, 0, 12, 0);
    header->setSpacing(12);
    header->addWidget(label(QStringLiteral("Search results"), QStringLiteral("search-title"),
                            finders::font(18, QFont::Black), m_header));
    m_count = label(QString(), QStringLiteral("search-count"), finders::font(13), m_header);
    header->addWidget(m_count);
    header->addStretch(1);
    m_save = toolButton(QStringLiteral("Save"), QStringLiteral("search-save"), m_header);
    m_save->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_save->setAccessibleName(QStringLiteral("Save"));
    // The save flow waits for a dialog and then for the state, so it is detached and the click
    // handler returns at once.
    connect(m_save, &QToolButton::clicked, this, [this] { detachTask(saveCurrentSearch()); });
    header->addWidget(m_save);
    QToolButton *close = toolButton(QStringLiteral("\u2715"), QStringLiteral("search-close"), m_header);
    setPlainToolTip(close, QStringLiteral("Close search"));
    close->setAccessibleName(QStringLiteral("Close search"));
    connect(close, &QToolButton::clicked, &m_search, &SearchSession::requestClose);
    header->addWidget(close);
    column->addWidget(m_header);
    column->addWidget(divider(this));

    // Saved searches.
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("saved-searches-strip"));
    auto *stripLayout = new FlowLayout(m_strip, 8);
    stripLayout->setContentsMargins(20, 10, 20, 2);
    column->addWidget(m_strip);

    // Tabs.
    m_tabs = new QWidget(this);
    auto *tabs = new QHBoxLayout(m_tabs);
    tabs->setContentsMargins(20, 4, 20, 0);
    tabs->setSpacing(20);
    m_messagesTab = new SearchTabButton(QStringLiteral("search-tab-messages"), m_tabs);
    m_peopleTab = new SearchTabButton(QStringLiteral("search-tab-people"), m_tabs);
    // A tab click only tells the state. The tab's look and the page follow when the state reports
    // its search scope as changed, so a tab set from elsewhere takes the same path.
    connect(m_messagesTab, &QAbstractButton::clicked, this, [this] { m_state.setSearchTab(QStringLiteral("messages")); });
    connect(m_peopleTab, &QAbstractButton::clicked, this, [this] { m_state.setSearchTab(QStringLiteral("people")); });
    tabs->addWidget(m_messagesTab);
    tabs->addWidget(m_peopleTab);
    tabs->addStretch(1);
    column->addWidget(m_tabs);
    column->addWidget(divider(this));

    // Filters: the pickers, then the filters the server recognised.
    m_filters = new QWidget(this);
    m_filters->setObjectName(QStringLiteral("search-filter-bar"));
    auto *filterRow = new QHBoxLayout(m_filters);
    filterRow->setContentsMargins(20, 10, 20, 2);
    filterRow->setSpacing(6);
    // Each key serves in three places: the button's object name, the m_filterButtons entry and the
    // choice of options in openFilterPicker(). It is also handed to withFilter() as the filter to
    // change, so a new key needs a branch there too.
    const std::pair<const char *, QString> pickers[] = {{"in", tr("In")}, {"from", tr("From")}, {"date", tr("Date")}};
    for (const auto &[key, text] : pickers) {
        const QString k = QString::fromLatin1(key);
        QToolButton *b = toolButton(text + QStringLiteral(" \u25BE"), QStringLiteral("search-filter-") + k, m_filters);
        b->setAccessibleName(text);
        setPlainToolTip(b, k == u"in"     ? tr("Only in a channel or a conversation")
                           : k == u"from" ? tr("Only from a person")
                                          : tr("Only from a day or a time"));
        b->setFont(finders::font(13));
        // Undoes the flat look toolButton() gives; these buttons get a visible rounded border from
        // the stylesheet in applyTheme().
        b->setAutoRaise(false);
        connect(b, &QToolButton::clicked, this, [this, k] { openFilterPicker(k); });
        m_filterButtons.insert(k, b);
        filterRow->addWidget(b, 0, Qt::AlignTop);
    }
    m_chips = new QWidget(m_filters);
    m_chips->setObjectName(QStringLiteral("search-filters"));
    auto *chipLayout = new FlowLayout(m_chips, 6);
    chipLayout->setContentsMargins(6, 0, 0, 0);
    filterRow->addWidget(m_chips, 1);
    filterRow->addStretch(0);
    column->addWidget(m_filters);

    // Body.
    m_body = new QStackedWidget(this);
    m_spinnerPage = new QWidget(m_body);
    auto *spinnerLayout = new QVBoxLayout(m_spinnerPage);
    spinnerLayout->setContentsMargins(0, 48, 0, 0);
    auto *spinner = new Spinner(24, m_spinnerPage);
    spinner->setObjectName(QStringLiteral("search-spinner"));
    spinner->setColor(theme().accent);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
    spinnerLayout->addStretch(1);
    m_body->addWidget(m_spinnerPage);

    m_hits = resultList(QStringLiteral("search-results"), m_body);
    // Returns no value for an id the roster does not know, which lets the model tell an unknown
    // person from one whose display name is empty.
    m_hitModel.displayName = [this](const QString &id) -> std::optional<QString> {
        const std::optional<User> user = m_state.user(id);
        return user ? std::optional<QString>(user->displayName) : std::nullopt;
    };
    m_hits->setModel(&m_hitModel);
    m_hits->setItemDelegate(new SearchHitDelegate(m_state, m_hits));
    connect(m_hits, &QListView::clicked, this, [this](const QModelIndex &index) { openHit(index.row()); });
    m_body->addWidget(m_hits);

    m_emptyPage = new QWidget(m_body);
    m_emptyPage->setObjectName(QStringLiteral("search-empty"));
    auto *emptyLayout = new QVBoxLayout(m_emptyPage);
    emptyLayout->setContentsMargins(24, 56, 24, 0);
    emptyLayout->setSpacing(8);
    auto *emptyIcon = label(QString(), QStringLiteral("search-empty-icon"), finders::font(15), m_emptyPage);
    emptyIcon->setPixmap(glyphIcon(Glyph::search, 40, theme().textSecondary).pixmap(40, 40));
    m_emptyLine = label(QString(), QStringLiteral("search-empty-line"), finders::font(16, QFont::Bold), m_emptyPage);
    auto *hint = label(QStringLiteral("Try in:#channel, from:@someone, or \"an exact phrase\""),
                       QStringLiteral("search-empty-hint"), finders::font(14), m_emptyPage);
    for (QLabel *l : {emptyIcon, m_emptyLine, hint}) {
        l->setAlignment(Qt::AlignHCenter);
        l->setWordWrap(true);
        emptyLayout->addWidget(l);
    }
    emptyLayout->addStretch(1);
    m_body->addWidget(m_emptyPage);

    m_initial = label(QStringLiteral("Search messages"), QStringLiteral("search-initial"), finders::font(15), m_body);
    m_initial->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_initial->setContentsMargins(0, 56, 0, 0);
    m_body->addWidget(m_initial);

    m_people = resultList(QStringLiteral("people-results"), m_body);
    // Holds because PersonDelegate gives every row the same size hint. The hits list must not have
    // it: a hit's height depends on how its headline wraps.
    m_people->setUniformItemSizes(true);
    m_people->setModel(&m_peopleModel);
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    m_people->setItemDelegate(new PersonDelegate(m_people));
    // A person leads nowhere from here: the click closes the search.
    connect(m_people, &QListView::clicked, &m_search, &SearchSession::requestClose);
    m_body->addWidget(m_people);

    m_peopleEmpty = label(QString(), QStringLiteral("people-empty"), finders::font(15), m_body);
    m_peopleEmpty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_peopleEmpty->setContentsMargins(24, 56, 24, 0);
    m_peopleEmpty->setWordWrap(true);
    m_body->addWidget(m_peopleEmpty);
    column->addWidget(m_body, 1);

    applyTheme();
    // applyTheme() recolours the lasting widgets and forgets the shown chips; the refresh after it
    // builds new chips in the new colours. Either step alone would leave part of the panel in the
    // old theme.
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, [this] {
        applyTheme();
        scheduleRefresh();
    });
    connect(&m_search, &SearchSession::started, this, &SearchPanel::scheduleRefresh);
    connect(&m_search, &SearchSession::changed, this, &SearchPanel::scheduleRefresh);
    connect(&m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
        // Names and avatars (roster), the time format (display preferences), the strip and the tab.
        if (scopes & (StateScope::roster | StateScope::displayPrefs | StateScope::savedSearches | StateScope::search))
            scheduleRefresh();
    });
    refresh();
}

// Sets the panel's palette, which children inherit, then overrides the parts that differ:
// dividers, muted labels, the star icon and the filter buttons. It relies on the widgets having
// been built, since the labels are used without a null check.
void SearchPanel::applyTheme()
{
    const MurelTheme &t = theme();
    QPalette p = palette();
    p.setColor(QPalette::Window, t.contentBackground);
    p.setColor(QPalette::Base, t.contentBackground);
    p.setColor(QPalette::WindowText, t.textPrimary);
    p.setColor(QPalette::Text, t.textPrimary);
    p.setColor(QPalette::ButtonText, t.textPrimary);
    setPalette(p);
    for (QWidget *line : findChildren<QWidget *>(QStringLiteral("divider"))) {
        QPalette lp = line->palette();
        lp.setColor(QPalette::Window, t.border);
        line->setPalette(lp);
    }
    // The hint has no member of its own and is found by object name. Renaming it in the
    // constructor without changing it here would put a null pointer into this list.
    for (QLabel *muted : {m_count, m_initial, m_peopleEmpty, findChild<QLabel *>(QStringLiteral("search-empty-hint"))}) {
        QPalette mp = muted->palette();
        mp.setColor(QPalette::WindowText, t.textSecondary);
        muted->setPalette(mp);
    }
    m_save->setIcon(glyphIcon(Glyph::star, 16, t.textSecondary));
    for (QToolButton *b : m_filterButtons)
        b->setStyleSheet(
            QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                           " padding: 2px 10px; }"
                           "QToolButton:hover { background: %4; }")
                .arg(t.textPrimary.name(), t.surface.name(), t.border.name(), t.rowHover.name()));
    // An empty remembered list never counts as up to date in the two chip refreshes, so clearing
    // it forces a rebuild even though the data is the same.
    m_shownSaved.clear(); // the chips are rebuilt in the new colours
    m_shownChips.clear();
}

// Makes up for changes that arrived while the panel was hidden. It refreshes directly rather than
// through the timer, so the panel is current before its first paint.
void SearchPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_dirty)
        refresh();
}

// Gathers a burst of signals into one refresh on the next turn of the event loop: five calls in
// one handler start one timer. The delay also keeps a chip button from being deleted inside its
// own clicked signal when that click changes the query. While the panel is hidden only the dirty
// flag is set, and showEvent() picks it up.
void SearchPanel::scheduleRefresh()
{
    m_dirty = true;
    if (m_refreshPending || !isVisible())
        return;
    m_refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshPending = false;
        // Both flags are checked again because things may have moved on since the timer started.
        // If showEvent() has already refreshed, nothing is left to do; if the panel was hidden
        // meanwhile, it stays dirty for the next show.
        if (m_dirty && isVisible())
            refresh();
    });
}

void SearchPanel::refresh()
{
    m_dirty = false;
    const QString query = m_search.query();
    const std::optional<SearchResults> &results = m_search.results();
    const bool searching = m_search.searching();
    // Messages is the fallback: a tab value other than "people", an empty one included, shows the
    // messages.
    const bool messagesTab = m_state.searchTab() != u"people";

    m_count->setText(results ? resultCountText(results->messages.size()) : QString());
    m_save->setVisible(!query.trimmed().isEmpty());

    refreshSavedSearches();

    // People are matched by the state from the query itself, apart from the session's results, so
    // this list and its tab count can be filled before any results exist.
    const QList<User> people = m_state.peopleMatching(query);
    m_messagesTab->setState(tabLabel(QStringLiteral("Messages"), results ? results->messages.size() : 0), messagesTab);
    m_peopleTab->setState(tabLabel(QStringLiteral("People"), people.size()), !messagesTab);

    // Chips come from the filters reported with the results, not from the query text, so without
    // results there are none.
    const QStringList chips = messagesTab && results ? filterChips(results->filters) : QStringList();
    m_filters->setVisible(messagesTab && !query.isEmpty());
    refreshFilterChips(chips);

    // The rows are emptied while a search runs even if the session still holds results, so neither
    // openHit() nor elementRects() can reach a row of the previous search.
    m_hitModel.setRecords(results && !searching ? results->messages : QList<SearchHit>());
    m_peopleModel.setRecords(people);
    const QString quoted = u'"' + query + u'"';
    m_emptyLine->setText(QStringLiteral("No matches for ") + quoted);
    m_peopleEmpty->setText(QStringLiteral("No people match ") + quoted);

    // The order of the tests decides the page. The people tab comes first and so never shows the
    // spinner; searching comes before results, so earlier results held by the session do not hide
    // it. Results with no messages give the "No matches" page, while no results at all give the
    // initial prompt.
    QWidget *page = nullptr;
    if (!messagesTab)
        page = people.isEmpty() ? static_cast<QWidget *>(m_peopleEmpty) : m_people;
    else if (searching)
        page = m_spinnerPage;
    else if (results && !results->messages.isEmpty())
        page = m_hits;
    else if (results)
        page = m_emptyPage;
    else
        page = m_initial;
    m_body->setCurrentWidget(page);
}

// Rebuilds the strip only when the id, name, query or order of a saved search differs from what
// was last shown, so an unrelated refresh does not replace buttons under the pointer.
void SearchPanel::refreshSavedSearches()
{
    const QList<SavedSearch> &saved = m_state.savedSearches();
    auto same = [](const QList<SavedSearch> &a, const QList<SavedSearch> &b) {
        if (a.size() != b.size())
            return false;
        for (qsizetype i = 0; i < a.size(); ++i) {
            if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].query != b[i].query)
                return false;
        }
        return true;
    };
    m_strip->setVisible(!saved.isEmpty());
    // Two empty lists are equal but do not prove the strip is empty. If a theme change clears
    // m_shownSaved while two chips are showing, and both searches are deleted before the refresh,
    // the lists match although the chips still exist; going on removes them.
    if (same(saved, m_shownSaved) && !m_shownSaved.isEmpty())
        return;
    m_shownSaved = saved;
    QLayout *layout = m_strip->layout();
    // takeAt() only detaches the item, so the widget and the layout item must each be deleted.
    // Deleting the frame also deletes its two buttons and their connections.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MurelTheme &t = theme();
    const QIcon gold = glyphIcon(Glyph::starFilled, 16, QColor::fromRgb(0xE8, 0xA4, 0x00));
    for (const SavedSearch &s : saved) {
        auto *chip = new QFrame(m_strip);
        chip->setObjectName(QStringLiteral("saved-search-chip"));
        chip->setStyleSheet(
            QStringLiteral("QFrame#saved-search-chip { border: 1px solid %1; border-radius: 14px; background: %2; }")
                .arg(t.border.name(QColor::HexArgb), t.surface.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(6, 1, 4, 1);
        row->setSpacing(0);
        QToolButton *run = toolButton(s.name, QStringLiteral("saved-search-") + s.id, chip);
        run->setIcon(gold);
        run->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        run->setFont(finders::font(13, QFont::Bold));
        setPlainToolTip(run, s.query);
        // The lambda copies the query because s refers to an element of the state's list, which
        // can change long before the click.
        const QString query = s.query;
        connect(run, &QToolButton::clicked, this, [this, query] { detachTask(m_search.run(query)); });
        QToolButton *remove = toolButton(QStringLiteral("\u00D7"), QStringLiteral("saved-search-remove-") + s.id, chip);
        setPlainToolTip(remove, QStringLiteral("Remove saved search"));
        remove->setAccessibleName(QStringLiteral("Remove saved search"));
        const QString id = s.id;
        connect(remove, &QToolButton::clicked, this, [this, id] { detachTask(deleteSaved(m_state, id)); });
        row->addWidget(run);
        row->addWidget(remove);
        layout->addWidget(chip);
    }
}

// The strip's scheme again: equal, non-empty chips are left alone, anything else is rebuilt from
// nothing. The row is hidden when there are no chips.
void SearchPanel::refreshFilterChips(const QStringList &chips)
{
    m_chips->setVisible(!chips.isEmpty());
    if (chips == m_shownChips && !chips.isEmpty())
        return;
    m_shownChips = chips;
    QLayout *layout = m_chips->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const MurelTheme &t = theme();
    // The dark theme's background is the link colour with an alpha of 40 out of 255, about 16
    // percent. It must be written to the stylesheet as HexArgb, since the plain colour name would
    // drop the alpha.
    const QColor link = t.brightness == MurelBrightness::light ? QColor::fromRgb(0x12, 0x64, 0xA3)
                                                               : QColor::fromRgb(0x1D, 0x9B, 0xD1);
    const QColor back = t.brightness == MurelBrightness::light ? QColor::fromRgb(0xE8, 0xF5, 0xFA)
                                                               : QColor::fromRgb(0x1D, 0x9B, 0xD1, 40);
    QMap<QString, int> seen;
    for (qsizetype i = 0; i < chips.size(); ++i) {
        auto *chip = new QFrame(m_chips);
        chip->setObjectName(QStringLiteral("search-filter-chip-%1").arg(i));
        // The rule names this one frame because QLabel is itself a QFrame: a bare QFrame selector
        // would give the label inside the chip the same background and rounding.
        chip->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border-radius: 11px; }").arg(chip->objectName(), back.name(QColor::HexArgb)));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(9, 1, 3, 1);
        row->setSpacing(2);
        QLabel *text = label(chips[i], QStringLiteral("search-filter-%1").arg(i), finders::font(12), chip);
        QPalette lp = text->palette();
        lp.setColor(QPalette::WindowText, link);
        text->setPalette(lp);
        // The cross takes this filter out of the query and searches again.
        const QString key = chips[i].section(u':', 0, 0);
        // Numbers the chips that share a key, so the cross can say which one it means. For chips
        // "from:a", "in:b" and "from:c" the pairs are (from, 0), (in, 0) and (from, 1), and the
        // last cross removes the second "from". The number is per key, unlike i, which counts all
        // chips.
        const int index = seen[key]++;
        QToolButton *remove = toolButton(QStringLiteral("\u00D7"), QStringLiteral("search-filter-remove-%1").arg(i), chip);
        setPlainToolTip(remove, tr("Remove this filter"));
        remove->setAccessibleName(tr("Remove filter %1").arg(chips[i]));
        remove->setFont(finders::font(13, QFont::Bold));
        connect(remove, &QToolButton::clicked, this,
                [this, key, index] { rerun(withoutFilter(m_search.query(), key, index)); });
        row->addWidget(text);
        row->addWidget(remove);
        layout->addWidget(chip);
    }
}

// Builds a picker whose options are computed from the typed text by a function chosen by key. A
// key without a button is ignored.
void SearchPanel::openFilterPicker(const QString &key)
{
    QToolButton *anchor = m_filterButtons.value(key);
    if (!anchor)
        return;
    // The option functions capture this reference instead of the panel, so they depend only on the
    // state's lifetime.
    const AppState &state = m_state;
    std::function<QList<FilterOption>(const QString &)> options;
    QString placeholder;
    if (key == u"in") {
        placeholder = tr("Find a channel or a conversation");
        options = [&state](const QString &typed) { return conversationOptions(state, typed); };
    } else if (key == u"from") {
        placeholder = tr("Find a person");
        options = [&state](const QString &typed) { return personOptions(state, typed); };
    } else {
        placeholder = tr("Pick a time, or type a date (2026-12-31)");
        options = [&state](const QString &typed) { return dateOptions(typed, state.now().date()); };
    }
    auto *picker = new FilterPicker(QStringLiteral("search-filter-picker"), placeholder, options, this);
    connect(picker, &FilterPicker::picked, this,
            [this, key](const QString &token) { rerun(withFilter(m_search.query(), key, token)); });
    picker->popUp(anchor);
}

// The common end of adding and removing a filter. When an edit leaves only blanks, for example
// after the last filter of a query without words is removed, the search is closed instead of run.
void SearchPanel::rerun(const QString &query)
{
    if (query.trimmed().isEmpty()) {
        m_search.requestClose();
        return;
    }
    detachTask(m_search.run(query));
}

void SearchPanel::openHit(int row)
{
    if (row < 0 || row >= m_hitModel.rowCount())
        return;
    // The hit is copied, and the state reference taken, before the search is closed. Nothing after
    // requestClose() reads the panel or its model, which closing may change.
    const SearchHit hit = m_hitModel.at(row);
    AppState &state = m_state;
    m_search.requestClose();
    // A reply opens its thread beside the conversation, at the reply; any other hit opens the conversation
    // at the message.
    detachTask(activity::openMessageAt(state, hit.channel, hit.ts, hit.isReply() ? hit.threadTs : QString()));
}

// Asks for a name, then stores the trimmed query under it. The query is copied before the first
// await, so what is saved is the search the user clicked "Save" on, even if another one runs while
// the dialog is open.
QCoro::Task<> SearchPanel::saveCurrentSearch()
{
    QPointer<SearchPanel> self(this);
    AppState &state = m_state;
    const QString query = m_search.query().trimmed();
    QPointer<SaveSearchDialog> dialog = new SaveSearchDialog(query, this);
    dialog->open();
    co_await qCoro(dialog.get(), &QDialog::finished);
    // The dialog is a child of the panel, so it goes when the panel goes. Both pointers are
    // guarded and checked after the wait, before either object is touched.
    if (!self || !dialog)
        co_return;
    // Cancelling gives no answer, which becomes an empty name here, so a cancelled dialog and a
    // blank name both end without saving. The answer has to be read before the dialog is released.
    const QString name = dialog->answer().value_or(QString()).trimmed();
    dialog->deleteLater();
    if (name.isEmpty() || query.isEmpty())
        co_return;
    bool failed = false;
    try {
        co_await state.saveSearch(name, query);
    } catch (const std::exception &error) {
        qCDebug(lcSearch) << "saving a search failed:" << error.what();
        failed = true;
    }
    // The panel may have been destroyed during the second wait as well. Until this point only
    // locals and the state are used, so the save itself does not need the panel; only the notice
    // does.
    if (failed && self)
        showNotice(self, QStringLiteral("Couldn't save that search"), std::chrono::seconds(4));
}

// Lists just the rows that are at least partly inside the viewport; a row cut off at an edge keeps
// its full rectangle, which may reach outside. The list that is not on the current page is
// invisible and adds nothing.
QMap<QString, QRect> SearchPanel::elementRects() const
{
    QMap<QString, QRect> rects;
    auto collect = [&rects](QListView *list, int count, const std::function<QString(int)> &key) {
        if (!list->isVisible())
            return;
        const QRect viewport = list->viewport()->rect();
        for (int row = 0; row < count; ++row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            if (rect.intersects(viewport))
                rects.insert(key(row), rect);
        }
    };
    collect(m_hits, m_hitModel.rowCount(),
            [this](int row) { return QStringLiteral("search-hit-") + m_hitModel.at(row).ts; });
    collect(m_people, m_peopleModel.rowCount(),
            [this](int row) { return QStringLiteral("person-") + m_peopleModel.at(row).id; });
    return rects;
}

// ---- SaveSearchDialog ----------------------------------------------------------------------------------------

SaveSearchDialog::SaveSearchDialog(const QString &name, QWidget *parent)
    : QDialog(parent), m_field(new QLineEdit(name, this))
{
    const QString title = QStringLiteral("Save this search");
    setObjectName(QStringLiteral("save-search-dialog"));
    setWindowTitle(title);
    setMinimumWidth(400);

    auto *heading = plainLabel(title, this);
    heading->setFont(finders::font(20, QFont::Bold));
    auto *fieldLabel = plainLabel(QStringLiteral("Name"), this);
    fieldLabel->setFont(finders::font(14, QFont::Bold));
    fieldLabel->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("save-search-name"));
    m_field->setPlaceholderText(QStringLiteral("e.g. My mentions"));
    m_field->setAccessibleName(QStringLiteral("Name"));

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("save-search-cancel"));
    cancel->setAutoDefault(false);
    auto *save = new QPushButton(QStringLiteral("Save"), this);
    save->setObjectName(QStringLiteral("save-search-confirm"));
    save->setAutoDefault(false);
    // With auto-default turned off on both buttons, focus moving to "Cancel" does not make it the
    // default; "Save" keeps that role.
    save->setDefault(true);
    save->setStyleSheet(
        QStringLiteral("QPushButton { background: #007A5A; color: white; border: none; border-radius: 4px;"
                       " padding: 6px 16px; font-weight: bold; }"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_field, &QLineEdit::returnPressed, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(fieldLabel);
    layout->addWidget(m_field);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    layout->addLayout(buttons);
}

// The result stays Rejected until the dialog is accepted, so asking too early looks like a cancel.
// Accepting with an empty field gives an empty string, not a missing value, and the caller has to
// handle both.
std::optional<QString> SaveSearchDialog::answer() const
{
    if (result() != QDialog::Accepted)
        return std::nullopt;
    return m_field->text();
}

void SaveSearchDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_field->setFocus(Qt::OtherFocusReason);
    // The prefilled text is selected so that typing replaces it at once, while Enter alone keeps
    // the query as the name.
    m_field->selectAll();
}

} // namespace murel
