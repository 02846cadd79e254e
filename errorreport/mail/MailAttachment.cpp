/*
 * Writes the files that go with a report mail into its working folder, each under a name that
 * path() reduces to a plain file name, and reports failure as an empty path with the reason sent
 * to the mail log. keepForUser() instead copies a finished attachment into a new dated folder
 * readable by the owner only, then removes the oldest dated folders beyond KeptForUser.
 */
#include "mail/MailAttachment.h"

#include "mail/Log.h"

#include "mail/PaletteImage.h"
#include "mail/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace rozpakuj::errorreport::MailAttachment {

QString path(const WorkingFolder& folder, const QString& name) {
    // Only the last component counts, so "../x" or "/tmp/x" becomes "x"; "." and ".." are refused
    // because they name folders, not files.
    const QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return {};
    return folder.filePath(fileName);
}

QString writeFile(const WorkingFolder& folder, const QString& name, const QByteArray& content) {
    const QString target = path(folder, name);
    if (target.isEmpty())
        return {};
    // QSaveFile writes beside the target and replaces it only on commit(), so a failed write
    // leaves no half-written file under the name.
    QSaveFile file(target);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    if (!written)
        qCDebug(mailLog) << "attachment not written:" << target << file.errorString();
    return written ? target : QString();
}

QString writePng(const WorkingFolder& folder, const QString& name, const QImage& image,
                 PngColours colours) {
    const QString target = path(folder, name);
    if (target.isEmpty() || image.isNull())
        return {};
    const bool written = colours == PngColours::Palette ? PaletteImage::savePng(image, target)
                                                        : image.save(target, "PNG");
    if (!written)
        qCDebug(mailLog) << "picture not written:" << target;
    return written ? target : QString();
}

QString writeZip(const WorkingFolder& folder, const QString& zipName, const QString& memberName,
                 const QString& memberPath) {
    const QString target = path(folder, zipName);
    if (target.isEmpty())
        return {};
    // ZipWriter reports every failure by throwing; close() is called here, not left to the
    // destructor, so that an error while finishing the archive is caught too.
    try {
        ZipWriter writer(target);
        writer.addFileFromDisk(memberName, memberPath);
        writer.close();
    } catch (const EZipError& e) {
        qCDebug(mailLog) << "no archive" << target << ":" << e.message();
        return {};
    }
    return target;
}

namespace {

// A new file readable by its owner alone: an attachment holds the report, and a copy
// would otherwise take the source's mode or the umask's.
bool copyPrivately(const QString& from, const QString& to) {
    // NewOnly fails when the target already exists, so the copy never writes into a file or link
    // that was there before.
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly) ||
        !target.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                     QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    while (!source.atEnd()) {
        // Reads in 64 KiB pieces; an empty piece before the end is a read error, and any error
        // removes the partial copy.
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.remove();
            return false;
        }
    }
    if (!target.flush()) {
        target.remove();
        return false;
    }
    return true;
}

} // namespace

QString keepForUser(const QString& file, const QString& folder) {
    // Matches a bare stamp and one with the "-n" suffix added below, so only folders named this
    // way are ever pruned.
    static const QRegularExpression Stamp(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d-\\d{3}(-\\d+)?$"));
    const QDir dir(folder);
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"));
    QString copyFolder = dir.filePath(stamp);
    // exists() is false for a dangling symbolic link, which would still block the folder, hence
    // the second test; the first clash tries "<stamp>-2", then "-3" and so on.
    for (int n = 2; QFileInfo(copyFolder).exists() || QFileInfo(copyFolder).isSymLink(); ++n)
        copyFolder = dir.filePath(stamp + u'-' + QString::number(n));
    // The file keeps its own name, the one the user is told; the folder says when.
    const QString target = copyFolder + u'/' + QFileInfo(file).fileName();
    if (!QDir().mkpath(copyFolder) || !copyPrivately(file, target)) {
        qCDebug(mailLog) << "attachment not kept:" << target;
        return {};
    }
    // Only the dated folders made here go, the oldest first (the stamp sorts by time).
    QStringList kept =
        dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)
            .filter(Stamp);
    // The first 23 characters are the stamp; for equal stamps the shorter name goes first, then
    // text order, so "<stamp>", "<stamp>-2" and "<stamp>-10" sort in the order they were made,
    // which plain text order would not give.
    std::sort(kept.begin(), kept.end(), [](const QString& a, const QString& b) {
        return a.left(23) != b.left(23) ? a < b
                                        : a.size() < b.size() || (a.size() == b.size() && a < b);
    });
    // The folder just made is among those counted; with 5 dated folders and KeptForUser 3, indexes
    // 0 and 1, the two oldest, are removed.
    for (qsizetype i = 0; i + KeptForUser < kept.size(); ++i)
        QDir(dir.filePath(kept[i])).removeRecursively();
    return target;
}

} // namespace rozpakuj::errorreport::MailAttachment
