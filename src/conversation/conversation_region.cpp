#include "conversation/conversation_region.h"

#include "conversation/bookmarks_bar.h"
#include "conversation/conversation_header.h"
#include "conversation/conversation_view.h"
#include "conversation/huddle_bar.h"
#include "conversation/message_pane.h"

namespace murel {

ConversationView *makeConversationRegion(AppState &state, QWidget *parent)
{
    auto *view = new ConversationView(state, parent);
    // Each part is made inside the view: one that shows itself while it has no parent is a window of its
    // own, created on the display and destroyed again when it is put in place.
    auto *header = new ConversationHeader(state, view);
    // The header elides its parts; it must not hold a narrow window wider than it is.
    header->setMinimumWidth(1);
    view->setHeader(header);
    view->pane()->setBars(new BookmarksBar(state, view->pane()), new HuddleBar(state, view->pane()));
    // Shares the primary area with the other views: it must not hold a narrow window wider than it is.
    view->setMinimumWidth(1);
    return view;
}

} // namespace murel
