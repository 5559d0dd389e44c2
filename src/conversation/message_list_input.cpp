// Pointer, keyboard and selection handling of the message list.

#include "conversation/message_list.h"
#include "widgets/plain_text.h"

#include "appearance/theme.h"
#include "appearance/workspace_theme.h"
#include "api/api.h"
#include "conversation/file_download.h"
#include "conversation/message_actions.h"
#include "conversation/message_list_model.h"
#include "rendering/remote_image_cache.h"
#include "widgets/external_url.h"
#include "widgets/notice.h"
#include "state/app_controllers.h"
#include "state/app_state.h"
#include "state/detached_task.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEasingCurve>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QGraphicsDropShadowEffect>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QMetaMethod>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>
#include <QTextLine>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QWheelEvent>

#include <qcoro/qcoronetworkreply.h>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>

namespace murel {

// Turns pointer and key events into selection, scrolling and actions on messages. A point in the
// viewport is first resolved to a row, then made local to it by subtracting rowTop, and then
// tested against the row's texts, targets and parts. A press sets the selection anchor and a drag
// moves its end; a release without a drag clears the selection and activates what lies under the
// pointer. The keyboard moves m_activeRow and m_focusedPart instead and reaches the same
// activatePart through activate. Downloads run as coroutines that report through m_saves, keyed by
// file id, and refresh the message's row.
Q_DECLARE_LOGGING_CATEGORY(lcConversation)


// ---- pointer ----------------------------------------------------------------------------------------------

MessageList::Cursor MessageList::cursorAt(QPoint pos)
{
    // Returned as it is when there is no row or no selectable text at or above the point; callers
    // test valid() before using it.
    Cursor c;
    const int row = rowAtViewportY(pos.y());
    if (row < 0)
        return c;
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    // The nearest selectable text at or above the point.
    int best = -1;
    // The last text that starts at or above the point wins, with 3 pixels of tolerance, so a point
    // in a gap still finds a text. With tops at 10 and 40, y = 38 picks the second, since 38 >=
    // 37, and y = 30 picks the first.
    for (int i = 0; i < int(layout->texts.size()); ++i) {
        const RowText &t = layout->texts[size_t(i)];
        if (!t.selectable)
            continue;
        const QRectF b = t.bounds();
        if (local.y() >= b.top() - 3)
            best = i;
        if (b.contains(local))
            break;
    }
    if (best < 0)
        return c;
    const RowText &t = layout->texts[size_t(best)];
    QPointF in = local - t.pos;
    // Text scrolled sideways is drawn shifted, so the offset is added back: a point 10 pixels into
    // a box scrolled by 40 is at x = 50 in the text. The clamp covers a stored offset that is
    // larger than the present overflow.
    if (t.clipWidth > 0)
        in.rx() += std::clamp(m_scrollX.value(m_model->message(row).ts).value(best, 0), 0.0, t.overflow());
    // The end of the text is the answer when the layout has no lines.
    int pos2 = int(t.layout->text().size());
    for (int i = 0; i < t.layout->lineCount(); ++i) {
        const QTextLine line = t.layout->lineAt(i);
        // The last line also takes points below it, so a pointer under the text still gives a
        // position in it.
        if (in.y() < line.y() + line.height() || i == t.layout->lineCount() - 1) {
            pos2 = line.xToCursor(in.x());
            break;
        }
    }
    c.row = row;
    c.text = best;
    c.pos = pos2;
    return c;
}

void MessageList::updateCursorShape(QPoint pos)
{
    const int row = rowAtViewportY(pos.y());
    if (row < 0) {
        viewport()->unsetCursor();
        return;
    }
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    // Parts and targets are tested before text, so a link inside selectable text shows the hand
    // and not the text cursor.
    if (layout->partAt(local) || layout->targetAt(local))
        viewport()->setCursor(Qt::PointingHandCursor);
    else {
        bool overText = false;
        for (const RowText &t : layout->texts)
            overText = overText || (t.selectable && t.bounds().contains(local));
        viewport()->setCursor(overText ? Qt::IBeamCursor : Qt::ArrowCursor);
    }
}

bool MessageList::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        auto *help = static_cast<QHelpEvent *>(event);
        const int row = rowAtViewportY(help->pos().y());
        if (row >= 0) {
            const RowLayout *layout = rowLayout(row);
            const QPointF local(help->pos().x(), help->pos().y() - rowTop(row));
            QString tip;
            for (const RowPart &part : layout->parts) {
                if (!part.tooltip.isEmpty() && part.rect.contains(local))
                    tip = part.tooltip; // the innermost keyed part with a tooltip wins
            }
            // Checked after the parts, so a link's address replaces the tooltip of a part around
            // it.
            if (const RowText::Target *t = layout->targetAt(local); t && t->kind == RunKind::link)
                tip = t->target;
            if (!tip.isEmpty()) {
                showPlainToolTip(help->globalPos(), tip, viewport());
                return true;
            }
        }
        // Nothing under the pointer has a tip, so one left from another spot is taken down.
        // Returning true keeps the base class out of it.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    case QEvent::Leave: {
        // Moving onto the toolbar over the row is not leaving the row, wherever the toolbar stands.
        const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
        if (!viewport()->rect().contains(p) && !(m_toolbar && m_toolbar->geometry().contains(p)))
            setHoveredRow(-1);
        break;
    }
    default:
        break;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void MessageList::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragged = false;
    m_pressPos = event->position().toPoint();
    // Anchor and end start out equal, which is an empty selection, so a press already drops the
    // old one.
    m_selAnchor = cursorAt(m_pressPos);
    m_selEnd = m_selAnchor;
    const int row = rowAtViewportY(m_pressPos.y());
    if (row >= 0) {
        m_activeRow = row;
        const RowPart *part = rowLayout(row)->partAt(QPointF(m_pressPos.x(), m_pressPos.y() - rowTop(row)));
        // Only these parts are remembered as pressed; the row and key stay set until a mouse
        // button is released.
        if (part && part->action == PartAction::pressOnly) {
            m_pressedRow = row;
            m_pressedPart = part->key;
        }
    }
    viewport()->update();
}

