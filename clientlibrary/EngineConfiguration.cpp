#include "EngineConfiguration.h"

#include "ClientLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

namespace rozpakuj::EngineConfiguration {
namespace {

bool writableByOthers(const struct stat& info) {
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder of ours that only we may enter, made when missing.
bool privateSubfolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return false;
    return (info.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// Each file is replaced by a rename, so that an engine starting meanwhile in
// another of our processes reads the old one or the new one, never half.
QString temporaryName(const QString& file) {
    return file + QStringLiteral(".%1.new").arg(::getpid());
}

bool replaceWithLink(const QString& link, const QString& target) {
    const QString temporary = temporaryName(link);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    ::unlink(temporaryPath.constData());
    return ::symlink(QFile::encodeName(target).constData(), temporaryPath.constData()) == 0 &&
           ::rename(temporaryPath.constData(), QFile::encodeName(link).constData()) == 0;
}

// The engine does not take a character-set module reached through a link
// (WIN1250 is then "not installed"): a copy, made again when the system's
// one changes.
bool replaceWithCopy(const QString& copy, const QString& source) {
    const QFileInfo original(source);
    const QFileInfo present(copy);
    if (present.isFile() && !present.isSymLink() && present.size() == original.size() &&
        present.lastModified() == original.lastModified())
        return true;
    struct stat info {};
    if (::stat(QFile::encodeName(source).constData(), &info) != 0)
        return false;
    const QString temporary = temporaryName(copy);
    const QByteArray temporaryPath = QFile::encodeName(temporary);
    QFile::remove(temporary);
    const timespec times[2] = {{.tv_sec = 0, .tv_nsec = UTIME_OMIT}, info.st_mtim};
    if (!QFile::copy(source, temporary) ||
        ::utimensat(AT_FDCWD, temporaryPath.constData(), times, 0) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return ::rename(temporaryPath.constData(), QFile::encodeName(copy).constData()) == 0;
}

bool mirrorIntl(const QString& root, const QString& system) {
    if (!privateSubfolder(root))
        return false;
    const QFileInfoList entries =
        QDir(system).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString here = QDir(root).filePath(entry.fileName());
        const bool module = entry.isFile() && entry.suffix() == QLatin1String("so");
        if (!(module ? replaceWithCopy(here, entry.absoluteFilePath())
                     : replaceWithLink(here, entry.absoluteFilePath())))
            return false;
    }
    return true;
}

bool writeConfiguration(const QString& root, const QString& system) {
    QByteArray text =
        "# Made by rozpakuj-engine for its embedded engine at each start.\n" + settings();
    const QString included = QDir(includedFolder(system)).filePath(QStringLiteral("firebird.conf"));
    // The administrator's (or the user's) settings still count where ours
    // say nothing: the providers among them, so a plain "service_mgr" goes
    // where it went before.
    if (QFileInfo::exists(included))
        text += "include " + QFile::encodeName(included) + '\n';
    QSaveFile file(QDir(root).filePath(QStringLiteral("firebird.conf")));
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

} // namespace

QString includedFolder(const QString& system) {
    const QString chosen = qEnvironmentVariable(RootVariable);
    return QDir::isAbsolutePath(chosen) ? chosen : system;
}

QByteArray settings() {
    // A small page cache and sort memory restore faster than the defaults
    // (2048 pages, 64 MB): the engine maps and unmaps less memory, and the
    // pages it reads back while building indexes come from the file system's
    // cache anyway (gbak on 1 and 5 million rows with three indexes: about
    // a tenth less time; bench/restore --mode gbak --tools-config).
    return QByteArrayLiteral("DefaultDbCachePages = 256\n"
                             "TempCacheLimit = 8M\n");
}

QString systemRoot() {
    return QStringLiteral(ROZPAKUJ_FIREBIRD_ROOT);
}

bool isPrivate(const QString& folder) {
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), resolved))
        return false;
    const uid_t me = ::geteuid();
    std::string path(resolved);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != me ||
        writableByOthers(info))
        return false;
    // Whoever may rename an entry of a folder above could put another folder
    // in this one's place.
    while (path != "/") {
        const std::size_t slash = path.rfind('/');
        path.resize(slash == 0 ? 1 : slash);
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_uid != me && info.st_uid != 0) ||
            (writableByOthers(info) && (info.st_mode & S_ISVTX) == 0))
            return false;
    }
    return true;
}

std::optional<QString> prepare(const QString& lockFolder, const QString& system) {
    if (!isPrivate(lockFolder)) {
        qCWarning(engineLog) << "engine configuration: lock folder" << lockFolder
                             << "is not private; the engine reads the system's";
        return std::nullopt;
    }
    const QString root =
        QDir(QFileInfo(lockFolder).canonicalFilePath()).filePath(QLatin1String(RootFolderName));
    if (!privateSubfolder(root))
        return std::nullopt;
    const QFileInfoList entries =
        QDir(system).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    if (entries.isEmpty()) {
        qCWarning(engineLog) << "engine configuration: no Firebird root at" << system;
        return std::nullopt;
    }
    for (const QFileInfo& entry : entries) {
        const QString name = entry.fileName();
        const QString here = QDir(root).filePath(name);
        if (name == QLatin1String("firebird.conf"))
            continue;
        const bool made = name == QLatin1String("intl") && entry.isDir()
                              ? mirrorIntl(here, entry.absoluteFilePath())
                              : replaceWithLink(here, entry.absoluteFilePath());
        if (!made) {
            qCWarning(engineLog) << "engine configuration: cannot make" << here;
            return std::nullopt;
        }
    }
    if (!writeConfiguration(root, system)) {
        qCWarning(engineLog) << "engine configuration: cannot write firebird.conf in" << root;
        return std::nullopt;
    }
    qputenv(RootVariable, QFile::encodeName(root));
    return root;
}

} // namespace rozpakuj::EngineConfiguration
