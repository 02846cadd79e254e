/*
 * Reads a thread's name from its /proc comm file (pid 0 reads /proc/self) and trims the trailing
 * newline; it returns empty when the file cannot be read.
 */
#include "capture/ThreadName.h"

#include "core/ReadFile.h"

namespace rozpakuj::errorreport {

QString threadName(long tid, long pid) {
    const QString process = pid ? QString::number(pid) : QStringLiteral("self");
    const auto comm = readFile(QStringLiteral("/proc/%1/task/%2/comm").arg(process).arg(tid));
    return comm ? QString::fromUtf8(*comm).trimmed() : QString();
}

} // namespace rozpakuj::errorreport
