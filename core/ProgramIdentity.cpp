/*
 * Works out where the running executable lives and how reports name it, either from the
 * application object or from the kernel's /proc/<pid>/exe link. That link also works before the
 * application object exists, and for other processes. Helper paths are derived from the
 * executable's folder, and text templates get the file name substituted.
 */
#include "core/ProgramIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace rozpakuj {

ProgramIdentity ProgramIdentity::running() {
    return {.path = QCoreApplication::applicationFilePath(),
            .version = QCoreApplication::applicationVersion()};
}

namespace {

QString executableBehind(const QString& processEntry) {
    // symLinkTarget resolves the exe link to the executable's file; when the entry is not a
    // readable link, as for a vanished process, the result is empty.
    return QFileInfo(processEntry + QStringLiteral("/exe")).symLinkTarget();
}

} // namespace

QString ProgramIdentity::executableFile() {
    return executableBehind(QStringLiteral("/proc/self"));
}

QString ProgramIdentity::executableOf(qint64 pid) {
    return executableBehind(QStringLiteral("/proc/%1").arg(pid));
}

QString ProgramIdentity::helperExecutable(const QString& name, const QString& executable) {
    const QString folder = QFileInfo(executable).absolutePath();
    const QString installedFolder = QStringLiteral(ROZPAKUJ_INSTALLED_PROGRAM_FOLDER);
    // endsWith also matches an installed tree unpacked below another root; cleanPath then
    // normalises the joined helper path.
    if (folder == installedFolder || folder.endsWith(installedFolder))
        return QDir::cleanPath(folder +
                               QStringLiteral("/" ROZPAKUJ_HELPER_FOLDER_FROM_PROGRAM "/") + name);
    return folder + u'/' + name;
}

QString ProgramIdentity::fileName() const {
    return QFileInfo(path).fileName();
}

QString ProgramIdentity::baseName() const {
    return QFileInfo(path).completeBaseName();
}

QString ProgramIdentity::folder() const {
    return QFileInfo(path).absolutePath();
}

QString ProgramIdentity::expand(const QString& text) const {
    return expandProgramName(text, fileName());
}

QString expandProgramName(QString text, const QString& fileName) {
    text.replace(QLatin1String("%appname%"), fileName);
    text.replace(QLatin1String("%modname%"), fileName);
    return text;
}

} // namespace rozpakuj
