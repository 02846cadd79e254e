#include "storage/LockedRewrite.h"

#include "storage/Log.h"

#include "core/ReadFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace rozpakuj::errorreport {

bool underFileLock(const QString& path, const std::function<bool()>& task) {
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(StoredFileLockWaitMs)) {
        qCDebug(storageLog) << "no lock on" << path << "error" << int(lock.error());
        return false;
    }
    return task();
}

bool rewriteLocked(const QString& path,
                   const std::function<std::optional<QByteArray>(const QByteArray&)>& transform) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCDebug(storageLog) << "no folder for" << path;
        return false;
    }
    return underFileLock(path, [&] {
        const auto current = readIfExists(path);
        if (!current) {
            qCDebug(storageLog) << path << "cannot be read";
            return false;
        }
        const auto content = transform(*current);
        if (!content)
            return false;
        QSaveFile out(path);
        if (out.open(QIODevice::WriteOnly) && out.write(*content) == content->size() &&
            out.commit())
            return true;
        qCDebug(storageLog) << path << "cannot be written:" << out.errorString();
        return false;
    });
}

} // namespace rozpakuj::errorreport
