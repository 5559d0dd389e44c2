// Runs the server's wire fuzz target over its seed corpus and over inputs generated from a fixed seed
// out of pieces of HTTP, multipart and JSON, so that its invariants hold on every test run and not only
// under libFuzzer. A broken invariant aborts the process, which fails the test.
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

const char *const fragments[] = {
    "GET ", "POST ", "/talvo/ws", "/desktop-auth", "?token=", "&", "=", "%41", "%", "+", " HTTP/1.1", " HTTP/1.0",
    "\r\n", "\n", "\r", "\r\n\r\n", "Host: ", "127.0.0.1", "localhost", "[::1]", ":8001", ":0", ":99999", "Origin: ",
    "http://", "null", "Content-Length: ", "12", "-1", "Content-Length: 5", "Transfer-Encoding: chunked", "Connection: ",
    "close", "keep-alive", "Upgrade: websocket", " ", "\t", ":", ";", "Content-Type: ", "text/plain", "a/b", "/",
    "multipart/form-data; boundary=XyZ", "--XyZ", "--XyZ--", "Content-Disposition: form-data; name=\"file\"; filename=\"",
    "\"", "{", "}", "[", "]", ",", "\"text\":", "\"type\":\"typing\"", "\"type\":\"ping\"", "\"channel\":\"C1\"",
    "\"thread_ts\":", "\"1700000000.000100\"", "1.5", "\\u", "\\ud800", "\\udc00", "\\ud83d\\ude00", "\\\\", "\\n",
    "d800", "\xed\xa0\x80", "\xc3\xa9", "\xff", "\x00", "0", ".000000",
};

} // namespace

class FuzzReplayServerWire : public QObject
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
            const QByteArray bytes = file.readAll();
            run(bytes);
            // Every cut of a seed too: heads and bodies arrive in pieces.
            for (qsizetype cut = 1; cut < bytes.size(); cut += 7)
                run(bytes.left(cut));
        }
    }

    void generatedInputs()
    {
        QRandomGenerator random(20241214);
        for (int i = 0; i < 20000; ++i) {
            QByteArray input;
            const int pieces = int(random.bounded(32));
            for (int p = 0; p < pieces; ++p) {
                if (random.bounded(8) == 0)
                    input.append(char(random.bounded(256)));
                else
                    input.append(fragments[random.bounded(int(std::size(fragments)))]);
            }
            run(input);
        }
    }
};

QTEST_APPLESS_MAIN(FuzzReplayServerWire)
#include "fuzz_replay_wire.moc"
