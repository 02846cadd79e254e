/*
 * Chooses which set of switches applies to an exception. Filter 1 is checked before filter 2, so a
 * class named by both lists gets filter 1's switches, and a class named by neither gets the
 * general ones.
 */
#include "crashreport/CrashFilter.h"

namespace rozpakuj::errorreport {

bool CrashFilter::matches(const QString& classList, const QStringList& classChain) {
    // Entries are trimmed and compared exactly and case-sensitively, so " EFoo , EBar" matches a
    // chain that contains "EBar".
    for (const QString& name : classList.split(u',', Qt::SkipEmptyParts)) {
        if (const QString trimmed = name.trimmed();
            !trimmed.isEmpty() && classChain.contains(trimmed))
            return true;
    }
    return false;
}

CrashFilter CrashFilter::choose(const CrashReporterSettings& s, const QStringList& classChain) {
    if (matches(s.F1Classes, classChain)) {
        return {.source = Source::Filter1,
                .noReport = s.F1NoBugRep,
                .noScreenshot = s.F1NoScrShot,
                .showConfig = s.F1ShowCfg};
    }
    if (matches(s.F2Classes, classChain)) {
        return {.source = Source::Filter2,
                .noReport = s.F2NoBugRep,
                .noScreenshot = s.F2NoScrShot,
                .showConfig = s.F2ShowCfg};
    }
    return {.source = Source::General,
            .noReport = s.GnNoBugRep,
            .noScreenshot = s.GnNoScrShot,
            .showConfig = s.GnShowCfg};
}

} // namespace rozpakuj::errorreport