void MessageList::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (m_pressed && (event->buttons() & Qt::LeftButton)) {
        // Shorter movements still count as a click. Once the distance is reached the flag stays
        // set, even if the pointer returns to where it was pressed.
        if ((pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance())
            m_dragged = true;
        if (m_dragged && m_selAnchor.valid()) {
            // A selection stays within its message.
            const Cursor c = cursorAt(pos);
            if (c.valid() && c.row == m_selAnchor.row)
                m_selEnd = c;
            else if (m_selAnchor.row >= 0) {
                const RowLayout *layout = rowLayout(m_selAnchor.row);
                // Away from the message's text, the middle of the row decides which way the
                // selection runs. For a row at 100 with height 80, y = 200 lies below 140 and
                // selects to the end of the last selectable text, while y = 60 selects back to the
                // start of the first.
                const bool below = pos.y() > rowTop(m_selAnchor.row) + layout->height / 2;
                int last = -1;
                int firstSel = -1;
                for (int i = 0; i < int(layout->texts.size()); ++i) {
                    if (layout->texts[size_t(i)].selectable) {
                        last = i;
                        if (firstSel < 0)
                            firstSel = i;
                    }
                }
                if (below && last >= 0)
                    m_selEnd = {m_selAnchor.row, last, int(layout->texts[size_t(last)].layout->text().size())};
                else if (!below && firstSel >= 0)
                    m_selEnd = {m_selAnchor.row, firstSel, 0};
            }
            viewport()->update();
        }
    } else if (!(m_toolbar && m_toolbar->isVisible() && m_toolbar->geometry().contains(pos))) {
        // The toolbar hangs half over the row above: a pointer on it stays with the row it belongs to (its
        // buttons pass the moves they do not take on to the list).
        setHoveredRow(rowAtViewportY(pos.y()));
    }
    updateCursorShape(pos);
}

