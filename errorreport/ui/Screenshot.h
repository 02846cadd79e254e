#pragma once

#include <QImage>

namespace rozpakuj::errorreport {

// A picture of the program for a report: its active window, or the whole
// desktop across all monitors when none of its windows is active.
namespace Screenshot {

// Must run on the user-interface thread. Null when there is no GUI
// application or nothing could be grabbed.
[[nodiscard]] QImage take();
// The whole desktop: every screen painted at its place in the virtual desktop.
[[nodiscard]] QImage desktop();

} // namespace Screenshot

} // namespace rozpakuj::errorreport
