/*
 * Checks the parts a bug-report mail is built from: ZipWriter archives read back through minizip,
 * screenshots turned into palette PNGs by PaletteImage, copies made by
 * MailAttachment::keepForUser, and WorkingFolder, a private per-user folder made under a given
 * root. readEntry and entryCount open a finished archive on their own, so each zip test first lets
 * ZipWriter finish, through its destructor or close, before reading. The WorkingFolder tests fill
 * the per-user parent by hand or squat its name, then call userParent, the constructor or
 * removeLeftovers. They inspect the result with lstat, so a symlink is seen as itself.
 */
#include "SkipForWant.h"
#include "core/Exception.h"
#include "mail/MailAttachment.h"
#include "mail/PaletteImage.h"
#include "mail/ZipWriter.h"
#include "storage/WorkingFolder.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <minizip/unzip.h>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace rozpakuj::errorreport;

namespace {

// Deleter for a minizip handle held in a unique_ptr<void>; unique_ptr does not call it when
// unzOpen64 returned null.
struct UnzipCloser {
    void operator()(void* handle) const { unzClose(static_cast<unzFile>(handle)); }
};

struct ZipEntry {
    QByteArray data;
    bool encrypted = false;
    bool utf8Name = false;
};

// Locates the named entry case-sensitively (last argument 1), sizes a buffer from the header's
// uncompressed size and reads exactly that much; any failing step yields nullopt.
std::optional<ZipEntry> readEntry(const QString& zipPath, const QString& name) {
    std::unique_ptr<void, UnzipCloser> zip(unzOpen64(QFile::encodeName(zipPath).constData()));
    if (!zip)
        return std::nullopt;
    const auto zf = static_cast<unzFile>(zip.get());
    if (unzLocateFile(zf, name.toUtf8().constData(), 1) != UNZ_OK)
        return std::nullopt;
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zf, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
        return std::nullopt;
    if (unzOpenCurrentFile(zf) != UNZ_OK)
        return std::nullopt;
    // Bit 0 of the general-purpose flag marks encryption, and bit 11 marks a name stored in UTF-8.
    ZipEntry entry{QByteArray(static_cast<qsizetype>(info.uncompressed_size), '\0'),
                   (info.flag & 1u) != 0, (info.flag & (1u << 11)) != 0};
    // For an empty entry the buffer is empty, and a read of 0 bytes matches its size.
    const int read =
        unzReadCurrentFile(zf, entry.data.data(), static_cast<unsigned>(entry.data.size()));
    if (unzCloseCurrentFile(zf) != UNZ_OK || read != entry.data.size())
        return std::nullopt; // closing checks the CRC
    return entry;
}

// Number of entries in the central directory, or -1 if the archive cannot be opened or read.
int entryCount(const QString& zipPath) {
    std::unique_ptr<void, UnzipCloser> zip(unzOpen64(QFile::encodeName(zipPath).constData()));
    unz_global_info64 info{};
    if (!zip || unzGetGlobalInfo64(static_cast<unzFile>(zip.get()), &info) != UNZ_OK)
        return -1;
    return static_cast<int>(info.number_entry);
}

// Red runs over x % 256 and green over y, so the 320 × 200 pixels already hold 256 × 200 = 51200
// distinct colours, far more than a 256-entry palette.
QImage manyColours() {
    QImage image(320, 200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
    return image;
}

// lstat describes a symlink as itself; if it fails, the zeroed struct is returned and S_ISDIR on
// it is false.
struct stat statOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

class TestAttachments : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zipHoldsTheFilesWithoutPassword_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("data");
        // The rows cover a real palette PNG, a non-ASCII name and an empty file.
        QTest::newRow("screenshot")
            << QStringLiteral("Screenshot.png") << PaletteImage::pngBytes(manyColours());
        QTest::newRow("Polish name") << QStringLiteral("zrzut_ekranu_ąę.png") << QByteArray("abc");
        QTest::newRow("empty file") << QStringLiteral("pusty.txt") << QByteArray();
    }
    void zipHoldsTheFilesWithoutPassword() {
        QFETCH(QString, name);
        QFETCH(QByteArray, data);
        QTemporaryDir dir;
        const QString zipPath = dir.filePath(QStringLiteral("BugReport.zip"));
        {
            ZipWriter zip(zipPath);
            // A second entry after the one under test checks that the archive holds both.
            zip.addFile(name, data);
            zip.addFile(QStringLiteral("second.txt"), "2");
        } // the destructor finishes the archive
        QCOMPARE(entryCount(zipPath), 2);
        const auto entry = readEntry(zipPath, name);
        QVERIFY(entry);
        QCOMPARE(entry->data, data);
        QVERIFY(!entry->encrypted);
        // The UTF-8 name flag is expected for every name, plain ASCII included.
        QVERIFY(entry->utf8Name);
    }

