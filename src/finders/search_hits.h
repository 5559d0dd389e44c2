#pragma once

// Painted rows of the search panel: message hits (with the matched words marked) and people.

#include "finders/finder_models.h"
#include "rendering/styled_run.h"

#include <QAbstractItemDelegate>
#include <QMap>
#include <QRect>
#include <QTextLayout>

class QListView;

namespace murel {

class AppState;
namespace markup {
struct InlineContext;
}

namespace finders {

// How a hit names the people its text mentions: by their names in the roster.
markup::InlineContext hitInlineContext(const AppState &state);

// One hit: the conversation, the sender's avatar, name and time, and the headline wrapped below.
class SearchHitDelegate : public QAbstractItemDelegate {
public:
    SearchHitDelegate(const AppState &state, QListView *view);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Layout {
        QRect conversation;
        QRect avatar;
        QRect sender;
        QRect headline;
        int height = 0;
    };
    Layout layoutFor(const SearchHit &hit, int left, int top, int width) const;
    // The hit's text laid out at WIDTH as a row shows it, with the words the server matched bold on pale
    // yellow; at most a few lines.
    void layoutHeadline(QTextLayout &layout, const SearchHit &hit, int width) const;

    const AppState &m_state;
    QListView *m_view;
};

// One person: avatar with the first letter, display name, and the full name when it says more.
class PersonDelegate : public QAbstractItemDelegate {
public:
    explicit PersonDelegate(QObject *parent = nullptr) : QAbstractItemDelegate(parent) {}

    static constexpr int rowHeight = 52;
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return {100, rowHeight}; }
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The first letter a person's avatar shows: of the display name, else of the e-mail, else "?".
QString personLetter(const User &user);

} // namespace finders

} // namespace murel