void MessageList::mouseReleaseEvent(QMouseEvent *event)
{
    // Reads and clears the flag in one step. A double click has already cleared it, so the release
    // that follows leaves the selected word alone.
    const bool wasPressed = std::exchange(m_pressed, false);
    if (m_pressedRow >= 0) {
        m_pressedRow = -1;
        m_pressedPart.clear();
        viewport()->update();
    }
    // A drag ends here: its selection stays, and nothing under the pointer is activated.
    if (!wasPressed || event->button() != Qt::LeftButton || m_dragged) {
        // This is the separate selection clipboard that X11 has for pasting with the middle
        // button. Where the platform lacks it, nothing is copied until the reader asks for a copy.
        if (m_dragged && !selectedText().isEmpty() && QApplication::clipboard()->supportsSelection())
            QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
        return;
    }
    m_selAnchor = m_selEnd = Cursor{};
    viewport()->update();
    const QPoint pos = event->position().toPoint();
    const int row = rowAtViewportY(pos.y());
    if (row < 0)
        return;
    const RowLayout *layout = rowLayout(row);
    const QPointF local(pos.x(), pos.y() - rowTop(row));
    // Targets go before parts, so a link inside a clickable part opens the link and does not
    // trigger the part.
    if (const RowText::Target *t = layout->targetAt(local)) {
        activateTarget(row, *t);
        return;
    }
    if (const RowPart *part = layout->partAt(local))
        activatePart(row, *part);
}

void MessageList::mouseDoubleClickEvent(QMouseEvent *event)
{
    const Cursor c = cursorAt(event->position().toPoint());
    if (!c.valid())
        return;
    const RowLayout *layout = rowLayout(c.row);
    const QTextLayout *tl = layout->texts[size_t(c.text)].layout.get();
    // The search starts one position further on, so that a click right before a word finds that
    // word. In "one two" with the cursor at 4, stepping back from 5 gives 4, while stepping back
    // from 4 would give 0.
    const int start = tl->previousCursorPosition(c.pos + 1, QTextLayout::SkipWords);
    const int end = tl->nextCursorPosition(start, QTextLayout::SkipWords);
    m_selAnchor = {c.row, c.text, std::max(0, start)};
    m_selEnd = {c.row, c.text, end};
    // Without this, the next move could start a drag from the word, and the release would clear
    // the selection as a plain click does.
    m_pressed = false;
    viewport()->update();
}

// Pixel deltas are used as they come; otherwise the angle is divided by three, so a wheel step of
// 120 moves 40 pixels.
void MessageList::wheelEvent(QWheelEvent *event)
{
    // Sideways wheel turns (or Shift with the wheel) over code that runs past its box scroll the code.
    QPoint delta = event->pixelDelta().isNull() ? event->angleDelta() / 3 : event->pixelDelta();
    // Only a turn without a sideways part is swapped, because some platforms already swap the axes
    // when Shift is held.
    if (event->modifiers() & Qt::ShiftModifier && delta.x() == 0)
        delta = QPoint(delta.y(), 0);
    // A mostly vertical movement such as (10, 40) goes on to the list, so slightly slanted
    // scrolling does not catch on a code box.
    if (delta.x() != 0 && std::abs(delta.x()) >= std::abs(delta.y())) {
        const QPoint pos = event->position().toPoint();
        const int row = rowAtViewportY(pos.y());
        if (row >= 0) {
            const RowLayout *layout = rowLayout(row);
            const QPointF local(pos.x(), pos.y() - rowTop(row));
            for (int i = 0; i < int(layout->texts.size()); ++i) {
                const RowText &t = layout->texts[size_t(i)];
                const qreal overflow = t.overflow();
                // The hit area reaches 12 pixels to the sides and 8 above and below the text, so
                // the pointer may also be just outside the text itself.
                if (overflow <= 0 || !t.bounds().adjusted(-12, -8, 12, 8).contains(local))
                    continue;
                // Kept by message ts and text index rather than by row, so the offset stays with
                // its message when rows are added above it.
                qreal &offset = m_scrollX[m_model->message(row).ts][i];
                // A negative delta scrolls towards the end: with an overflow of 100, a delta of
                // -40 takes 0 to 40, and a further -80 stops at 100.
                offset = std::clamp(offset - delta.x(), 0.0, overflow);
                viewport()->update();
                event->accept();
                return;
            }
        }
        // A sideways turn with Shift that finds no text to scroll is used up here, so the list
        // does not move instead.
        if (event->modifiers() & Qt::ShiftModifier) {
            event->accept();
            return;
        }
    }
    QAbstractScrollArea::wheelEvent(event);
}

