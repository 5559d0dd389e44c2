// A working day through the whole client against murel-server: the stumbles a new person met once, each
// seen through the window.

#include "journey.h"

#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "state/app_controllers.h"
#include "composer/composer.h"
#include "widgets/dialog_sheet.h"
#include "conversation/file_download.h"
#include "finders/channel_browser.h"
#include "rendering/message_clock.h"
#include "rendering/spell_checker.h"
#include "run_task.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QBuffer>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStandardPaths>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <QTemporaryDir>

#include <functional>

using namespace murel;

using journey::find;
using journey::focusIn;
using journey::focusPath;
using journey::Person;

namespace {

const QString field = QStringLiteral("composer");

QPlainTextEdit *boxField()
{
    QWidget *box = find(field);
    return box ? box->findChild<QPlainTextEdit *>() : nullptr;
}

// What the window shows of W right now: the pixels on the screen, not a fresh paint of W.
QImage onScreen(QWidget *w)
{
    QApplication::processEvents();
    QWidget *top = w->window();
    const QPoint at = w->mapTo(top, QPoint(0, 0));
    return top->screen()->grabWindow(top->winId(), at.x(), at.y(), w->width(), w->height()).toImage().convertToFormat(QImage::Format_RGB32);
}

int averageGrey(const QImage &image)
{
    qint64 sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            sum += qGray(image.pixel(x, y));
    }
    return image.isNull() ? -1 : int(sum / (qint64(image.width()) * image.height()));
}

// Goes to the conversation called NAME through the quick switcher.
void switchTo(Person &ada, const QString &name)
{
    ada.key(Qt::Key_K, Qt::ControlModifier);
    QTRY_VERIFY(focusIn(QStringLiteral("quick-switcher-field")));
    ada.type(name);
    ada.key(Qt::Key_Return);
    QTRY_COMPARE(ada.current(), ada.idOf(name));
}

// Moves the pointer over W at LOCAL, as the window system reports it: events and the pointer's place.
void pointAt(QWidget *w, QPoint local)
{
    QCursor::setPos(w->mapToGlobal(local));
    Person::hover(w, local);
}

// Clicks the Channels "+" and waits for its menu.
QMenu *openChannelsMenu()
{
    QWidget *plus = find(QStringLiteral("new-channel-button"));
    if (!plus)
        return nullptr;
    Person::click(plus);
    QMenu *menu = nullptr;
    QTest::qWaitFor([&] { return (menu = find<QMenu>(QStringLiteral("add-channels-menu"))) && menu->isVisible(); }, 3000);
    return menu;
}

// Picks the dark look in Preferences and closes them.
void chooseDarkMode(Person &ada)
{
    ada.key(Qt::Key_Comma, Qt::ControlModifier);
    QTRY_VERIFY(find(QStringLiteral("preferences")));
    QWidget *dark = find(QStringLiteral("prefs-mode-dark"));
    QVERIFY(dark);
    if (auto *scroll = find<QScrollArea>(QStringLiteral("prefs-scroll")))
        scroll->ensureWidgetVisible(dark);
    QApplication::processEvents();
    Person::click(dark);
    QCOMPARE(appTheme().mode(), MurelMode::dark);
    ada.key(Qt::Key_Escape);
    QTRY_VERIFY(!find(QStringLiteral("preferences")));
}

// The tooltip shown now, if any.
QWidget *shownTooltip()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->inherits("QTipLabel") && w->isVisible())
            return w;
    }
    return nullptr;
}

// The words of EDIT that carry the spell checker's wavy underline.
QStringList markedWords(QPlainTextEdit *edit)
{
    QStringList out;
    for (QTextBlock block = edit->document()->firstBlock(); block.isValid(); block = block.next()) {
        for (const QTextLayout::FormatRange &r : block.layout()->formats()) {
            if (r.format.underlineStyle() == QTextCharFormat::WaveUnderline)
                out.append(block.text().mid(r.start, r.length));
        }
    }
    return out;
}

// Whether ROW of LIST stands well inside the list, its message part too (laid out for real, not guessed):
// there the hover toolbar, which hangs half over the row above, shows whole.
bool rowWellInView(MessageList *list, int row)
{
    // Rows laid out for the first time take their real heights, which moves the rows around them: the
    // list is painted, and so settles, before its rows are measured.
    list->viewport()->repaint();
    QApplication::processEvents();
    const RowLayout *layout = list->rowLayout(row);
    if (!layout)
        return false;
    const int top = list->rowTop(row) + int(layout->messageTop);
    return top > 60 && top + 80 < list->viewport()->height();
}

