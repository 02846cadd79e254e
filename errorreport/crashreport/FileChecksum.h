#pragma once

#include <QIODevice>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace rozpakuj::errorreport::FileChecksum {

// The stored checksum of an executable file and how to recompute it: the
// 16-bit one's-complement sum of all 16-bit little-endian words of the file,
// with the 4-byte checksum field left out, plus the file's length in bytes (the
// image checksum of PE files). The field is the optional header's CheckSum in a
// PE file, and the section ".rozpakuj_crc" of our own in an ELF file, which the
// build fills in after linking. Files are read in chunks, never whole.

inline constexpr char ElfSectionName[] = ".rozpakuj_crc";
inline constexpr int FieldSize = 4;

// Offset of the checksum field; nullopt when the file is neither a PE file nor
// an ELF file carrying our section.
[[nodiscard]] std::optional<qint64> locateField(QIODevice& file);

// The value stored in the field at `offset`.
[[nodiscard]] std::optional<quint32> storedValue(QIODevice& file, qint64 offset);

// The checksum of the whole file with the 4 bytes at `fieldOffset` left out;
// nullopt when the file cannot be read to its end.
[[nodiscard]] std::optional<quint32> compute(QIODevice& file, qint64 fieldOffset);

enum class Verdict {
    Passed,     // the stored value matches
    NotStamped, // field 0 or no field: passes
    Unreadable, // the file cannot be opened or read: passes
    Mismatch,   // the file was changed after the build stamped it
};

// The self-test of one file, opened read-only while others may read and write it.
[[nodiscard]] Verdict check(const QString& path);

// Computes the checksum and writes it into the field (the build step). Throws
// rozpakuj::Exception when the file has no field or cannot be written.
quint32 stamp(const QString& path);

} // namespace rozpakuj::errorreport::FileChecksum
