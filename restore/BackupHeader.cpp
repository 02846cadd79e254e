#include "BackupHeader.h"

#include "ArchivePacking.h"
#include "RestoreTexts.h"

#include <QRegularExpression>

namespace rozpakuj::BackupHeader {
namespace {

// A backup starts with its header record: the record type 0, then the
// attribute "backup format" (2) of 4 bytes holding the format little-endian.
const QByteArray FormatStart("\x00\x02\x04", 3);

quint32 littleEndian(const QByteArray& bytes, int at, int size) {
    quint32 value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | quint8(bytes.at(at + i));
    return value;
}

// Each volume of a backup split by gbak opens with a line of text, e.g.
// "InterBase/gbak,   Mon Dec 14 05:25:58 2026      , file No.    1 of    3, /path/v1.fbk".
std::optional<std::pair<int, int>> volume(const QByteArray& leading) {
    if (!leading.startsWith("InterBase/gbak,"))
        return std::nullopt;
    static const QRegularExpression number(QStringLiteral("file No\\.\\s*(\\d+)\\s+of\\s+(\\d+)"));
    const QRegularExpressionMatch match = number.match(QString::fromLatin1(leading.left(100)));
    if (!match.hasMatch())
        return std::nullopt;
    return std::pair{match.captured(1).toInt(), match.captured(2).toInt()};
}

// The header page of a database file: page type 1, the page size (a power of
// two from 1 KiB to 32 KiB) at 16 and the on-disk structure version at 18,
// whose top bit marks Firebird's own.
bool isDatabase(const QByteArray& leading) {
    if (leading.size() < 20 || leading.at(0) != 1)
        return false;
    const quint32 pageSize = littleEndian(leading, 16, 2);
    const quint32 structure = littleEndian(leading, 18, 2);
    const bool powerOfTwo =
        pageSize >= 1024 && pageSize <= 32768 && (pageSize & (pageSize - 1)) == 0;
    return powerOfTwo && (structure & 0x8000) != 0;
}

// A tar's header names its kind at 257.
bool isTar(const QByteArray& leading) {
    return leading.mid(257, 5) == "ustar";
}

} // namespace

std::optional<QString> refusal(const QByteArray& leading, int newestFormat,
                               const QString& shownPath) {
    if (leading.isEmpty())
        return RestoreTexts::archiveEmpty(shownPath);
    if (leading.startsWith(FormatStart)) {
        if (leading.size() < FormatStart.size() + 4)
            return RestoreTexts::notAnArchive(shownPath);
        const quint32 format = littleEndian(leading, FormatStart.size(), 4);
        if (format > quint32(newestFormat))
            return RestoreTexts::archiveTooNew(shownPath, int(std::min<quint32>(format, 99)),
                                               newestFormat);
        return std::nullopt;
    }
    if (const std::optional<std::pair<int, int>> part = volume(leading))
        return RestoreTexts::volumeOfSeveral(shownPath, part->first, part->second);
    if (isDatabase(leading))
        return RestoreTexts::databaseNotArchive(shownPath);
    if (const ArchivePacking::Packing packing = ArchivePacking::of(leading);
        packing != ArchivePacking::Packing::Plain)
        return RestoreTexts::packedInside(shownPath, ArchivePacking::name(packing));
    if (isTar(leading))
        return RestoreTexts::packedInside(shownPath, QStringLiteral("tar"));
    return RestoreTexts::notAnArchive(shownPath);
}

int newestFormatRead(const QString& serverVersion) {
    // "LI-V3.0.11.33703 Firebird 3.0": platform, build kind, major.minor.
    static const QRegularExpression version(QStringLiteral("^[A-Z]{2}-[A-Z](\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = version.match(serverVersion.trimmed());
    if (!match.hasMatch())
        return 10; // the embedded engine's own
    const int major = match.captured(1).toInt();
    if (major >= 6)
        return 12;
    if (major >= 4)
        return 11;
    if (major == 3)
        return 10;
    return 9;
}

} // namespace rozpakuj::BackupHeader
