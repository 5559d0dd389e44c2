#pragma once

#include "api/models.h"

#include <QHash>
#include <QList>
#include <QString>

namespace murel {

// The tabs an open conversation offers and the one chosen in each conversation. These functions take
// the conversation's id and kind rather than the record, so a caller holding only those can ask.

enum class ConvTab { messages, files, pins, bookmarks, about, canvas };

// "Messages", "Files", "Pins", "Bookmarks", "About", "Canvas".
QString convTabLabel(ConvTab tab);

// Messages, Files, Pins and Bookmarks for every conversation; About only for channels; Canvas second
// when the conversation has a canvas.
QList<ConvTab> tabsFor(ConversationKind kind, bool hasCanvas);

// The tab chosen per conversation, kept for as long as the workspace model lives. A choice whose
// tab is not offered right now (a removed canvas) reads as Messages but is kept, so it applies again
// when the tab comes back.
class ConversationTabs {
public:
    // The stored tab when it is among tabsFor(kind, hasCanvas), otherwise messages.
    ConvTab selectedFor(const QString &conversationId, ConversationKind kind, bool hasCanvas) const;

    // Stores `tab` when it is offered for the conversation; answers whether it was stored.
    bool select(const QString &conversationId, ConversationKind kind, ConvTab tab, bool hasCanvas);

private:
    QHash<QString, ConvTab> m_chosen;
};

// A file's size as the Files tab lists it: "{n} B" below 1 KiB, else KB or MB with one decimal.
// (File cards round to whole kilobytes instead.)
QString filesTabSizeText(qint64 bytes);

} // namespace murel
