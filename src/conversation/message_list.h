#pragma once

// The message list: one custom-painted scrolling view over a MessageListModel. It keeps one cached
// layout per row (built only for rows near the viewport; the others carry an estimated height that is
// corrected when they come into view), paints only what is visible, and places real widgets over the
// one active row: the hover toolbar, the edit box. The jump-to-latest pill floats over the rows.
//
// The list decides where a freshly opened conversation stands (the open plan's anchor at the top, or
// the newest message at the bottom), keeps a reader at the bottom pinned to the newest message, and
// counts what arrived while the reader was scrolled up.

#include "api/models.h"
#include "conversation/message_row.h"

#include <QAbstractScrollArea>
#include <QPointer>
#include <QSet>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QTimer;
class QWidget;

namespace murel {

class AppState;
struct HistoryWindow;
class EditBox;
class HoverActions;
class MessageListModel;

class MessageList : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int listPad = 12;

    // MODEL must outlive the list. IN_THREAD configures the list of the thread panel.
    MessageList(AppState &state, MessageListModel *model, bool inThread, QWidget *parent = nullptr);
    ~MessageList() override;

    AppState &state() const { return m_state; }
    MessageListModel *model() const { return m_model; }
    bool inThread() const { return m_inThread; }

    // Where a character typed while the list has the focus goes: the message box beside it.
    void setTypingTarget(QWidget *target) { m_typingTarget = target; }

    // The open position: the model's startAt, unless STARTATNEWEST.
    void setStartAtNewest(bool value);

    // ---- list state ----
    bool isAtBottom() const;
    bool atBottom() const { return m_atBottom; }
    int newCount() const { return m_newCount; }
    const std::optional<QString> &appliedStartAt() const { return m_appliedStartAt; }
    void snapToBottom();
    // Scrolls to the newest message; a run that stops short of it is replaced by the newest page first.
    void jumpToLatest();
    void applyOpenPosition();
    // Shows the message TS in view and marks it briefly (a message opened from a search hit, an
    // activity item, a thread).
    void highlight(const QString &ts);
    const std::optional<QString> &highlightedTs() const { return m_highlightTs; }

    // ---- history paging (message_list_history.cpp) ----
    // The band above the first row: nothing, the quiet loading line, a failed page with "Try again",
    // or the beginning of the conversation.
    enum class Band { none, loading, error, beginning };
    Band band() const { return m_bandKind; }
    QWidget *historyBand() const { return m_band; }

    // ---- element keys ----
    // The rectangle of KEY in viewport coordinates among the rows near the viewport; a key inside a
    // row may be qualified by the row as "msg-{ts}/reaction-tada". Null when not laid out.
    QRect elementRect(const QString &key);
    // The day label pinned at the top of the list while its day scrolls by ("day-pinned"), in viewport
    // coordinates; null when none is shown. Its text is pinnedDayLabel().
    QRect pinnedDayRect();
    QString pinnedDayLabel();
    // Row keys ("msg-{ts}") of the rows visible now, top to bottom.
    QStringList visibleRowKeys();
    // The row's layout, laid out now if needed.
    const RowLayout *rowLayout(int row);
    int rowAtViewportY(int y);
    // Viewport y of the top of ROW.
    int rowTop(int row);
    // Clicks the painted part KEY as the user would (for keyboard activation and automation).
    bool activate(const QString &key, int row = -1);

    // ---- the active row's widgets ----
    QWidget *hoverToolbar() const;
    QWidget *editBox() const;
    QPushButton *pill() const { return m_pill; }
    int hoveredRow() const { return m_hoverRow; }
    void setHoveredRow(int row);
    void startEditing(int row);
    void stopEditing();
    std::optional<QString> editingTs() const { return m_editingTs; }

    // ---- text selection ----
    QString selectedText() const;
    void selectAllOfRow(int row);
    void copySelection() const;

    // Whether someone shows the emoji picker for reactRequested.
    bool hasReactHandler() const;

signals:
    // The row's "React" action: the emoji picker is shown by whoever listens, at GLOBALPOS.
    void reactRequested(const Message &message, QPoint globalPos);
    void atBottomChanged(bool atBottom);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Row {
        qreal height = 0;
        std::unique_ptr<RowLayout> layout;
    };
    struct Cursor {
        int row = -1;
        int text = -1;
        int pos = 0;
        bool valid() const { return row >= 0; }
    };

    friend class MessageListAccessible;

