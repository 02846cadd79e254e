// The exception log file: foreign bytes are refused or parsed, whatever parses
// is written back into a text that parses to the same reports, and the scan a
// rewrite uses agrees with the parser.
#include "storage/ExceptionLogFormat.h"

#include <cstdint>
#include <cstdlib>

using namespace rozpakuj::errorreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto reports = ExceptionLogFormat::parse(bytes);
    // The rewrite's scan accepts exactly what parse accepts, and finds the same reports.
    const auto stored = ExceptionLogFormat::scan(bytes);
    if (stored.has_value() != reports.has_value() || (reports && stored->size() != reports->size()))
        std::abort();
    if (!reports)
        return 0;
    for (qsizetype i = 0; i < reports->size(); ++i) {
        const QString version = (*reports)[i].field(QStringLiteral("version"));
        if ((*stored)[i].version != version &&
            !(version.isNull() && (*stored)[i].version.isEmpty()))
            std::abort();
    }
    const QByteArray written = ExceptionLogFormat::serialize(*reports);
    const auto again = ExceptionLogFormat::parse(written);
    if (!again || *again != *reports || ExceptionLogFormat::serialize(*again) != written)
        std::abort();
    return 0;
}
