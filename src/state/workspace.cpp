/*
 * Builds the workspace's model over the API client, fills in default stores, and attaches a cache
 * keeper on demand.
 */
#include "state/workspace.h"

#include "appearance/sidebar_sections_store.h"
#include "appearance/thread_drafts_store.h"
#include "state/app_state.h"
#include "state/cache_keeper.h"

namespace murel {

Workspace::Workspace(std::unique_ptr<TalvoApi> api, WorkspaceIdentity identity, Stores stores)
    : m_identity(std::move(identity)), m_stores(std::move(stores))
{
    if (!m_stores.sidebarSections)
        m_stores.sidebarSections = appSidebarSectionsStore();
    if (!m_stores.threadDrafts)
        m_stores.threadDrafts = appThreadDraftStore();
    // The stores are settled by now, because the model receives this workspace and can ask it for
    // them.
    AppState::Options options;
    options.workspace = this;
    m_state = std::make_unique<AppState>(std::move(api), std::move(options));
}

Workspace::~Workspace()
{
    // Members are destroyed after this body, and the keeper goes with the model, so the wait has
    // to happen here.
    if (m_keeper)
        m_keeper->waitForWrites();
}

TalvoApi &Workspace::api() const
{
    return m_state->api();
}

CacheKeeper &Workspace::keepCache(const QString &path, const QString &baseUrl, const QString &userId)
{
    // Later calls return the first keeper and ignore their arguments.
    if (!m_keeper)
        m_keeper = new CacheKeeper(*m_state, path, baseUrl, userId);
    return *m_keeper;
}

void Workspace::discardCache()
{
    if (m_keeper)
        m_keeper->discard();
}

} // namespace murel
