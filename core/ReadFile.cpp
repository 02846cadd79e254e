/*
 * Reads whole files, telling a missing file apart from one that exists but cannot be opened.
 */
#include "core/ReadFile.h"

#include <QFile>

namespace rozpakuj {

std::optional<QByteArray> readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

std::optional<QByteArray> readIfExists(const QString& path) {
    if (!QFile::exists(path))
        return QByteArray();
    return readFile(path);
}

} // namespace rozpakuj
