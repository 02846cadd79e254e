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

// Where the helper's dialog would appear. Only a real screen counts: the
// screenless platforms ("offscreen", "minimal") and a display that cannot
// be opened mean nobody sees a dialog.
struct Screen {
    QString requested; // QT_QPA_PLATFORM as the program had it
    QString platforms; // what to ask Qt for; empty: no screen at all
    // From the environment; `screenlessCounts` lets a test's helper answer
    // its dialog on a screenless platform.
    [[nodiscard]] static Screen choose(bool screenlessCounts = false);
    // Whether the platform Qt opened is a screen.
    [[nodiscard]] bool reached(const QString& platformName, bool screenlessCounts = false) const;
};

// Points where tests drive a running helper.
struct CrashHelperHooks {
    std::function<void()> afterApplicationCreated;
    // The test's helper answers its dialog by a timer, so a screenless
    // platform serves it as a screen.
    bool screenlessCounts = false;
};

// rozpakuj-crashhelper --crash PID, started by the program's fatal-signal
// handler with the crash packet on standard input and the verdict pipe as
// descriptor 3: reads the packet and the stopped process, shows the crash
// reporter's dialog (its report built from outside) and answers close or
// restart as the user leaves it; "shown" goes back first, once the dialog is
// on a screen. Without a screen nobody can be asked: the report is written
// and the crashed process takes the signal's default action. A packet of a
// process other than the parent is refused (exit code 2); when the parent
// ends under the dialog, the report is written and the helper ends too.
int runCrashHelper(int argc, char** argv, const CrashHelperHooks& hooks = {});

} // namespace rozpakuj::crashhelper
