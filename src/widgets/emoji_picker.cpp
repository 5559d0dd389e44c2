/*
 * Shows a searchable emoji picker and emits picked with the chosen shortcode. Three sources fill
 * it: buttons for frequently used names, buttons for the reaction table, and one painted grid for
 * the standard set. rebuild() is the hub: it filters them by the search text and flattens the
 * result into m_shown and m_positions, parallel lists that the highlight and the keyboard
 * navigation work on. Keys typed in the search field first pass through an event filter, which
 * navigates, picks, or forwards typing to another widget. popup() shows the picker as a pop-up
 * window that deletes itself.
 */
#include "widgets/emoji_picker.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "rendering/emoji_set.h"
#include "rendering/emoji_shortcodes.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/plain_text.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace murel {

namespace {

const MurelTheme &theme()
{
    return appWorkspaceTheme().theme();
}

constexpr int cellSize = 32;
constexpr int maxFrequent = 8;

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *label = plainLabel(text, parent);
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(12);
    f.setBold(true);
    label->setFont(f);
    return label;
}


constexpr int sectionHeading = 22;
constexpr int visibleHeight = 300;

} // namespace

// The standard set as one painted grid of sections, each a heading and rows of cells. It keeps no
// widget or string per emoji: a cell is a record and the shortcode it is shown under.
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    // Both members only refer to data held elsewhere, so the record and the characters behind the
    // name must outlive the grid's use of them.
    struct Item {
        const EmojiRecord *record;
        QLatin1String name;
    };
    // A run within the flat item list: first 10 and count 20 mean items 10 to 29. The layout code
    // relies on these runs matching the items handed over with them.
    struct Section {
        QString title;
        int first = 0;
        int count = 0;
    };

    explicit EmojiGrid(QWidget *parent) : QWidget(parent)
    {
        setMouseTracking(true);
        setFixedWidth(EmojiPicker::columns * cellSize);
        m_glyphFont.setFamilies(murelFontFamilies());
        m_glyphFont.setPixelSize(20);
        m_headingFont = QFont(QStringLiteral("Lato"));
        m_headingFont.setPixelSize(12);
        m_headingFont.setBold(true);
    }

    // Replaces the whole content. Both highlights are dropped because they are indexes into the
    // old items, and the new fixed height is what gives the surrounding scroll area its range.
    void setSections(QList<Item> items, QList<Section> sections)
    {
        m_items = std::move(items);
        m_sections = std::move(sections);
        m_current = -1;
        m_hover = -1;
        int height = 0;
        // The division rounds up so that a partly filled last row counts in full. With eight
        // columns, 17 items need (17 + 7) / 8 = 3 rows, which makes 22 + 3 * 32 = 118 pixels with
        // the heading.
        for (const Section &section : std::as_const(m_sections))
            height += sectionHeading + (section.count + EmojiPicker::columns - 1) / EmojiPicker::columns * cellSize;
        setFixedHeight(height);
        update();
    }
    const QList<Item> &items() const { return m_items; }
    const QList<Section> &sections() const { return m_sections; }

    // Finds a cell by adding up the heights of the sections before it; an index in no section
    // gives a null rectangle. With eight columns, item 10 of the first section sits in column 2 of
    // row 1, at (64, 54). indexAt, paintEvent and setSections repeat the same sums, so a change to
    // the layout has to be made in all four.
    QRect cellRect(int index) const
    {
        int top = 0;
        for (const Section &section : m_sections) {
            top += sectionHeading;
            if (index >= section.first && index < section.first + section.count) {
                const int n = index - section.first;
                return QRect(n % EmojiPicker::columns * cellSize, top + n / EmojiPicker::columns * cellSize, cellSize, cellSize);
            }
            top += (section.count + EmojiPicker::columns - 1) / EmojiPicker::columns * cellSize;
        }
        return {};
    }

    // The inverse of cellRect, giving -1 on headings and beyond the last cell of a section. With
    // eight columns, the point (70, 60) is column 2 of row 1, so n is 10: that is item 10 when the
    // first section has more than ten items, and -1 when it has exactly ten.
    int indexAt(const QPoint &pos) const
    {
        int top = 0;
        for (const Section &section : m_sections) {
            top += sectionHeading;
            const int rows = (section.count + EmojiPicker::columns - 1) / EmojiPicker::columns;
            if (pos.y() >= top && pos.y() < top + rows * cellSize) {
                const int col = pos.x() / cellSize;
                const int n = (pos.y() - top) / cellSize * EmojiPicker::columns + col;
                return col >= 0 && col < EmojiPicker::columns && n < section.count ? section.first + n : -1;
            }
            top += rows * cellSize;
        }
        return -1;
    }

    void setCurrent(int index)
    {
        if (index == m_current)
            return;
        m_current = index;
        update();
    }

