#pragma once

// A person at the whole client: a real murel-server with the demo workspace, the real top-level window
// (sign-in screen, then workspace screen), and only what a person does to it — keys and pointer events
// sent to the window through the window system's input path. Outcomes are read back twice: what the
// server holds (over its HTTP API, as another signed-in person) and what the window shows (element keys,
// rectangles, accessible names).

#include "app/talvo_app.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "server_harness.h"
#include "state/app_state.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>

namespace murel {

namespace journey {

// The widget called KEY among every visible window's widgets, the topmost window first; null when none.
template <typename T = QWidget>
T *find(const QString &key)
{
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (auto it = tops.crbegin(); it != tops.crend(); ++it) {
        QWidget *top = *it;
        if (!top->isVisible())
            continue;
        if (top->objectName() == key) {
            if (auto *t = qobject_cast<T *>(top))
                return t;
        }
        const QList<T *> found = top->findChildren<T *>(key);
        for (T *w : found) {
            if (w->isVisible())
                return w;
        }
    }
    return nullptr;
}

// The element key of the focused widget and of each of its parents, innermost first, joined by "<".
inline QString focusPath()
{
    QStringList keys;
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (!w->objectName().isEmpty())
            keys.append(w->objectName());
    }
    return keys.join(u'<');
}

// True when the focus is in the widget called KEY (or inside it).
inline bool focusIn(const QString &key)
{
    for (QWidget *w = QApplication::focusWidget(); w; w = w->parentWidget()) {
        if (w->objectName() == key)
            return true;
    }
    return false;
}

class Person {
public:
    ServerProcess server;
    std::unique_ptr<TalvoApp> app;
    QString email;

    // Starts the server and the window, and signs in as EMAIL by typing the code from the browser page.
    bool start(const QString &who = QStringLiteral("ada@acme.test"))
    {
        email = who;
        if (!server.start())
            return false;
        return open();
    }

    // Adds to the window's options (a token store, device folders) before each start.
    std::function<void(TalvoApp::Options &)> configure;

    // A fresh window over the running server (a restart of the program), as it comes up by itself.
    bool launch()
    {
        app.reset();
        TalvoApp::Options options;
        options.baseUrl = server.base;
        options.openUrl = [](const QString &) { return true; };
        if (configure)
            configure(options);
        app = std::make_unique<TalvoApp>(options);
        app->resize(1280, 800);
        app->show();
        app->activateWindow();
        return QTest::qWaitForWindowExposed(app.get()) && QTest::qWaitForWindowActive(app.get());
    }

    // A fresh window over the running server (a restart of the program), signed in again.
    bool open()
    {
        if (!launch())
            return false;
        return signIn();
    }

    // Signs in on the sign-in screen shown, by typing the code from the browser page.
    bool signIn()
    {
        QWidget *google = find(QStringLiteral("sso-google-button"));
        if (!google)
            return false;
        click(google);
        auto *field = find<QLineEdit>(QStringLiteral("sso-code-field"));
        if (!field)
            return false;
        click(field);
        const QString code = Client(server.base).requestCode(email);
        if (code.isEmpty())
            return false;
        type(code);
        key(Qt::Key_Return);
        return QTest::qWaitFor(
            [this] {
                return app->workspaceScreen() && !app->state()->loading() && !app->state()->currentMessages().isEmpty();
            },
            15000);
    }

    AppState &state() const { return *app->state(); }
    QWindow *window() const { return app->windowHandle(); }

    // ---- input, through the window system ----
    void key(Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier) const
    {
        QTest::keyClick(inputWindow(), k, mods);
        QApplication::processEvents();
    }
    void type(const QString &text) const
    {
        for (const QChar c : text)
            QTest::keyClick(inputWindow(), c.toLatin1());
        QApplication::processEvents();
    }
    // Clicks W at LOCAL (its centre by default) in whatever window holds it.
    static void click(QWidget *w, QPoint local = {-1, -1}, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        if (local == QPoint(-1, -1))
            local = w->rect().center();
        QWidget *top = w->window();
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, mods, w->mapTo(top, local));
        QApplication::processEvents();
    }
    static void hover(QWidget *w, QPoint local)
    {
        QWidget *top = w->window();
        QTest::mouseMove(top->windowHandle(), w->mapTo(top, local));
        QApplication::processEvents();
    }
    bool clickKey(const QString &key) const
    {
        QWidget *w = find(key);
        if (!w)
            return false;
        click(w);
        return true;
    }

    // ---- the conversation on screen ----
    MessageList *list() const { return find<MessageList>(QStringLiteral("message-list")); }
    QString current() const { return state().currentId().value_or(QString()); }
    QString idOf(QStringView name) const
    {
        for (const Conversation &c : state().conversations()) {
            if (c.name == name)
                return c.id;
        }
        return {};
    }
    // The row of the listed message whose text is TEXT in LIST, or -1. A send still pending (shown at
    // once, before the server lists it) is not a message yet: pendingRowOf finds those.
    static int rowOf(MessageList *list, const QString &text)
    {
        MessageListModel *model = list->model();
        for (int r = model->messageCount() - 1; r >= 0; --r) {
            if (model->message(r).text == text)
                return r;
        }
        return -1;
    }
    static int pendingRowOf(MessageList *list, const QString &text)
    {
        MessageListModel *model = list->model();
        for (int r = model->messageCount(); r < model->rowCount(); ++r) {
            if (model->message(r).text == text)
                return r;
        }
        return -1;
    }

    // ---- the server's side ----
    // The texts of CONVERSATION's newest messages, oldest first, as another member reads them.
    QStringList serverTexts(const QString &conversation, const QString &reader = QStringLiteral("ben@acme.test")) const
    {
        Client other(server.base);
        other.signIn(reader);
        const Reply r = other.get(QStringLiteral("/talvo/conversations/%1/history?limit=50").arg(conversation));
        QStringList texts;
        for (const QJsonValue &m : r.json.value(QStringLiteral("messages")).toArray())
            texts.append(m.toObject().value(QStringLiteral("text")).toString());
        return texts;
    }

private:
    // Keys go to the window that has the focus: a popup or dialog window when one is up.
    QWindow *inputWindow() const
    {
        if (QWidget *popup = QApplication::activePopupWidget())
            return popup->windowHandle();
        if (QWidget *active = QApplication::activeWindow())
            return active->windowHandle();
        return window();
    }
};

} // namespace journey

} // namespace murel
