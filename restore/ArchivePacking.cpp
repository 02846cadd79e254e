#include "ArchivePacking.h"

#include <array>

namespace rozpakuj::ArchivePacking {
namespace {

struct Mark {
    QByteArray bytes;
    Packing packing;
};

const std::array<Mark, 7>& marks() {
    using namespace Qt::StringLiterals;
    static const std::array<Mark, 7> all{{
        // Only the deflate method exists in practice.
        {"\x1f\x8b\x08"_ba, Packing::Gzip},
        {"BZh"_ba, Packing::Bzip2},
        {QByteArray("\xfd"
                    "7zXZ\0",
                    6),
         Packing::Xz},
        {"\x28\xb5\x2f\xfd"_ba, Packing::Zstd},
        // A file entry first, or the end record alone of a zip with nothing.
        {"PK\x03\x04"_ba, Packing::Zip},
        {"PK\x05\x06"_ba, Packing::Zip},
        {"7z\xbc\xaf\x27\x1c"_ba, Packing::SevenZip},
    }};
    return all;
}

} // namespace

Packing of(const QByteArray& first) {
    for (const Mark& mark : marks()) {
        if (first.startsWith(mark.bytes)) {
            // "BZh" is followed by the block size, a digit 1 to 9.
            if (mark.packing == Packing::Bzip2 &&
                (first.size() < 4 || first.at(3) < '1' || first.at(3) > '9'))
                continue;
            return mark.packing;
        }
    }
    return Packing::Plain;
}

bool holdsFiles(Packing packing) {
    return packing == Packing::Zip || packing == Packing::SevenZip;
}

QString name(Packing packing) {
    switch (packing) {
    case Packing::Plain:
        break;
    case Packing::Gzip:
        return QStringLiteral("gzip");
    case Packing::Bzip2:
        return QStringLiteral("bzip2");
    case Packing::Xz:
        return QStringLiteral("xz");
    case Packing::Zstd:
        return QStringLiteral("zstd");
    case Packing::Zip:
        return QStringLiteral("zip");
    case Packing::SevenZip:
        return QStringLiteral("7z");
    }
    return {};
}

} // namespace rozpakuj::ArchivePacking
