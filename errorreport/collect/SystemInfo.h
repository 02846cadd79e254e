#pragma once

#include <QList>
#include <QString>

#include <cstdint>

namespace rozpakuj::errorreport {

// Facts about the machine and this process for a report's header. A fact that
// cannot be read holds a short note saying so.
struct SystemInfo {
    QString computerName;
    QString userName;
    QString operatingSystem; // distribution name, kernel, machine
    QString commandLine;
    QString executable;
    QString currentModule; // the module that holds the reporting code
    QString processor;
    QString memory;
    QString systemUpTime;
    QString programUpTime;

    // The files the facts are read from; by default the live system's.
    struct Source {
        QString osRelease = QStringLiteral("/etc/os-release");
        QString procRoot =
            QStringLiteral("/proc"); // cpuinfo, meminfo, uptime, <process>/cmdline, <process>/stat
        QString process = QStringLiteral("self"); // or the id of another process
    };

    // Host, user, kernel and the executable come from the live system always.
    [[nodiscard]] static SystemInfo collect(const Source& source);
    [[nodiscard]] static SystemInfo collect() { return collect(Source{}); }
};

} // namespace rozpakuj::errorreport
