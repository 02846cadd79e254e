/*
 * Reads this process's memory figures from the Linux /proc/self files: statusKb parses one line of
 * the status file, and resetPeak makes the kernel restart its peak count from the current size.
 */
#include "ProcessMemory.h"

#include <QByteArray>
#include <QFile>

namespace rozpakuj::bench::processMemory {

qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

void resetPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

} // namespace rozpakuj::bench::processMemory
