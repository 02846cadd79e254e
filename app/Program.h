#pragma once

#include <functional>

namespace rozpakuj {

class TForm1;

// Points where tests drive a running program.
struct ProgramHooks {
    // Right after the application object, before the crash reporter installs itself.
    std::function<void()> afterApplicationObject;
    std::function<void()> afterApplicationCreated;
    // Inside the program's own start-up, just before the window is made.
    std::function<void()> duringStartUp;
    std::function<void(TForm1&)> afterShow;
};

// Start-up, message loop and the end of the program.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace rozpakuj
