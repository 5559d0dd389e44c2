// The message markup over arbitrary text: block parsing, the inline tokenizer, the code highlighter and
// the message box's painted runs.
//
// Input: byte 0 holds the options (bit 0: colour swatches on; bits 1-3: the code block language), the
// rest is the text as UTF-8.

#include "composer/composer_styles.h"
#include "fuzz_check.h"
#include "rendering/emoji_set.h"
#include "rendering/markup.h"

#include <cstddef>
#include <cstdint>

using namespace murel;

using namespace markup;

namespace {

const char16_t *const tags[] = {u"", u"js", u"go", u"py", u"sh", u"json", u"PY", u"other"};

QString joined(const StyledRuns &runs)
{
    QString text;
    for (const StyledRun &run : runs)
        text += run.text;
    return text;
}

void checkInline(const QString &text, bool swatches)
{
    InlineContext context;
    context.colorSwatches = swatches;
    context.displayName = [](const QString &id) -> std::optional<QString> {
        if (id.startsWith(u'0'))
            return QStringLiteral("Zero");
        return std::nullopt;
    };
    const StyledRuns runs = inlineSpans(text, context);

    qsizetype previous = 0;
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const StyledRun &run = runs[i];
        FUZZ_CHECK(run.offset >= previous && run.offset < text.size());
        previous = run.offset;
        if (run.kind == RunKind::swatch) {
            FUZZ_CHECK(swatches && run.swatch.isValid() && run.swatch.alpha() == 255 && run.text.isEmpty());
            // The code's own text follows at the same place.
            FUZZ_CHECK(i + 1 < runs.size() && runs[i + 1].offset == run.offset && runs[i + 1].text.startsWith(u'#'));
        } else {
            FUZZ_CHECK(!run.text.isEmpty());
        }
        if (run.kind == RunKind::mention)
            FUZZ_CHECK(run.text.startsWith(u'@') && !run.target.isEmpty());
    }

    // Without any markup character the text comes back as one plain run, known emoji shortcodes shown as
    // their glyphs.
    static const QString markupCharacters = QStringLiteral("<>*_~`#&");
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return markupCharacters.contains(c); })) {
        FUZZ_CHECK(runs.size() == (text.isEmpty() ? 0 : 1));
        FUZZ_CHECK(joined(runs) == emoji::withGlyphs(text));
        if (!text.contains(u':'))
            FUZZ_CHECK(joined(runs) == text);
    }
}

void checkBlocks(const QString &text, bool swatches)
{
    for (const Block &block : parse(text)) {
        if (const auto *para = std::get_if<Para>(&block)) {
            FUZZ_CHECK(!para->text.isEmpty());
            // A paragraph holds no line that would start another block, so it reads back as itself.
            const QList<Block> again = parse(para->text);
            FUZZ_CHECK(again.size() == 1 && std::get_if<Para>(&again.front()) && *std::get_if<Para>(&again.front()) == *para);
            checkInline(para->text, swatches);
        } else if (const auto *quote = std::get_if<Quote>(&block)) {
            checkInline(quote->text, swatches);
        } else if (const auto *code = std::get_if<Code>(&block)) {
            FUZZ_CHECK(!code->lang.contains(u'\n'));
            FUZZ_CHECK(code->lang.isEmpty() || (!isMarkupSpace(code->lang.front()) && !isMarkupSpace(code->lang.back())));
        } else {
            const ListBlock &list = std::get<ListBlock>(block);
            FUZZ_CHECK(!list.items.isEmpty());
            for (const Item &item : list.items) {
                FUZZ_CHECK(!item.text.contains(u'\n') && !item.text.contains(u'\r'));
                FUZZ_CHECK(!item.number || !item.number->isEmpty());
                checkInline(item.text, swatches);
            }
        }
    }
}

// Highlighting only adds styles: the runs spell the code exactly, in order.
void checkHighlight(const QString &code, const Lang &lang)
{
    qsizetype offset = 0;
    for (const StyledRun &run : highlight(code, lang)) {
        FUZZ_CHECK(!run.text.isEmpty());
        FUZZ_CHECK(run.offset == offset);
        FUZZ_CHECK(code.mid(offset, run.text.size()) == run.text);
        offset += run.text.size();
    }
    FUZZ_CHECK(offset == code.size());
}

// The message box paints every character it holds, markers included.
void checkComposer(const QString &text)
{
    const StyledRuns runs = styledSpan(parseComposerSpans(text), RunStyle::messageBody());
    qsizetype offset = 0;
    for (const StyledRun &run : runs) {
        FUZZ_CHECK(run.offset == offset);
        offset += run.text.size();
    }
    FUZZ_CHECK(joined(runs) == text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const bool swatches = data[0] & 1;
    const Lang &lang = langFor(QStringView(tags[(data[0] >> 1) % std::size(tags)]));
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    checkBlocks(text, swatches);
    checkInline(text, swatches);
    checkHighlight(text, lang);
    checkComposer(text);
    const QString decoded = unescape(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    if (!text.contains(u'&'))
        FUZZ_CHECK(decoded == text);
    if (text.size() <= 8) {
        if (const std::optional<QColor> colour = swatchColor(text))
            FUZZ_CHECK(colour->alpha() == 255 && (text.size() == 3 || text.size() == 6));
    }
    return 0;
}
