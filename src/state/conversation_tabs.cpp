/*
 * Decides which tabs a conversation offers and remembers a choice per conversation id. The rule
 * sits in tabsFor: select checks it before storing, and selectedFor checks it again on reading,
 * because the kind or canvas passed then may differ from what was passed when the choice was made.
 */
#include "state/conversation_tabs.h"

namespace murel {

QString convTabLabel(ConvTab tab)
{
    switch (tab) {
    case ConvTab::messages:
        return QStringLiteral("Messages");
    case ConvTab::files:
        return QStringLiteral("Files");
    case ConvTab::pins:
        return QStringLiteral("Pins");
    case ConvTab::bookmarks:
        return QStringLiteral("Bookmarks");
    case ConvTab::about:
        return QStringLiteral("About");
    case ConvTab::canvas:
        return QStringLiteral("Canvas");
    }
    // Reached only for a value outside the enumerators; the label is then a null string.
    return {};
}

QList<ConvTab> tabsFor(ConversationKind kind, bool hasCanvas)
{
    QList<ConvTab> tabs{ConvTab::messages, ConvTab::files, ConvTab::pins, ConvTab::bookmarks};
    if (kind == ConversationKind::channel)
        tabs.append(ConvTab::about);
    // Goes in after About was appended, so a channel with a canvas gets Messages, Canvas, Files,
    // Pins, Bookmarks, About.
    if (hasCanvas)
        tabs.insert(1, ConvTab::canvas);
    return tabs;
}

ConvTab ConversationTabs::selectedFor(const QString &conversationId, ConversationKind kind, bool hasCanvas) const
{
    const auto it = m_chosen.constFind(conversationId);
    if (it != m_chosen.cend() && tabsFor(kind, hasCanvas).contains(*it))
        return *it;
    return ConvTab::messages;
}

bool ConversationTabs::select(const QString &conversationId, ConversationKind kind, ConvTab tab, bool hasCanvas)
{
    if (!tabsFor(kind, hasCanvas).contains(tab))
        return false;
    m_chosen.insert(conversationId, tab);
    return true;
}

QString filesTabSizeText(qint64 bytes)
{
    // Units step by 1024: 1023 bytes read "1023 B", 1536 read "1.5 KB" and 1572864 read "1.5 MB".
    constexpr qint64 kib = 1024;
    constexpr qint64 mib = 1024 * 1024;
    if (bytes < kib)
        return QString::number(bytes) + QStringLiteral(" B");
    if (bytes >= mib)
        return QString::number(double(bytes) / mib, 'f', 1) + QStringLiteral(" MB");
    return QString::number(double(bytes) / kib, 'f', 1) + QStringLiteral(" KB");
}

} // namespace murel
