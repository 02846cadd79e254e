#pragma once

#include "settings/CrashReporterSettings.h"

#include <QString>
#include <QStringList>

namespace rozpakuj::errorreport {

// The switches that apply to one exception: those of the first class filter
// whose list names the exception's class or an ancestor, else the general ones.
// A filter's no-handlers and no-pausing switches and its assistant are not
// carried: no notification handler is ever registered, no thread is ever
// paused, and the assistant serves only a show configuration that the
// reporter shows as the full dialog, as it must while that names none.
struct CrashFilter {
    enum class Source { Filter1, Filter2, General };
    // The settings' show configuration values. Only the small box and nothing
    // are shown as named; the others are shown as the full dialog (no
    // assistant is named and the small box with details never occurs).
    enum class Show : qint64 {
        FullDialog = 0,
        Assistant = 1,
        SmallBoxWithDetails = 2,
        SmallBox = 3,
        Nothing = 4,
    };

    Source source = Source::General;
    bool noReport = false; // nothing is built, written or sent
    bool noScreenshot = false;
    qint64 showConfig = 0; // what the user sees, a `Show` value

    [[nodiscard]] Show show() const { return static_cast<Show>(showConfig); }

    // `classChain`: the exception's class first, then its ancestors.
    [[nodiscard]] static CrashFilter choose(const CrashReporterSettings& settings,
                                            const QStringList& classChain);
    // True when a comma-separated class list names a class of `classChain`;
    // an empty list matches nothing.
    [[nodiscard]] static bool matches(const QString& classList, const QStringList& classChain);
};

} // namespace rozpakuj::errorreport
