#pragma once

#include "storage/WorkingFolder.h"

#include <QByteArray>
#include <QImage>
#include <QString>

// Files made in a report's working folder to go with its mail. Every function
// gives the path of the file made, or an empty string when it could not be
// made; a name from the settings is a file name only and never leads out of
// the folder.
namespace rozpakuj::errorreport::MailAttachment {

enum class PngColours {
    AsTaken, // the image's own colours
    Palette, // at most 256 colours, the form in which screenshots travel
};

// `name` inside `folder`; empty for a name that is no plain file name.
[[nodiscard]] QString path(const WorkingFolder& folder, const QString& name);

[[nodiscard]] QString writeFile(const WorkingFolder& folder, const QString& name,
                                const QByteArray& content);

[[nodiscard]] QString writePng(const WorkingFolder& folder, const QString& name,
                               const QImage& image, PngColours colours);

// A zip archive `zipName` holding the file at `memberPath` as `memberName`.
[[nodiscard]] QString writeZip(const WorkingFolder& folder, const QString& zipName,
                               const QString& memberName, const QString& memberPath);

} // namespace rozpakuj::errorreport::MailAttachment
