#pragma once

#include <QByteArray>
#include <QStringList>

namespace rozpakuj::errorreport {

// The words of a process's command line as /proc/<pid>/cmdline holds them
// (each ended by a NUL), the program first. Empty words stay, as the program
// was given them; a line without its last NUL (a process that rewrote it)
// still yields its words.
[[nodiscard]] QStringList commandLineWords(const QByteArray& cmdline);

} // namespace rozpakuj::errorreport