signals:
    // Carries an index into items(), not a position within a section.
    void activated(int index);

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const MurelTheme &t = theme();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        int top = 0;
        for (const Section &section : std::as_const(m_sections)) {
            const int rows = (section.count + EmojiPicker::columns - 1) / EmojiPicker::columns;
            const QRect headingRect(4, top, width() - 8, sectionHeading);
            if (event->rect().intersects(headingRect)) {
                p.setFont(m_headingFont);
                p.setPen(t.textSecondary);
                p.drawText(headingRect, Qt::AlignLeft | Qt::AlignVCenter, section.title);
            }
            top += sectionHeading;
            const QRect body(0, top, width(), rows * cellSize);
            if (event->rect().intersects(body)) {
                p.setFont(m_glyphFont);
                // Only rows touched by the exposed area are drawn, which keeps scrolling and
                // hovering cheap with a large set. For a body starting at y 22 and an exposed
                // range from 100 to 180, these are rows 2 to 4. The clamps cover an exposed area
                // that begins above this section or ends below it.
                const int firstRow = qMax(0, (event->rect().top() - top) / cellSize);
                const int lastRow = qMin(rows - 1, (event->rect().bottom() - top) / cellSize);
                for (int n = firstRow * EmojiPicker::columns; n < section.count && n / EmojiPicker::columns <= lastRow; ++n) {
                    const int index = section.first + n;
                    const QRect cell(n % EmojiPicker::columns * cellSize, top + n / EmojiPicker::columns * cellSize,
                                     cellSize, cellSize);
                    if (index == m_current || index == m_hover) {
                        p.setPen(Qt::NoPen);
                        // The keyboard's cell keeps the accent colour even while the pointer is
                        // over it.
                        p.setBrush(index == m_current ? t.accent : t.rowHover);
                        p.drawRoundedRect(cell, 6, 6);
                    }
                    p.setPen(t.textPrimary);
                    p.drawText(cell, Qt::AlignCenter, emoji::glyph(*m_items[index].record));
                }
            }
            top += rows * cellSize;
        }
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const int index = indexAt(event->position().toPoint());
        if (index != m_hover) {
            m_hover = index;
            update();
        }
    }

    void leaveEvent(QEvent *event) override
    {
        QWidget::leaveEvent(event);
        m_hover = -1;
        update();
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The cell under the pointer at release is the one activated; where the button went down
        // plays no part.
        const int index = indexAt(event->position().toPoint());
        if (event->button() == Qt::LeftButton && index >= 0)
            emit activated(index);
    }

    bool event(QEvent *event) override
    {
        // Cells are not widgets and so have no tooltips of their own; the grid looks up the one
        // under the pointer for each request. Over a heading or a gap it hides a tip left from the
        // previous cell.
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const int index = indexAt(help->pos());
            if (index >= 0)
                showPlainToolTip(help->globalPos(), QStringLiteral(":%1:").arg(m_items[index].name), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QWidget::event(event);
    }

private:
    QList<Item> m_items;
    QList<Section> m_sections;
    QFont m_glyphFont;
    QFont m_headingFont;
    int m_current = -1;
    int m_hover = -1;
};

