#pragma once

namespace rozpakuj::DisplayCheck {

// Said on standard error when the program cannot open a window.
inline constexpr const char* MissingMessage =
    "rozpakuj: brak pulpitu. Program potrzebuje środowiska graficznego: ustawionej zmiennej "
    "DISPLAY lub WAYLAND_DISPLAY.";

// Whether the window system Qt would open needs a display that the
// environment does not name: every platform asked for (-platform, else
// QT_QPA_PLATFORM, else the default) shows windows on a display (X11 or
// Wayland), and neither DISPLAY nor WAYLAND_DISPLAY is set. Qt would then
// abort in the application object's constructor.
[[nodiscard]] bool displayMissing(int argc, const char* const* argv);

} // namespace rozpakuj::DisplayCheck
