#include "storage/LockedRewrite.h"

#include "core/ReadFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>

namespace rozpakuj::errorreport {

bool underFileLock(const QString& path, const std::function<bool()>& task) {
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(StoredFileLockWaitMs))
        return false;
    return task();
}

bool rewriteLocked(const QString& path,
                   const std::function<std::optional<QByteArray>(const QByteArray&)>& transform) {
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return underFileLock(path, [&] {
        const auto current = readIfExists(path);
        if (!current)
            return false;
        const auto content = transform(*current);
        if (!content)
            return false;
        QSaveFile out(path);
        return out.open(QIODevice::WriteOnly) && out.write(*content) == content->size() &&
               out.commit();
    });
}

} // namespace rozpakuj::errorreport