// Builds the fixed frame once; the emoji themselves are placed by rebuild(). STATE may be null,
// and then the picker works without a frequently used row.
EmojiPicker::EmojiPicker(AppState *state, QWidget *parent) : QFrame(parent), m_state(state)
{
    setObjectName(QStringLiteral("emoji-picker"));
    setAccessibleName(QStringLiteral("Emoji"));
    setFixedWidth(pickerWidth);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(1, 6, 1, 6);
    column->setSpacing(4);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("emoji-search"));
    m_search->setPlaceholderText(QStringLiteral("Search emoji"));
    m_search->setAccessibleName(QStringLiteral("Search emoji"));
    m_search->setClearButtonEnabled(true);
    // The field's clear button is an icon: give it a name to be announced by.
    for (QAction *action : m_search->actions()) {
        action->setText(QStringLiteral("Clear search"));
    }
    for (QToolButton *button : m_search->findChildren<QToolButton *>())
        button->setAccessibleName(QStringLiteral("Clear search"));
    // The search field holds the keyboard focus while the picker is used, so the picker has to see
    // its keys before the field edits with them.
    m_search->installEventFilter(this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(3, 0, 3, 0);
    searchRow->addWidget(m_search);
    column->addLayout(searchRow);

    // Everything below the search scrolls; the scroll bar is thin so eight cells still fit.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("emoji-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Keeps the focus in the search field when the scroll area is clicked or tabbed to.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFixedHeight(visibleHeight);
    m_scroll->setWidgetResizable(true);
    auto *content = new QWidget(m_scroll);
    content->setAutoFillBackground(false);
    auto *inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(4);

    m_frequentHeading = heading(QStringLiteral("Frequently used"), content);
    m_frequentGrid = new QWidget(content);
    m_allHeading = heading(QStringLiteral("Popular"), content);
    m_allGrid = new QWidget(content);
    for (QWidget *grid : {m_frequentGrid, m_allGrid}) {
        auto *g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(0);
        for (int c = 0; c < columns; ++c)
            g->setColumnMinimumWidth(c, cellSize);
    }
    m_setGrid = new EmojiGrid(content);
    m_setGrid->setObjectName(QStringLiteral("emoji-set"));
    connect(m_setGrid, &EmojiGrid::activated, this, [this](int index) {
        if (index >= 0 && index < m_setGrid->items().size())
            pick(QString(m_setGrid->items()[index].name));
    });
    m_empty = plainLabel(QStringLiteral("No emoji match"), content);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(cellSize);
    for (QLabel *label : {m_frequentHeading, m_allHeading})
        label->setContentsMargins(4, 0, 0, 0);
    inner->addWidget(m_frequentHeading);
    inner->addWidget(m_frequentGrid);
    inner->addWidget(m_allHeading);
    inner->addWidget(m_allGrid);
    inner->addWidget(m_setGrid);
    inner->addWidget(m_empty);
    inner->addStretch(1);
    m_scroll->setWidget(content);
    column->addWidget(m_scroll);

    // Has to come after m_scroll->setWidget(): makeButton parents each button to the scroll area's
    // content widget. These buttons live as long as the picker and are only shown, hidden and
    // moved afterwards.
    for (const ReactionGlyph &entry : reactionGlyphs())
        m_all.append({entry.name, makeButton(entry.name, QStringLiteral("emoji-") + entry.name)});

    // Runs once now and again at each theme change. The [current="true"] rule matches the dynamic
    // property that setCurrent() sets on a button, so the two names have to stay the same.
    const auto recolor = [this] {
        const MurelTheme &t = theme();
        QPalette p = palette();
        p.setColor(QPalette::Window, t.popover);
        p.setColor(QPalette::WindowText, t.textSecondary);
        setPalette(p);
        setStyleSheet(
            QStringLiteral("EmojiPicker { border: 1px solid %1; border-radius: 8px; }"
                           "QToolButton { border: none; border-radius: 6px; background: transparent; }"
                           "QToolButton:hover { background: %2; }"
                           "QToolButton[current=\"true\"] { background: %3; }"
                           "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                           "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                .arg(t.border.name(), t.rowHover.name(), t.accent.name()));
    };
    recolor();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, recolor);
    connect(m_search, &QLineEdit::textChanged, this, &EmojiPicker::rebuild);
    if (m_state) {
        connect(m_state, &AppState::scopesChanged, this, [this](StateScopes scopes) {
            if (scopes.testFlag(StateScope::frequentEmoji))
                refreshFrequent();
        });
    }
    // This ends in rebuild() and therefore also fills the picker for the first time, so every
    // widget that rebuild() touches must exist by now.
    refreshFrequent();
    setFocusProxy(m_search);
}

