#pragma once

#include "crashreport/FatalCrash.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace rozpakuj::crashhelper {

// How the user ends the crashed program.
enum class CrashChoice { Close, Restart };

// The crashed program as its /proc entry shows it while it waits.
struct CrashedProgram {
    int pid = 0;
    QString executable;
    QStringList arguments; // without the program name
    QString currentFolder;

    [[nodiscard]] static CrashedProgram of(int pid);
};

// One crash, from the packet to the verdict: builds the report with the
// crash reporter's collectors and settings, lets `ask` decide, writes the
// report to the report file beside the crashed executable, starts a new
// instance on restart, then answers the crashed process.
struct CrashHelperEffects {
    std::function<CrashChoice(const errorreport::Report&)> ask;
    std::function<bool(const CrashedProgram&)> restart; // starts a new instance
};

// Exit code of the helper: 0 when the crashed process was answered.
int handleCrash(int packetFd, int verdictFd, const CrashHelperEffects& effects);

// Starts `program` again with its arguments in its folder, detached.
bool startAgain(const CrashedProgram& program);

} // namespace rozpakuj::crashhelper
