#pragma once

// One message row of the painted message list: its layout, built once per width and kept by the list,
// and its painting. The layout holds the laid-out text of every part, the shapes behind them and a map
// from element key to rectangle that serves hit-testing, tests and accessibility. Colours stay theme
// tokens until paint time, so a change of colour mode repaints without laying anything out again.

#include "api/models.h"
#include "rendering/remote_image_cache.h"
#include "rendering/styled_run.h"

#include <QJsonArray>
#include <QList>
#include <QRectF>
#include <QString>
#include <QHash>
#include <QImage>
#include <QTextLayout>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace murel {

class AppState;
namespace markup {
struct InlineContext;
}
struct MurelTheme;

// A colour token or fixed colour as the current theme shows it. Fixed light colours of code boxes,
// inline code and reaction chips take darker counterparts in the dark looks, so that text keeps its
// contrast there.
QColor resolveColor(const RunColor &color, const MurelTheme &theme);
// The font of a run style (Lato with the colour emoji font behind it, or a monospace family).
QFont fontFor(const RunStyle &style);

// What a click on a painted part does.
enum class PartAction {
    none,
    profile,        // arg: user id
    react,          // arg: reaction name
    thread,         // arg: thread root ts
    fileDownload,   // arg: file id; saves the file to the downloads folder
    fileShowFolder, // arg: file id; shows the saved file in its folder
    copyLink,       // copies the message's permalink
    transcript,     // arg: file id
    fileOpen,       // arg: file id
    pressOnly,      // a button of a structured block: it highlights while pressed and does nothing
    showMore,       // arg: message ts; shows the whole of a long message
};

struct RowPart {
    QString key;
    QRectF rect; // row coordinates
    PartAction action = PartAction::none;
    QString arg;
    QString tooltip;
};

// A piece of laid-out text with its place in the row.
struct RowText {
    std::unique_ptr<QTextLayout> layout;
    QPointF pos;
    RunColor pen; // colour of text without a colour range
    struct Range {
        int start = 0;
        int length = 0;
        RunColor color;
        RunColor background;
    };
    QList<Range> colors;
    struct Target {
        int start = 0;
        int length = 0;
        RunKind kind = RunKind::text; // link or mention; text for the sender's name
        QString target;               // address, user id or group name
    };
    QList<Target> targets;
    qreal clipWidth = 0;        // code lines do not wrap: clipped to this width when above 0
    bool hoverOnly = false;     // the gutter time of a grouped row
    bool dimmed = false;        // the text of a send the server has not listed yet
    bool selectable = true;     // message text (not names, chips, labels)
    QRectF bounds() const;      // row coordinates
    qreal naturalWidth() const; // the widest line
    // How far the text can scroll sideways within its clip; 0 for text that wraps or fits.
    qreal overflow() const { return clipWidth > 0 ? std::max<qreal>(0, naturalWidth() - clipWidth) : 0; }
};

struct RowShape {
    enum class Kind { box, avatar, bullet, icon, hoverOnlyBox, image };
    Kind kind = Kind::box;
    QRectF rect;
    RunColor fill;
    RunColor border;
    qreal radius = 0;
    QString text;  // initials of an avatar; icon name of an icon
    QColor avatar; // avatar fill
    QImage image;  // an image: a file's thumbnail or a structured block's picture
    QRectF source; // the part of the image drawn (cropped to fill); the whole image when empty
};

// What a row's layout read of the model besides its message. A change of the roster, the statuses, the
// files or the display preferences that leaves all of it as read leaves the layout as it is.
struct RowReads {
    struct Person {
        QString id;
        std::optional<User> user; // as found, or not
    };
    // Everyone the row names or pictures: a row names a few people, so a list (a hash's first block of
    // room alone would cost kilobytes a row).
    QList<Person> people;
    bool notes(const QString &id) const
    {
        return std::any_of(people.cbegin(), people.cend(), [&](const Person &p) { return p.id == id; });
    }
    void note(const QString &id, const std::optional<User> &user)
    {
        if (!notes(id))
            people.append({id, user});
    }
    bool fullNames = false;
    UserStatus senderStatus; // as shown (emoji and text), empty when none is
    QList<TalvoFile> files;
    bool compact = false;
    bool clock24h = false;
    bool colorSwatches = true;
};

struct RowLayout {
    int width = 0;
    QString dayLabel; // the day divider at the top of the row, if any
    qreal height = 0;
    qreal messageTop = 0; // below the "New" divider, when the row has one
    std::vector<RowText> texts;
    QList<RowShape> shapes;
    QList<RowPart> parts;   // element keys in drawing order; the first of a key wins
    QRectF editArea;        // where the edit box goes while editing
    QString accessibleLead; // "{sender}, {time}: ", which the accessible name puts before the text
    QString plainText;      // the message text as shown, for copying
    // What a screen reader says of the row: the lead and the text on one line. Made when asked (rarely),
    // not kept beside the text it repeats.
    QString accessibleName() const { return accessibleLead + QString(plainText).replace(u'\n', u' '); }
    RowReads reads;

