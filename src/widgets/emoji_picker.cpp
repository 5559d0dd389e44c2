#include "widgets/emoji_picker.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "rendering/emoji_shortcodes.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "widgets/plain_text.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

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

} // namespace

EmojiPicker::EmojiPicker(AppState *state, QWidget *parent)
    : QFrame(parent)
    , m_state(state)
{
    setObjectName(QStringLiteral("emoji-picker"));
    setAccessibleName(QStringLiteral("Emoji"));
    setFixedWidth(pickerWidth);
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(4, 6, 4, 6);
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
    m_search->installEventFilter(this);
    column->addWidget(m_search);

    m_frequentHeading = heading(QStringLiteral("Frequently used"), this);
    m_frequentGrid = new QWidget(this);
    m_allHeading = heading(QStringLiteral("All emoji"), this);
    m_allGrid = new QWidget(this);
    for (QWidget *grid : {m_frequentGrid, m_allGrid}) {
        auto *g = new QGridLayout(grid);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(0);
        for (int c = 0; c < columns; ++c)
            g->setColumnMinimumWidth(c, cellSize);
    }
    m_empty = plainLabel(QStringLiteral("No emoji match"), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setMinimumHeight(cellSize);
    column->addWidget(m_frequentHeading);
    column->addWidget(m_frequentGrid);
    column->addWidget(m_allHeading);
    column->addWidget(m_allGrid);
    column->addWidget(m_empty);

    for (const ReactionGlyph &entry : reactionGlyphs())
        m_all.append({entry.name, makeButton(entry.name, QStringLiteral("emoji-") + entry.name)});

    const auto recolor = [this] {
        const MurelTheme &t = theme();
        QPalette p = palette();
        p.setColor(QPalette::Window, t.popover);
        p.setColor(QPalette::WindowText, t.textSecondary);
        setPalette(p);
        setStyleSheet(QStringLiteral("EmojiPicker { border: 1px solid %1; border-radius: 8px; }"
                                     "QToolButton { border: none; border-radius: 6px; background: transparent; }"
                                     "QToolButton:hover { background: %2; }"
                                     "QToolButton[current=\"true\"] { background: %3; }")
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
    refreshFrequent();
    setFocusProxy(m_search);
}

QToolButton *EmojiPicker::makeButton(const QString &name, const QString &key)
{
    auto *b = new QToolButton(this);
    b->setObjectName(key);
    b->setText(reactionGlyph(name).value_or(QString()));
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

void EmojiPicker::refreshFrequent()
{
    for (const Cell &cell : std::as_const(m_frequent))
        delete cell.button;
    m_frequent.clear();
    if (m_state) {
        for (const QString &name : m_state->frequentEmoji()) {
            if (m_frequent.size() >= maxFrequent)
                break;
            if (!reactionGlyph(name))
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

void EmojiPicker::rebuild()
{
    const QString query = m_search->text().trimmed().toLower().remove(u':');
    const QString previous = currentName();
    m_shown.clear();
    m_positions.clear();
    for (const QList<Cell> *cells : {&m_frequent, &m_all}) {
        for (const Cell &cell : *cells) {
            m_frequentGrid->layout()->removeWidget(cell.button);
            m_allGrid->layout()->removeWidget(cell.button);
            cell.button->hide();
        }
    }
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
    QList<Cell> matches;
    for (const Cell &cell : std::as_const(m_all)) {
        if (query.isEmpty() || cell.name.contains(query))
            matches.append(cell);
    }
    const bool searching = !query.isEmpty();
    const int frequent = searching ? place(m_frequentGrid, {}, 0) : place(m_frequentGrid, m_frequent, 0);
    m_frequentHeading->setVisible(frequent > 0);
    const int all = place(m_allGrid, matches, 1);
    m_allHeading->setVisible(all > 0 && !searching);
    m_empty->setVisible(all == 0);
    int index = 0;
    for (int i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i].name == previous && !previous.isEmpty()) {
            index = i;
            break;
        }
    }
    m_current = -1;
    setCurrent(m_shown.isEmpty() ? -1 : index);
    adjustSize();
}

QStringList EmojiPicker::shownNames() const
{
    QStringList out;
    for (const Cell &cell : m_shown)
        out.append(cell.name);
    return out;
}

QString EmojiPicker::currentName() const
{
    return m_current >= 0 && m_current < m_shown.size() ? m_shown[m_current].name : QString();
}

void EmojiPicker::setCurrent(int index)
{
    if (m_current >= 0 && m_current < m_shown.size()) {
        QToolButton *b = m_shown[m_current].button;
        b->setProperty("current", false);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
    m_current = index;
    if (m_current >= 0 && m_current < m_shown.size()) {
        QToolButton *b = m_shown[m_current].button;
        b->setProperty("current", true);
        b->style()->unpolish(b);
        b->style()->polish(b);
    }
}

bool EmojiPicker::navigate(int key)
{
    if (m_shown.isEmpty())
        return false;
    const int n = int(m_shown.size());
    int next = m_current < 0 ? 0 : m_current;
    if (key == Qt::Key_Right) {
        next = (next + 1) % n;
    } else if (key == Qt::Key_Left) {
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
            const int rowKey = p.x() * 1000 + r;
            const int bestKey = b.x() * 1000 + b.y() / columns;
            const bool nearerRow = dir > 0 ? rowKey < bestKey : rowKey > bestKey;
            if (nearerRow || (rowKey == bestKey && qAbs(p.y() % columns - col) < qAbs(b.y() % columns - col)))
                best = i;
        }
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

void EmojiPicker::pick(const QString &name)
{
    emit picked(name);
    if (isWindow())
        close();
}

bool EmojiPicker::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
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
            if (!currentName().isEmpty())
                pick(currentName());
            return true;
        case Qt::Key_Escape:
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
    emit closed();
}

EmojiPicker *EmojiPicker::popup(AppState *state, QWidget *anchor, const QPoint &globalPos)
{
    auto *picker = new EmojiPicker(state, anchor ? anchor->window() : nullptr);
    picker->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    // A click outside closes the pop-up and is not replayed, so the button that opened it can close it.
    picker->setAttribute(Qt::WA_NoMouseReplay);
    picker->adjustSize();
    QPoint at(globalPos.x(), globalPos.y() - picker->height());
    if (QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        if (at.y() < area.top())
            at.setY(globalPos.y());
        at.setX(qBound(area.left(), at.x(), area.right() - picker->width()));
        at.setY(qBound(area.top(), at.y(), area.bottom() - picker->height()));
    }
    picker->move(at);
    picker->show();
    return picker;
}
