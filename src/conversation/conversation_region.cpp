#include "conversation/conversation_region.h"

#include "conversation/bookmarks_bar.h"
#include "conversation/conversation_header.h"
#include "conversation/conversation_view.h"
#include "conversation/huddle_bar.h"
#include "conversation/message_pane.h"

ConversationView *makeConversationRegion(AppState &state, QWidget *parent)
{
    auto *view = new ConversationView(state, parent);
    view->setHeader(new ConversationHeader(state));
    view->pane()->setBars(new BookmarksBar(state), new HuddleBar(state));
    return view;
}
