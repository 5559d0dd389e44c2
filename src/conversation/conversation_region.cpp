#include "conversation/conversation_region.h"

#include "composer/composer.h"
#include "conversation/bookmarks_bar.h"
#include "conversation/conversation_header.h"
#include "conversation/huddle_bar.h"
#include "conversation/conversation_view.h"
#include "conversation/message_list.h"
#include "conversation/message_list_model.h"
#include "conversation/message_pane.h"
#include "rendering/emoji_picker.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QPointer>

namespace {

void placeholderFollowsSelection(AppState &state, Composer *composer)
{
    const auto refresh = [&state, composer] {
        const auto conv = state.currentConv();
        composer->setHint(conv ? messagelist::composerPlaceholder(*conv, state) : QString());
    };
    refresh();
    QObject::connect(&state, &AppState::scopesChanged, composer, [refresh](StateScopes scopes) {
        if (scopes & (StateScope::selection | StateScope::conversations | StateScope::roster))
            refresh();
    });
}

} // namespace

ConversationView *makeConversationRegion(AppState &state, QWidget *parent)
{
    auto *view = new ConversationView(state, parent);
    MessagePane *pane = view->pane();
    view->setHeader(new ConversationHeader(state));
    pane->setBars(new BookmarksBar(state), new HuddleBar(state));

    auto *composer = new Composer(state, Composer::Options{});
    pane->setComposer(composer);
    placeholderFollowsSelection(state, composer);

    // "React" on a row opens the shared emoji picker next to it; the chosen emoji toggles the reaction.
    const auto wire = [&state](MessageList *list) {
        QObject::connect(list, &MessageList::reactRequested, list, [&state, list](const Message &message, QPoint at) {
            EmojiPicker *picker = EmojiPicker::popup(&state, list, at);
            QObject::connect(picker, &EmojiPicker::picked, list, [&state, message](const QString &name) {
                detachTask(state.toggleReaction(message, name));
            });
        });
    };
    if (pane->list())
        wire(pane->list());
    QObject::connect(pane, &MessagePane::listCreated, pane, wire);
    return view;
}