// Makes a button that starts hidden and outside both grids, until rebuild() places it. It takes no
// focus, so a click leaves the keyboard with the search field. A name without a glyph gives a
// button with no text.
QToolButton *EmojiPicker::makeButton(const QString &name, const QString &key)
{
    auto *b = new QToolButton(m_scroll->widget());
    b->setObjectName(key);
    b->setText(shortcodeGlyph(name).value_or(QString()));
    setPlainToolTip(b, QStringLiteral(":%1:").arg(name));
    b->setAccessibleName(name);
    b->setFixedSize(cellSize, cellSize);
    b->setFocusPolicy(Qt::NoFocus);
    QFont f;
    f.setFamilies(murelFontFamilies());
    f.setPixelSize(20);
    b->setFont(f);
    connect(b, &QToolButton::clicked, this, [this, name] { pick(name); });
    b->hide();
    return b;
}

// Makes the frequently used buttons anew from the state. Deleting the old ones leaves their
// pointers in m_shown until rebuild() clears that list, so nothing may use the shown cells'
// buttons between the two steps.
void EmojiPicker::refreshFrequent()
{
    for (const Cell &cell : std::as_const(m_frequent))
        delete cell.button;
    m_frequent.clear();
    if (m_state) {
        for (const QString &name : m_state->frequentEmoji()) {
            // The limit counts the cells kept, so a name skipped below, for having no glyph or for
            // being a repeat, does not use up a place.
            if (m_frequent.size() >= maxFrequent)
                break;
            if (!shortcodeGlyph(name))
                continue;
            bool seen = false;
            for (const Cell &c : std::as_const(m_frequent))
                seen = seen || c.name == name;
            if (!seen)
                m_frequent.append({name, makeButton(name, QStringLiteral("emoji-frequent-") + name)});
        }
    }
    rebuild();
}

