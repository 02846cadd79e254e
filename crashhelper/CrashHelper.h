#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace rozpakuj::crashhelper {

// The crashed program as its /proc entry shows it while it waits.
struct CrashedProgram {
    int pid = 0;
    QString executable;
    QStringList arguments; // without the program name
    QString currentFolder;

    [[nodiscard]] static CrashedProgram of(int pid);
};

// Starts `program` again with its arguments in its folder, detached.
bool startAgain(const CrashedProgram& program);

// Points where tests drive a running helper.
struct CrashHelperHooks {
    std::function<void()> afterApplicationCreated;
};

// rozpakuj-crashhelper --crash PID, started by the program's fatal-signal
// handler with the crash packet on standard input and the verdict pipe as
// descriptor 3: reads the packet and the stopped process, shows the crash
// reporter's dialog (its report built from outside) and answers close or
// restart as the user leaves it. Without a display nobody can be asked: the
// report is written and the crashed process takes the signal's default action.
int runCrashHelper(int argc, char** argv, const CrashHelperHooks& hooks = {});

} // namespace rozpakuj::crashhelper
