/*
 * Finds, reads, recomputes and writes the checksum field of a PE file or a little-endian ELF file.
 * locateField looks at the first six bytes and passes the file to peField or elfField. Both read
 * through readAt, so every later little-endian read stays inside bytes that were actually read.
 * compute streams the file in chunks with the field's bytes zeroed; check compares its result with
 * storedValue, and stamp writes it back at the same offset. Each helper seeks before it reads or
 * writes, so the shared device position puts no order on the calls.
 */
#include "crashreport/FileChecksum.h"

#include "core/Exception.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <cstring>

namespace rozpakuj::errorreport::FileChecksum {

namespace {

// Even, so that only the last chunk of the file can end inside a word.
constexpr qint64 ChunkSize = 1024 * 1024;

// Seeks, then reads exactly `size` bytes. A negative offset or size, a failed seek, or a short
// read past the end of the file gives nullopt, so callers may index the result up to `size`.
std::optional<QByteArray> readAt(QIODevice& file, qint64 offset, qint64 size) {
    if (offset < 0 || size < 0 || !file.seek(offset))
        return std::nullopt;
    QByteArray bytes = file.read(size);
    if (bytes.size() != size)
        return std::nullopt;
    return bytes;
}

// Decodes a T at `at` without a bounds check: the caller must first read at least `at + sizeof(T)`
// bytes.
template <typename T> T le(const QByteArray& bytes, qint64 at) {
    return qFromLittleEndian<T>(bytes.constData() + at);
}

std::optional<qint64> peField(QIODevice& file) {
    // e_lfanew at 0x3C; "PE\0\0", 20 bytes of file header, then the optional
    // header, whose CheckSum lies at offset 64 in both PE32 and PE32+.
    const auto dos = readAt(file, 0x3C, 4);
    if (!dos)
        return std::nullopt;
    const qint64 pe = le<quint32>(*dos, 0);
    const auto signature = readAt(file, pe, 4);
    if (!signature || *signature != QByteArray("PE\0\0", 4))
        return std::nullopt;
    // Example: with e_lfanew 0x80 the signature lies at 0x80 and the field at 0x80 + 4 + 20 + 64 =
    // 0xD8.
    const qint64 field = pe + 4 + 20 + 64;
    // This read only proves the four bytes exist; storedValue reads the value later.
    if (!readAt(file, field, FieldSize))
        return std::nullopt;
    return field;
}

std::optional<qint64> elfField(QIODevice& file, const QByteArray& ident) {
    // ident[4] is the ELF class (1 for 32-bit, 2 for 64-bit) and ident[5] the data encoding (1 for
    // little-endian).
    const bool is64 = ident[4] == 2;
    if ((ident[4] != 1 && !is64) || ident[5] != 1) // little-endian ELF32/ELF64 only
        return std::nullopt;
    // 52 and 64 bytes are the ELF32 and ELF64 header sizes; the offsets below are each layout's
    // section-table fields.
    const auto header = readAt(file, 0, is64 ? 64 : 52);
    if (!header)
        return std::nullopt;
    const qint64 shoff = is64 ? qint64(le<quint64>(*header, 0x28)) : le<quint32>(*header, 0x20);
    const int shentsize = le<quint16>(*header, is64 ? 0x3A : 0x2E);
    const int shnum = le<quint16>(*header, is64 ? 0x3C : 0x30);
    const int shstrndx = le<quint16>(*header, is64 ? 0x3E : 0x32);
    // A smaller entry size would let the section lambda read past the end of its entry, so it is
    // rejected.
    if (shoff <= 0 || shnum == 0 || shstrndx >= shnum || shentsize < (is64 ? 64 : 40))
        return std::nullopt;
    const auto sections = readAt(file, shoff, qint64(shnum) * shentsize);
    if (!sections)
        return std::nullopt;
    struct Section {
        quint32 name, type;
        qint64 offset, size;
    };
    auto section = [&](int i) {
        const qint64 at = qint64(i) * shentsize;
        if (is64)
            return Section{le<quint32>(*sections, at), le<quint32>(*sections, at + 4),
                           qint64(le<quint64>(*sections, at + 0x18)),
                           qint64(le<quint64>(*sections, at + 0x20))};
        return Section{le<quint32>(*sections, at), le<quint32>(*sections, at + 4),
                       qint64(le<quint32>(*sections, at + 0x10)),
                       qint64(le<quint32>(*sections, at + 0x14))};
    };
    // shstrndx was checked to be below shnum, so this entry lies inside the table read above.
    const Section names = section(shstrndx);
    const auto nameTable = readAt(file, names.offset, names.size);
    if (!nameTable)
        return std::nullopt;
    // SHT_NOBITS sections take no bytes in the file, so their offset cannot hold the field.
    constexpr quint32 NoBits = 8;
    for (int i = 0; i < shnum; ++i) {
        const Section s = section(i);
        if (s.name >= quint32(nameTable->size()) || s.type == NoBits || s.size < FieldSize)
            continue;
        // The first section with exactly this name wins, and its file offset is the field.
        if (std::strcmp(nameTable->constData() + s.name, ElfSectionName) == 0)
            return s.offset;
    }
    return std::nullopt;
}

} // namespace

std::optional<qint64> locateField(QIODevice& file) {
    // Six bytes, because elfField needs ident[4] and ident[5]; a file shorter than that has no
    // field at all.
    const auto ident = readAt(file, 0, 6);
    if (!ident)
        return std::nullopt;
    if (ident->startsWith("MZ"))
        return peField(file);
    if (ident->startsWith("\x7f"
                          "ELF"))
        return elfField(file, *ident);
    return std::nullopt;
}

std::optional<quint32> storedValue(QIODevice& file, qint64 offset) {
    const auto bytes = readAt(file, offset, FieldSize);
    if (!bytes)
        return std::nullopt;
    return le<quint32>(*bytes, 0);
}

std::optional<quint32> compute(QIODevice& file, qint64 fieldOffset) {
    if (!file.seek(0))
        return std::nullopt;
    const qint64 length = file.size();
    // One's-complement addition folds every carry back in; doing all the folds
    // at the end gives the same sum (it is the total modulo 0xFFFF, and 0 only
    // when every word is 0), and lets the loop run at memory speed.
    quint64 sum = 0;
    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    qint64 position = 0;
    while (position < length) {
        const qint64 got = file.read(chunk.data(), std::min(ChunkSize, length - position));
        if (got <= 0)
            return std::nullopt;
        auto* bytes = reinterpret_cast<uchar*>(chunk.data());
        // The field counts as zero, which leaves it out of a one's-complement sum.
        if (fieldOffset >= 0) {
            // Zeroes only the part of the field's 4 bytes that falls inside this chunk, so a field
            // spanning two chunks is cleared in both; a negative offset skips this.
            for (qint64 f = std::max(fieldOffset, position);
                 f < std::min(fieldOffset + FieldSize, position + got); ++f)
                bytes[f - position] = 0;
        }
        const qint64 words = got / 2;
        quint64 part = 0;
        // A 64-bit accumulator cannot overflow here: one 1 MiB chunk adds at most 512 Ki words of
        // 0xFFFF.
        for (qint64 i = 0; i < words; ++i)
            part += qFromLittleEndian<quint16>(bytes + 2 * i);
        if (got % 2) // an odd last byte is a word with a zero high byte
            part += bytes[got - 1];
        sum += part;
        position += got;
    }
    // Example: 0x1FFFF folds to 0xFFFF + 1 = 0x10000, then to 0x0000 + 1 = 1.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    // Example: bytes 01 02 03 with no field give the words 0x0201 and 0x03, a sum of 0x0204, plus
    // a length of 3 = 0x0207.
    return quint32(sum + quint64(length));
}

Verdict check(const QString& path) {
    QFile file(path);
    // Qt opens shared for reading and writing by others on every platform.
    if (!file.open(QIODevice::ReadOnly))
        return Verdict::Unreadable;
    const auto field = locateField(file);
    if (!field)
        return Verdict::NotStamped;
    const auto stored = storedValue(file, *field);
    if (!stored)
        return Verdict::Unreadable;
    // A stored zero counts as not stamped, so an unstamped field never reports a mismatch.
    if (*stored == 0)
        return Verdict::NotStamped;
    const auto actual = compute(file, *field);
    if (!actual)
        return Verdict::Unreadable;
    return *actual == *stored ? Verdict::Passed : Verdict::Mismatch;
}

quint32 stamp(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw Exception(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    const auto field = locateField(file);
    if (!field)
        throw Exception(QStringLiteral("%1 has no checksum field").arg(path));
    const auto sum = compute(file, *field);
    if (!sum)
        throw Exception(QStringLiteral("cannot read %1").arg(path));
    std::array<char, FieldSize> bytes{};
    qToLittleEndian<quint32>(*sum, bytes.data());
    // compute leaves the position at the end of the file, so the field must be sought again before
    // writing.
    if (!file.seek(*field) || file.write(bytes.data(), FieldSize) != FieldSize || !file.flush())
        throw Exception(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    return *sum;
}

} // namespace rozpakuj::errorreport::FileChecksum
