#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What the program takes from its command line: the name of one archive,
// which fills the archive field; nothing else. Qt's own arguments
// (-platform and the like) are gone by the time it is read.
namespace rozpakuj::CommandLine {

struct Request {
    QString archive;                // absolute; empty when none was taken
    std::optional<QString> refusal; // what was not taken, and why
    friend bool operator==(const Request&, const Request&) = default;
};

// "-h" or "--help" among the arguments (before a "--"): the usage is printed
// and the program ends, before anything needs a display.
[[nodiscard]] bool asksForHelp(int argc, const char* const* argv);

// `arguments` without the program's name; a relative path is taken against
// `currentFolder`. A path counts only when it names a regular file this user
// can open for reading.
[[nodiscard]] Request read(const QStringList& arguments, const QString& currentFolder);

} // namespace rozpakuj::CommandLine
