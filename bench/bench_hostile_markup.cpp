// Messages written to be expensive: 40,000 characters that would make a scanner that starts again from
// every marker read the text once per marker. Each is laid out as a row the way the message list lays it
// out (collapsed to its start, as every reader first meets it) and once more in full, as after
// "Show more"; the markup stages alone (blocks, inline tokens, code tokens) run over the whole text.
// Goal: at most 10 ms for each row as first shown and for the markup of each whole text. The baseline,
// measured in the same run, is a message of 40,000 characters of plain prose. Besides its table it prints
// one figure line for scripts/bench (the worst hostile cost beside the prose).
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/bin/bench_hostile_markup

#include "conversation/message_row.h"
#include "rendering/markup.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace murel;

namespace {

constexpr double goalMs = 10.0;

struct Hostile {
    const char *name;
    QString text;
};

QList<Hostile> hostileTexts()
{
    QString nested;
    for (int depth = 0; nested.size() < 40000; depth = (depth + 1) % 40) {
        nested += QString(QStringLiteral("> ")).repeated(depth) + QStringLiteral("- ")
                  + QString(QStringLiteral("* ")).repeated(depth) + QStringLiteral("1. <x|*_~`") + u'\n';
    }
    nested.truncate(40000);
    return {
        {"\"<\" x 40,000", QString(40000, u'<')},
        {"\"/*\" x 20,000 in a code block",
         QStringLiteral("```\n") + QStringLiteral("/*").repeated(20000) + QStringLiteral("\n```")},
        {"\"/* \" x 13,333 in a code block",
         QStringLiteral("```js\n") + QStringLiteral("/* ").repeated(13333) + QStringLiteral("\n```")},
        {"\"\\\"\\\\\" x 20,000 in a code block",
         QStringLiteral("```\n") + QStringLiteral("\"\\").repeated(20000) + QStringLiteral("\n```")},
        {"\"<a|\" and \"*_~`\" x 5,000", QStringLiteral("<a|*_~`").repeated(5700).left(40000)},
        {"nested quotes and lists, 40,000 characters", nested},
        {"\":\" x 40,000", QString(40000, u':')},
        {"unknown shortcodes \":zq\" x 13,333", QStringLiteral(":zq").repeated(13333)},
    };
}

// The median of ROUNDS runs of WORK, in milliseconds.
double medianMs(int rounds, const std::function<void()> &work)
{
    QList<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.append(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void markupOf(const QString &text)
{
    const markup::InlineContext context;
    for (const markup::Block &block : markup::parse(text)) {
        if (const auto *para = std::get_if<markup::Para>(&block))
            markup::inlineSpans(para->text, context);
        else if (const auto *quote = std::get_if<markup::Quote>(&block))
            markup::inlineSpans(quote->text, context);
        else if (const auto *code = std::get_if<markup::Code>(&block))
            markup::highlight(code->text, markup::langFor(code->lang));
        else if (const auto *list = std::get_if<markup::ListBlock>(&block))
            for (const markup::Item &item : list->items)
                markup::inlineSpans(item.text, context);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = qEnvironmentVariableIntValue("MUREL_BENCH_ROUNDS") > 0
                           ? qEnvironmentVariableIntValue("MUREL_BENCH_ROUNDS")
                           : 11;
    auto measure = [rounds](const QString &text, double *markupMs, double *rowMs, double *wholeMs) {
        Message message;
        message.channel = QStringLiteral("C1");
        message.ts = QStringLiteral("1700000000.000100");
        message.user = QStringLiteral("U2");
        message.text = text;
        RowContext collapsed;
        RowContext expanded;
        expanded.expanded = true;
        *markupMs = medianMs(rounds, [&] { markupOf(text); });
        *rowMs = medianMs(rounds, [&] { buildRowLayout(message, collapsed, 900); });
        *wholeMs = medianMs(std::max(3, rounds / 3), [&] { buildRowLayout(message, expanded, 900); });
    };

    const QString prose =
        QStringLiteral("The release notes go out after the freeze, once the checks pass. ").repeated(616).left(40000);
    double proseMarkup = 0, proseRow = 0, proseWhole = 0;
    measure(prose, &proseMarkup, &proseRow, &proseWhole);
    std::printf(
        "messages of 40,000 characters, median of %d runs (goal <= %.0f ms for the markup and the row as shown):\n",
        rounds, goalMs);
    std::printf("  %-45s markup %7.2f ms   row as shown %7.2f ms   row after \"Show more\" %8.2f ms   (baseline)\n",
                "plain prose", proseMarkup, proseRow, proseWhole);
    bool allOk = true;
    double worst = 0;
    const QList<Hostile> hostiles = hostileTexts();
    for (const Hostile &hostile : hostiles) {
        double markupMs = 0, rowMs = 0, wholeMs = 0;
        measure(hostile.text, &markupMs, &rowMs, &wholeMs);
        const bool ok = markupMs <= goalMs && rowMs <= goalMs;
        allOk = allOk && ok;
        worst = std::max({worst, markupMs, rowMs});
        std::printf("  %-45s markup %7.2f ms   row as shown %7.2f ms   row after \"Show more\" %8.2f ms   %s\n",
                    hostile.name, markupMs, rowMs, wholeMs, ok ? "ok" : "MISSED");
    }
    const double baseline = std::max(proseMarkup, proseRow);
    std::printf("figure\thostile-markup\t%.2f ms (worst of %d hostile messages)\t%.2f ms (plain prose)\t%.1fx\t<= %.0f "
                "ms\t%s\n",
                worst, int(hostiles.size()), baseline, baseline > 0 ? worst / baseline : 0.0, goalMs, allOk ? "ok" : "MISSED");
    return 0;
}
