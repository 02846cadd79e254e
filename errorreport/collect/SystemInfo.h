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

    [[nodiscard]] static SystemInfo collect();
};

} // namespace rozpakuj::errorreport
