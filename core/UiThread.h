#pragma once

namespace rozpakuj {

// True on the thread of the application object, where windows and boxes
// live; false on any other thread, and when there is no application object.
[[nodiscard]] bool isUiThread();

} // namespace rozpakuj
