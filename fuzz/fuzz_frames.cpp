// Live frames applied to a signed-in model. Each line of the input is one frame. After every frame the
// message lists are in ts order without duplicates, and a copy kept only from the row signals equals them:
// the views that draw from those signals can never drift from the model.

#include "app_state_test_access.h"
#include "fuzz_check.h"
#include "state/app_state.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace murel;

namespace {

QCoreApplication &application()
{
    static int argc = 1;
    static char name[] = "fuzz_frames";
    static char *argv[] = {name, nullptr};
    static QCoreApplication *app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return *app;
}

Message msg(const char *channel, const char *ts, const char *user, const char *threadTs = "", int replies = 0)
{
    Message m;
    m.channel = QString::fromLatin1(channel);
    m.ts = QString::fromLatin1(ts);
    m.user = QString::fromLatin1(user);
    m.text = QStringLiteral("hi");
    m.threadTs = QString::fromLatin1(threadTs);
    m.replyCount = replies;
    return m;
}

Conversation conv(const char *id, ConversationKind kind)
{
    Conversation c;
    c.id = QString::fromLatin1(id);
    c.name = c.id;
    c.kind = kind;
    c.latestTs = QStringLiteral("1000.000003");
    return c;
}

struct Mirror {
    QHash<QString, QStringList> lists;
    QStringList thread;
};

QStringList tsOf(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out.append(m.ts);
    return out;
}

void checkSorted(const QList<Message> &list)
{
    for (qsizetype i = 1; i < list.size(); ++i)
        FUZZ_CHECK(tsBefore(list[i - 1].ts, list[i].ts));
}

} // namespace

namespace {

void applyFrames(const uint8_t *data, size_t size)
{
    // No server: an address no transport serves makes every request the model starts fail on the next
    // turn of the event loop, without touching the network.
    auto api = std::make_unique<TalvoApi>(QStringLiteral("unserved://fuzz"));
    AppState state(std::move(api));
    User ada;
    ada.id = QStringLiteral("U1");
    ada.displayName = QStringLiteral("ada");
    User bob;
    bob.id = QStringLiteral("U2");
    bob.displayName = QStringLiteral("bob");
    QHash<QString, QList<Message>> lists;
    lists.insert(QStringLiteral("C1"),
                 {msg("C1", "1000.000001", "U1"), msg("C1", "1000.000002", "U2", "", 1), msg("C1", "1000.000003", "U2")});
    lists.insert(QStringLiteral("D1"), {});
    const QList<Conversation> conversations{conv("C1", ConversationKind::channel),
                                            conv("C2", ConversationKind::channel), conv("D1", ConversationKind::im)};
    AppStateTestAccess::seed(state, {ada, bob}, conversations, lists, QStringLiteral("C1"), QStringLiteral("1000.000002"));

    Mirror mirror;
    for (const QString &id : state.loadedIds())
        mirror.lists.insert(id, tsOf(*state.messagesOf(id)));
    QObject::connect(&state, &AppState::messagesReset, &state, [&](const QString &id) {
        const QList<Message> *list = state.messagesOf(id);
        if (list)
            mirror.lists.insert(id, tsOf(*list));
        else
            mirror.lists.remove(id);
    });
    QObject::connect(&state, &AppState::messagesInserted, &state, [&](const QString &id, int first, int count) {
        const QList<Message> *list = state.messagesOf(id);
        FUZZ_CHECK(list && first >= 0 && count > 0 && first + count <= list->size());
        QStringList &rows = mirror.lists[id];
        for (int i = 0; i < count; ++i)
            rows.insert(first + i, list->at(first + i).ts);
    });
    QObject::connect(&state, &AppState::messagesRemoved, &state, [&](const QString &id, int first, int count) {
        QStringList &rows = mirror.lists[id];
        FUZZ_CHECK(first >= 0 && count > 0 && first + count <= rows.size());
        rows.remove(first, count);
    });
    QObject::connect(&state, &AppState::messageChanged, &state, [&](const QString &id, int row) {
        const QList<Message> *list = state.messagesOf(id);
        FUZZ_CHECK(list && row >= 0 && row < list->size());
    });
    QObject::connect(&state, &AppState::threadRepliesReset, &state, [&] { mirror.thread = tsOf(state.threadReplies()); });
    QObject::connect(&state, &AppState::threadRepliesInserted, &state, [&](int first, int count) {
        FUZZ_CHECK(first >= 0 && count > 0 && first + count <= state.threadReplies().size());
        for (int i = 0; i < count; ++i)
            mirror.thread.insert(first + i, state.threadReplies().at(first + i).ts);
    });
    QObject::connect(&state, &AppState::threadRepliesRemoved, &state, [&](int first, int count) {
        FUZZ_CHECK(first >= 0 && count > 0 && first + count <= mirror.thread.size());
        mirror.thread.remove(first, count);
    });

    const QList<QByteArray> frames = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)).split('\n');
    for (const QByteArray &frame : frames) {
        AppStateTestAccess::frame(state, QString::fromUtf8(frame));
        for (const QString &id : state.loadedIds()) {
            const QList<Message> &list = *state.messagesOf(id);
            checkSorted(list);
            FUZZ_CHECK(mirror.lists.value(id) == tsOf(list));
        }
        FUZZ_CHECK(mirror.thread == tsOf(state.threadReplies()));
        QSet<QString> replies;
        for (const Message &m : state.threadReplies())
            replies.insert(m.ts);
        FUZZ_CHECK(replies.size() == state.threadReplies().size());
    }

    // The requests the frames started fail now, as they would against a dead server, and their failure
    // paths run against the model (the row signals are still checked). A model destroyed with requests
    // in flight never hears back from them, and their coroutines would never finish.
    for (int turn = 0; turn < 8; ++turn) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    application();
    applyFrames(data, size);
    // What the model left to the event loop (failed requests, objects deleted later) is settled before the
    // next input, as the client's event loop would, so that runs do not pile up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