void MessageList::contextMenuEvent(QContextMenuEvent *event)
{
    const QString text = selectedText();
    const int row = rowAtViewportY(viewport()->mapFrom(this, event->pos()).y());
    auto *menu = new QMenu(this);
    // popup returns at once, so the menu has to live on the heap past this call; the attribute
    // deletes it when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copy = menu->addAction(QStringLiteral("Copy"));
    copy->setEnabled(!text.isEmpty());
    connect(copy, &QAction::triggered, this, &MessageList::copySelection);
    if (row >= 0) {
        QAction *copyMessage = menu->addAction(QStringLiteral("Copy message text"));
        connect(copyMessage, &QAction::triggered, this, [this, row] {
            if (row < int(m_rows.size()))
                if (const RowLayout *l = rowLayout(row))
                    QApplication::clipboard()->setText(l->plainText);
        });
    }
    menu->popup(event->globalPos());
}

// ---- actions ----------------------------------------------------------------------------------------------

void MessageList::activateTarget(int row, const RowText::Target &target)
{
    if (target.kind == RunKind::link) {
        const QUrl url(target.target);
        // Other schemes, such as file or mailto, do nothing when clicked.
        if (url.scheme() != u"http" && url.scheme() != u"https")
            return;
        // The words the link shows: a label that reads as another address asks before it opens.
        QString label;
        // A target holds only a start and a length into its text, so the text it belongs to has to
        // be found first. With start 4 and length 5, the label is the five characters from index
        // 4. It stays empty if no text has the same target.
        if (const RowLayout *layout = rowLayout(row)) {
            for (const RowText &t : layout->texts) {
                for (const RowText::Target &candidate : t.targets) {
                    if (t.layout && label.isEmpty() && candidate.start == target.start
                        && candidate.length == target.length && candidate.target == target.target)
                        label = t.layout->text().mid(target.start, target.length);
                }
            }
        }
        openLinkChecked(this, target.target, label);
    } else if (target.kind == RunKind::mention) {
        // These three address a group, so there is no profile to open.
        if (target.target != u"here" && target.target != u"channel" && target.target != u"everyone")
            detachTask(m_state.openProfile(target.target));
    } else if (target.kind == RunKind::text && !target.target.isEmpty()) {
        detachTask(m_state.openProfile(target.target));
    }
}

// The result tells whether the part has an action, not whether that action succeeded: a file part
// returns true even when its file is no longer in the state.
bool MessageList::activatePart(int row, const RowPart &part)
{
    // Held by value, so the message stays intact if the action changes the model.
    const Message message = m_model->message(row);
    switch (part.action) {
    case PartAction::none:
        return false;
    case PartAction::pressOnly:
        return true;
    case PartAction::showMore:
        // The set changes before the row is refreshed, so that the new layout can already find the
        // message expanded.
        m_expanded.insert(part.arg);
        onDataChanged(row, row);
        return true;
    case PartAction::profile:
        detachTask(m_state.openProfile(part.arg));
        return true;
    case PartAction::react:
        detachTask(m_state.toggleReaction(message, part.arg));
        return true;
    case PartAction::thread:
        detachTask(m_state.openThread(part.arg));
        return true;
    case PartAction::fileDownload: {
        // The part carries only the file's id; the full record is looked up again at the moment of
        // the click.
        for (const TalvoFile &f : m_state.filesFor(message.channel, message.ts)) {
            if (f.id == part.arg)
                saveFile(message.ts, f);
        }
        return true;
    }
    case PartAction::fileShowFolder: {
        const auto it = m_saves.constFind(part.arg);
        // The path is filled in only once a save has finished, so nothing happens while the file
        // is still arriving.
        if (it != m_saves.cend() && !it->path.isEmpty())
            showInFolder(it->path);
        return true;
    }
    case PartAction::copyLink:
        copyMessageLink(this, message);
        return true;
    case PartAction::fileOpen: {
        for (const TalvoFile &f : m_state.filesFor(message.channel, message.ts)) {
            if (f.id == part.arg)
                openFileWithDesktop(this, m_state, f);
        }
        return true;
    }
    case PartAction::transcript: {
        for (const TalvoFile &f : m_state.filesFor(message.channel, message.ts)) {
            if (f.id == part.arg)
                openTranscriptDialog(this, m_state, f);
        }
        return true;
    }
    }
    return false;
}

