// Build step: writes the checksum of a linked executable into its checksum
// field, so that its start-up self-test can tell when the file changed.
//   rozpakuj_stamp_checksum <executable>
#include "crashreport/FileChecksum.h"

#include "core/Exception.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <executable>\n", argv[0]);
        return 2;
    }
    try {
        const quint32 sum =
            rozpakuj::errorreport::FileChecksum::stamp(QString::fromLocal8Bit(argv[1]));
        std::printf("%s: checksum %08x\n", argv[1], sum);
        return 0;
    } catch (const rozpakuj::Exception& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
}
