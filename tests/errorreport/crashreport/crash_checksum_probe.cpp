// Fails at one of two places (argument "first" or "second"), builds the crash
// report of that exception and prints its "callstack crc" field.
#include "ThrowingCode.h"
#include "crashreport/CrashReportBuilder.h"
#include "settings/CrashReporterSettings.h"

#include <cstdio>
#include <cstring>

using namespace rozpakuj::errorreport;

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    auto settings = CrashReporterSettings::load();
    if (!settings)
        return 3;
    // The checksums do not depend on the slow sections.
    settings->Plugins.clear();
    settings->ShowDisAsm = false;
    const CrashReportBuilder builder(*settings, QStringLiteral("1.0"));
    try {
        if (std::strcmp(argv[1], "first") == 0)
            crashtest::failAtFirstPlace(QStringLiteral("first"));
        else
            crashtest::failAtSecondPlace(QStringLiteral("second"));
    } catch (...) {
        const Report report = builder.complete(builder.snapshot(std::current_exception()));
        std::printf("%s\n", report.field(QStringLiteral("callstack crc")).toUtf8().constData());
        return 0;
    }
    return 1;
}