// Takes the ts and not a row, because rows can move while a download runs. A message that has left
// the model is skipped.
void MessageList::refreshRowOf(const QString &ts)
{
    const int row = m_model->rowOf(ts);
    if (row >= 0)
        onDataChanged(row, row);
}

void MessageList::saveFile(const QString &ts, const TalvoFile &file)
{
    // An entry with an empty path is a download still running, so a second click does not start
    // another. A finished one has a path and may be saved again.
    if (const auto it = m_saves.constFind(file.id); it != m_saves.cend() && it->path.isEmpty())
        return;
    m_saves.insert(file.id, FileSaveState{0, file.size, {}});
    refreshRowOf(ts);
    // The card repaints as the bytes come, at most every tenth of a second.
    [](QPointer<MessageList> list, TalvoApi &api, QString ts, TalvoFile f) -> QCoro::Task<> {
        // Removing the entry is what allows another attempt, since the check at the top would
        // otherwise take the failed download for a running one.
        const auto failed = [&](const QString &notice) {
            if (!list)
                return;
            list->m_saves.remove(f.id);
            list->refreshRowOf(ts);
            showNotice(list, notice);
        };
        // The file is created before the request, so a folder that cannot be written to is
        // reported without downloading anything.
        std::unique_ptr<QFile> out = createNewFile(downloadFolder(), f.name);
        if (!out) {
            qCDebug(lcConversation) << "cannot create a file for a download";
            failed(tr("Couldn't save %1 to Downloads").arg(cleanFileName(f.name)));
            co_return;
        }
        QElapsedTimer sinceShown;
        sinceShown.start();
        bool done = false;
        try {
            // The references point into the coroutine's own frame, which stays alive while the
            // download is awaited. The list is not protected that way, so it is a QPointer and is
            // tested on each call.
            co_await api.downloadFile(f.id, f.size, out.get(), [list, &f, &ts, &sinceShown](qint64 written) {
                // Progress that comes too soon is dropped: of reports at 40, 90 and 130 ms, only
                // the third is shown. A dropped last report does no harm, because the finished
                // state is written separately.
                if (!list || sinceShown.elapsed() < 100)
                    return;
                sinceShown.restart();
                list->m_saves[f.id].received = written;
                list->refreshRowOf(ts);
            });
            // The download counts as done only when the buffered bytes have reached the file too,
            // so a full disk at this point is treated as a failure.
            done = out->flush();
        } catch (const std::exception &e) {
            qCDebug(lcConversation) << "file download failed:" << e.what();
        }
        out->close();
        if (!done) {
            // A partial file is deleted, so that it cannot be mistaken for the whole one.
            out->remove();
            failed(tr("Couldn't download %1").arg(cleanFileName(f.name)));
            co_return;
        }
        // When the list is gone, the finished file stays where it is and only the card and the
        // notice are skipped.
        if (!list)
            co_return;
        // Received is set to the full size whatever the last report said, and the path marks the
        // save as finished.
        list->m_saves[f.id] = FileSaveState{f.size, f.size, out->fileName()};
        list->refreshRowOf(ts);
        showNotice(list, tr("Saved %1 to Downloads").arg(QFileInfo(out->fileName()).fileName()));
    }(QPointer<MessageList>(this), m_state.api(), ts, file);
}

