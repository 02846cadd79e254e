/*
 * Turns the program's arguments into at most one archive path or a refusal text. asksForHelp scans
 * the raw argv before Qt exists. read works on the decoded arguments: it honours "--", refuses
 * unknown options and multiple paths, then makes the single path absolute. Finally it opens the
 * file to prove it is a regular file this user can read.
 */
#include "CommandLine.h"

#include "AppTexts.h"
#include "RestoreTexts.h"
#include "core/FileDescriptor.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace rozpakuj::CommandLine {
namespace {

const QLatin1String EndOfOptions("--");

// A lone "-" is not an option; it counts as a path.
bool isOption(const QString& argument) {
    return argument.startsWith(u'-') && argument.size() > 1;
}

// Why `path` cannot be the archive, or nothing when it can. Opened (never
// blocking, a pipe included) rather than looked at: the rights that count are
// the ones the open meets.
std::optional<QString> unreadableReason(const QString& path) {
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
    // the descriptor from passing to child processes.
    const FileDescriptor fd(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    // The reason comes from errno as the failed open left it.
    if (!fd.isOpen())
        return RestoreTexts::fileErrorReason(errno);
    struct stat info {};
    // A failed fstat reads the same as a non-regular file, such as a directory or a pipe.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return RestoreTexts::notRegularFile();
    return std::nullopt;
}

} // namespace

bool asksForHelp(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        // Everything after "--" is a path, so "rozpakuj -- -h" prints no help.
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

Request read(const QStringList& arguments, const QString& currentFolder) {
    QStringList paths;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        // Only the first "--" ends options; a later one is taken as a path.
        if (!optionsEnded && argument == EndOfOptions) {
            optionsEnded = true;
            continue;
        }
        // The first unknown option refuses the whole line, even when a path came before it.
        if (!optionsEnded && isOption(argument))
            return {{}, AppTexts::unknownOption(argument)};
        paths.append(argument);
    }
    if (paths.isEmpty())
        return {};
    if (paths.size() > 1)
        return {{}, AppTexts::severalArchives(paths)};
    // Resolved against currentFolder and normalised: "../a/./b.fbk" from /home/x becomes
    // /home/a/b.fbk.
    const QString path = QDir::cleanPath(QDir(currentFolder).absoluteFilePath(paths.first()));
    if (const std::optional<QString> reason = unreadableReason(path))
        return {{}, AppTexts::archiveNotTaken(RestoreTexts::archiveNamed(path, *reason))};
    return {path, std::nullopt};
}

} // namespace rozpakuj::CommandLine
