#pragma once

#include <QByteArray>
#include <QString>

// How an archive file is packed, told by its first bytes alone: users rename
// files and mail programs drop extensions, so the name says nothing.
namespace rozpakuj::ArchivePacking {

enum class Packing {
    Plain,
    Gzip,
    Bzip2,
    Xz,
    Zstd,
    Zip,
    SevenZip,
};

// How many first bytes of() looks at.
inline constexpr int MagicSize = 6;

// How a file whose first bytes are `first` is packed; Plain for anything not
// recognised (also for a file shorter than a packing's mark).
[[nodiscard]] Packing of(const QByteArray& first);
// A container of files (the archive must be its only file) rather than one
// compressed stream.
[[nodiscard]] bool holdsFiles(Packing packing);
// The packing's usual name ("gzip", "7z").
[[nodiscard]] QString name(Packing packing);

} // namespace rozpakuj::ArchivePacking
