// Settings blocks: any bytes either parse or are refused; a block that parses
// always gives every typed value its schema promises.
#include "core/ProgramIdentity.h"
#include "settings/CrashReporterSettings.h"
#include "settings/ExceptionLogSettings.h"
#include "settings/SettingsBlock.h"

#include <cstdint>
#include <cstdlib>

using namespace rozpakuj::errorreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Each schema gets its own parse of the same bytes, and an empty result means refusal, so
    // fromBlock only ever sees a block its schema accepted.
    if (const auto block = SettingsBlock::parse(bytes, CrashReporterSettings::schema())) {
        const CrashReporterSettings s = CrashReporterSettings::fromBlock(*block);
        (void)s.pluginNames();
        (void)s.assistant(s.SendAssis);
        (void)rozpakuj::expandProgramName(s.MailSubj, QStringLiteral("rozpakuj"));
    }
    if (const auto block = SettingsBlock::parse(bytes, ExceptionLogSettings::schema())) {
        const ExceptionLogSettings s = ExceptionLogSettings::fromBlock(*block);
        for (auto it = s.texts.cbegin(); it != s.texts.cend(); ++it) {
            // Each key in texts must lie in [0, TextCount); a key outside that range, from any
            // input, aborts, and the fuzzer reports it as a crash.
            if (it.key() < 0 || it.key() >= ExceptionLogSettings::TextCount)
                std::abort();
        }
    }
    return 0;
}
