#include "conversation/file_download.h"

#include "appearance/platform_bindings_io.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrlQuery>

namespace murel {

namespace {

// Room for " (999)" and the longest UTF-8 a file system takes in one name (255 bytes) to spare.
constexpr int maxNameBytes = 200;
// Counts UTF-16 units with the dot included, so ".flatpakref" (11) fits.
constexpr int maxExtensionLength = 16;

bool invisible(char32_t c)
{
    // Bidirectional embeddings, overrides, isolates and marks, and every other format or control character.
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate
           || category == QChar::Other_NotAssigned || c == 0xFFFD || (c >= 0x202A && c <= 0x202E)
           || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

bool refused(char32_t c)
{
    // Path separators, and what Windows file systems do not take.
    switch (c) {
    case u'/':
    case u'\\':
    case u':':
    case u'*':
    case u'?':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return false;
    }
}

// The longest start of TEXT, cut between characters, whose UTF-8 takes at most BYTES.
QString cutToBytes(const QString &text, int bytes)
{
    QString out;
    int used = 0;
    // Going by code point keeps a surrogate pair from being split, which would leave half a
    // character at the end.
    for (const char32_t c : text.toUcs4()) {
        const int size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + size > bytes)
            break;
        used += size;
        out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// Whether BASE (the name up to its first dot) is one Windows keeps for a device, in any case and with the
// spaces it ignores.
bool reservedOnWindows(const QString &name)
{
    const QString base = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList devices = {QStringLiteral("CON"), QStringLiteral("PRN"),    QStringLiteral("AUX"),
                                        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
    if (devices.contains(base))
        return true;
    // COM1 … COM9 and LPT1 … LPT9, the superscript digits Windows also takes included.
    if (base.size() == 4 && (base.startsWith(QLatin1String("COM")) || base.startsWith(QLatin1String("LPT")))) {
        const QChar digit = base.at(3);
        return (digit >= u'1' && digit <= u'9') || digit == u'\u00B9' || digit == u'\u00B2' || digit == u'\u00B3';
    }
    return false;
}

} // namespace

QString downloadFolder()
{
    // An unset variable and one set to nothing both read as empty and fall through to the system's
    // folder.
    const QString chosen = qEnvironmentVariable("MUREL_DOWNLOAD_DIR");
    if (!chosen.isEmpty())
        return chosen;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return folder;
}

QString cleanFileName(const QString &name)
{
    QString plain;
    plain.reserve(name.size());
    for (const char32_t c : name.toUcs4()) {
        if (invisible(c))
            continue;
        if (refused(c))
            plain.append(u'_');
        else if (QChar::isSpace(c))
            plain.append(u' ');
        else
            plain.append(QString::fromUcs4(&c, 1));
    }
    // ".." never survives as a step, and a name never starts hidden or ends in what Windows drops.
    while (plain.contains(QStringLiteral("..")))
        plain.replace(QStringLiteral(".."), QStringLiteral("."));
    qsizetype start = 0;
    while (start < plain.size() && (plain[start] == u'.' || plain[start] == u' '))
        ++start;
    qsizetype end = plain.size();
    while (end > start && (plain[end - 1] == u'.' || plain[end - 1] == u' '))
        --end;
    plain = plain.mid(start, end - start);

    if (plain.toUtf8().size() > maxNameBytes) {
        const qsizetype dot = plain.lastIndexOf(u'.');
        const QString extension = dot > 0 && plain.size() - dot <= maxExtensionLength ? plain.mid(dot) : QString();
        const QString base = plain.left(plain.size() - extension.size());
        plain = cutToBytes(base, maxNameBytes - int(extension.toUtf8().size())).trimmed() + extension;
    }
    if (plain.isEmpty() || plain.startsWith(u'.'))
        plain.prepend(QStringLiteral("download"));
    if (reservedOnWindows(plain))
        plain.prepend(u'_');
    return plain;
}

std::unique_ptr<QFile> createNewFile(const QString &folder, const QString &name)
{
    const QString clean = cleanFileName(name);
    const qsizetype dot = clean.lastIndexOf(u'.');
    const QString suffix = dot > 0 ? clean.mid(dot) : QString();
    const QString base = clean.left(clean.size() - suffix.size());
    // A folder the client makes is its own (0700); the person's existing Downloads folder is theirs.
    if (!makePrivateFolder(folder, false))
        return nullptr;
    for (int n = 0; n < 1000; ++n) {
        const QString candidate = n == 0 ? clean : QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix);
        const QString path = QDir(folder).filePath(candidate);
        auto out = std::make_unique<QFile>(path);
        // NewOnly fails on anything already there, a symbolic link included: nothing is overwritten or
        // written through.
        if (out->open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return out;
        const QFileInfo there(path);
        if (!there.exists() && !there.isSymLink())
            return nullptr;
    }
    return nullptr;
}

QString saveNewFile(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const std::unique_ptr<QFile> out = createNewFile(folder, name);
    if (!out)
        return {};
    if (out->write(bytes) != bytes.size() || !out->flush()) {
        out->remove();
        return {};
    }
    out->close();
    return out->fileName();
}

bool runsWhenOpened(const QString &path, const QByteArray &head)
{
    static const QStringList runnable = {
        // programs and libraries
        QStringLiteral("exe"),
        QStringLiteral("com"),
        QStringLiteral("scr"),
        QStringLiteral("pif"),
        QStringLiteral("cpl"),
        QStringLiteral("dll"),
        QStringLiteral("so"),
        QStringLiteral("bin"),
        QStringLiteral("run"),
        QStringLiteral("elf"),
        QStringLiteral("out"),
        QStringLiteral("appimage"),
        QStringLiteral("app"),
        QStringLiteral("msc"),
        QStringLiteral("gadget"),
        // scripts
        QStringLiteral("sh"),
        QStringLiteral("bash"),
        QStringLiteral("zsh"),
        QStringLiteral("csh"),
        QStringLiteral("ksh"),
        QStringLiteral("fish"),
        QStringLiteral("command"),
        QStringLiteral("bat"),
        QStringLiteral("cmd"),
        QStringLiteral("ps1"),
        QStringLiteral("psm1"),
        QStringLiteral("vbs"),
        QStringLiteral("vbe"),
        QStringLiteral("js"),
        QStringLiteral("jse"),
        QStringLiteral("mjs"),
        QStringLiteral("wsf"),
        QStringLiteral("wsh"),
        QStringLiteral("hta"),
        QStringLiteral("py"),
        QStringLiteral("pyw"),
        QStringLiteral("pl"),
        QStringLiteral("rb"),
        QStringLiteral("php"),
        QStringLiteral("jar"),
        QStringLiteral("reg"),
        QStringLiteral("applescript"),
        QStringLiteral("scpt"),
        QStringLiteral("workflow"),
        // installers and packages
        QStringLiteral("msi"),
        QStringLiteral("msp"),
        QStringLiteral("msix"),
        QStringLiteral("appx"),
        QStringLiteral("appxbundle"),
        QStringLiteral("deb"),
        QStringLiteral("rpm"),
        QStringLiteral("apk"),
        QStringLiteral("snap"),
        QStringLiteral("flatpakref"),
        QStringLiteral("pkg"),
        QStringLiteral("mpkg"),
        QStringLiteral("dmg"),
        QStringLiteral("application"),
        QStringLiteral("xbap"),
        QStringLiteral("inf"),
        // desktop entries and shortcuts
        QStringLiteral("desktop"),
        QStringLiteral("lnk"),
        QStringLiteral("url"),
        QStringLiteral("webloc"),
        QStringLiteral("scf"),
        QStringLiteral("library-ms"),
        QStringLiteral("settingcontent-ms"),
        // disk images and archives that mount or start something on their own
        QStringLiteral("iso"),
        QStringLiteral("img"),
        QStringLiteral("vhd"),
        QStringLiteral("vhdx"),
        QStringLiteral("cab"),
        // what Windows also runs or hands to something that runs: compiled help, Java launchers, click-once
        // references, Excel add-ins, update packages, script components, troubleshooters and themes
        QStringLiteral("chm"),
        QStringLiteral("jnlp"),
        QStringLiteral("appref-ms"),
        QStringLiteral("xll"),
        QStringLiteral("msu"),
        QStringLiteral("wsc"),
        QStringLiteral("sct"),
        QStringLiteral("diagcab"),
        QStringLiteral("theme"),
    };
    const QString name = QFileInfo(path).fileName().toLower();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0 && runnable.contains(name.mid(dot + 1)))
        return true;
    // What the file says it is, whatever its name says.
    if (head.startsWith("\x7F"
                        "ELF")
        || head.startsWith("MZ") || head.startsWith("#!"))
        return true;
    static const QByteArray machO[] = {QByteArray::fromHex("feedface"), QByteArray::fromHex("feedfacf"),
                                       QByteArray::fromHex("cefaedfe"), QByteArray::fromHex("cffaedfe"),
                                       QByteArray::fromHex("cafebabe")};
    for (const QByteArray &magic : machO) {
        if (head.startsWith(magic))
            return true;
    }
    const QByteArray start = head.left(512).trimmed();
    return start.startsWith("[Desktop Entry]") || start.startsWith("[InternetShortcut]")
           || head.startsWith(QByteArray::fromHex("4c0000000114020000000000c000000000000046")); // a Windows shortcut
}

QString shareableFileAddress(const QString &address)
{
    QUrl url(address);
    QUrlQuery query(url);
    query.removeAllQueryItems(QStringLiteral("token"));
    // A null string drops the "?" as well, where an empty one would leave it behind.
    // "?token=abc&v=2" becomes "?v=2", and "?token=abc" disappears entirely.
    url.setQuery(query.isEmpty() ? QString() : query.query(QUrl::FullyEncoded));
    return url.toString(QUrl::FullyEncoded);
}

DesktopOpener &desktopOpener()
{
    // Callers get a reference to this one object, so assigning to it changes the opener for the
    // whole process until it is assigned again.
    static DesktopOpener opener = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    return opener;
}

} // namespace murel
