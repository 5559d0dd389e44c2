// Structured blocks from arbitrary JSON, laid out into a row at a width chosen by the input.
//
// Input: byte 0 picks the width and how pictures answer (loading, failed, or ready at one of a few
// sizes), the rest is JSON text: a list of blocks, or one block.
//
// Checks: the layout never fails; everything it places stays inside the stack it reports; the stack is
// keyed "lumbra" exactly when something is drawn; block keys name map entries of the list; the same
// input lays out the same twice.

#include "conversation/lumbra_view.h"
#include "fuzz_check.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QTextLayout>

#include <cmath>
#include <cstddef>
#include <cstdint>

#ifdef MUREL_FUZZ_STANDALONE
// Built without the model: the fuzzed rows name nobody, so these are never reached.
#include "state/app_state.h"
std::optional<User> AppState::user(const QString &) const
{
    return std::nullopt;
}
QString AppState::displayName(const QString &) const
{
    return QStringLiteral("unknown");
}
// Without a model a row finds nobody it names, as notePerson answers when the context has no model.
std::optional<User> notePerson(const RowContext &, const QString &)
{
    return std::nullopt;
}
#endif

using namespace murel;

namespace {

void ensureApplication()
{
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_blocks";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv);
}

const QImage &pictureOf(int which)
{
    static const QSize sizes[] = {{1, 1}, {1, 2000}, {2000, 1}, {480, 360}, {72, 72}, {3000, 8}};
    static QImage images[std::size(sizes)];
    QImage &image = images[size_t(which) % std::size(sizes)];
    if (image.isNull()) {
        image = QImage(sizes[size_t(which) % std::size(sizes)], QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::gray);
    }
    return image;
}

bool finite(const QRectF &r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

struct Result {
    qreal height = 0;
    QStringList keys;
};

Result layOut(const QJsonArray &blocks, const RowContext &context, qreal width)
{
    constexpr qreal x = 64;
    constexpr qreal y = 10;
    RowLayout row;
    Result result;
    result.height = LumbraView(blocks, context).layout(row, x, y, width);
    FUZZ_CHECK(std::isfinite(result.height) && result.height >= 0);
    const QRectF stack = QRectF(x, y, width, result.height).adjusted(-1, -1, 1, 1);
    for (const RowPart &part : row.parts) {
        FUZZ_CHECK(finite(part.rect));
        FUZZ_CHECK(stack.contains(part.rect));
        result.keys.append(part.key);
    }
    for (const RowShape &shape : row.shapes) {
        FUZZ_CHECK(finite(shape.rect));
        FUZZ_CHECK(stack.contains(shape.rect));
        if (shape.kind == RowShape::Kind::image) {
            FUZZ_CHECK(!shape.image.isNull());
            FUZZ_CHECK(shape.source.isEmpty() || QRectF(shape.image.rect()).adjusted(-1, -1, 1, 1).contains(shape.source));
        }
    }
    for (const RowText &text : row.texts) {
        FUZZ_CHECK(text.layout);
        // Unwrapped text may run past the stack; it is clipped to its box.
        QRectF bounds = text.bounds();
        if (text.clipWidth > 0)
            bounds.setWidth(std::min(bounds.width(), text.clipWidth));
        FUZZ_CHECK(finite(bounds));
        FUZZ_CHECK(bounds.top() >= stack.top() && bounds.bottom() <= stack.bottom() + 1);
    }
    FUZZ_CHECK(result.keys.contains(QStringLiteral("lumbra")) == (result.height > 0));
    for (const QString &key : result.keys) {
        static const QRegularExpression blockKey(
            QStringLiteral("^lb-(header|section|divider|actions|context|image|video|file|richtext)-(\\d+)$"));
        const QRegularExpressionMatch m = blockKey.match(key);
        if (!m.hasMatch())
            continue;
        const qsizetype index = m.captured(2).toLongLong();
        FUZZ_CHECK(index < blocks.size() && blocks[index].isObject());
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    ensureApplication();
    const uint8_t options = data[0];
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    QJsonArray blocks;
    if (document.isArray())
        blocks = document.array();
    else if (document.isObject())
        blocks.append(document.object());
    else
        return 0;

    static const qreal widths[] = {60, 140, 320, 600, 1200};
    const qreal width = widths[(options & 7) % std::size(widths)];
    RowContext context;
    const int pictures = options >> 3; // 0 loading, 1 failed, 2.. ready at a size
    context.remoteImage = [pictures](const QString &url, QSize, bool) {
        if (pictures == 0)
            return RemoteImage{};
        if (pictures == 1)
            return RemoteImage{RemoteImage::Status::failed, {}};
        return RemoteImage{RemoteImage::Status::ready, pictureOf(pictures + int(url.size()))};
    };
    const Result first = layOut(blocks, context, width);
    const Result again = layOut(blocks, context, width);
    FUZZ_CHECK(first.height == again.height && first.keys == again.keys);
    return 0;
}
