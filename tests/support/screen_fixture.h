#pragma once

// A workspace screen over the small signed-in workspace of workspace_fixture.h, shown offscreen at a
// known size, with the process-wide sidebar width put back to its default.

#include "state/app_controllers.h"
#include "widgets/notice.h"
#include "shell/shell_regions.h"
#include "widgets/view_size_scope.h"
#include "appearance/sidebar_width.h"
#include "workspace_fixture.h"
#include "shell/workspace_screen.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

namespace murel {

struct ScreenFixture {
    WorkspaceFixture workspace;
    std::unique_ptr<WorkspaceScreen> screen;

    ScreenFixture()
    {
        appSidebarWidth().setStore(nullptr);
        appSidebarWidth().setWidth(defaultSidebarWidth);
    }

    ~ScreenFixture()
    {
        screen.reset();
        appSidebarWidth().setStore(nullptr);
        appSidebarWidth().setWidth(defaultSidebarWidth);
    }

    WorkspaceScreen &open(int width = 1700, int height = 900)
    {
        AppState &state = workspace.bootstrapped();
        workspace.stub.clearRequests();
        screen = std::make_unique<WorkspaceScreen>(state);
        screen->resize(width, height);
        screen->show();
        if (!QTest::qWaitForWindowActive(screen.get()))
            qWarning("workspace screen did not become active");
        return *screen;
    }

    AppState &state() { return *workspace.state; }
    StubServer &stub() { return workspace.stub; }

    QString notice() const { return screen->findChild<NoticeBar *>(QStringLiteral("notice"))->text(); }

    // Requests with METHOD to PATH since the screen opened.
    QList<StubRequest> requests(const QByteArray &method, const QString &path) const
    {
        QList<StubRequest> found;
        for (const StubRequest &r : workspace.stub.requestsTo(path)) {
            if (r.method == method)
                found.append(r);
        }
        return found;
    }

    // Sends a key press to whatever holds focus in the screen's window, as the keyboard would.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget *target = screen->window()->focusWidget();
        QTest::keyClick(target ? target : screen.get(), key, modifiers);
    }
};

} // namespace murel
