// The sidebar with 2,000 conversations: a live message that moves one conversation to the top under the
// "recent" sort, re-sorted and repainted, beside the baseline of rebuilding and repainting the whole list.
// Run by hand: build/bench/bin/bench_sidebar

#include "sidebar/sidebar_model.h"
#include "sidebar/sidebar_view.h"
#include "state/app_state.h"

#include <QApplication>
#include <QScrollBar>
#include <QTest>

using namespace murel;

// The model's own hook for filling a workspace without a server.
namespace murel {
class AppStateTestAccess {
public:
    static QList<Conversation> &conversations(AppState &state) { return state.m_conversations; }
    static void notify(AppState &state, StateScopes scopes) { state.notify(scopes); }
};
} // namespace murel

namespace {

constexpr int conversationCount = 2000;

void fill(AppState &state)
{
    QList<Conversation> &list = AppStateTestAccess::conversations(state);
    for (int i = 0; i < conversationCount; ++i) {
        Conversation c;
        c.id = QStringLiteral("C%1").arg(i);
        c.name = QStringLiteral("channel-%1").arg(i);
        c.kind = i % 4 == 0 ? ConversationKind::im : ConversationKind::channel;
        c.memberIds = {QStringLiteral("U1"), QStringLiteral("U%1").arg(i)};
        c.latestTs = QStringLiteral("%1.000100").arg(1700000000 + i);
        c.unreadDisplay = i % 7 == 0 ? 2 : 0;
        list.append(c);
    }
}

} // namespace

class BenchSidebar : public QObject {
    Q_OBJECT

    std::unique_ptr<AppState> m_state;
    std::unique_ptr<QWidget> m_host;
    SidebarModel *m_model = nullptr;
    SidebarList *m_list = nullptr;
    qint64 m_newest = 1800000000;

private slots:
    void initTestCase()
    {
        appSidebarSectionsStore() = std::make_shared<MemorySidebarSectionsStore>();
        m_state = std::make_unique<AppState>(std::make_unique<TalvoApi>(QStringLiteral("http://127.0.0.1:9")));
        fill(*m_state);
        m_host = std::make_unique<QWidget>();
        m_model = new SidebarModel(*m_state, nullptr, m_host.get());
        m_list = new SidebarList(*m_state, m_model, m_host.get());
        m_list->resize(260, 900);
        m_host->resize(260, 900);
        m_host->show();
        QCoreApplication::processEvents();
        QCOMPARE(m_model->items().size() > conversationCount, true);
    }

    // One live message in a conversation far down the list: it rises to the top of its section.
    void liveMessageResortAndRepaint()
    {
        int next = 1;
        QBENCHMARK
        {
            QList<Conversation> &list = AppStateTestAccess::conversations(*m_state);
            Conversation &c = list[(next * 7) % conversationCount];
            ++next;
            c.latestTs = QStringLiteral("%1.000100").arg(++m_newest);
            c.unreadDisplay += 1;
            AppStateTestAccess::notify(*m_state, StateScope::conversations);
            m_model->refresh();
            m_list->viewport()->repaint();
        }
    }

    // The same change repainted after rebuilding every row: what a list without diffing pays.
    void baselineRebuildAndRepaint()
    {
        int next = 1;
        QBENCHMARK
        {
            QList<Conversation> &list = AppStateTestAccess::conversations(*m_state);
            Conversation &c = list[(next * 11) % conversationCount];
            ++next;
            c.latestTs = QStringLiteral("%1.000100").arg(++m_newest);
            SidebarModel fresh(*m_state);
            m_list->setModel(&fresh);
            m_list->viewport()->repaint();
            m_list->setModel(m_model);
        }
    }

    // Reading the list again with nothing changed: the model's own share of a refresh.
    void refreshWithoutChange()
    {
        QBENCHMARK
        {
            m_model->refresh();
        }
    }

    // Scrolling one screen's worth: the painted rows only.
    void scrollAndRepaint()
    {
        QScrollBar *bar = m_list->verticalScrollBar();
        int step = 0;
        QBENCHMARK
        {
            bar->setValue((step++ * 840) % qMax(1, bar->maximum()));
            m_list->viewport()->repaint();
        }
    }
};

QTEST_MAIN(BenchSidebar)
#include "bench_sidebar.moc"
