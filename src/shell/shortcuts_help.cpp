/*
 * Shows the shortcut table in a modal dialog, with a fixed header above a scrolling list. The
 * constructor builds the widgets once from shortcutSections(), then applyTheme() colours them and
 * runs again on each theme change. applyTheme() and capsOf() find their widgets by object name or
 * by the "role" property, so a name changed in one place only makes the lookup miss without an
 * error. The icon, the close button and the key caps store no colours: they read the theme
 * whenever they paint.
 */
#include "shell/shortcuts_help.h"

#include "widgets/dialog_sheet.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "shell/keyboard.h"
#include "state/app_controllers.h"
#include "widgets/plain_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace murel {

namespace {

const MurelTheme &currentTheme()
{
    return appWorkspaceTheme().theme();
}

// QFont::setPixelSize() takes whole numbers only, hence the detour through points: 12.5 pixels
// become 12.5 * 72 / 96 = 9.375 points.
QFont pixelFont(double pixels, QFont::Weight weight)
{
    QFont font(murelFontFamilies().value(0));
    // The whole list is set so that later families can stand in for characters the first one
    // lacks.
    font.setFamilies(murelFontFamilies());
    // Sizes are in logical pixels; points at 96 dpi keep half-pixel sizes such as 12.5.
    font.setPointSizeF(pixels * 72.0 / 96.0);
    font.setWeight(weight);
    return font;
}

// A keyboard: a rounded body with two rows of keys and a space bar.
class KeyboardIcon : public QWidget {
public:
    explicit KeyboardIcon(QWidget *parent) : QWidget(parent) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = currentTheme().textPrimary;
        p.setPen(QPen(ink, 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(2, 5, 18, 12), 2.5, 2.5);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // Columns start at 4.5 and step by 2.9, so the fifth key spans 16.1 to 17.7, inside the
        // body's right edge at 20. The rows start at 7.5 and 10.3, which leaves room for the space
        // bar at 13.4.
        for (int row = 0; row < 2; ++row) {
            for (int col = 0; col < 5; ++col)
                p.drawRect(QRectF(4.5 + col * 2.9, 7.5 + row * 2.8, 1.6, 1.6));
        }
        p.drawRect(QRectF(7, 13.4, 8, 1.6));
    }
};

// The close button's cross.
class CloseButton : public QToolButton {
public:
    explicit CloseButton(QWidget *parent) : QToolButton(parent)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        // Auto raise makes QToolButton repaint as the pointer enters and leaves, which the hover
        // background in paintEvent() uses.
        setAutoRaise(true);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const MurelTheme &t = currentTheme();
        if (underMouse() || hasFocus()) {
            p.setPen(Qt::NoPen);
            // Focus wins over hover: a button with both gets the darker 115 shade, so keyboard
            // focus stays visible under the pointer.
            p.setBrush(t.rowHover.darker(hasFocus() ? 115 : 105));
            p.drawRoundedRect(rect(), 6, 6);
        }
        p.setPen(QPen(t.textSecondary, 1.8, Qt::SolidLine, Qt::RoundCap));
        // QRectF gives the true centre, 16 for a width of 32, where QRect::center() would round to
        // 15 and set the cross off centre.
        const QPointF c = QRectF(rect()).center();
        p.drawLine(c + QPointF(-5, -5), c + QPointF(5, 5));
        p.drawLine(c + QPointF(-5, 5), c + QPointF(5, -5));
    }
};

} // namespace

// ---- key cap ---------------------------------------------------------------------------------------------

