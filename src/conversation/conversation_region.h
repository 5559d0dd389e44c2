#pragma once

// Puts the conversation region together: the conversation view with its header, the message pane's bars
// and its composer, and the emoji picker behind every row's "React".

class AppState;
class ConversationView;
class QWidget;

ConversationView *makeConversationRegion(AppState &state, QWidget *parent = nullptr);
