#include "crashreport/ExecutableSelfTest.h"

#include "crashreport/FileChecksum.h"

#include <cstdint>

// The field the build's stamping step fills in after linking. It lives in a
// section of its own so the step can find it in the file by name; `used`
// keeps it when nothing else reads it.
extern "C" {
__attribute__((used, section(".rozpakuj_crc"),
               aligned(4))) extern const volatile std::uint32_t rozpakuj_file_checksum = 0;
}

namespace rozpakuj::errorreport::ExecutableSelfTest {

quint32 stampedValue() {
    return rozpakuj_file_checksum;
}

bool passes(const QString& path) {
    // An unstamped build skips reading its file at all. A stamped one reads
    // the field from the file too, since a patch may have changed it there.
    if (path.isEmpty() && stampedValue() == 0)
        return true;
    const QString file = path.isEmpty() ? QStringLiteral("/proc/self/exe") : path;
    return FileChecksum::check(file) != FileChecksum::Verdict::Mismatch;
}

} // namespace rozpakuj::errorreport::ExecutableSelfTest
