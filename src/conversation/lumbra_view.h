#pragma once

// The structured blocks of a message, laid out into its painted row below the text: headers, sections
// with fields and an accessory, dividers, buttons, context lines, images, videos, remote files and rich
// text. Blocks are read as untyped JSON; a missing key, or a key of the wrong JSON type, skips only the
// part it belongs to. Nothing here changes the model: buttons highlight while pressed and do nothing,
// links are not followed. Pictures come through the row context's `remoteImage`, so a frame never waits
// for the network.

#include "conversation/message_row.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariantMap>

namespace murel {

// Where blocks are shown. It does not change what is drawn.
enum class LumbraSurface { message };

class LumbraView {
public:
    explicit LumbraView(const QJsonArray &blocks, const RowContext &context,
                        LumbraSurface surfaceKind = LumbraSurface::message, const QVariantMap &values = {});

    // Lays the blocks out into ROW from (x, y) within WIDTH; answers the height used, 0 when no block
    // draws anything. The stack is keyed "lumbra", each block "lb-{type}-{index}".
    qreal layout(RowLayout &row, qreal x, qreal y, qreal width) const;

    // The "text" of a text object, or empty when VALUE is not a map or its text is not a string.
    static QString textOf(const QJsonValue &value);

    // A piece laid out at the origin, placed later into a row.
    struct Piece {
        std::vector<RowText> texts;
        QList<RowShape> shapes;
        QList<RowPart> parts;
        QString plain;
        qreal width = 0;
        qreal height = 0;
        bool empty() const { return texts.empty() && shapes.isEmpty(); }
        void add(Piece &&other, QPointF at);
    };

private:
    Piece block(const QJsonObject &block, int index, qreal width) const;
    Piece header(const QJsonObject &block, qreal width) const;
    Piece section(const QJsonObject &block, int index, qreal width) const;
    Piece fields(const QJsonArray &fields, qreal width) const;
    Piece text(const QJsonObject &object, qreal width) const;
    Piece element(const QJsonObject &element, const QString &key, qreal maxWidth) const;
    Piece button(const QJsonObject &element, const QString &key, qreal maxWidth) const;
    Piece actions(const QJsonObject &block, int index, qreal width) const;
    Piece context(const QJsonObject &block, qreal width) const;
    Piece image(const QJsonObject &block, qreal width) const;
    Piece video(const QJsonObject &block, qreal width) const;
    Piece file(const QJsonObject &block, qreal width) const;
    // A picture fitted (or cropped to fill) into BOX; empty when it failed to load.
    Piece picture(const QString &url, QSizeF box, bool crop, qreal radius) const;
    Piece brokenImage(const QString &altText, qreal width) const;
    Piece richText(const QJsonObject &block, qreal width) const;
    Piece richContainer(const QJsonObject &container, qreal width) const;
    Piece richSection(const QJsonObject &container, qreal width) const;
    Piece richList(const QJsonObject &container, qreal width) const;
    Piece richQuote(const QJsonObject &container, qreal width) const;
    Piece richPreformatted(const QJsonObject &container, qreal width) const;
    StyledRuns richSpans(const QJsonValue &elements, const RunStyle &base) const;
    std::optional<StyledRun> richLeaf(const QJsonObject &leaf, const RunStyle &base) const;
    static RunStyle leafStyle(const QJsonValue &style, RunStyle base);
    static RunStyle mentionStyle(RunStyle base);
    QString channelName(const QString &id) const;

    QJsonArray m_blocks;
    const RowContext &m_context;
    LumbraSurface m_surfaceKind;
    QVariantMap m_values;
    mutable int m_pictures = 0; // pictures asked for so far
};

} // namespace murel