KeyCap::KeyCap(const QString &label, QWidget *parent) : QWidget(parent), m_label(label)
{
    setObjectName(QStringLiteral("key-cap"));
    setAccessibleName(label);
    // The layout can't stretch or squeeze a cap, so the description takes up all changes in a
    // row's width.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QFont KeyCap::capFont() const
{
    return pixelFont(12.5, QFont::Bold);
}

QSize KeyCap::sizeHint() const
{
    // Measured with the font paintEvent() draws with; the two must stay the same or labels no
    // longer fit their caps.
    const QFontMetrics metrics(capFont());
    // Labels up to 12 wide share the 26 minimum, so single-letter caps line up; a 40 wide label
    // gives 54.
    const int width = std::max(26, metrics.horizontalAdvance(m_label) + 14);
    // 22 for the cap, 2 below it for the drop shadow.
    return {width, 24};
}

void KeyCap::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const MurelTheme &t = currentTheme();
    // The half-pixel inset centres the 1-wide outline on whole pixels and keeps it sharp. The cap
    // ends at 22.5 and its shadow, 1.5 lower, at 24, the full height from sizeHint().
    const QRectF cap(0.5, 0.5, width() - 1.0, 22.0);
    // The 1.5-unit drop shadow: the border colour showing below the cap.
    p.setPen(Qt::NoPen);
    p.setBrush(t.border);
    // Drawn before the cap, which covers all of it but the lower edge.
    p.drawRoundedRect(cap.translated(0, 1.5), 4, 4);
    p.setBrush(t.raised);
    p.setPen(QPen(t.border, 1));
    p.drawRoundedRect(cap, 4, 4);
    p.setPen(t.textPrimary);
    p.setFont(capFont());
    p.drawText(cap, Qt::AlignCenter, m_label);
}

// ---- dialog ----------------------------------------------------------------------------------------------

ShortcutsHelpDialog::ShortcutsHelpDialog(QWidget *parent) : QDialog(parent)
{
    const QString title = QStringLiteral("Keyboard shortcuts");
    setObjectName(QStringLiteral("shortcuts-help"));
    setWindowTitle(title);
    setAccessibleName(title);
    setModal(true);
    // The dialog opens at its maximum size. When it is made smaller the list gives up the height,
    // as the header and divider are fixed.
    setMaximumSize(maxWidth, maxHeight);
    resize(maxWidth, maxHeight);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("shortcuts-help-header"));
    header->setFixedHeight(headerHeight);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 12, 0);
    headerRow->setSpacing(10);
    headerRow->addWidget(new KeyboardIcon(header));
    auto *titleLabel = plainLabel(title, header);
    titleLabel->setObjectName(QStringLiteral("shortcuts-help-title"));
    titleLabel->setFont(pixelFont(18, QFont::Black));
    headerRow->addWidget(titleLabel, 1);
    auto *close = new CloseButton(header);
    close->setObjectName(QStringLiteral("shortcuts-help-close"));
    setPlainToolTip(close, QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The same ending as Escape.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    headerRow->addWidget(close);
    column->addWidget(header);

    auto *divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("shortcuts-help-divider"));
    divider->setFixedHeight(1);
    column->addWidget(divider);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcuts-help-list"));
    scroll->setAccessibleName(title);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so long descriptions wrap. Without this they could
    // run past the right edge, where no horizontal bar would reach them.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("shortcuts-help-content"));
    auto *sections = new QVBoxLayout(content);
    sections->setContentsMargins(20, 8, 20, 20);
    sections->setSpacing(0);
    buildSections(sections);
    // Takes the spare height when the list is short, so the rows stay packed at the top.
    sections->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    // Must come after the widgets are built, because it colours the children it finds; a label
    // added later would keep its default colours until the next theme change.
    applyTheme();
    connect(&appWorkspaceTheme(), &WorkspaceThemeController::changed, this, &ShortcutsHelpDialog::applyTheme);
}