// Works out afresh what is shown, in the order frequently used, reaction table, standard set. It
// runs on each change of the search text and of the frequent list, and keeps the current emoji by
// its name, because the indexes change.
void EmojiPicker::rebuild()
{
    // The colons go so that a pasted shortcode matches too: " :Thumb" becomes "thumb". A lone ":"
    // becomes empty and counts as no search.
    const QString query = m_search->text().trimmed().toLower().remove(u':');
    // Has to be read before m_shown is cleared, since the name is looked up there.
    const QString previous = currentName();
    m_shown.clear();
    m_positions.clear();
    for (const QList<Cell> *cells : {&m_frequent, &m_all}) {
        for (const Cell &cell : *cells) {
            // Each button is taken out of both grids without tracking which one holds it; removing
            // a widget that a layout does not hold does nothing. Matches can then be laid out
            // again from the first cell without gaps.
            m_frequentGrid->layout()->removeWidget(cell.button);
            m_allGrid->layout()->removeWidget(cell.button);
            cell.button->hide();
        }
    }
    // Fills a grid row by row and records each cell as (section, place in section). m_positions
    // and m_shown must grow together, because navigate() uses one index for both.
    auto place = [this](QWidget *grid, const QList<Cell> &cells, int section) {
        auto *layout = static_cast<QGridLayout *>(grid->layout());
        int n = 0;
        for (const Cell &cell : cells) {
            layout->addWidget(cell.button, n / columns, n % columns);
            cell.button->show();
            m_positions.append(QPoint(section, n));
            m_shown.append(cell);
            ++n;
        }
        grid->setVisible(n > 0);
        return n;
    };
    // The reaction table: all of it, or the entries whose name (or an alias of their emoji) holds the
    // search. Those lead the matches; the standard set gives the rest, its keywords included.
    QList<Cell> matches;
    // The records already on buttons. A search leaves them out of the standard set's results so
    // that no match appears twice; without a search the set is listed in full, these included.
    QList<const EmojiRecord *> inTable;
    for (const Cell &cell : std::as_const(m_all)) {
        const EmojiRecord *record = emoji::byShortcode(cell.name);
        if (query.isEmpty() || cell.name.contains(query) || (record && emoji::anyWordMatches(record->names, query, true))) {
            matches.append(cell);
            if (record)
                inTable.append(record);
        }
    }
    const bool searching = !query.isEmpty();
    const int frequent = searching ? place(m_frequentGrid, {}, 0) : place(m_frequentGrid, m_frequent, 0);
    m_frequentHeading->setVisible(frequent > 0);
    const int all = place(m_allGrid, matches, 1);
    m_allHeading->setVisible(all > 0 && !searching);

    // The standard set: by category, or the search's matches best first (a name that starts with the
    // query, then one that holds it, then a keyword that starts with it).
    QList<EmojiGrid::Item> items;
    QList<EmojiGrid::Section> sections;
    auto matchingName = [&](const EmojiRecord &record, bool inside) -> std::optional<QLatin1String> {
        for (QLatin1String n : emoji::names(record)) {
            if (inside ? n.contains(query) : n.startsWith(query))
                return n;
        }
        return std::nullopt;
    };
    if (!searching) {
        // A new section begins whenever the category differs from the previous record's. This
        // relies on emoji::all() keeping the records of a category together; a category that came
        // back later would get a second section with the same title.
        int category = -1;
        for (const EmojiRecord &record : emoji::all()) {
            if (emoji::isComponentCategory(record.category))
                continue;
            if (record.category != category) {
                category = record.category;
                sections.append({emoji::categoryTitle(category), int(items.size()), 0});
            }
            items.append({&record, emoji::name(record)});
            ++sections.last().count;
        }
    } else {
        QSet<const EmojiRecord *> taken(inTable.cbegin(), inTable.cend());
        // One pass per rank, with a record kept out of later passes once taken, so it appears only
        // at its best rank. For the query "art", a name "artist" enters in the first pass and
        // "heart" in the second. The name shown is the one that matched, so a record can appear
        // under an alias; a match by keyword falls back to its main name.
        for (int tier = 0; tier < 3; ++tier) {
            for (const EmojiRecord &record : emoji::all()) {
                if (emoji::isComponentCategory(record.category) || taken.contains(&record))
                    continue;
                std::optional<QLatin1String> name;
                if (tier < 2)
                    name = matchingName(record, tier == 1);
                else if (emoji::anyWordMatches(record.keywords, query, false))
                    name = emoji::name(record);
                if (!name)
                    continue;
                taken.insert(&record);
                items.append({&record, *name});
            }
        }
        if (!items.isEmpty())
            sections.append({QStringLiteral("Search results"), 0, int(items.size())});
    }
    m_setGrid->setSections(items, sections);
    m_setGrid->setVisible(!items.isEmpty());
    // Section numbers go on from 2, since 0 is the frequent row and 1 the reaction table. A null
    // button marks a painted cell, which is reached through its grid index instead.
    for (int s = 0; s < sections.size(); ++s) {
        for (int n = 0; n < sections[s].count; ++n) {
            const int index = sections[s].first + n;
            m_positions.append(QPoint(2 + s, n));
            m_shown.append({QString(items[index].name), nullptr, index});
        }
    }
    m_empty->setVisible(m_shown.isEmpty());
    int index = 0;
    // The first cell with the earlier name wins, so an emoji that is both frequent and in the
    // table becomes current in the frequent row. If the name is gone, the first cell is taken.
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].name == previous && !previous.isEmpty()) {
            index = i;
            break;
        }
    }
    m_current = -1;
    setCurrent(m_shown.isEmpty() ? -1 : index);
    m_scroll->verticalScrollBar()->setValue(0);
    adjustSize();
}

QStringList EmojiPicker::shownNames() const
{
    QStringList out;
    for (const Cell &cell : m_shown)
        out.append(cell.name);
    return out;
}

