#pragma once

// One signed-in workspace and everything that belongs to it: its model (which owns the API client and the
// live socket), the keeper of its local cache, the device stores it reads and writes (collapsed sidebar
// sections, thread reply drafts) and its identity. The application can hold more than one; what is of the
// device alone (colour mode, sidebar width, window state, spelling, tray settings) stays process-wide.

#include "state/workspace_identity.h"

#include <QObject>
#include <QString>

#include <memory>

namespace murel {

class AppState;
class CacheKeeper;
class SidebarSectionsStore;
class TalvoApi;
class ThreadDraftStore;

class Workspace : public QObject {
    Q_OBJECT
public:
    struct Stores {
        // The process-wide stores when empty (the device files in the product, memory in tests).
        std::shared_ptr<SidebarSectionsStore> sidebarSections;
        std::shared_ptr<ThreadDraftStore> threadDrafts;
    };
    // Takes the signed-in client and makes the workspace's model over it.
    explicit Workspace(std::unique_ptr<TalvoApi> api, WorkspaceIdentity identity = WorkspaceIdentity::builtIn(),
                       Stores stores = {});
    // Destroying the workspace waits for its cache's writes, then closes the model with its socket.
    ~Workspace() override;

    AppState &state() const { return *m_state; }
    TalvoApi &api() const;
    const WorkspaceIdentity &identity() const { return m_identity; }
    const std::shared_ptr<SidebarSectionsStore> &sidebarSections() const { return m_stores.sidebarSections; }
    const std::shared_ptr<ThreadDraftStore> &threadDrafts() const { return m_stores.threadDrafts; }

    // The keeper of the local cache at PATH, once the session is kept on this device.
    CacheKeeper *cacheKeeper() const { return m_keeper; }
    CacheKeeper &keepCache(const QString &path, const QString &baseUrl, const QString &userId);
    // Writes nothing more and deletes the cache file (signing out, a token the server refused).
    void discardCache();

private:
    WorkspaceIdentity m_identity;
    Stores m_stores;
    std::unique_ptr<AppState> m_state;
    CacheKeeper *m_keeper = nullptr; // a child of the model
};

} // namespace murel
