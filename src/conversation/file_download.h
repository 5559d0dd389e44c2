#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QFile;

namespace murel {


// Where a file someone shared lands on this computer, under which name, and whether opening it could run
// something. The name and the bytes come from another member: they are data, never a path or a program.

// The person's Downloads folder; MUREL_DOWNLOAD_DIR overrides it (tests, portable setups).
QString downloadFolder();

// NAME as a plain file name for this computer: bidirectional and other invisible format characters and
// control characters removed (so "report\u202Efdp.exe" shows and saves as what it is), path separators and
// characters the file systems refuse replaced, ".." and leading dots and trailing dots and spaces gone, cut to
// a length every file system takes (the extension kept), and "download" when nothing is left. A name that
// Windows reserves for a device ("CON", "aux.pdf", "COM1.doc", "LPT1", "PRN.png") gets "_" in front, so it
// names a file there too. Also the name a file card shows, so the shown name is the saved name.
QString cleanFileName(const QString &name);

// Creates a new file named NAME (cleaned) in FOLDER, open for writing and readable by this user only: "name
// (1).ext", "name (2).ext" … when the name is taken. The file is always created new, so an existing file or a
// planted symbolic link is never written through. FOLDER is made (0700) when it does not exist; an existing
// one is left as it is. None when no file could be made.
std::unique_ptr<QFile> createNewFile(const QString &folder, const QString &name);

// Saves BYTES as a new file named NAME (cleaned) in FOLDER: "name (1).ext", "name (2).ext" … when the name
// is taken. The file is always created new, so an existing file or a planted symbolic link is never written
// through. The saved file's path, or empty when it could not be written.
QString saveNewFile(const QString &folder, const QString &name, const QByteArray &bytes);

// Whether the system could run the file at PATH when it is opened with its handler: programs, scripts,
// installers, desktop entries and shortcuts, disk images and archives that start something on their own, by
// extension; and by content (ELF, Windows and Mach-O programs, "#!" scripts, desktop entries) whatever the
// name says. HEAD is the start of the file's bytes.
bool runsWhenOpened(const QString &path, const QByteArray &head);

// A file's download address as it may be shared: the access token of the person signed in taken out.
QString shareableFileAddress(const QString &address);

// Opens a local file or folder with the desktop's handler. Tests replace it to see what would be opened.
using DesktopOpener = std::function<bool(const QUrl &)>;
DesktopOpener &desktopOpener();

} // namespace murel
