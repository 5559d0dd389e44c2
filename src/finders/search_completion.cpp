#include "finders/search_completion.h"

#include "finders/finder_text.h"
#include "finders/search_filters.h"
#include "state/app_state.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>

namespace murel {

namespace finders {

namespace {

// The options for the filter word being typed at the end of TEXT; none when the last word is no filter.
QList<FilterOption> optionsFor(const QString &text, const AppState &state, QString *before)
{
    if (text.isEmpty() || text.back().isSpace())
        return {};
    const qsizetype start = text.lastIndexOf(u' ') + 1;
    const QString word = text.mid(start);
    const qsizetype colon = word.indexOf(u':');
    if (colon <= 0)
        return {};
    const QString key = word.left(colon).toLower();
    QString typed = word.mid(colon + 1);
    if (typed.startsWith(u'#') || typed.startsWith(u'@'))
        typed.remove(0, 1);
    *before = text.left(start);
    if (key == u"in")
        return conversationOptions(state, typed).mid(0, 8);
    if (key == u"from")
        return personOptions(state, typed).mid(0, 8);
    if (key == u"on" || key == u"before" || key == u"after") {
        // The day itself, once typed, for the word the person chose.
        QList<FilterOption> days = dateOptions(typed, state.now().date());
        for (FilterOption &o : days)
            o.token = key + u':' + o.token.section(u':', 1);
        return days;
    }
    return {};
}

} // namespace

void attachSearchCompletion(QLineEdit *field, const AppState &state)
{
    auto *model = new QStandardItemModel(field);
    auto *completer = new QCompleter(model, field);
    completer->setObjectName(QStringLiteral("search-completion"));
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    // The line the field takes lives in its own role; the popup shows the option's name.
    completer->setCompletionRole(Qt::UserRole);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setMaxVisibleItems(8);
    completer->setWidget(field);
    completer->popup()->setObjectName(QStringLiteral("search-completion-popup"));
    QObject::connect(completer, qOverload<const QString &>(&QCompleter::activated), field, [field](const QString &line) {
        field->setText(line);
        field->end(false);
    });
    QObject::connect(field, &QLineEdit::textEdited, completer, [field, model, completer, &state](const QString &text) {
        QString before;
        const QList<FilterOption> options = optionsFor(text, state, &before);
        model->clear();
        for (const FilterOption &o : options) {
            auto *item = new QStandardItem(o.detail.isEmpty() ? o.label : o.label + QStringLiteral("  \u2014  ") + o.detail);
            // What the field takes when the option is chosen: the query with the word completed.
            item->setData(before + o.token + u' ', Qt::UserRole);
            item->setData(o.label, Qt::AccessibleTextRole);
            model->appendRow(item);
        }
        if (options.isEmpty() || field->cursorPosition() != text.size()) {
            completer->popup()->hide();
            return;
        }
        completer->setCompletionPrefix(QString());
        completer->complete(QRect(0, 0, std::max(field->width(), 320), field->height()));
        // The first option is ready for Enter.
        completer->popup()->setCurrentIndex(completer->completionModel()->index(0, 0));
    });
}

} // namespace finders

} // namespace murel