void ShortcutsHelpDialog::buildSections(QVBoxLayout *column)
{
    for (const ShortcutSection &section : shortcutSections()) {
        const QString name = shortcutCategoryTitle(section.category);
        auto *heading = plainLabel(name.toUpper(), this);
        heading->setObjectName(QStringLiteral("shortcut-section-") + name.toLower());
        // Tells applyTheme() to give this label the secondary text colour.
        heading->setProperty("role", QStringLiteral("section"));
        heading->setFont(pixelFont(12, QFont::Bold));
        heading->setContentsMargins(0, 16, 0, 6);
        column->addWidget(heading);

        for (const MurelShortcut &shortcut : section.shortcuts) {
            // The dialog is only a temporary parent: adding the row to the column moves it into
            // the scrolled content.
            auto *row = new QWidget(this);
            row->setObjectName(QStringLiteral("shortcut-row-") + shortcutActionName(shortcut.action));
            const QStringList caps = shortcut.keyCaps();
            // Gives a screen reader the row as one phrase: caps "Ctrl" and "K" are read after the
            // description as ": Ctrl+K".
            row->setAccessibleName(shortcut.description + QStringLiteral(": ") + caps.join(u'+'));
            auto *line = new QHBoxLayout(row);
            line->setContentsMargins(0, 5, 0, 5);
            line->setSpacing(4);
            auto *description = plainLabel(shortcut.description, row);
            description->setObjectName(QStringLiteral("shortcut-description"));
            description->setFont(pixelFont(14, QFont::Normal));
            description->setWordWrap(true);
            line->addWidget(description, 1);
            line->addSpacing(12);
            for (const QString &cap : caps)
                line->addWidget(new KeyCap(cap, row));
            column->addWidget(row);
        }
    }
}

// Returns the labels in the order shown, since child widgets are listed in the order they were
// created. An action without a row gives an empty list.
QStringList ShortcutsHelpDialog::capsOf(const QString &actionName) const
{
    QStringList caps;
    if (const auto *row = findChild<QWidget *>(QStringLiteral("shortcut-row-") + actionName)) {
        for (const KeyCap *cap : row->findChildren<KeyCap *>(QString(), Qt::FindDirectChildrenOnly))
            caps.append(cap->label());
    }
    return caps;
}

void ShortcutsHelpDialog::applyTheme()
{
    const MurelTheme &t = currentTheme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, t.popover);
    palette.setColor(QPalette::Base, t.popover);
    palette.setColor(QPalette::WindowText, t.textPrimary);
    palette.setColor(QPalette::Text, t.textPrimary);
    setPalette(palette);
    setAutoFillBackground(true);
    // Covers the title, section headings and descriptions. Key caps aren't QLabels and paint
    // themselves from the theme.
    for (QLabel *label : findChildren<QLabel *>()) {
        QPalette lp = label->palette();
        const bool section = label->property("role").toString() == u"section";
        lp.setColor(QPalette::WindowText, section ? t.textSecondary : t.textPrimary);
        label->setPalette(lp);
    }
    if (auto *divider = findChild<QFrame *>(QStringLiteral("shortcuts-help-divider"))) {
        QPalette dp = divider->palette();
        dp.setColor(QPalette::Window, t.border);
        divider->setPalette(dp);
        // The divider has no frame shape, so its filled background is the line you see.
        divider->setAutoFillBackground(true);
    }
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("shortcuts-help-list"))) {
        // Styled on the scroll bar alone, so the rest of the dialog keeps following its palettes.
        // The sheet has the colour written into it and must be set again for each theme.
        scroll->verticalScrollBar()->setStyleSheet(
            QStringLiteral("QScrollBar:vertical { width: 8px; background: transparent; margin: 2px; }"
                           "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                           "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                           "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }")
                .arg(t.inputBorder.name()));
    }
    if (auto *content = findChild<QWidget *>(QStringLiteral("shortcuts-help-content"))) {
        content->setAutoFillBackground(true);
        // The labels inside keep the text colours set above, because a colour set on a child wins
        // over an inherited one.
        content->setPalette(palette);
    }
    // Repaints the widgets that hold no palette of their own making and draw straight from the
    // theme.
    update();
}

QPointer<ShortcutsHelpDialog> showShortcutsHelp(QWidget *view)
{
    QWidget *window = view ? view->window() : nullptr;
    auto *dialog = new ShortcutsHelpDialog(view);
    // Closing destroys the dialog, which turns the returned QPointer null. As open() returns at
    // once, callers must test the pointer before each later use.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    presentAsSheet(dialog);
    dialog->open();
    return dialog;
}

} // namespace murel
