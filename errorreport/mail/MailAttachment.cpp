#include "mail/MailAttachment.h"

#include "mail/Log.h"

#include "mail/PaletteImage.h"
#include "mail/ZipWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace rozpakuj::errorreport::MailAttachment {

QString path(const WorkingFolder& folder, const QString& name) {
    const QString fileName = QFileInfo(name).fileName();
    if (fileName.isEmpty() || fileName == u"." || fileName == u"..")
        return {};
    return folder.filePath(fileName);
}

QString writeFile(const WorkingFolder& folder, const QString& name, const QByteArray& content) {
    const QString target = path(folder, name);
    if (target.isEmpty())
        return {};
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

QString keepForUser(const QString& file, const QString& folder) {
    const QFileInfo source(file);
    if (!QDir().mkpath(folder)) {
        qCDebug(mailLog) << "no folder to keep" << file << "in:" << folder;
        return {};
    }
    const QDir dir(folder);
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz"));
    const QString pattern = source.completeBaseName() + QStringLiteral("-%1") +
                            (source.suffix().isEmpty() ? QString() : u'.' + source.suffix());
    QString target = dir.filePath(pattern.arg(stamp));
    for (int n = 2; QFileInfo(target).exists() || QFileInfo(target).isSymLink(); ++n)
        target = dir.filePath(pattern.arg(stamp + u'-' + QString::number(n)));
    if (!QFile::copy(file, target)) {
        qCDebug(mailLog) << "attachment not kept:" << target;
        return {};
    }
    // The stamp in the name sorts by time; only plain files of that name pattern go.
    QStringList kept = dir.entryList({pattern.arg(QStringLiteral("*"))},
                                     QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (qsizetype i = 0; i + KeptForUser < kept.size(); ++i)
        QFile::remove(dir.filePath(kept[i]));
    return target;
}

} // namespace rozpakuj::errorreport::MailAttachment