// Hovers ROW of LIST until its toolbar shows.
QWidget *toolbarOver(MessageList *list, int row)
{
    list->viewport()->repaint();
    QApplication::processEvents();
    const RowLayout *layout = list->rowLayout(row);
    pointAt(list->viewport(),
            QPoint(list->viewport()->width() / 2, list->rowTop(row) + (layout ? int(layout->messageTop) : 0) + 10));
    if (!QTest::qWaitFor([&] { return find(QStringLiteral("act-more")) != nullptr; }, 3000))
        return nullptr;
    // The toolbar shows whole, inside the list.
    QWidget *more = find(QStringLiteral("act-more"));
    if (!list->viewport()->rect().contains(more->mapTo(list->viewport(), more->rect().bottomRight())))
        return nullptr;
    return list->hoverToolbar();
}

} // namespace

class TestJourneysDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // The server goes away: the open conversation keeps what it shows, a slim line says the client is offline
    // with "Retry now", a message written meanwhile waits as a pending row (nothing bounces back into the box),
    // and once the server is back "Retry now" reconnects at once and the message goes out, once.
    void offlineKeepsWhatItShows()
    {
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("workspace.db"));
        Person ada;
        ada.email = QStringLiteral("ada@acme.test");
        QVERIFY(ada.server.start({QStringLiteral("--db"), db, QStringLiteral("--seed"), QStringLiteral("demo")}));
        QVERIFY(ada.open());
        const QString port = QUrl(ada.server.base).port() > 0 ? QString::number(QUrl(ada.server.base).port()) : QString();
        MessageList *list = ada.list();
        const int rows = list->model()->messageCount();
        QVERIFY(rows > 0);
        const QString general = ada.current();

        ada.server.stop();
        QLabel *line = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (line = find<QLabel>(QStringLiteral("connecting-line"))) && line->text().startsWith(u"You're offline"), 15000);
        QWidget *retry = find(QStringLiteral("retry-now"));
        QVERIFY(retry && retry->isVisible());
        QTest::qWait(1500); // a reconnect attempt or two, and whatever they would have reloaded
        QCOMPARE(ada.list(), list);
        QCOMPARE(list->model()->messageCount(), rows);
        QVERIFY(!find(QStringLiteral("message-list-empty")));

        QTRY_VERIFY2(focusIn(QStringLiteral("composer")), qPrintable(focusPath()));
        ada.type(QStringLiteral("written while offline"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(Person::pendingRowOf(list, QStringLiteral("written while offline")) >= 0);
        QTRY_COMPARE(line->text(), QStringLiteral("You're offline \u00b7 1 message waiting to send"));
        QCOMPARE(boxField()->toPlainText(), QString());

        QVERIFY(ada.server.start({QStringLiteral("--db"), db, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:") + port}));
        Person::click(find(QStringLiteral("retry-now")));
        QTRY_VERIFY_WITH_TIMEOUT(!find<QLabel>(QStringLiteral("connecting-line")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(Person::rowOf(list, QStringLiteral("written while offline")) >= 0, 10000);
        QCOMPARE(ada.serverTexts(general).count(QStringLiteral("written while offline")), 1);
    }

    // "More actions" opens again and again: after Escape, after "Copy link", on the same row and on another.
    void moreActionsOpensAgain()
    {
        Person ada;
        QVERIFY(ada.start());
        MessageList *list = ada.list();
        QTRY_VERIFY(list->model()->messageCount() >= 2);
        // Two rows whose tops are well inside the list, where the toolbar shows whole.
        QList<int> inView;
        for (int r = list->model()->messageCount() - 1; r >= 0 && inView.size() < 2; --r) {
            if (rowWellInView(list, r))
                inView.append(r);
        }
        QCOMPARE(inView.size(), 2);
        for (const int row : {inView[0], inView[0], inView[1], inView[0]}) {
            for (const bool copy : {false, true}) {
                QVERIFY(toolbarOver(list, row));
                QWidget *more = find(QStringLiteral("act-more"));
                pointAt(more, more->rect().center());
                QVERIFY(list->hoverToolbar());
                Person::click(more);
                QMenu *menu = nullptr;
                QTRY_VERIFY2((menu = find<QMenu>(QStringLiteral("more-actions"))),
                             qPrintable(QStringLiteral("row %1, after copy %2").arg(row).arg(copy)));
                QAction *copyLink = menu->findChild<QAction *>(QStringLiteral("more-copy"));
                QVERIFY(copyLink);
                if (copy) {
                    Person::click(menu, menu->actionGeometry(copyLink).center());
                    QTRY_COMPARE(QApplication::clipboard()->text(), AppState::permalink(list->model()->message(row)));
                } else {
                    ada.key(Qt::Key_Escape);
                }
                QTRY_VERIFY(!find<QMenu>(QStringLiteral("more-actions")));
                QTest::qWait(20); // the closed menu is deleted
            }
        }
    }

    // After a switch the empty box names the conversation now open, on the screen, at once.
    void placeholderNamesTheOpenConversation()
    {
        Person ada;
        QVERIFY(ada.start());
        QPlainTextEdit *edit = boxField();
        QVERIFY(edit);
        for (const QString &name : {QStringLiteral("design"), QStringLiteral("engineering"), QStringLiteral("design")}) {
            switchTo(ada, name);
            QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
            QCOMPARE(edit->toPlainText(), QString());
            QCOMPARE(edit->placeholderText(), QStringLiteral("Message #") + name);
            // What the window shows is what the field paints now (the caret's blink aside: left of it only).
            QTest::qWait(50);
            const QRect words(30, 0, edit->viewport()->width() - 30, edit->viewport()->height());
            const QImage shown = onScreen(edit->viewport()).copy(words);
            const QImage painted = edit->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(words);
            QVERIFY2(shown == painted, qPrintable(name));
        }
    }

    // Dark mode reaches the message box at once: no white box in a dark window.
    void colourModeReachesTheBox()
    {
        Person ada;
        QVERIFY(ada.start());
        auto restore = qScopeGuard([] { appTheme().setMode(MurelMode::aubergineDark); });
        QPlainTextEdit *edit = boxField();
        QVERIFY(averageGrey(onScreen(edit->viewport())) > 200);
        chooseDarkMode(ada);
        QTRY_VERIFY2(averageGrey(onScreen(edit->viewport())) < 80,
                     qPrintable(QString::number(averageGrey(onScreen(edit->viewport())))));
        QTRY_VERIFY(averageGrey(onScreen(find(QStringLiteral("composer-box")))) < 80);
        ada.type(QStringLiteral("in the dark"));
        QCOMPARE(edit->palette().color(QPalette::Text), appWorkspaceTheme().theme().textPrimary);
    }

    // In the dark look a tooltip is dark too, with light text: no white box over a dark window.
    void tooltipsFollowTheDarkLook()
    {
        Person ada;
        QVERIFY(ada.start());
        auto restore = qScopeGuard([] { appTheme().setMode(MurelMode::aubergineDark); });
        chooseDarkMode(ada);
        MessageList *list = ada.list();
        QTRY_VERIFY(list->model()->messageCount() >= 1);
        int row = list->model()->messageCount() - 1;
        while (row > 0 && list->rowTop(row) + 80 > list->viewport()->height())
            --row;
        QVERIFY(toolbarOver(list, row));
        QWidget *more = find(QStringLiteral("act-more"));
        QVERIFY(more);
        pointAt(more, more->rect().center() + QPoint(1, 0));
        pointAt(more, more->rect().center());
        QWidget *tip = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((tip = shownTooltip()), 5000);
        const MurelTheme &theme = appWorkspaceTheme().theme();
        QCOMPARE(tip->palette().color(tip->backgroundRole()), theme.popover);
        QCOMPARE(tip->palette().color(tip->foregroundRole()), theme.textPrimary);
        QVERIFY2(averageGrey(tip->grab().toImage()) < 128, qPrintable(QString::number(averageGrey(tip->grab().toImage()))));
    }

    // A mention picked from the popup is a name, not words: its surname gets no spelling underline, while
    // a misspelt word beside it still does.
    void pickedMentionIsNotSpellChecked()
    {
        if (!installedSpellLanguages(defaultSpellDictionaryDir()).contains(QStringLiteral("en_US")))
            QSKIP("no en_US dictionary installed");
        Person ada;
        QVERIFY(ada.start());
        appSpelling().setEnabled(true);
        ada.type(QStringLiteral("hi @okaf"));
        QTRY_VERIFY(find(QStringLiteral("mention-popup")));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(!find(QStringLiteral("mention-popup")));
        ada.type(QStringLiteral("teh plan"));
        QPlainTextEdit *edit = boxField();
        QVERIFY2(edit->toPlainText().startsWith(QStringLiteral("hi @Ben Okafor ")), qPrintable(edit->toPlainText()));
        QTRY_COMPARE(markedWords(edit), QStringList{QStringLiteral("teh")});
    }

    // Dialogs are one kind: a sheet without a title bar (no minimise, maximise or second close button)
    // over the middle of the dimmed window, closed by its own button or Escape.
    void dialogsAreOneKind_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("dialogKey");
        QTest::addColumn<QString>("closeKey");
        QTest::newRow("shortcuts") << int(Qt::Key_Slash) << "shortcuts-help"
                                   << "shortcuts-help-close";
        QTest::newRow("preferences") << int(Qt::Key_Comma) << "preferences"
                                     << "";
    }
    void dialogsAreOneKind()
    {
        QFETCH(int, key);
        QFETCH(QString, dialogKey);
        QFETCH(QString, closeKey);
        Person ada;
        QVERIFY(ada.start());
        QWidget *main = ada.list()->window();
        QWidget *sidebar = find(QStringLiteral("sidebar"));
        QVERIFY(sidebar);
        const int before = averageGrey(onScreen(sidebar));
        ada.key(Qt::Key(key), Qt::ControlModifier);
        QWidget *dialog = nullptr;
        QTRY_VERIFY((dialog = find(dialogKey)) && dialog->isVisible());
        QVERIFY(dialog->isWindow());
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QTRY_VERIFY((dialog->geometry().center() - main->geometry().center()).manhattanLength() <= 2);
        QPointer<DialogScrim> scrim = main->findChild<DialogScrim *>();
        QVERIFY(scrim && scrim->isVisible() && scrim->geometry() == main->rect());
        // The window behind is dimmed where the sheet does not cover it.
        QTRY_VERIFY2(averageGrey(onScreen(sidebar)) < before * 0.7,
                     qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(averageGrey(onScreen(sidebar)))));
        if (closeKey.isEmpty()) {
            ada.key(Qt::Key_Escape);
        } else {
            QVERIFY(ada.clickKey(closeKey));
        }
        QTRY_VERIFY(!find(dialogKey));
        QTRY_VERIFY(!scrim || !scrim->isVisible());
    }

    // The first day of the loaded history has its day divider like every other day.
    void firstLoadedDayHasItsDivider()
    {
        Person ada;
        QVERIFY(ada.start());
        for (const QString &name : {QStringLiteral("general"), QStringLiteral("random")}) {
            switchTo(ada, name);
            MessageList *list = nullptr;
            QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(name)
                        && list->model()->messageCount() > 0);
            const Message first = list->model()->message(0);
            const QString label = formatDayLabel(tsToTime(first.ts).date(), ada.state().now().date());
            QVERIFY(!label.isEmpty());
            QTRY_COMPARE(list->rowLayout(0)->dayLabel, label);
            QVERIFY(!list->rowLayout(0)->rectOf(QStringLiteral("day-divider")).isNull());
            // Only one divider a day.
            for (int r = 1; r < list->model()->messageCount(); ++r) {
                if (tsToTime(list->model()->message(r).ts).date() == tsToTime(first.ts).date())
                    QVERIFY(list->rowLayout(r)->dayLabel.isEmpty());
            }
        }
    }

    // In the light look your own avatar shows as a square, in the sidebar's header and on your "(you)" row,
    // though its colour is the sidebar's.
    void ownAvatarShowsOnTheSidebar()
    {
        Person ada;
        QVERIFY(ada.start());
        const QColor sidebar = appWorkspaceTheme().theme().sidebarBackground;
        const auto far = [&](QRgb c) {
            return std::abs(qRed(c) - sidebar.red()) + std::abs(qGreen(c) - sidebar.green())
                       + std::abs(qBlue(c) - sidebar.blue())
                   > 90;
        };
        // The width and height of what stands out from the sidebar in IMAGE.
        const auto shownSize = [&](const QImage &image) {
            QRect box;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    if (far(image.pixel(x, y)))
                        box |= QRect(x, y, 1, 1);
                }
            }
            return box.size();
        };
        QWidget *mine = find(QStringLiteral("my-status-button"));
        QVERIFY(mine);
        const QSize header = shownSize(onScreen(mine).copy(0, 0, 26, 26));
        QVERIFY2(header.width() >= 24 && header.height() >= 24,
                 qPrintable(QStringLiteral("%1x%2").arg(header.width()).arg(header.height())));

        auto *list = find<QAbstractItemView>(QStringLiteral("sidebar-list"));
        QVERIFY(list);
        QModelIndex you;
        for (int r = 0; r < list->model()->rowCount(); ++r) {
            const QModelIndex i = list->model()->index(r, 0);
            if (i.data(Qt::DisplayRole).toString().endsWith(QStringLiteral("(you)")))
                you = i;
        }
        QVERIFY(you.isValid());
        const QRect row = list->visualRect(you);
        const QImage shown = onScreen(list->viewport()).copy(row.left(), row.top() + 2, 40, row.height() - 4);
        const QSize glyph = shownSize(shown);
        QVERIFY2(glyph.width() >= 16 && glyph.height() >= 16,
                 qPrintable(QStringLiteral("%1x%2").arg(glyph.width()).arg(glyph.height())));
    }

    // The Channels "+" menu opens under its button.
    void channelsMenuOpensUnderItsButton()
    {
        Person ada;
        QVERIFY(ada.start());
        QMenu *menu = openChannelsMenu();
        QVERIFY(menu);
        QWidget *plus = find(QStringLiteral("new-channel-button"));
        const QPoint button = plus->mapToGlobal(QPoint(0, 0));
        QVERIFY2(menu->geometry().top() >= button.y() + plus->height() - 2
                     && menu->geometry().top() <= button.y() + plus->height() + 8,
                 qPrintable(QStringLiteral("menu at %1, button at %2").arg(menu->geometry().top()).arg(button.y())));
        QVERIFY(std::abs(menu->geometry().left() - button.x()) <= 8);
        ada.key(Qt::Key_Escape);
    }

    // An archived channel in the browser says "Archived" and offers no Join; clicking it joins nothing.
    void archivedChannelInTheBrowser()
    {
        Person ada;
        QVERIFY(ada.start());
        QMenu *menu = openChannelsMenu();
        QVERIFY(menu);
        QAction *browse = menu->findChild<QAction *>(QStringLiteral("menu-browse-channels"));
        QVERIFY(browse);
        Person::click(menu, menu->actionGeometry(browse).center());
        ChannelBrowser *browser = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((browser = find<ChannelBrowser>(QStringLiteral("channel-browser")))
                                     && browser->elementRects().contains(QStringLiteral("browse-row-C0OLDMARKETING")),
                                 5000);
        const QMap<QString, QRect> rects = browser->elementRects();
        QVERIFY(!rects.contains(QStringLiteral("browse-join-C0OLDMARKETING")));
        const QRect archived = rects.value(QStringLiteral("browse-archived-C0OLDMARKETING"));
        QVERIFY(archived.isValid());
        auto *list = browser->findChild<QAbstractItemView *>(QStringLiteral("browse-list"));
        QVERIFY(list);
        Person::click(list->viewport(), archived.center());
        QTest::qWait(500);
        QVERIFY(!find(QStringLiteral("browse-error")));
        Client again(ada.server.base);
        again.signIn(QStringLiteral("ada@acme.test"));
        const Reply listed = again.get(QStringLiteral("/talvo/conversations"));
        QVERIFY2(!QString::fromUtf8(listed.body).contains(QStringLiteral("C0OLDMARKETING")), listed.body.constData());
    }

    // Up on a message that mentions people shows their names, not their ids; saving sends the mentions
    // as they were, with the change.
    void editingShowsMentionsByName()
    {
        Person ada;
        QVERIFY(ada.start());
        const QString general = ada.current();
        Client own(ada.server.base);
        own.signIn(ada.email);
        Client ben(ada.server.base);
        ben.signIn(QStringLiteral("ben@acme.test"));
        const QString wire = QStringLiteral("ask <@%1> and <!here> first").arg(ben.userId);
        QCOMPARE(own.post(QStringLiteral("/talvo/conversations/%1/messages").arg(general), {{"text", wire}}).status, 200);
        QTRY_VERIFY_WITH_TIMEOUT(Person::rowOf(ada.list(), wire) >= 0, 5000);
        const QString name = ada.state().user(ben.userId)->displayName;
        QVERIFY(!name.isEmpty());

        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        ada.key(Qt::Key_Up);
        QTRY_VERIFY(find(QStringLiteral("editing-banner")));
        QCOMPARE(boxField()->toPlainText(), QStringLiteral("ask @%1 and @here first").arg(name));
        ada.key(Qt::Key_End, Qt::ControlModifier);
        ada.type(QStringLiteral(" please"));
        ada.key(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(ada.serverTexts(general).contains(wire + QStringLiteral(" please")), 5000);
    }

    // The forward dialog names your own DM "You (note to self)".
    void forwardNamesYourOwnDM()
    {
        Person ada;
        QVERIFY(ada.start());
        MessageList *list = ada.list();
        int row = -1;
        for (int r = list->model()->messageCount() - 1; r >= 0 && row < 0; --r) {
            if (rowWellInView(list, r))
                row = r;
        }
        QVERIFY(row >= 0);
        QVERIFY(toolbarOver(list, row));
        QWidget *more = find(QStringLiteral("act-more"));
        pointAt(more, more->rect().center());
        Person::click(more);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = find<QMenu>(QStringLiteral("more-actions"))));
        QAction *forward = menu->findChild<QAction *>(QStringLiteral("more-forward"));
        QVERIFY(forward);
        Person::click(menu, menu->actionGeometry(forward).center());
        QAbstractButton *self = nullptr;
        QTRY_VERIFY((self = find<QAbstractButton>(QStringLiteral("forward-to-D0ADASELF"))));
        QVERIFY2(self->accessibleName().endsWith(QStringLiteral("You (note to self)")), qPrintable(self->accessibleName()));
        QVERIFY2(self->text().contains(QStringLiteral("You (note to self)")), qPrintable(self->text()));
        ada.key(Qt::Key_Escape);
    }

    // Assistive technology reaches the hover toolbar's buttons and "Jump to latest" through the list.
    void listControlsReachAssistiveTechnology()
    {
        Person ada;
        QVERIFY(ada.start());
        switchTo(ada, QStringLiteral("random"));
        MessageList *list = nullptr;
        QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(u"random")
                    && list->model()->messageCount() > 5);
        // Every button among the descendants of the list's interface, by name.
        const auto buttons = [list] {
            QStringList names;
            std::function<void(QAccessibleInterface *, int)> walk = [&](QAccessibleInterface *i, int depth) {
                if (!i || depth > 4)
                    return;
                if (i->role() == QAccessible::Button && !i->state().invisible)
                    names.append(i->text(QAccessible::Name));
                for (int c = 0; c < i->childCount(); ++c)
                    walk(i->child(c), depth + 1);
            };
            walk(QAccessible::queryAccessibleInterface(list), 0);
            return names;
        };
        int row = -1;
        for (int r = list->model()->messageCount() - 1; r >= 0 && row < 0; --r) {
            if (rowWellInView(list, r))
                row = r;
        }
        QVERIFY(row >= 0);
        QVERIFY(toolbarOver(list, row));
        for (const char *name : {"React", "Reply in thread", "More actions"})
            QVERIFY2(buttons().contains(QString::fromUtf8(name)), qPrintable(buttons().join(u'|')));

        // Scrolled up, the pill shows and is announced as a button by its label.
        Person::click(list->viewport(), QPoint(4, list->viewport()->height() / 2));
        QWidget *pill = nullptr;
        for (int press = 0; press < 20 && !((pill = find(QStringLiteral("jump-to-latest"))) && pill->isVisible()); ++press) {
            ada.key(Qt::Key_Home);
            QTest::qWait(200);
        }
        QVERIFY2(pill && pill->isVisible(), qPrintable(focusPath()));
        QTRY_VERIFY2(buttons().contains(QStringLiteral("Jump to latest")), qPrintable(buttons().join(u'|')));
    }

    // The day label pinned at the top shows while the list moves, never over a day's own label, and goes
    // once the list rests, so that it does not cover what is read.
    void pinnedDayLabelStaysOffTheText()
    {
        Person ada;
        QVERIFY(ada.start());
        switchTo(ada, QStringLiteral("random"));
        MessageList *list = nullptr;
        QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(u"random")
                    && list->model()->spansDays());
        Person::click(list->viewport(), QPoint(4, list->viewport()->height() / 2));
        int pinnedSeen = 0;
        for (int press = 0; press < 30; ++press) {
            ada.key(Qt::Key_PageUp);
            const QRect pinned = list->pinnedDayRect();
            if (pinned.isNull())
                continue;
            ++pinnedSeen;
            for (const QString &row : list->visibleRowKeys()) {
                const QRect own = list->elementRect(row + QStringLiteral("/day-label"));
                QVERIFY2(own.isNull() || !own.intersects(pinned), qPrintable(row));
            }
        }
        QVERIFY(pinnedSeen > 0);
        QTRY_VERIFY_WITH_TIMEOUT(list->pinnedDayRect().isNull(), 3000);
    }

    // F6 to the sidebar, then Up, Down and Enter move and open as in any list, and what is typed then goes
    // into the box. The region the keyboard is in shows its ring; a mouse action shows none.
    void keyboardInTheSidebarWithAVisibleRing()
    {
        Person ada;
        QVERIFY(ada.start());
        const auto ringShown = [](const QString &region) {
            QWidget *frame = find(region);
            QWidget *ring = frame ? frame->findChild<QWidget *>(QStringLiteral("region-focus-ring")) : nullptr;
            return ring && ring->isVisible();
        };
        const auto anyRing = [] {
            for (QWidget *top : QApplication::topLevelWidgets()) {
                for (QWidget *ring : top->findChildren<QWidget *>(QStringLiteral("region-focus-ring"))) {
                    if (ring->isVisible())
                        return true;
                }
            }
            return false;
        };
        const QString before = ada.current();
        for (int i = 0; i < 8 && !focusIn(QStringLiteral("region-navigationArea")); ++i)
            ada.key(Qt::Key_F6);
        QVERIFY2(focusIn(QStringLiteral("sidebar-list")), qPrintable(focusPath()));
        QVERIFY(ringShown(QStringLiteral("region-navigationArea")));

        auto *list = find<QAbstractItemView>(QStringLiteral("sidebar-list"));
        const int start = list->currentIndex().row();
        ada.key(Qt::Key_Down);
        QVERIFY(list->currentIndex().row() > start);
        ada.key(Qt::Key_Up);
        QCOMPARE(list->currentIndex().row(), start);
        ada.key(Qt::Key_Down);
        const QString target = list->currentIndex().data(Qt::DisplayRole).toString();
        ada.key(Qt::Key_Return);
        QTRY_VERIFY(ada.current() != before);
        QTRY_COMPARE(ada.state().currentConv()->name, target);
        QTRY_VERIFY2(focusIn(field), qPrintable(focusPath()));
        ada.type(QStringLiteral("typed on"));
        QTRY_COMPARE(boxField()->toPlainText().right(8), QStringLiteral("typed on"));

        // Tab shows where the focus is; the mouse shows no frame.
        ada.key(Qt::Key_Tab);
        QTRY_VERIFY(anyRing());
        Person::click(list->viewport(), list->visualRect(list->model()->index(start, 0)).center());
        QTRY_VERIFY(!anyRing());
        QTest::qWait(200);
        QVERIFY(!anyRing());
    }

    // A narrow window: the sidebar hides behind a button, which shows it again; no view scrolls sideways.
    void narrowWindow()
    {
        Person ada;
        QVERIFY(ada.start());
        switchTo(ada, QStringLiteral("general")); // its bookmarks are wider than a narrow window
        const auto sideways = [&] {
            QStringList bars;
            for (QScrollBar *bar : ada.app->findChildren<QScrollBar *>()) {
                if (bar->orientation() == Qt::Horizontal && bar->isVisible() && bar->maximum() > 0)
                    bars.append(bar->parentWidget() ? bar->parentWidget()->parentWidget()->objectName() : QString());
            }
            return bars;
        };
        ada.app->resize(655, 800);
        QTRY_COMPARE(ada.app->width(), 655);
        QWidget *toggle = nullptr;
        QTRY_VERIFY((toggle = find(QStringLiteral("sidebar-toggle"))));
        QTRY_VERIFY(!find(QStringLiteral("region-navigationArea")));
        QVERIFY2(sideways().isEmpty(), qPrintable(sideways().join(u',')));
        QCOMPARE(toggle->accessibleName(), QStringLiteral("Show the sidebar"));

        Person::click(toggle);
        QTRY_VERIFY(find(QStringLiteral("region-navigationArea")));
        QVERIFY(find(QStringLiteral("sidebar-list")));
        Person::click(toggle);
        QTRY_VERIFY(!find(QStringLiteral("region-navigationArea")));

        ada.app->resize(1280, 800);
        QTRY_VERIFY(find(QStringLiteral("region-navigationArea")));
        QVERIFY(!find(QStringLiteral("sidebar-toggle")));
        QVERIFY2(sideways().isEmpty(), qPrintable(sideways().join(u',')));
    }

    // A small document the server did not preview is not "too large": it has no preview.
    void smallDocumentIsNotTooLarge()
    {
        Person ada;
        QVERIFY(ada.start());
        switchTo(ada, QStringLiteral("general"));
        MessageList *list = ada.list();
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = Person::rowOf(list, QStringLiteral("Here is the Q3 roadmap we will walk through on Thursday."))) >= 0, 5000);
        const QList<TalvoFile> files = ada.state().filesFor(list->model()->message(row).channel,
                                                            list->model()->message(row).ts);
        QCOMPARE(files.size(), 1);
        QVERIFY(files[0].size < 1024 * 1024 && !files[0].previewable);
        const auto shown = [&] {
            QStringList texts;
            list->viewport()->repaint();
            for (const RowText &t : list->rowLayout(row)->texts)
                texts.append(t.layout->text());
            return texts;
        };
        QTRY_VERIFY2(shown().contains(QStringLiteral("Q3-roadmap.pdf")), qPrintable(shown().join(u'|')));
        QVERIFY2(!shown().contains(QStringLiteral("Too large to preview")), qPrintable(shown().join(u'|')));
        QVERIFY2(shown().contains(QStringLiteral("No preview available")), qPrintable(shown().join(u'|')));
    }

    // The card's arrow saves the file: progress on the card, the file in the downloads folder (this user's
    // alone, the server's bytes), then "Show in folder" opens that folder. The card's "Copy link" copies
    // the message's permalink, which works for every member, never a file address.
    void fileCardSavesTheFile()
    {
        QTemporaryDir downloads;
        QVERIFY(downloads.isValid());
        qputenv("MUREL_DOWNLOAD_DIR", QFile::encodeName(downloads.path()));
        QList<QUrl> opened;
        desktopOpener() = [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        };
        const auto restore = qScopeGuard([] {
            qunsetenv("MUREL_DOWNLOAD_DIR");
            desktopOpener() = {};
        });
        Person ada;
        QVERIFY(ada.start());
        switchTo(ada, QStringLiteral("general"));
        MessageList *list = ada.list();
        int row = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            (row = Person::rowOf(list, QStringLiteral("Here is the Q3 roadmap we will walk through on Thursday."))) >= 0, 5000);
        const Message message = list->model()->message(row);
        const QList<TalvoFile> files = ada.state().filesFor(message.channel, message.ts);
        QCOMPARE(files.size(), 1);
        const TalvoFile file = files[0];
        const QString rowKey = QStringLiteral("msg-") + message.ts + u'/';
        const auto clickPart = [&](const QString &part) {
            const QRect r = list->elementRect(rowKey + part);
            QVERIFY2(!r.isNull(), qPrintable(part));
            pointAt(list->viewport(), r.center());
            Person::click(list->viewport(), r.center());
        };
        const auto partOf = [&](const QString &key) -> std::optional<RowPart> {
            list->viewport()->repaint();
            const int at = list->model()->rowOf(message.ts);
            for (const RowPart &p : list->rowLayout(at)->parts) {
                if (p.key == key)
                    return p;
            }
            return std::nullopt;
        };
        // The person scrolls up to the card.
        const auto cardInView = [&] {
            const QRect r = list->elementRect(rowKey + QStringLiteral("file-dl-") + file.id);
            return !r.isNull() && list->viewport()->rect().contains(r);
        };
        Person::click(list->viewport(), QPoint(4, list->viewport()->height() / 2));
        for (int press = 0; press < 30 && !cardInView(); ++press) {
            ada.key(Qt::Key_Up);
            QTest::qWait(50);
        }
        QVERIFY(cardInView());
        QVERIFY(list->elementRect(rowKey + QStringLiteral("file-show-") + file.id).isNull());

        QApplication::clipboard()->clear();
        clickPart(QStringLiteral("file-dl-") + file.id);
        // Saved in the downloads folder under its own name, readable by this user only, byte for byte.
        const QString saved = downloads.filePath(QStringLiteral("Q3-roadmap.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(partOf(QStringLiteral("file-show-") + file.id), 5000);
        QVERIFY(QFile::exists(saved));
        QCOMPARE(QFile::permissions(saved)
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QBuffer fromServer;
        fromServer.open(QIODevice::WriteOnly);
        testing::run(ada.state().api().downloadFile(file.id, file.size, &fromServer));
        QFile savedFile(saved);
        QVERIFY(savedFile.open(QIODevice::ReadOnly));
        QCOMPARE(savedFile.readAll(), fromServer.data());
        QCOMPARE(fromServer.data().size(), file.size);
        // The arrow put nothing on the clipboard, least of all an address the server refuses.
        QVERIFY2(!QApplication::clipboard()->text().contains(QStringLiteral("/talvo/files/")),
                 qPrintable(QApplication::clipboard()->text()));
        QVERIFY(opened.isEmpty());

        clickPart(QStringLiteral("file-show-") + file.id);
        QTRY_COMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(downloads.path())});

        clickPart(QStringLiteral("file-link-") + file.id);
        QTRY_COMPARE(QApplication::clipboard()->text(), AppState::permalink(message));
        // Its notice covers none of the message box's buttons.
        QWidget *notice = nullptr;
        QTRY_VERIFY((notice = find(QStringLiteral("notice"))) && notice->isVisible());
        QWidget *box = find(QStringLiteral("composer-box"));
        QVERIFY(box);
        const QRect noticeRect(notice->mapToGlobal(QPoint(0, 0)), notice->size());
        const QRect boxRect(box->mapToGlobal(QPoint(0, 0)), box->size());
        QVERIFY2(!noticeRect.intersects(boxRect), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                 .arg(noticeRect.x())
                                                                 .arg(noticeRect.y())
                                                                 .arg(noticeRect.width())
                                                                 .arg(noticeRect.height())));
    }
};

QTEST_MAIN(TestJourneysDay)
#include "tst_journeys_day.moc"
