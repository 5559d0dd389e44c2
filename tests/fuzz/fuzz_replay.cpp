// Runs one fuzz target's body over its seed corpus and over inputs generated from a fixed seed. A
// broken invariant aborts the process, which fails the test.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

// Pieces of markup, white space and multi-unit characters, so that generated inputs hit the
// interesting paths far more often than uniform bytes would.
const char *const fragments[] = {
    "*", "_", "~", "`", "```", "\n", "\r\n", " ", "  ", "\t", ">", "- ", "* ", "1. ", "2) ", "#", "fff", "a1b2c3",
    "<", ">", "|", "<@", "00000000-0000-0000-0000-000000000b07", "<!here>", "<http://x.io>", "a", "b", "word",
    ":", "+1", "tada", ".", "1700000000", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xe3\x80\x80", "\xff",
};

} // namespace

class FuzzReplay : public QObject
{
    Q_OBJECT

private slots:
    void seedCorpus()
    {
        const QDir corpus(QStringLiteral(FUZZ_CORPUS_DIR));
        const QStringList names = corpus.entryList(QDir::Files, QDir::Name);
        QVERIFY2(!names.isEmpty(), FUZZ_CORPUS_DIR);
        for (const QString &name : names) {
            QFile file(corpus.filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            run(file.readAll());
        }
    }

    void generatedInputs()
    {
        QRandomGenerator random(20240601);
        for (int i = 0; i < 5000; ++i) {
            QByteArray input;
            for (int b = 0; b < 5; ++b)
                input.append(char(random.bounded(256)));
            const int pieces = int(random.bounded(24));
            for (int p = 0; p < pieces; ++p)
                input.append(fragments[random.bounded(int(std::size(fragments)))]);
            run(input);
        }
    }

    void shortInputs()
    {
        for (int size = 0; size < 6; ++size)
            run(QByteArray(size, '*'));
    }
};

QTEST_APPLESS_MAIN(FuzzReplay)
#include "fuzz_replay.moc"
