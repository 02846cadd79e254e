#include "crashreport/ExecutableSelfTest.h"

#include "crashreport/FileChecksum.h"

#include <QFile>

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

bool passes(const QString& path, std::optional<quint32> stamped) {
    // The loaded field is what the build wrote: a file whose field was
    // patched or whose headers were cut off still fails against it.
    const quint32 expected = stamped.value_or(stampedValue());
    if (expected == 0)
        return true;
    QFile file(path.isEmpty() ? QStringLiteral("/proc/self/exe") : path);
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const auto field = FileChecksum::locateField(file);
    if (!field)
        return false;
    if (FileChecksum::storedValue(file, *field) != expected)
        return false;
    const auto actual = FileChecksum::compute(file, *field);
    // A read failing halfway counts as unreadable.
    return !actual || *actual == expected;
}

} // namespace rozpakuj::errorreport::ExecutableSelfTest
