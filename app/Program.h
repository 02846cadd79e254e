#pragma once

#include <functional>

namespace rozpakuj {

class TForm1;

// Start-up, message loop and the end of the program. `afterShow` runs once the
// window is shown (tests use it to drive the running program).
int runProgram(int argc, char** argv, const std::function<void(TForm1&)>& afterShow = {});

} // namespace rozpakuj
