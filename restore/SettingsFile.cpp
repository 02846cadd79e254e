/*
 * Reads the settings file only after checking owner and write bits on every folder from "/" down
 * to it and on the file itself; otherwise it gives back a refusal text in Polish. read resolves
 * the folder path once with realpath, then reopens each step with openat and O_NOFOLLOW relative
 * to the descriptor of the previous step, and checks each step with fstat. The file is checked
 * with fstatat before it is opened and with fstat after. The text namespace builds every message,
 * and openFailed turns the errno of a failed open into Absent, Untrusted or Unreadable.
 */
#include "SettingsFile.h"

#include "core/FileDescriptor.h"
#include "core/RetryOnInterrupt.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace rozpakuj::SettingsFile {
namespace {

QString userName(uid_t uid) {
    const passwd* entry = ::getpwuid(uid);
    // A uid with no passwd entry is shown as its number.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid) {
    const group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

// The user's texts about the settings file, all here.
namespace text {

QString untrusted(const QString& file, const QString& reason, uid_t user) {
    // When the user is root, only root is named as an allowed owner.
    const QString owners = user == 0
                               ? QStringLiteral("roota")
                               : QStringLiteral("roota albo do użytkownika %1").arg(userName(user));
    return QStringLiteral("Plik ustawień programu nie jest używany, bo mógł go zmienić inny "
                          "użytkownik: %1. Nic nie zostanie rozpakowane, dopóki administrator "
                          "tego nie poprawi: plik i foldery, w których leży, mają należeć do "
                          "%2 i nikt inny nie może mieć prawa ich zapisu.\r\r%3")
        .arg(reason, owners, file);
}

QString unreadable(const QString& file, const QString& why) {
    return QStringLiteral("Nie można odczytać pliku ustawień programu: %1. Nic nie zostanie "
                          "rozpakowane, bo to ten plik wskazuje, gdzie rozpakowywać.\r\r%2")
        .arg(why, file);
}

QString link(const QString& what) {
    return QStringLiteral("%1 jest dowiązaniem symbolicznym").arg(what);
}

QString notRegular() {
    return QStringLiteral("to nie jest zwykły plik");
}

QString ownedBy(const QString& what, uid_t owner) {
    return QStringLiteral("%1 należy do użytkownika %2").arg(what, userName(owner));
}

QString writableBy(const QString& what, const struct stat& info) {
    // The callers reach this only when a group or other write bit is set. Other-write is reported
    // ahead of group-write.
    if (info.st_mode & S_IWOTH)
        return QStringLiteral("%1 może zapisywać każdy").arg(what);
    return QStringLiteral("%1 może zapisywać grupa „%2”").arg(what, groupName(info.st_gid));
}

QString theFile() {
    return QStringLiteral("plik");
}

QString inFolder(const QString& folder) {
    return QStringLiteral("w folderze „%1”").arg(folder);
}

QString theFolder(const QString& folder) {
    return QStringLiteral("folder „%1”").arg(folder);
}

// Who may read what `info` describes: a file (read bits) or the folder that
// holds it (search bits).
QString readers(const struct stat& info, uid_t user, bool folder) {
    // For a folder it is the search (execute) bit that lets anyone through to the file.
    const mode_t ownerBit = folder ? S_IXUSR : S_IRUSR;
    const mode_t groupBit = folder ? S_IXGRP : S_IRGRP;
    QStringList who{QStringLiteral("root")};
    // Root is always listed first, so the owner is added only when it is someone else and the
    // owner bit is set.
    if (info.st_uid != 0 && (info.st_mode & ownerBit))
        who.append(QStringLiteral("użytkownik %1").arg(userName(info.st_uid)));
    QString hint;
    if (info.st_mode & groupBit) {
        const QString group = groupName(info.st_gid);
        who.append(QStringLiteral("członkowie grupy „%1”").arg(group));
        hint = QStringLiteral(" (do grupy dodaje administrator: „adduser %1 %2”; potem trzeba "
                              "zalogować się ponownie)")
                   .arg(userName(user), group);
    }
    // The list always holds "root", so takeLast has something to take. ["root", "użytkownik a",
    // "członkowie grupy „b”"] becomes "root, użytkownik a i członkowie grupy „b”".
    const QString last = who.takeLast();
    const QString list = who.isEmpty() ? last : who.join(QStringLiteral(", ")) + " i " + last;
    return QStringLiteral("brak uprawnień; czytać go mogą tylko: %1%2").arg(list, hint);
}

QString noPermission() {
    return QStringLiteral("brak uprawnień");
}

} // namespace text

bool ownedByRootOr(const struct stat& info, uid_t user) {
    return info.st_uid == 0 || info.st_uid == user;
}

std::optional<QString> fileProblem(const struct stat& info, uid_t user) {
    // The link test comes first, so a link is reported as a link rather than as "not a regular
    // file".
    if (S_ISLNK(info.st_mode))
        return text::link(text::theFile());
    if (!S_ISREG(info.st_mode))
        return text::notRegular();
    if (!ownedByRootOr(info, user))
        return text::ownedBy(text::theFile(), info.st_uid);
    // Group read is allowed; only the write bits make the file untrusted.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return text::writableBy(text::theFile(), info);
    return std::nullopt;
}

// In a folder another user may write to, the file can be renamed away and
// replaced; a sticky folder lets only a name's owner do that.
std::optional<QString> folderProblem(const struct stat& info, const QString& folder, uid_t user) {
    if (!ownedByRootOr(info, user))
        return text::ownedBy(text::theFolder(folder), info.st_uid);
    // A sticky bit excuses group and other write on a folder.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX))
        return text::writableBy(text::inFolder(folder), info);
    return std::nullopt;
}

Reading refused(Outcome outcome, QString refusal) {
    return Reading{.outcome = outcome, .content = {}, .refusal = std::move(refusal)};
}

Reading openFailed(int error, const QString& file, const QString& step, int parent, uid_t user) {
    switch (error) {
    // A missing step gives the default Reading, which is Absent.
    case ENOENT:
    case ENOTDIR:
        return Reading{};
    // With O_NOFOLLOW, ELOOP means the step is itself a symbolic link.
    case ELOOP:
        return refused(Outcome::Untrusted, text::untrusted(file, text::link(step), user));
    case EACCES: {
        // The parent folder is described to say who may search it. If fstat fails, only a bare "no
        // permission" is given.
        struct stat info {};
        if (::fstat(parent, &info) == 0)
            return refused(Outcome::Unreadable,
                           text::unreadable(file, text::readers(info, user, true)));
        return refused(Outcome::Unreadable, text::unreadable(file, text::noPermission()));
    }
    default:
        return refused(Outcome::Unreadable, text::unreadable(file, qt_error_string(error)));
    }
}

} // namespace

Reading read(const QString& path, uid_t user) {
    // Messages show the absolute path, while the walk works on bytes in the file-name encoding.
    const QString shown = QFileInfo(path).absoluteFilePath();
    const QByteArray name = QFile::encodeName(QFileInfo(path).fileName());
    // The folder's links are resolved once; the walk below then refuses any
    // link met on the way, as one swapped in after this would be.
    char resolved[PATH_MAX];
    // Only the folder is resolved, so a link in place of the file itself is not followed here and
    // is refused further down.
    if (!::realpath(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), resolved)) {
        // A missing folder means there is no file, not an error.
        if (errno == ENOENT || errno == ENOTDIR)
            return Reading{};
        if (errno == EACCES)
            return refused(Outcome::Unreadable, text::unreadable(shown, text::noPermission()));
        return refused(Outcome::Unreadable, text::unreadable(shown, qt_error_string(errno)));
    }

