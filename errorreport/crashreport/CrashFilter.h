#pragma once

#include "settings/CrashReporterSettings.h"

#include <QString>
#include <QStringList>

namespace rozpakuj::errorreport {

// The switches that apply to one exception: those of the first class filter
// whose list names the exception's class or an ancestor, else the general ones.
struct CrashFilter {
    enum class Source { Filter1, Filter2, General };

    Source source = Source::General;
    bool noReport = false; // nothing is built, written or sent
    bool noScreenshot = false;
    bool noHandlers = false;
    bool noSuspend = false;
    qint64 showConfig = 0; // what the user sees
    QString assistant;

    // `classChain`: the exception's class first, then its ancestors.
    [[nodiscard]] static CrashFilter choose(const CrashReporterSettings& settings,
                                            const QStringList& classChain);
    // True when a comma-separated class list names a class of `classChain`;
    // an empty list matches nothing.
    [[nodiscard]] static bool matches(const QString& classList, const QStringList& classChain);
};

} // namespace rozpakuj::errorreport
