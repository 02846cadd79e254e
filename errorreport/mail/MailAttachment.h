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

// Attachment copies kept for the user in a folder of their own; older ones go.
inline constexpr int KeptForUser = 3;

// Copies the attachment at `file` into a new folder named after the date and time
// ("<folder>/<yyyy-MM-dd_HH-mm-ss-zzz>/<its file name>"), for an attachment a route could not
// carry: the user is told where it is and must still find it after the working folder is
// gone. Of such dated folders the newest KeptForUser stay. Gives the copy's path, empty when
// none could be made.
[[nodiscard]] QString keepForUser(const QString& file, const QString& folder);

} // namespace rozpakuj::errorreport::MailAttachment