// Activates the first part with the given key. In "abc/more" the piece before the first slash
// names the row and replaces the one passed in, and "more" is the part's key. Without a slash, row
// 3 searches only that row and -1 searches them all.
bool MessageList::activate(const QString &key, int row)
{
    prepare();
    QString part = key;
    if (const qsizetype slash = key.indexOf(u'/'); slash > 0) {
        row = m_model->rowOfKey(key.left(slash));
        part = key.mid(slash + 1);
    }
    const int from = row >= 0 ? row : 0;
    const int to = row >= 0 ? row + 1 : int(m_rows.size());
    for (int r = from; r < to; ++r) {
        const RowLayout *layout = rowLayout(r);
        if (!layout)
            continue;
        for (const RowPart &p : layout->parts) {
            if (p.key == part)
                return activatePart(r, p);
        }
    }
    return false;
}

void MessageList::scrollRowIntoView(int row)
{
    // The row is laid out first, because the offset and height read below depend on its real
    // layout.
    ensureLaidOut(row);
    prepare();
    QScrollBar *bar = verticalScrollBar();
    const int top = int(offsetOf(row));
    const int bottom = top + int(m_rows[size_t(row)].height);
    // Scrolls no further than needed. With a viewport of 600 at 1000, a row from 1550 to 1700 ends
    // below 1600, so the value becomes 1100; a row that is already fully visible moves nothing.
    if (top < bar->value())
        bar->setValue(top);
    else if (bottom > bar->value() + viewport()->height())
        bar->setValue(bottom - viewport()->height());
}

void MessageList::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        return;
    }
    // Typing while the list has the focus writes in the message box, as if it had the focus.
    const QString typed = event->text();
    // Shift is left out of the list, so capital letters still count as typing.
    const bool plainKey = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    // isPrint turns away keys such as Return and Backspace, whose text is a control character, so
    // they reach the switch below. Space is kept back while a part has the focus, because it
    // presses that part.
    if (m_typingTarget && m_typingTarget->isVisible() && plainKey && !typed.isEmpty() && typed.at(0).isPrint()
        && !(event->key() == Qt::Key_Space && !m_focusedPart.isEmpty())) {
        m_typingTarget->setFocus(Qt::OtherFocusReason);
        // The widget that really has the focus is asked for, since a focus proxy may have passed
        // it on. Comparing it with this list keeps the key from being sent back here without end.
        if (QWidget *box = QApplication::focusWidget(); box && box != this) {
            QKeyEvent again(QEvent::KeyPress, event->key(), event->modifiers(), typed, event->isAutoRepeat(),
                            ushort(event->count()));
            QCoreApplication::sendEvent(box, &again);
        }
        return;
    }
    if (m_rows.empty()) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Lists the keys in the order of the parts, each once, so parts that share a key make one stop
    // for the arrow keys.
    auto clickable = [this](int row) {
        QStringList keys;
        if (const RowLayout *l = rowLayout(row)) {
            for (const RowPart &p : l->parts) {
                if (p.action != PartAction::none && !keys.contains(p.key))
                    keys.append(p.key);
            }
        }
        return keys;
    };
    switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // With no active row, Up begins at the bottom of the viewport and Down at its top, so the
        // keyboard starts from what the reader sees.
        if (m_activeRow < 0)
            m_activeRow = rowAtViewportY(event->key() == Qt::Key_Up ? viewport()->height() - 1 : 0);
        else
            m_activeRow = std::clamp(m_activeRow + (event->key() == Qt::Key_Up ? -1 : 1), 0, int(m_rows.size()) - 1);
        // The point may have hit no row, as in the space around the messages; the last row is used
        // then.
        if (m_activeRow < 0)
            m_activeRow = int(m_rows.size()) - 1;
        // The focused part belonged to the row just left, and its key may mean nothing in the new
        // one.
        m_focusedPart.clear();
        scrollRowIntoView(m_activeRow);
        setHoveredRow(m_activeRow);
        if (QAccessible::isActive()) {
            QAccessibleEvent ev(this, QAccessible::Focus);
            QAccessible::updateAccessibility(&ev);
        }
        viewport()->update();
        return;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (m_activeRow < 0)
            break;
        const QStringList keys = clickable(m_activeRow);
        if (keys.isEmpty())
            return;
        // With no part focused the index is -1, so Right goes to the first part and Left to the
        // last. Both wrap around: of three parts, Right from 2 gives 0 and Left from 0 gives 2.
        qsizetype i = keys.indexOf(m_focusedPart);
        i = event->key() == Qt::Key_Right ? (i + 1) % keys.size() : (i <= 0 ? keys.size() - 1 : i - 1);
        m_focusedPart = keys[i];
        viewport()->update();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (m_activeRow >= 0 && !m_focusedPart.isEmpty()) {
            activate(m_focusedPart, m_activeRow);
            return;
        }
        break;
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        // The row's own "Delete", from the keyboard: it asks first, as the toolbar's button does.
        if (m_activeRow >= 0 && event->modifiers() == Qt::NoModifier) {
            const Message &message = m_model->message(m_activeRow);
            // Only the reader's own message that is neither deleted nor still pending can be
            // removed. For others the key is used up without effect.
            if (message.user == m_state.me() && !message.deletedAt && !m_model->isPending(m_activeRow))
                confirmDeleteMessage(this, m_state, message);
            return;
        }
        break;
    case Qt::Key_Home:
        verticalScrollBar()->setValue(0);
        return;
    case Qt::Key_End:
        snapToBottom();
        return;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// ---- selection --------------------------------------------------------------------------------------------

