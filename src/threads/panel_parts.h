#pragma once

// Parts shared by the activity view and the profile panel: the 49-unit header bar with its border
// below, the cross close button and themed text.

#include "appearance/theme.h"

#include <QListView>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace murel {


// The current theme (follows the workspace theme and colour mode).
const MurelTheme &currentTheme();

// A bar 49 units tall: the theme's content background and a one-unit border below.
// A list whose painted rows wrap their text: a width change lays the rows out again.
class ReflowingListView : public QListView {
public:
    using QListView::QListView;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QListView::resizeEvent(event);
        scheduleDelayedItemsLayout();
    }
};

class HeaderBar : public QWidget {
public:
    explicit HeaderBar(QWidget *parent = nullptr);
    QHBoxLayout *row() const { return m_row; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QHBoxLayout *m_row;
};

// A label in STYLE (its colour goes into the palette).
QLabel *styledLabel(const QString &text, const MurelTextStyle &style, const QString &key, QWidget *parent = nullptr);
void applyStyle(QLabel *label, const MurelTextStyle &style);

// "Lato" with the emoji fallback, at PIXELSIZE and WEIGHT.
QFont murelFont(int pixelSize, QFont::Weight weight);
// TEXT (its white space runs made single spaces) wrapped into at most MAXLINES lines of WIDTH in FONT;
// the last line is cut with an ellipsis.
QStringList wrapLines(const QString &text, const QFont &font, int width, int maxLines);

// The cross button with TOOLTIP and element key KEY; the icon follows the theme.
QToolButton *closeButton(const QString &key, const QString &tooltip, QWidget *parent = nullptr);
// Repaints the icon of a close button for the current theme.
void restyleCloseButton(QToolButton *button);

} // namespace murel