// Empty when nothing is current, which the Enter handling takes as nothing to pick.
QString EmojiPicker::currentName() const
{
    return m_current >= 0 && m_current < m_shown.size() ? m_shown[m_current].name : QString();
}

// Moves the highlight to an index in m_shown, or removes it for -1. A button shows it through a
// property and the grid through its own index, so both kinds are cleared before the new one is
// set.
void EmojiPicker::setCurrent(int index)
{
    if (m_current >= 0 && m_current < m_shown.size()) {
        if (QToolButton *b = m_shown[m_current].button) {
            b->setProperty("current", false);
            b->style()->unpolish(b);
            b->style()->polish(b);
        }
    }
    m_current = index;
    // Cleared even when the next cell is in the grid too; otherwise moving from the grid to a
    // button would leave two cells highlighted.
    m_setGrid->setCurrent(-1);
    if (m_current >= 0 && m_current < m_shown.size()) {
        const Cell &cell = m_shown[m_current];
        if (QToolButton *b = cell.button) {
            b->setProperty("current", true);
            // Qt does not apply a property selector again when a dynamic property changes;
            // unpolishing and polishing makes the style sheet take effect.
            b->style()->unpolish(b);
            b->style()->polish(b);
            if (isVisible())
                m_scroll->ensureWidgetVisible(b, 0, cellSize / 2);
        } else {
            m_setGrid->setCurrent(cell.gridIndex);
            // cellRect() answers in the grid's coordinates, while ensureVisible() expects those of
            // the scrolled content, hence the shift by the grid's position.
            const QRect r = m_setGrid->cellRect(cell.gridIndex).translated(m_setGrid->pos());
            if (isVisible())
                m_scroll->ensureVisible(r.center().x(), r.center().y(), cellSize, cellSize);
        }
    }
}

// Moves the current cell and tells whether the key was used. With nothing shown it returns false,
// so the caller passes the key on. Left and Right wrap around the whole list, across sections.
bool EmojiPicker::navigate(int key)
{
    if (m_shown.isEmpty())
        return false;
    const int n = int(m_shown.size());
    int next = m_current < 0 ? 0 : m_current;
    if (key == Qt::Key_Right) {
        next = (next + 1) % n;
    } else if (key == Qt::Key_Left) {
        // Adding n first keeps the remainder from going negative: from cell 0 of 20, (0 - 1 + 20)
        // % 20 gives 19.
        next = (next - 1 + n) % n;
    } else if (key == Qt::Key_Down || key == Qt::Key_Up) {
        // Same column in the next row, which may be in the next section; clamp at the ends.
        const QPoint at = m_positions[next];
        const int col = at.y() % columns;
        const int row = at.y() / columns;
        const int dir = key == Qt::Key_Down ? 1 : -1;
        int best = -1;
        for (int i = 0; i < n; ++i) {
            const QPoint p = m_positions[i];
            const int r = p.y() / columns;
            const bool after = p.x() > at.x() || (p.x() == at.x() && r > row);
            const bool before = p.x() < at.x() || (p.x() == at.x() && r < row);
            if ((dir > 0 && !after) || (dir < 0 && !before))
                continue;
            // The nearest row in that direction, then the closest column in it.
            if (best < 0) {
                best = i;
                continue;
            }
            const QPoint b = m_positions[best];
            // Section and row become one number that can be compared, so row 2 of section 1 is
            // 1002 and comes before row 0 of section 2, which is 2000. The order holds as long as
            // a section has fewer than 1000 rows. Within the nearest row the closest column wins:
            // going down from column 5 to a row of three cells ends in column 2.
            const int rowKey = p.x() * 1000 + r;
            const int bestKey = b.x() * 1000 + b.y() / columns;
            const bool nearerRow = dir > 0 ? rowKey < bestKey : rowKey > bestKey;
            if (nearerRow || (rowKey == bestKey && qAbs(p.y() % columns - col) < qAbs(b.y() % columns - col)))
                best = i;
        }
        // No row lies that way. The key still counts as used, so it does not travel on to another
        // widget.
        if (best < 0)
            return true;
        next = best;
    } else if (key == Qt::Key_Home) {
        next = 0;
    } else if (key == Qt::Key_End) {
        next = n - 1;
    } else {
        return false;
    }
    setCurrent(next);
    return true;
}

