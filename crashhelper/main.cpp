// rozpakuj-crashhelper --crash PID: started by the program's fatal-signal
// handler with the crash packet on standard input and the verdict pipe as
// descriptor 3. See errorreport/capture/FatalSignals.cpp for the stages.
#include "CrashHelper.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--crash") != 0) {
        std::fprintf(stderr, "usage: rozpakuj-crashhelper --crash PID (started by rozpakuj)\n");
        return 2;
    }
    // Nothing here shows a window: no display is needed.
    QCoreApplication app(argc, argv);
    using rozpakuj::crashhelper::CrashChoice;
    rozpakuj::crashhelper::CrashHelperEffects effects;
    // Until the crash reporter's dialog asks the user: the answer a test
    // gives, close otherwise.
    effects.ask = [](const rozpakuj::errorreport::Report&) {
        return qgetenv("ROZPAKUJ_CRASH_ANSWER") == "restart" ? CrashChoice::Restart
                                                             : CrashChoice::Close;
    };
    effects.restart = rozpakuj::crashhelper::startAgain;
    return rozpakuj::crashhelper::handleCrash(0, 3, effects);
}
