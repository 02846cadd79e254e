#include "core/ProgramIdentity.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace rozpakuj {

ProgramIdentity ProgramIdentity::running() {
    return {.path = QCoreApplication::applicationFilePath(),
            .version = QCoreApplication::applicationVersion()};
}

QString ProgramIdentity::executableFile() {
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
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
