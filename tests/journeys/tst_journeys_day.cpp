// A working day through the whole client against murel-server: the stumbles a new person met once, each
// seen through the window.

#include "journey.h"

#include "appearance/theme_modes.h"
#include "appearance/workspace_theme.h"
#include "state/app_controllers.h"
#include "composer/composer.h"
#include "finders/channel_browser.h"
#include "rendering/message_clock.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QStandardPaths>

#include <functional>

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

// Hovers ROW of LIST until its toolbar shows.
QWidget *toolbarOver(MessageList *list, int row)
{
    pointAt(list->viewport(), QPoint(list->viewport()->width() / 2, list->rowTop(row) + 10));
    if (!QTest::qWaitFor([&] { return find(QStringLiteral("act-more")) != nullptr; }, 3000))
        return nullptr;
    return list->hoverToolbar();
}

} // namespace

class TestJourneysDay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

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
            if (list->rowTop(r) > 60 && list->rowTop(r) + 80 < list->viewport()->height())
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
                QTRY_VERIFY2((menu = find<QMenu>(QStringLiteral("more-actions"))), qPrintable(QStringLiteral("row %1, after copy %2").arg(row).arg(copy)));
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
        QTRY_VERIFY2(averageGrey(onScreen(edit->viewport())) < 80, qPrintable(QString::number(averageGrey(onScreen(edit->viewport())))));
        QTRY_VERIFY(averageGrey(onScreen(find(QStringLiteral("composer-box")))) < 80);
        ada.type(QStringLiteral("in the dark"));
        QCOMPARE(edit->palette().color(QPalette::Text), appWorkspaceTheme().theme().textPrimary);
    }

    // The first day of the loaded history has its day divider like every other day.
    void firstLoadedDayHasItsDivider()
    {
        Person ada;
        QVERIFY(ada.start());
        for (const QString &name : {QStringLiteral("general"), QStringLiteral("random")}) {
            switchTo(ada, name);
            MessageList *list = nullptr;
            QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(name) && list->model()->messageCount() > 0);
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
            return std::abs(qRed(c) - sidebar.red()) + std::abs(qGreen(c) - sidebar.green()) + std::abs(qBlue(c) - sidebar.blue()) > 90;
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
        QVERIFY2(header.width() >= 24 && header.height() >= 24, qPrintable(QStringLiteral("%1x%2").arg(header.width()).arg(header.height())));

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
        QVERIFY2(glyph.width() >= 16 && glyph.height() >= 16, qPrintable(QStringLiteral("%1x%2").arg(glyph.width()).arg(glyph.height())));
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
        QVERIFY2(menu->geometry().top() >= button.y() + plus->height() - 2 && menu->geometry().top() <= button.y() + plus->height() + 8,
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
                                     && browser->elementRects().contains(QStringLiteral("browse-row-C0OLDMARKETING")), 5000);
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
            if (list->rowTop(r) > 60 && list->rowTop(r) + 80 < list->viewport()->height())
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
        QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(u"random") && list->model()->messageCount() > 5);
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
            if (list->rowTop(r) > 60 && list->rowTop(r) + 80 < list->viewport()->height())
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
        QTRY_VERIFY((list = ada.list()) && list->model()->conversationId() == ada.idOf(u"random") && list->model()->spansDays());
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
        QTRY_VERIFY_WITH_TIMEOUT((row = Person::rowOf(list, QStringLiteral("Here is the Q3 roadmap we will walk through on Thursday."))) >= 0, 5000);
        const QList<TalvoFile> files = ada.state().filesFor(list->model()->message(row).channel, list->model()->message(row).ts);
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
};

QTEST_MAIN(TestJourneysDay)
#include "tst_journeys_day.moc"