QString MessageList::selectedText() const
{
    // A selection lies within one row, so ends in different rows give no text.
    if (!m_selAnchor.valid() || !m_selEnd.valid() || m_selAnchor.row != m_selEnd.row)
        return {};
    // Being const, this uses only a layout the row already has; a row without one gives an empty
    // text.
    if (m_selAnchor.row >= int(m_rows.size()) || !m_rows[size_t(m_selAnchor.row)].layout)
        return {};
    const RowLayout &layout = *m_rows[size_t(m_selAnchor.row)].layout;
    Cursor a = m_selAnchor;
    Cursor b = m_selEnd;
    // Dragging upwards puts the end before the anchor, so the two are swapped. An anchor in text 2
    // and an end in text 0 give a range that starts in text 0.
    if (b.text < a.text || (b.text == a.text && b.pos < a.pos))
        std::swap(a, b);
    QStringList pieces;
    for (int t = a.text; t <= b.text && t < int(layout.texts.size()); ++t) {
        const RowText &rt = layout.texts[size_t(t)];
        if (!rt.selectable)
            continue;
        const QString text = rt.layout->text();
        // Only the first and last texts are cut, and those between are taken whole. For "Hello"
        // and "World", from position 2 of the first to position 3 of the second, the pieces are
        // "llo" and "Wor".
        const int s = t == a.text ? a.pos : 0;
        const int e = t == b.text ? b.pos : int(text.size());
        if (e > s)
            pieces.append(text.mid(s, e - s).replace(QChar::LineSeparator, u'\n').replace(u'\u2003', u' '));
    }
    // Texts are joined by newlines. Line separators and em spaces inside them have already become
    // newlines and plain spaces, so a paste elsewhere gets ordinary characters.
    return pieces.join(u'\n');
}

void MessageList::selectAllOfRow(int row)
{
    const RowLayout *layout = rowLayout(row);
    if (!layout)
        return;
    int first = -1;
    int last = -1;
    for (int i = 0; i < int(layout->texts.size()); ++i) {
        if (layout->texts[size_t(i)].selectable) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // A row with nothing selectable leaves the present selection as it was.
    if (first < 0)
        return;
    // The range runs from the start of the first selectable text to the end of the last;
    // unselectable ones in between are left out when selectedText reads it.
    m_selAnchor = {row, first, 0};
    m_selEnd = {row, last, int(layout->texts[size_t(last)].layout->text().size())};
    viewport()->update();
}

void MessageList::copySelection() const
{
    const QString text = selectedText();
    // An empty selection leaves the clipboard's content in place.
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

} // namespace murel
