#include "capture/ThreadName.h"

#include "core/ReadFile.h"

namespace rozpakuj::errorreport {

QString threadName(long tid) {
    const auto comm = readFile(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    return comm ? QString::fromUtf8(*comm).trimmed() : QString();
}

} // namespace rozpakuj::errorreport