    RowContext contextFor(int row) const;
    // Whether ROW shows a day divider above it.
    bool startsShownDay(int row) const;
    QString dayLabelFor(int row) const;
    // Lays everything out again when "today" has moved on since the day dividers were labelled.
    void checkToday();
    // Wakes the list at the next local midnight of the workspace's clock, so that "Today" turns into
    // "Yesterday" in a list nobody touches (an open thread beside a quiet channel).
    void armMidnight();
    struct Pinned {
        QString label;
        QRectF rect;
    };
    Pinned pinned();
    qreal estimate(int row) const;
    // Lays out ROW at the current width when needed; answers the change of its height.
    qreal ensureLaidOut(int row);
    qreal offsetOf(int row);
    qreal contentHeight();
    int rowAtContentY(qreal y);
    // Lays out the rows in and near the viewport, keeps the first visible row still (or the bottom
    // pinned), and sets the scroll range.
    void prepare();
    void updateScrollRange();
    void invalidateOffsets(int fromRow);
    void invalidateAllLayouts();
    // Drops the layouts of the rows that read the model differently now (see RowReads).
    void invalidateStaleLayouts();
    // The rows without a layout near the viewport are laid out again once this turn of the event loop.
    void relayoutSoon();
    void onScrollValue();
    // OWNATEND: the newest row just inserted is the reader's own message.
    void arrivalCheck(bool ownAtEnd = false);
    void placeWidgets();
    void updatePill();
    void refreshToolbar();
    Cursor cursorAt(QPoint viewportPos);
    void updateCursorShape(QPoint pos);
    bool activatePart(int row, const RowPart &part);
    void activateTarget(int row, const RowText::Target &target);
    void scrollRowIntoView(int row);

    void setUpHistoryBand();
    HistoryWindow loadedWindow() const;
    bool reachesPresent() const;
    Band bandFor() const;
    void updateBand();
    void placeBand();
    // Asks for the next page when the reader is within a couple of screens of an end of the run.
    void pageIfNeeded();
    void startOlderPage();
    void startNewerPage();
    void jumpToPresent();

    void onRowsInserted(int first, int last);
    void onRowsRemoved(int first, int last);
    void onDataChanged(int first, int last);
    void onRowMoved(int from, int to);
    void onReset();

    QImage thumbnailFor(const TalvoFile &file, QSize drawn);
    // Saves FILE of the message TS to the downloads folder with its progress on the card, which then
    // offers its folder; a second press while it comes does nothing.
    void saveFile(const QString &ts, const TalvoFile &file);
    void refreshRowOf(const QString &ts);

    AppState &m_state;
    MessageListModel *m_model;
    // Image thumbnails by file id, loaded once per list; a failed one stays a null image.
    bool m_relayoutPosted = false;
    // Painted at least once: from then on the rows just out of view are laid out ahead of scrolling.
    bool m_paintedOnce = false;
    QSet<QString> m_remoteImages; // addresses of block pictures the rows asked for
    QString m_pressedPart;        // a pressed block button, drawn pressed
    // Code scrolled sideways: by message ts, the offset of each unwrapped text (by index in its row).
    QHash<QString, QHash<int, qreal>> m_scrollX;
    int m_pressedRow = -1;
    bool m_inThread;
    bool m_startAtNewest = true;

    std::vector<Row> m_rows;
    std::vector<qreal> m_offsets; // top of each row in content coordinates
    int m_offsetsValid = 0;       // m_offsets[i] is exact for i < m_offsetsValid
    int m_layoutWidth = 0;

    QDate m_today; // the day the dividers' labels were made on

    bool m_atBottom = true;
    int m_newCount = 0;
    int m_seenCount = 0;
    std::optional<QString> m_appliedStartAt;
    bool m_openPassDone = false;
    bool m_snapPending = false;
    bool m_inPrepare = false;

    int m_hoverRow = -1;
    int m_activeRow = -1;
    QString m_focusedPart;
    std::optional<QString> m_editingTs;
    QSet<QString> m_expanded;              // long messages shown whole, by ts
    QHash<QString, FileSaveState> m_saves; // files saved from their cards, by file id
    QPointer<HoverActions> m_toolbar;
    QPointer<EditBox> m_editBox;
    QPushButton *m_pill = nullptr;
    QPropertyAnimation *m_jump = nullptr;

    // A row to hold at a viewport position through the next layout pass (after rows went in above it).
    int m_keepRow = -1;
    qreal m_keepTop = 0;
    QWidget *m_band = nullptr;
    QLabel *m_bandText = nullptr;
    QPushButton *m_bandRetry = nullptr;
    Band m_bandKind = Band::none;
    qreal m_bandHeight = 0;
    bool m_olderLoading = false;
    bool m_olderFailed = false;
    bool m_newerLoading = false;
    bool m_newerFailed = false;
    std::optional<QString> m_highlightTs;
    QTimer *m_highlightTimer = nullptr;
    QTimer *m_pinnedTimer = nullptr; // runs while the pinned day label shows
    QTimer *m_midnight = nullptr;    // fires when the day the labels were made on ends
    static constexpr int pinnedDayRestMs = 1500;

    Cursor m_selAnchor;
    Cursor m_selEnd;
    bool m_pressed = false;
    bool m_dragged = false;
    QPoint m_pressPos;
    QPointer<QWidget> m_typingTarget;
};

} // namespace murel
