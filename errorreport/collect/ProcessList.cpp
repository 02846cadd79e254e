/*
 * Reads a snapshot of the processes under a /proc-style folder. Each numeric entry gives a pid,
 * its comm file the name, the first word of cmdline the program and the second field of statm the
 * resident size. text turns the pid-sorted list into aligned lines.
 */
#include "collect/ProcessList.h"

#include "collect/CommandLine.h"
#include "core/ReadFile.h"
#include <QDir>

#include <QStringList>

#include <unistd.h>

#include <algorithm>
#include <optional>

namespace rozpakuj::errorreport {

std::vector<ProcessList::Process> ProcessList::collect(const QString& procRoot) {
    const long pageSize = sysconf(_SC_PAGESIZE);
    std::vector<Process> processes;
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        const QString dir = procRoot + u'/' + entry;
        const auto comm = readFile(dir + QStringLiteral("/comm"));
        if (!comm)
            continue; // ended meanwhile
        Process process;
        process.pid = pid;
        process.name = QString::fromLocal8Bit(comm->trimmed());
        // Only the program: arguments of other processes may carry passwords,
        // and a report travels by mail.
        if (const auto cmdline = readFile(dir + QStringLiteral("/cmdline")))
            process.program = commandLineWords(*cmdline).value(0);
        // statm's second field counts resident pages. For example, 2500 pages of 4096 bytes give
        // 10240000 bytes, which text shows as 10000 KiB; a file that cannot be read leaves 0.
        if (const auto statm = readFile(dir + QStringLiteral("/statm"))) {
            const QList<QByteArray> fields = statm->split(' ');
            if (fields.size() > 1)
                process.residentBytes = fields.at(1).toULongLong() * std::uint64_t(pageSize);
        }
        processes.push_back(std::move(process));
    }
    std::sort(processes.begin(), processes.end(),
              [](const Process& a, const Process& b) { return a.pid < b.pid; });
    return processes;
}

QString ProcessList::text(const std::vector<Process>& processes) {
    QStringList lines;
    for (const Process& p : processes)
        lines.append(QStringLiteral("%1  %2 KiB  %3  %4")
                         .arg(p.pid, 7)
                         .arg(p.residentBytes / 1024, 8)
                         .arg(p.name, p.program));
    // Kernel threads have no program, so their lines would end in blanks; the blanks are chopped.
    for (QString& line : lines)
        while (line.endsWith(u' '))
            line.chop(1);
    return lines.join(u'\n');
}

} // namespace rozpakuj::errorreport
