#pragma once

#include <functional>

namespace rozpakuj {

class TForm1;

// Points where tests drive a running program.
struct ProgramHooks {
    std::function<void()> afterApplicationCreated;
    std::function<void(TForm1&)> afterShow;
};

// Start-up, message loop and the end of the program.
int runProgram(int argc, char** argv, const ProgramHooks& hooks = {});

} // namespace rozpakuj