    void zipFromDiskAndExplicitClose() {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("Screenshot.png"));
        QVERIFY(PaletteImage::savePng(manyColours(), png));
        const QString zipPath = dir.filePath(QStringLiteral("BugReport.zip"));
        ZipWriter zip(zipPath);
        zip.addFileFromDisk(QStringLiteral("Screenshot.png"), png);
        // After close the writer refuses further files with EZipError.
        zip.close();
        QVERIFY_THROWS_EXCEPTION(EZipError, zip.addFile(QStringLiteral("late.txt"), "x"));
        QFile f(png);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(readEntry(zipPath, QStringLiteral("Screenshot.png"))->data, f.readAll());
    }

    void zipFailuresThrow() {
        QTemporaryDir dir;
        // A missing target folder throws at construction; a missing source file throws at
        // addFileFromDisk.
        QVERIFY_THROWS_EXCEPTION(EZipError,
                                 ZipWriter(dir.filePath(QStringLiteral("no/such/BugReport.zip"))));
        ZipWriter zip(dir.filePath(QStringLiteral("BugReport.zip")));
        QVERIFY_THROWS_EXCEPTION(
            EZipError,
            zip.addFileFromDisk(QStringLiteral("x"), dir.filePath(QStringLiteral("missing"))));
    }

    // An archive a mailto link cannot carry is kept where the user can find it later; of
    // such copies the newest three stay.
    void attachmentKeptForTheUser() {
        QTemporaryDir dir;
        const QString keep = dir.filePath(QStringLiteral("dane/ExceptionLog/rozpakuj/BugReport"));
        // Four dated folders and one undated one exist beforehand; with the new copy, the two
        // oldest dated folders must go and moje stays.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(QDir().mkpath(keep + QStringLiteral("/2020-01-0%1_00-00-00-000").arg(i)));
        QVERIFY(QDir().mkpath(keep + QStringLiteral("/moje")));
        const QString source = dir.filePath(QStringLiteral("BugReport.zip"));
        QFile zip(source);
        QVERIFY(zip.open(QIODevice::WriteOnly));
        zip.write("PK archiwum");
        zip.close();

        // The copy is the user's alone, whatever the source's mode and the umask.
        QVERIFY(zip.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ReadOther));
        // umask is process-wide, so the old value is put back right after the call.
        const mode_t umaskWas = ::umask(022);
        const QString kept = MailAttachment::keepForUser(source, keep);
        ::umask(umaskWas);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(kept).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0600);
        QVERIFY(kept.startsWith(keep + u'/'));
        QVERIFY(kept.endsWith(QStringLiteral("/BugReport.zip")));
        QFile copy(kept);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("PK archiwum"));
        // The newest three dated folders stay, the new one among them; others are not ours.
        QCOMPARE(QDir(keep).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("2020-01-03_00-00-00-000"),
                              QStringLiteral("2020-01-04_00-00-00-000"),
                              QFileInfo(kept).dir().dirName(), QStringLiteral("moje")}));
    }

    void workingFolderIsPrivateAndGoesAway() {
        QTemporaryDir root;
        QString path;
        {
            // Two folders under the same root get distinct paths in the same per-user parent.
            WorkingFolder a(root.path());
            WorkingFolder b(root.path());
            path = a.path();
            QVERIFY(a.path() != b.path());
            const QString parent = WorkingFolder::userParent(root.path());
            QCOMPARE(QFileInfo(a.path()).absolutePath(), parent);
            // The parent and the folder must each be a real directory rather than a symlink, with
            // mode 0700, owned by the effective user.
            for (const QString& p : {parent, a.path()}) {
                const struct stat st = statOf(p);
                QVERIFY(S_ISDIR(st.st_mode));
                QCOMPARE(st.st_mode & 0777, mode_t(0700));
                QCOMPARE(st.st_uid, ::geteuid());
            }
            // A file and nested folders are left inside, so the destructor has to remove the
            // folder with all its contents.
            QFile f(a.filePath(QStringLiteral("Screenshot.png")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(QDir().mkpath(a.filePath(QStringLiteral("sub/dir"))));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    void leftoversAreRemoved() {
        QTemporaryDir root;
        const QString parent = WorkingFolder::userParent(root.path());
        QVERIFY(!parent.isEmpty());
        QVERIFY(QDir().mkpath(parent + QStringLiteral("/work-old/inner")));
        // Left by an earlier exception of this process, and by a process that is gone.
        QVERIFY(QDir().mkpath(parent + QStringLiteral("/work-%1-AbCdEf").arg(::getpid())));
        QVERIFY(QDir().mkpath(parent + QStringLiteral("/work-2147483646-AbCdEf/x")));
        QFile stray(parent + QStringLiteral("/stray.txt"));
        QVERIFY(stray.open(QIODevice::WriteOnly));
        stray.close();
        // A symlink inside must go without its target being touched.
        QTemporaryDir outside;
        QFile kept(outside.filePath(QStringLiteral("kept.txt")));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();
        // The symlink points outside the parent; removal must unlink it without descending into
        // it, so kept.txt survives.
        QVERIFY(QFile::link(outside.path(), parent + QStringLiteral("/link")));
        WorkingFolder::removeLeftovers(root.path());
        // The parent ends up completely empty, hidden and system entries included, even the folder
        // named for this very process.
        QVERIFY(QDir(parent).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System |
                                     QDir::NoDotAndDotDot));
        QVERIFY(QFile::exists(outside.filePath(QStringLiteral("kept.txt"))));
    }

    void folderOfAnotherRunningInstanceStays() {
        QTemporaryDir root;
        const QString parent = WorkingFolder::userParent(root.path());
        QVERIFY(!parent.isEmpty());
        // pid 1 always runs and is never this test.
        const QString other = parent + QStringLiteral("/work-1-AbCdEf");
        // A folder named for a running pid is left alone.
        QVERIFY(QDir().mkpath(other));
        WorkingFolder::removeLeftovers(root.path());
        QVERIFY(QFileInfo::exists(other));
    }

    void parentNotOursIsNotUsed_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("symlink to another folder") << "symlink";
        QTest::newRow("open to others") << "mode";
        QTest::newRow("owned by another user") << "owner";
        QTest::newRow("a regular file") << "file";
    }
    void parentNotOursIsNotUsed() {
        QFETCH(QString, how);
        QTemporaryDir root;
        QTemporaryDir elsewhere;
        // The parent is expected under the name rozpakuj- plus the effective uid; each row makes
        // that name unusable in one way.
        const QString parent = root.filePath(QStringLiteral("rozpakuj-%1").arg(::geteuid()));
        const QByteArray native = QFile::encodeName(parent);
        if (how == u"symlink") {
            QVERIFY(QFile::link(elsewhere.path(), parent));
        } else if (how == u"file") {
            QFile f(parent);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(::mkdir(native.constData(), 0700) == 0);
            if (how == u"mode") {
                QVERIFY(::chmod(native.constData(), 0777) == 0);
            } else {
                // Handing the folder to uid 65534 needs root, so the row is skipped otherwise.
                if (::geteuid() != 0)
                    ROZPAKUJ_SKIP_FOR_WANT("only root can give a folder to another user");
                QVERIFY(::chown(native.constData(), 65534, 65534) == 0);
            }
        }
        // userParent returns an empty string for a name that is not a private directory of this
        // user.
        QCOMPARE(WorkingFolder::userParent(root.path()), QString());
        {
            // The folder is still made, directly in root, with a rozpakuj-<uid>- prefix and mode
            // 0700.
            WorkingFolder folder(root.path());
            // Made privately beside the squatted name instead.
            QCOMPARE(QFileInfo(folder.path()).absolutePath(),
                     QFileInfo(root.path()).absoluteFilePath());
            QVERIFY(QFileInfo(folder.path())
                        .fileName()
                        .startsWith(QStringLiteral("rozpakuj-%1-").arg(::geteuid())));
            QCOMPARE(statOf(folder.path()).st_mode & 0777, mode_t(0700));
        }
        WorkingFolder::removeLeftovers(root.path()); // must not touch the squatted one
        // The squatted name and the symlink's target are both left in place.
        QVERIFY(QFileInfo::exists(parent));
        QVERIFY(QDir(elsewhere.path()).exists());
    }

    void workingFolderThatCannotBeMadeThrows() {
        QTemporaryDir root;
        QFile blocker(root.filePath(QStringLiteral("plik")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The root is a regular file, so no folder can be made under it and the constructor throws
        // EOSError.
        QVERIFY_THROWS_EXCEPTION(rozpakuj::EOSError, WorkingFolder(blocker.fileName()));
    }

    void screenshotBecomesAPalettePng() {
        const QImage source = manyColours();
        const QByteArray png = PaletteImage::pngBytes(source);
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        // IHDR: bit depth 8, colour type 3 (palette).
        QCOMPARE(int(png.at(24)), 8);
        QCOMPARE(int(png.at(25)), 3);
        const QImage loaded = QImage::fromData(png, "PNG");
        QCOMPARE(loaded.size(), source.size());
        QCOMPARE(loaded.format(), QImage::Format_Indexed8);
        // Loaded back, the palette holds at most 256 colours, though the source has tens of
        // thousands.
        QVERIFY(loaded.colorCount() <= 256);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screenshot.png"));
        QVERIFY(PaletteImage::savePng(source, path));
        QCOMPARE(QImage(path).format(), QImage::Format_Indexed8);
        // A null image gives no bytes and no file.
        QVERIFY(PaletteImage::pngBytes(QImage()).isEmpty());
        QVERIFY(!PaletteImage::savePng(QImage(), dir.filePath(QStringLiteral("none.png"))));
    }
};

QTEST_MAIN(TestAttachments)
#include "tst_attachments.moc"
