// The exception log file: foreign bytes are refused or parsed, and whatever
// parses is written back into a text that parses to the same reports.
#include "storage/ExceptionLogFormat.h"

#include <cstdint>
#include <cstdlib>

using namespace rozpakuj::errorreport;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto reports = ExceptionLogFormat::parse(bytes);
    if (!reports)
        return 0;
    const QByteArray written = ExceptionLogFormat::serialize(*reports);
    const auto again = ExceptionLogFormat::parse(written);
    if (!again || *again != *reports || ExceptionLogFormat::serialize(*again) != written)
        std::abort();
    return 0;
}