    QRectF rectOf(const QString &key) const;
    const RowPart *partAt(QPointF p) const;
    // The link or mention under P, if any.
    const RowText::Target *targetAt(QPointF p) const;
};

// A file saved from its card: while it comes, how far it has come; once it is saved, where it is.
struct FileSaveState {
    qint64 received = 0;
    qint64 total = 0; // the record's size; 0 when unknown
    QString path;     // the saved file, once done
};

// What a row needs besides its message.
struct RowContext {
    const AppState *state = nullptr;
    QString me;
    bool grouped = false;
    bool inThread = false;
    bool compact = false;
    bool clock24h = false;
    bool colorSwatches = true;
    bool editing = false;
    bool dividerAbove = false;
    // A long message shows all of its text rather than its start and "Show more".
    bool expanded = false;
    // A send not listed yet: its client message id. The row is keyed "pending-{id}", its text dimmed,
    // and "Sending…" stands in place of its time.
    QString pendingId;
    // The day divider above the row ("Today", "Yesterday", ...); empty when the row continues a day.
    QString dayLabel;
    qreal editHeight = 74;
    // The thumbnail of an image file, drawn at most at the given size, when it is loaded (the list loads
    // it on first ask), else null.
    std::function<QImage(const TalvoFile &, QSize drawn)> thumbnail;
    // A picture of a structured block by its address, drawn at most at DRAWN (covering it when CROP), as
    // far as it has loaded; asking starts the load. Without it, pictures show as still loading.
    std::function<RemoteImage(const QString &url, QSize drawn, bool crop)> remoteImage;
    // How saving a file of the row from its card goes, when it was asked; none otherwise.
    std::function<std::optional<FileSaveState>(const QString &fileId)> fileSave;
    // Where the layout being built notes what it reads of the model (buildRowLayout points it at the
    // row's own record); null elsewhere.
    RowReads *reads = nullptr;
};

// Notes that the row being laid out names or pictures person ID; answers them as found (none without
// a model).
std::optional<User> notePerson(const RowContext &context, const QString &id);
// What a row shows of USER's status: its emoji and text, or an empty status.
UserStatus shownStatus(const AppState &state, const QString &user);
// Whether the model still reads as LAYOUT read it when built for MESSAGE: the same people, names, sender
// status, files and display preferences.
bool rowReadsHold(const RowLayout &layout, const Message &message, const AppState &state);

// The text of a block list, for accessibility and copying when a message has no text of its own: each
// "text" member met in the blocks, in order, one per line.
QString blocksFallbackText(const QJsonArray &blocks);

// Layout metrics.
namespace rowmetrics {
inline constexpr qreal sidePad = 20;
inline constexpr qreal leftColumn = 36;
inline constexpr qreal gap = 8;
inline constexpr qreal contentX = sidePad + leftColumn + gap;
inline constexpr qreal dividerHeight = 8 + 18 + 8;
inline constexpr qreal dayDividerHeight = 8 + 24 + 8;
inline constexpr qreal dayLabelHeight = 24;
} // namespace rowmetrics

// Builds the whole layout of MESSAGE at WIDTH.
std::unique_ptr<RowLayout> buildRowLayout(const Message &message, const RowContext &context, int width);

// A cheap guess of the row height before it is laid out.
qreal estimateRowHeight(const Message &message, bool grouped, bool compact, bool dividerAbove, int width, bool dayAbove = false);

// The label of a day divider, a rounded tag centred on RECT's middle: the one standing between days in
// a row, and the one the list keeps pinned at its top while the day scrolls by.
QRectF dayLabelRect(const QString &label, const QRectF &rect);
void paintDayLabel(QPainter &p, const QString &label, const QRectF &tag, const MurelTheme &theme);

// Lays out styled runs as one wrapped (or unwrapped) text; used for message text and by the tabs.
RowText layoutRuns(const StyledRuns &runs, qreal width, bool wrap, qreal lineHeight);

// How message text names people, for the inline markup of a row.
markup::InlineContext rowInlineContext(const RowContext &ctx);

// Small pieces of row layout, shared by the message text and the structured blocks.
namespace rowtext {
RunStyle styleOf(qreal size, int weight, const QString &token);
StyledRun textRun(const QString &text, const RunStyle &style);
// One line of text in one style; its width is the text's.
RowText singleLine(const QString &text, const RunStyle &style);
qreal textWidth(const RowText &t);
qreal textHeight(const RowText &t);
// The rectangle of characters [start, start+length) on the first line that holds them, row coordinates.
QRectF rangeRect(const RowText &t, int start, int length);
QString plainOf(const StyledRuns &runs);
} // namespace rowtext

struct RowPaintState {
    bool hovered = false;
    QString pressedPart; // a pressed button of a structured block
    // How far unwrapped texts (code) are scrolled sideways, by index into texts.
    QHash<int, qreal> scrollX;
    bool focusedPartValid = false;
    QString focusedPart;
    // Selected text: index into texts and the range within it, per text.
    QHash<int, QPair<int, int>> selection;
};

void paintRow(QPainter &p, const RowLayout &row, const MurelTheme &theme, const RowPaintState &state);

} // namespace murel
