#pragma once

#include <QString>
#include <QStringList>

// Every text of the program's start-up and window the user reads, in one place.
namespace rozpakuj::AppTexts {

// What `rozpakuj --help` prints.
[[nodiscard]] QString usage();

// Why the command line filled nothing in: an option the program does not
// know, more than one path, or a path that names no readable regular file
// (`named` is RestoreTexts::archiveNamed()).
[[nodiscard]] QString unknownOption(const QString& option);
[[nodiscard]] QString severalArchives(const QStringList& paths);
[[nodiscard]] QString archiveNotTaken(const QString& named);

// The desktop notification's action that brings the window back.
[[nodiscard]] QString showWindowAction();

} // namespace rozpakuj::AppTexts