// Reports the choice before closing, so listeners get picked ahead of the closed signal that
// hiding emits. A picker embedded in another widget stays open for further choices.
void EmojiPicker::pick(const QString &name)
{
    emit picked(name);
    if (isWindow())
        close();
}

bool EmojiPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::MouseButtonPress)
        m_searchOnPurpose = true;
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Until the person clicks into the search, what they type (and erase) goes on into the message box.
        const QString text = key->text();
        // Enter and Escape carry control characters as their text, which are not printable, so
        // they still pick and close here even while typing is being forwarded.
        const bool typing = (!text.isEmpty() && text.at(0).isPrint()) || key->key() == Qt::Key_Backspace
                            || key->key() == Qt::Key_Delete;
        // Combinations with Ctrl, Alt or Meta are not forwarded, which leaves the search field its
        // own shortcuts.
        if (m_typingTarget && !m_searchOnPurpose && typing
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
            // A fresh event is sent rather than the one being filtered. sendEvent() delivers it
            // before returning, so it can live on the stack, and returning true keeps the
            // character out of the search field as well.
            QKeyEvent again(QEvent::KeyPress, key->key(), key->modifiers(), text, key->isAutoRepeat(), ushort(key->count()));
            QCoreApplication::sendEvent(m_typingTarget, &again);
            return true;
        }
        switch (key->key()) {
        case Qt::Key_Up:
        case Qt::Key_Down:
            return navigate(key->key());
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Home:
        case Qt::Key_End:
            // With text in the field these keys edit it; with none they move through the grid.
            if (m_search->text().isEmpty())
                return navigate(key->key());
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter is swallowed even when no emoji matches, so it has no effect outside the
            // picker.
            if (!currentName().isEmpty())
                pick(currentName());
            return true;
        case Qt::Key_Escape:
            // Hiding is enough for an embedded picker; a pop-up must also be closed, because that
            // is what triggers its deletion.
            hide();
            if (isWindow())
                close();
            return true;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// Serves keys that reach the picker itself, including those the search field leaves unhandled.
// Here Left, Right, Home and End move through the cells whatever the search field holds.
void EmojiPicker::keyPressEvent(QKeyEvent *event)
{
    if (navigate(event->key()))
        return;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !currentName().isEmpty()) {
        pick(currentName());
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        hide();
        if (isWindow())
            close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void EmojiPicker::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    m_search->setFocus(Qt::PopupFocusReason);
}

void EmojiPicker::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    // Tied to hiding rather than to one way of leaving, so Escape, a choice in a pop-up and a
    // click outside it all report the same signal.
    emit closed();
}

// Opens a picker whose lower left corner is at GLOBAL_POS when there is room. It deletes itself on
// closing, so the caller must not delete it afterwards or keep a plain pointer past the closed
// signal.
EmojiPicker *EmojiPicker::popup(AppState *state, QWidget *anchor, const QPoint &globalPos)
{
    auto *picker = new EmojiPicker(state, anchor ? anchor->window() : nullptr);
    picker->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // A click outside closes the pop-up and is not replayed, so the button that opened it can close it.
    picker->setAttribute(Qt::WA_NoMouseReplay);
    // The height is used on the next line, so the size has to be settled before the pop-up is
    // shown.
    picker->adjustSize();
    QPoint at(globalPos.x(), globalPos.y() - picker->height());
    if (QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // Without room above, the picker opens downwards from the point and is then pulled back
        // into the screen. With a height of 360, a point at y 300 and an area from 0 to 599, the
        // top would be -60, so it becomes 300 and is then limited to 239.
        if (at.y() < area.top())
            at.setY(globalPos.y());
        at.setX(qBound(area.left(), at.x(), area.right() - picker->width()));
        at.setY(qBound(area.top(), at.y(), area.bottom() - picker->height()));
    }
    picker->move(at);
    picker->show();
    return picker;
}

} // namespace murel

#include "emoji_picker.moc"