    // If opening "/" fails, the negative descriptor is caught by the check at the top of the first
    // pass.
    FileDescriptor folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    QByteArray walked = "/";
    // Splitting "/a/b" gives "", "a" and "b"; the empty parts are skipped in the loop.
    const QList<QByteArray> steps = QByteArray(resolved).split('/');
    for (qsizetype i = 0;; ++i) {
        struct stat info {};
        // Each pass checks the folder that is open at that point, starting with "/", so the last
        // folder is also checked before the break.
        if (folder.get() < 0 || ::fstat(folder.get(), &info) != 0)
            return refused(Outcome::Unreadable, text::unreadable(shown, qt_error_string(errno)));
        if (const auto problem = folderProblem(info, QFile::decodeName(walked), user))
            return refused(Outcome::Untrusted, text::untrusted(shown, *problem, user));
        while (i < steps.size() && steps.at(i).isEmpty())
            ++i;
        if (i == steps.size())
            break;
        const QByteArray next =
            walked.endsWith('/') ? walked + steps.at(i) : walked + '/' + steps.at(i);
        const int fd = ::openat(folder.get(), steps.at(i).constData(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return openFailed(errno, shown, text::theFolder(QFile::decodeName(next)), folder.get(),
                              user);
        folder.reset(fd);
        // The shown name follows the walk: "/" then "/a" then "/a/b".
        walked = next;
    }

    struct stat seen {};
    // AT_SYMLINK_NOFOLLOW makes fstatat describe a link itself rather than what it points to.
    if (::fstatat(folder.get(), name.constData(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return openFailed(errno, shown, text::theFile(), folder.get(), user);
    if (const auto problem = fileProblem(seen, user))
        return refused(Outcome::Untrusted, text::untrusted(shown, *problem, user));
    // Non-blocking: a FIFO put in its place must not hang the start-up.
    const FileDescriptor file(::openat(folder.get(), name.constData(),
                                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) {
        // Refused reading of the file itself: the readers are listed from the file's own read
        // bits, taken from `seen`.
        if (errno == EACCES)
            return refused(Outcome::Unreadable,
                           text::unreadable(shown, text::readers(seen, user, false)));
        return openFailed(errno, shown, text::theFile(), folder.get(), user);
    }
    // What counts is what was opened, not what was looked at before.
    if (::fstat(file.get(), &seen) != 0)
        return refused(Outcome::Unreadable, text::unreadable(shown, qt_error_string(errno)));
    // The file is checked again on the opened descriptor, because a different file may have been
    // put in place after fstatat.
    if (const auto problem = fileProblem(seen, user))
        return refused(Outcome::Untrusted, text::untrusted(shown, *problem, user));

    Reading reading{.outcome = Outcome::Read, .content = {}, .refusal = {}};
    char buffer[4096];
    for (;;) {
        // fstat just confirmed a regular file, for which non-blocking mode does not change how
        // read behaves; the loop stops at end of file.
        const ssize_t got =
            retryOnInterrupt([&] { return ::read(file.get(), buffer, sizeof buffer); });
        if (got == 0)
            break;
        if (got < 0)
            return refused(Outcome::Unreadable, text::unreadable(shown, qt_error_string(errno)));
        reading.content.append(buffer, got);
    }
    return reading;
}

} // namespace rozpakuj::SettingsFile
