// Files and links other members share: what a download is saved as and where, what asks before it
// opens, what a copied file link carries, and which links ask before the browser opens them.

#include "conversation/file_download.h"
#include "conversation/message_actions.h"
#include "widgets/external_url.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace murel;

// Checks what the download and link helpers do with names, bytes and addresses that come from
// outside, using real temporary folders and widgets, with callbacks that record what would have
// been opened. Each function ending in _data supplies rows to the test of the same name, so a new
// case is usually one more row. The download test follows a name and its bytes through
// openDownloadedFile to a file on disk, then to a recorded open or a confirmation dialog. The link
// test checks linkHostMismatch first and then the dialog that openLinkChecked bases on the same
// label and address. The download environment variable and desktopOpener() are process-wide, so
// that test sets both before the call and resets them at its end.
class TestOutsideInput : public QObject {
    Q_OBJECT

private slots:
    void downloadsAreSavedNewAndAskBeforeRunning_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("already"); // what the folder holds under the plain name: "", "file" or "link"
        QTest::addColumn<QString>("saved");
        QTest::addColumn<bool>("asks");

        // Bytes that by themselves cause no question. A row that pairs them with asks = true
        // therefore shows that the file name alone is enough.
        const QByteArray pdf("%PDF-1.4 a report");
        QTest::newRow("plain document") << "report.pdf" << pdf << ""
                                        << "report.pdf" << false;
        // U+202E makes the text after it display right to left, so this name reads as
        // "Q3-reportexe.pdf" on screen. The character is dropped, not replaced, which leaves the
        // real .exe ending in view.
        QTest::newRow("bidi override hides .exe") << QStringLiteral("Q3-report\u202Efdp.exe") << QByteArray("MZ\x90") << ""
                                                  << "Q3-reportfdp.exe" << true;
        // Both slashes become underscores, the leading dots go and the inner pair of dots shrinks
        // to one. "../../x" ends as "_._x", one plain name that stays inside the folder.
        QTest::newRow("climbs out") << "../../x" << pdf << ""
                                    << "_._x" << false;
        QTest::newRow("absolute path") << "/etc/passwd" << pdf << ""
                                       << "_etc_passwd" << false;
        // The colon and each backslash give one underscore apiece, hence the two in a row after
        // the C. Separators of either platform are replaced on whichever one the test runs.
        QTest::newRow("Windows path") << "C:\\Users\\x\\a.txt" << pdf << ""
                                      << "C__Users_x_a.txt" << false;
        QTest::newRow("markup") << "<b>x</b>.txt" << pdf << ""
                                << "_b_x__b_.txt" << false;
        // Control characters vanish without an underscore, unlike separators and angle brackets.
        QTest::newRow("control characters") << "a\nb\tc\x01.txt" << pdf << ""
                                            << "abc.txt" << false;
        QTest::newRow("empty") << "" << pdf << ""
                               << "download" << false;
        // Stripping the dots leaves nothing, so the name falls back to "download" just as an empty
        // one does.
        QTest::newRow("only dots") << ".." << pdf << ""
                                   << "download" << false;
        // Without its leading dot the file is not hidden on Unix-like systems, so the user can
        // find what was saved.
        QTest::newRow("hidden") << ".bashrc" << pdf << ""
                                << "bashrc" << false;
        // The cut is made in the stem and the extension survives: 196 letters plus the 4
        // characters of ".pdf" make 200.
        QTest::newRow("100 KB name") << QString(100 * 1024, u'a') + QStringLiteral(".pdf") << pdf << ""
                                     << QString(196, u'a') + QStringLiteral(".pdf") << false;
        // The number goes before the extension, so the copy keeps its file type, and the file that
        // was there first is not replaced.
        QTest::newRow("name taken") << "notes.txt" << QByteArray("new") << "file"
                                    << "notes (1).txt" << false;
        // Here "notes.txt" is a link to a file in another folder. It has to count as a taken name,
        // because writing to it would change the file it points to.
        QTest::newRow("planted link") << "notes.txt" << QByteArray("new") << "link"
                                      << "notes (1).txt" << false;
        QTest::newRow("script by name") << "setup.sh" << QByteArray("echo hi") << ""
                                        << "setup.sh" << true;
        // The extension is harmless and the first bytes "#!" decide, so the content is checked as
        // well as the name.
        QTest::newRow("script by content") << "notes.txt" << QByteArray("#!/bin/sh\nrm -rf ~\n") << ""
                                           << "notes.txt" << true;
        // The literal is split after \x7F because a hex escape takes in every hex digit that
        // follows, and the E of "ELF" is one.
        QTest::newRow("program by content") << "photo.jpg"
                                            << QByteArray("\x7F"
                                                          "ELF\x02\x01")
                                            << ""
                                            << "photo.jpg" << true;
        QTest::newRow("desktop entry") << "readme.desktop" << QByteArray("[Desktop Entry]\nExec=sh") << ""
                                       << "readme.desktop" << true;
        // The blank line before the header must not keep the entry from being recognised.
        QTest::newRow("desktop entry by content") << "readme.txt" << QByteArray("\n[Desktop Entry]\nExec=sh") << ""
                                                  << "readme.txt" << true;
        QTest::newRow("shortcut") << "invoice.lnk" << pdf << ""
                                  << "invoice.lnk" << true;
        // The capitals show that extensions are compared without regard to case, while the saved
        // name keeps its own spelling.
        QTest::newRow("web shortcut") << "invoice.URL" << pdf << ""
                                      << "invoice.URL" << true;
        QTest::newRow("installer") << "tool.msi" << pdf << ""
                                   << "tool.msi" << true;
        QTest::newRow("disk image") << "movie.iso" << pdf << ""
                                    << "movie.iso" << true;
        // What Windows runs or hands to something that does.
        for (const char *extension : {"chm", "jnlp", "appref-ms", "xll", "msu", "wsc", "sct", "diagcab", "theme", "CHM"}) {
            // One string serves as row title, given name and expected saved name, since these
            // names need no cleaning. "CHM" repeats "chm" to cover capitals.
            const QString file = QStringLiteral("shared.") + QLatin1String(extension);
            QTest::newRow(qPrintable(file)) << file << pdf << "" << file << true;
        }
        // Names Windows keeps for devices get a mark in front, whatever their case and extension.
        QTest::newRow("CON") << "CON" << pdf << ""
                             << "_CON" << false;
        QTest::newRow("aux.pdf") << "aux.pdf" << pdf << ""
                                 << "_aux.pdf" << false;
        QTest::newRow("COM1.doc") << "COM1.doc" << pdf << ""
                                  << "_COM1.doc" << false;
        QTest::newRow("LPT1") << "LPT1" << pdf << ""
                              << "_LPT1" << false;
        QTest::newRow("PRN.png") << "PRN.png" << pdf << ""
                                 << "_PRN.png" << false;
        // The part before the first dot decides, not the part before the last: "nul.tar" would not
        // match a device name.
        QTest::newRow("nul.tar.gz") << "nul.tar.gz" << pdf << ""
                                    << "_nul.tar.gz" << false;
        // Device names of this kind end in a single digit, so COM10 is an ordinary name and gets
        // no mark.
        QTest::newRow("not a device: COM10") << "COM10.txt" << pdf << ""
                                             << "COM10.txt" << false;
        // The whole stem has to match; merely starting with "con" is not enough.
        QTest::newRow("not a device: console") << "console.log" << pdf << ""
                                               << "console.log" << false;
    }

    void downloadsAreSavedNewAndAskBeforeRunning()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, already);
        QFETCH(QString, saved);
        QFETCH(bool, asks);

        QTemporaryDir downloads;
        QTemporaryDir elsewhere;
        // Points the save at this row's own empty folder, so it has to be set before
        // openDownloadedFile runs.
        qputenv("MUREL_DOWNLOAD_DIR", downloads.path().toUtf8());
        const QString victim = elsewhere.filePath(QStringLiteral("victim"));
        {
            // The inner scope closes the file, which flushes it to disk before it is copied or
            // linked below.
            QFile v(victim);
            QVERIFY(v.open(QIODevice::WriteOnly));
            v.write("untouched");
        }
        const QString taken = downloads.filePath(QStringLiteral("notes.txt"));
        if (already == u"file")
            QVERIFY(QFile::copy(victim, taken));
        else if (already == u"link")
            QVERIFY(QFile::link(victim, taken));
        QList<QUrl> opened;
        // Records the address and reports success instead of starting a program. It refers to the
        // local list, so it must be replaced before this function returns.
        desktopOpener() = [&opened](const QUrl &url) {
            opened.append(url);
            return true;
        };
        QWidget window;
        window.show();

        openDownloadedFile(&window, name, bytes);

        const QString path = downloads.filePath(saved);
        QFile file(path);
        // On failure the message lists the files that are in the folder, which shows what name was
        // used instead.
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QDir(downloads.path()).entryList(QDir::Files).join(u',')));
        QCOMPARE(file.readAll(), bytes);
        // Expects the download alone, or with the entry planted beforehand. A leftover partial
        // file would raise the count; QDir::System also lists broken links.
        QCOMPARE(QDir(downloads.path()).entryList(QDir::Files | QDir::System).size(), already.isEmpty() ? 1 : 2);
        // Common file systems limit a name to 255 bytes, not characters, so the length is measured
        // in UTF-8.
        QVERIFY(QFileInfo(path).fileName().toUtf8().size() <= 255);
        // A download is readable by its owner only; the existing Downloads folder keeps its permissions.
        QCOMPARE(QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Read back in every row; in the link row this is what proves that nothing was written
        // through the link.
        QFile v(victim);
        QVERIFY(v.open(QIODevice::ReadOnly));
        QCOMPARE(v.readAll(), QByteArray("untouched"));

        auto *confirm = window.findChild<QDialog *>(QStringLiteral("open-file-confirm"));
        // findChild gives null when no dialog was made, so this checks both that it appears when
        // expected and that it stays away otherwise.
        QCOMPARE(bool(confirm), asks);
        if (!asks) {
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});
        } else {
            QVERIFY(opened.isEmpty());
            // The dialog names the file as it was saved, and offers its folder.
            QVERIFY(confirm->findChild<QLabel *>(QStringLiteral("open-file-confirm-text"))->text().contains(saved));
            confirm->findChild<QPushButton *>(QStringLiteral("open-file-show-folder"))->click();
            // The folder is the only thing recorded, so choosing to see it did not open the file
            // as well.
            QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(path).absolutePath())});
        }
        desktopOpener() = [](const QUrl &) { return false; };
        qunsetenv("MUREL_DOWNLOAD_DIR");
    }

    // A Downloads folder the client makes is the user's alone; one that is there already is left as it is.
    void downloadFoldersTheClientMakesArePrivate()
    {
        QTemporaryDir tmp;
        const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                              | QFileDevice::ExeOther;
        const auto ownerBits = [](const QString &path) {
            // Qt reports the current user's rights in separate User flags beside the Owner ones.
            // They are masked out so that the result can be compared with owner, group and other
            // bits alone.
            return QFileInfo(path).permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        };
        // Neither "new" nor "Downloads" exists yet, so saveNewFile has to make the parent too.
        const QString made = tmp.filePath(QStringLiteral("new/Downloads"));
        QVERIFY(!saveNewFile(made, QStringLiteral("a.txt"), "a").isEmpty());
        QCOMPARE(ownerBits(made), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QString existing = tmp.filePath(QStringLiteral("Downloads"));
        QVERIFY(QDir().mkdir(existing));
        // Set explicitly because the mode mkdir gives depends on the process's umask.
        QVERIFY(QFile::setPermissions(existing, open));
        const QString saved = saveNewFile(existing, QStringLiteral("b.txt"), "b");
        QVERIFY(!saved.isEmpty());
        QCOMPARE(ownerBits(existing), open);
        // The file is private even though its folder can be read by others.
        QCOMPARE(ownerBits(saved), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // Uses the same input as the bidi row above and expects the same result, so a displayed name
    // and a saved one agree. Accented letters and an emoji, which takes two UTF-16 units, must
    // pass through unchanged.
    void aFileCardShowsTheSavedName()
    {
        QCOMPARE(cleanFileName(QStringLiteral("Q3-report\u202Efdp.exe")), QStringLiteral("Q3-reportfdp.exe"));
        QCOMPARE(cleanFileName(QStringLiteral("r\u00E9sum\u00E9 \U0001F600.pdf")),
                 QStringLiteral("r\u00E9sum\u00E9 \U0001F600.pdf"));
    }

    void copiedFileLinksCarryNoToken_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("shared");
        // With no other parameter left, the question mark goes too.
        QTest::newRow("token only") << "http://127.0.0.1:8001/talvo/files/F1?token=secret"
                                    << "http://127.0.0.1:8001/talvo/files/F1";
        // The other parameters keep their order, and %2F stays encoded; decoded, it would split
        // the file's id into two path segments.
        QTest::newRow("token among others") << "https://chat.example/talvo/files/F%2F1?a=1&token=secret&b=2"
                                            << "https://chat.example/talvo/files/F%2F1?a=1&b=2";
    }

    void copiedFileLinksCarryNoToken()
    {
        QFETCH(QString, address);
        QFETCH(QString, shared);
        QCOMPARE(shareableFileAddress(address), shared);
    }

    void linksWhoseLabelNamesAnotherHostAsk_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("asks"); // "goes to|says", empty when it opens at once

        QTest::newRow("another host") << "bank.example"
                                      << "https://evil.example/login"
                                      << "evil.example|bank.example";
        // Only the hosts are compared, so the label's host is taken out of a full address first.
        QTest::newRow("address label, another host") << "https://bank.example/login"
                                                     << "http://evil.example"
                                                     << "evil.example|bank.example";
        // The label matches the start of the real host, but a host belongs to the domain at its
        // end, so this is a different site.
        QTest::newRow("suffix trick") << "bank.example"
                                      << "https://bank.example.evil.example/"
                                      << "bank.example.evil.example|bank.example";
        // The second letter is the Cyrillic U+0430. The label's host is given in its ASCII form,
        // since otherwise both names in the question would look alike.
        QTest::newRow("look-alike letter") << QStringLiteral("b\u0430nk.example") << "https://bank.example/"
                                           << "bank.example|xn--bnk-6cd.example";
        QTest::newRow("same host") << "https://bank.example/login"
                                   << "https://bank.example/other"
                                   << "";
        QTest::newRow("www") << "www.bank.example"
                             << "https://bank.example/"
                             << "";
        // A host that ends in a dot plus the label's host counts as the same site, so this opens
        // at once.
        QTest::newRow("subdomain") << "bank.example"
                                   << "https://login.bank.example/"
                                   << "";
        QTest::newRow("capitals") << "BANK.example"
                                  << "https://bank.EXAMPLE/"
                                  << "";
        QTest::newRow("words") << "click here"
                               << "https://evil.example/"
                               << "";
        // A dot alone does not make a label a host name.
        QTest::newRow("version number") << "1.2"
                                        << "https://evil.example/"
                                        << "";
    }

    void linksWhoseLabelNamesAnotherHostAsk()
    {
        QFETCH(QString, label);
        QFETCH(QString, url);
        QFETCH(QString, asks);

        const std::optional<LinkHostMismatch> mismatch = linkHostMismatch(label, url);
        // No mismatch becomes a null QString, which compares equal to the empty text in the row.
        QCOMPARE(mismatch ? mismatch->actual + u'|' + mismatch->shown : QString(), asks);

        QWidget window;
        window.show();
        QStringList opened;
        openLinkChecked(&window, url, label, [&opened](const QString &u) {
            opened.append(u);
            return true;
        });
        auto *confirm = window.findChild<QDialog *>(QStringLiteral("open-link-confirm"));
        QCOMPARE(bool(confirm), !asks.isEmpty());
        if (asks.isEmpty()) {
            QCOMPARE(opened, QStringList{url});
            return;
        }
        QVERIFY(opened.isEmpty());
        // Reading mismatch is valid here: asks is not empty, and the comparison above has already
        // shown that the two agree.
        QCOMPARE(confirm->findChild<QLabel *>(QStringLiteral("open-link-confirm-text"))->text(),
                 QStringLiteral("This link goes to %1, not %2.").arg(mismatch->actual, mismatch->shown));
        confirm->findChild<QPushButton *>(QStringLiteral("open-link-open"))->click();
        QCOMPARE(opened, QStringList{url});
    }
};

QTEST_MAIN(TestOutsideInput)
#include "tst_outside_input.moc"
