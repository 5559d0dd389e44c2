// The local cache's reader over damaged files: the input is written as a cache file (the seed corpus holds
// a whole, valid one for libFuzzer to mutate) and read back for its server and user. A file either reads
// as a snapshot and stays, or is deleted; nothing in between, and never a crash.

#include "fuzz_check.h"
#include "state/local_cache.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The SQL driver is a plugin, found through the application object.
    static int argc = 1;
    static char name[] = "fuzz_cache";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cache.sqlite"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    const QString base = QStringLiteral("http://127.0.0.1:8001");
    const QString user = QStringLiteral("U1");
    const std::optional<CacheSnapshot> snapshot = local_cache::read(path, base, user);
    if (snapshot) {
        FUZZ_CHECK(QFileInfo::exists(path));
        FUZZ_CHECK(snapshot->pages.size() <= local_cache::keptPages);
        for (const Conversation &c : snapshot->conversations)
            FUZZ_CHECK(!c.id.isEmpty());
        // The same file read as another user's is not shown, and goes.
        FUZZ_CHECK(!local_cache::read(path, base, QStringLiteral("U2")));
    }
    FUZZ_CHECK(!QFileInfo::exists(path) || snapshot);
    local_cache::remove(path);
    return 0;
}
