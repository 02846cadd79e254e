#include "mail/MailAttachment.h"

#include "mail/Log.h"

#include "mail/PaletteImage.h"
#include "mail/ZipWriter.h"

#include <QFileInfo>
#include <QSaveFile>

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

} // namespace rozpakuj::errorreport::MailAttachment
