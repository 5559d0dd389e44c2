#pragma once

class QWidget;

namespace murel {

// Puts the conversation region together: the conversation view (which holds the composer) with its header
// and the message pane's bookmarks and huddle bars.

class AppState;
class ConversationView;

ConversationView *makeConversationRegion(AppState &state, QWidget *parent = nullptr);

} // namespace murel
