#include "state/cache_keeper.h"

#include "state/app_state.h"

#include <QDateTime>

#include <utility>

namespace murel {

namespace {

// The people a message's row names: its author, whoever its text mentions ("<@id>"; a word that is no
// id matches nobody in the roster), who reacted and who replied.
void namedIn(const Message &m, QSet<QString> &people)
{
    people.insert(m.user);
    for (qsizetype at = m.text.indexOf(u"<@"); at >= 0; at = m.text.indexOf(u"<@", at + 2)) {
        const qsizetype end = m.text.indexOf(u'>', at + 2);
        if (end < 0)
            break;
        if (end - at - 2 <= 64)
            people.insert(m.text.mid(at + 2, end - at - 2));
    }
    for (const Reaction &r : m.reactions) {
        for (const QString &u : r.users)
            people.insert(u);
    }
    for (const QString &u : m.replyUsers)
        people.insert(u);
}

} // namespace

CacheKeeper::CacheKeeper(AppState &state, QString path, QString baseUrl, QString userId, std::chrono::milliseconds delay)
    : QObject(&state), m_state(state), m_path(std::move(path)), m_baseUrl(std::move(baseUrl)), m_userId(std::move(userId))
{
    // One writer: the batches reach the file in the order they were made.
    m_pool.setMaxThreadCount(1);
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    connect(&m_timer, &QTimer::timeout, this, &CacheKeeper::flush);
    connect(&state, &AppState::scopesChanged, this, [this](StateScopes scopes) { noteScopes(quint32(scopes)); });
    connect(&state, &AppState::messagesReset, this, &CacheKeeper::noteMessages);
    connect(&state, &AppState::messagesInserted, this, [this](const QString &id, int, int) { noteMessages(id); });
    connect(&state, &AppState::messageChanged, this, [this](const QString &id, int) { noteMessages(id); });
    connect(&state, &AppState::messagesRemoved, this, [this](const QString &id, int, int) { noteMessages(id); });
}

// Waits for the queued writes but collects nothing new, so changes still waiting for the timer
// need a flush beforehand.
CacheKeeper::~CacheKeeper()
{
    m_pool.waitForDone();
}

void CacheKeeper::seed(const CacheSnapshot &snapshot)
{
    // These pages came out of the cache, so they get their opening times without being marked for
    // writing.
    for (const CachedPage &page : snapshot.pages)
        m_opened.insert(page.conversationId, page.opened);
}

void CacheKeeper::markAll()
{
    m_conversations = m_people = m_prefs = m_sort = m_selected = true;
    // The open conversation counts as opened now, also when it was opened before the keeper came.
    const std::optional<QString> &current = m_state.currentId();
    if (current && m_state.messagesOf(*current) && !m_opened.contains(*current))
        m_opened.insert(*current, QDateTime::currentMSecsSinceEpoch());
    for (auto it = m_opened.constBegin(); it != m_opened.constEnd(); ++it)
        m_pagesDirty.insert(it.key());
    schedule();
}

void CacheKeeper::noteScopes(quint32 raw)
{
    const StateScopes scopes = StateScopes::fromInt(raw);
    if (scopes & (StateScope::conversations | StateScope::readState))
        m_conversations = true;
    // A changed conversation list can bring new DM members, whom collect has to include among the
    // people.
    if (scopes & (StateScope::roster | StateScope::conversations))
        m_people = true;
    if (scopes & StateScope::displayPrefs)
        m_prefs = true;
    if (scopes & StateScope::sidebarSettings)
        m_sort = true;
    if (scopes & StateScope::selection) {
        const std::optional<QString> &current = m_state.currentId();
        // During loading only the selection itself is noted; the page does not count as opened
        // yet.
        if (current && !m_state.loading()) {
            // While an earlier selection change still waits to be collected, only a page without a
            // time is stamped.
            if (!m_selected || !m_opened.contains(*current))
                m_opened.insert(*current, QDateTime::currentMSecsSinceEpoch());
            m_pagesDirty.insert(*current);
        }
        m_selected = true;
    }
    schedule();
}

// Messages for conversations that are neither opened before nor current are ignored, so background
// traffic writes no pages. The current one is taken in when its first messages arrive.
void CacheKeeper::noteMessages(const QString &conversationId)
{
    if (!m_opened.contains(conversationId)) {
        if (m_state.currentId() != conversationId)
            return;
        m_opened.insert(conversationId, QDateTime::currentMSecsSinceEpoch());
    }
    m_pagesDirty.insert(conversationId);
    schedule();
}

// A running timer is not restarted, so a steady stream of changes cannot keep putting the write
// off: with a delay of 1500 ms, changes at 0, 500 and 1400 ms all go out at 1500.
void CacheKeeper::schedule()
{
    if (!m_discarded && !m_timer.isActive())
        m_timer.start();
}

CacheBatch CacheKeeper::collect()
{
    CacheBatch batch;
    if (m_conversations)
        batch.conversations = m_state.conversations();
    if (m_people) {
        // The people the first frame names: the signed-in user, every DM's members, and the kept pages'
        // authors with the people their messages mention and who reacted or replied to them. The whole
        // roster comes with the bootstrap.
        QSet<QString> wanted{m_state.me()};
        for (const Conversation &c : m_state.conversations()) {
            if (c.isDM()) {
                for (const QString &id : c.memberIds)
                    wanted.insert(id);
            }
        }
        for (auto it = m_opened.constBegin(); it != m_opened.constEnd(); ++it) {
            if (const QList<Message> *list = m_state.messagesOf(it.key())) {
                for (const Message &m : *list)
                    namedIn(m, wanted);
            }
        }
        QList<User> people;
        people.reserve(wanted.size());
        for (const QString &id : std::as_const(wanted)) {
            if (std::optional<User> u = m_state.users().find(id))
                people.append(*u);
        }
        batch.people = people;
    }
    if (m_prefs)
        batch.displayPrefs = m_state.displayPrefs();
    if (m_sort)
        batch.sidebarSort = m_state.sidebarSort();
    if (m_selected)
        batch.selectedId = m_state.currentId().value_or(QString());
    for (const QString &id : std::as_const(m_pagesDirty)) {
        if (const QList<Message> *list = m_state.messagesOf(id))
            batch.pages.append(CachedPage{id, m_opened.value(id), *list});
    }
    m_conversations = m_people = m_prefs = m_sort = m_selected = false;
    m_pagesDirty.clear();
    return batch;
}

void CacheKeeper::flush()
{
    if (m_discarded)
        return;
    // The bootstrap replaces the model piece by piece; the cache takes it once it is whole.
    if (m_state.loading()) {
        m_timer.start();
        return;
    }
    m_timer.stop();
    CacheBatch batch = collect();
    m_pool.start([path = m_path, base = m_baseUrl, user = m_userId, batch = std::move(batch)]() mutable {
        // A channel's member list is not shown anywhere, and is most of the list's bytes: the cache keeps
        // the members of DMs only, and the bootstrap brings the rest.
        if (batch.conversations) {
            for (Conversation &c : *batch.conversations) {
                if (!c.isDM())
                    c.memberIds.clear();
            }
        }
        local_cache::write(path, base, user, batch);
    });
}

void CacheKeeper::waitForWrites()
{
    m_pool.waitForDone();
}

// The order matters: the flag and the stopped timer prevent new writes, the wait lets queued ones
// finish, and only then is the file removed. A write still in the queue could otherwise create it
// again.
void CacheKeeper::discard()
{
    m_discarded = true;
    m_timer.stop();
    m_pool.waitForDone();
    local_cache::remove(m_path);
}

} // namespace murel
