#include "DisplayCheck.h"

#include <QByteArray>
#include <QList>

#include <cstring>

namespace rozpakuj::DisplayCheck {
namespace {

// The platforms Qt is asked for: the -platform argument wins over the variable.
QByteArray requestedPlatforms(int argc, const char* const* argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return QByteArray(argv[i + 1]);
    }
    return qgetenv("QT_QPA_PLATFORM");
}

bool needsDisplay(const QByteArray& platform) {
    const QByteArray name = platform.split(':').first().trimmed();
    return name.startsWith("xcb") || name.startsWith("wayland");
}

} // namespace

bool displayMissing(int argc, const char* const* argv) {
    if (qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        return false;
    const QByteArray requested = requestedPlatforms(argc, argv);
    // Nothing asked for: the default, X11 or Wayland.
    if (requested.trimmed().isEmpty())
        return true;
    // Qt tries the platforms of a list in turn.
    for (const QByteArray& platform : requested.split(';')) {
        if (!platform.trimmed().isEmpty() && !needsDisplay(platform))
            return false;
    }
    return true;
}

} // namespace rozpakuj::DisplayCheck
