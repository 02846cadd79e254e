// rozpakuj-crashhelper: see errorreport/capture/FatalSignals.cpp for the
// stages of a crash and crashhelper/CrashHelper.h for this one.
#include "CrashHelper.h"

int main(int argc, char** argv) {
    return rozpakuj::crashhelper::runCrashHelper(argc, argv);
}
