// Runs one fuzz target's body over its seed corpus and over inputs generated from a fixed seed, so that
// the invariants it checks hold on every test run and not only under libFuzzer. A broken invariant aborts
// the process, which fails the test. Every replay is this one file; a target picks the alphabet its
// inputs are made of at build time (FUZZ_WIRE_ALPHABET for the server's wire parsing, pieces of markup
// otherwise), see tests/fuzz/CMakeLists.txt.

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <cstddef>
#include <cstdint>
#include <iterator>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

void run(const QByteArray &input)
{
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
}

// How generated inputs are made: pieces of the target's language, so that they hit the interesting
// paths far more often than uniform bytes would.
struct Alphabet {
    const char *const *fragments;
    int fragmentCount;
    quint32 seed;
    int inputs;
    int leadBytes; // random bytes at the start of every input
    int maxPieces; // pieces after them: fewer than this many
    int rawOneIn;  // a piece is a random byte one time in this many (never when 0)
    bool seedCuts; // every seed is also replayed cut short, as heads and bodies arrive in pieces
};

#ifdef FUZZ_WIRE_ALPHABET
// Pieces of HTTP, multipart and JSON.
const char *const fragments[] = {
    "GET ",
    "POST ",
    "/talvo/ws",
    "/desktop-auth",
    "?token=",
    "&",
    "=",
    "%41",
    "%",
    "+",
    " HTTP/1.1",
    " HTTP/1.0",
    "\r\n",
    "\n",
    "\r",
    "\r\n\r\n",
    "Host: ",
    "127.0.0.1",
    "localhost",
    "[::1]",
    ":8001",
    ":0",
    ":99999",
    "Origin: ",
    "http://",
    "null",
    "Content-Length: ",
    "12",
    "-1",
    "Content-Length: 5",
    "Transfer-Encoding: chunked",
    "Connection: ",
    "close",
    "keep-alive",
    "Upgrade: websocket",
    " ",
    "\t",
    ":",
    ";",
    "Content-Type: ",
    "text/plain",
    "a/b",
    "/",
    "multipart/form-data; boundary=XyZ",
    "--XyZ",
    "--XyZ--",
    "Content-Disposition: form-data; name=\"file\"; filename=\"",
    "\"",
    "{",
    "}",
    "[",
    "]",
    ",",
    "\"text\":",
    "\"type\":\"typing\"",
    "\"type\":\"ping\"",
    "\"channel\":\"C1\"",
    "\"thread_ts\":",
    "\"1700000000.000100\"",
    "1.5",
    "\\u",
    "\\ud800",
    "\\udc00",
    "\\ud83d\\ude00",
    "\\\\",
    "\\n",
    "d800",
    "\xed\xa0\x80",
    "\xc3\xa9",
    "\xff",
    "\x00",
    "0",
    ".000000",
};
constexpr Alphabet alphabet{fragments, int(std::size(fragments)), 20241214, 20000, 0, 32, 8, true};
#else
// Pieces of markup, white space and multi-unit characters.
const char *const fragments[] = {
    "*",
    "_",
    "~",
    "`",
    "```",
    "\n",
    "\r\n",
    " ",
    "  ",
    "\t",
    ">",
    "- ",
    "* ",
    "1. ",
    "2) ",
    "#",
    "fff",
    "a1b2c3",
    "<",
    ">",
    "|",
    "<@",
    "00000000-0000-0000-0000-000000000b07",
    "<!here>",
    "<http://x.io>",
    "a",
    "b",
    "word",
    ":",
    "+1",
    "tada",
    ".",
    "1700000000",
    "\xc3\xa9",
    "\xf0\x9f\x98\x80",
    "\xe3\x80\x80",
    "\xff",
};
constexpr Alphabet alphabet{fragments, int(std::size(fragments)), 20240601, 5000, 5, 24, 0, false};
#endif

} // namespace

class FuzzReplay : public QObject {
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
            const QByteArray bytes = file.readAll();
            run(bytes);
            if (alphabet.seedCuts) {
                for (qsizetype cut = 1; cut < bytes.size(); cut += 7)
                    run(bytes.left(cut));
            }
        }
    }

    void generatedInputs()
    {
        QRandomGenerator random(alphabet.seed);
        for (int i = 0; i < alphabet.inputs; ++i) {
            QByteArray input;
            for (int b = 0; b < alphabet.leadBytes; ++b)
                input.append(char(random.bounded(256)));
            const int pieces = int(random.bounded(alphabet.maxPieces));
            for (int p = 0; p < pieces; ++p) {
                if (alphabet.rawOneIn && random.bounded(alphabet.rawOneIn) == 0)
                    input.append(char(random.bounded(256)));
                else
                    input.append(alphabet.fragments[random.bounded(alphabet.fragmentCount)]);
            }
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
