// What an archive's first bytes say: how it is packed, and whether the engine
// can restore it, on bytes alone.
#include "ArchivePacking.h"
#include "BackupHeader.h"

#include <QtTest>

using namespace rozpakuj;
using ArchivePacking::Packing;

// Registers Packing with Qt's meta-type system, so it can be a QTest column and pass through
// QFETCH and QCOMPARE.
Q_DECLARE_METATYPE(rozpakuj::ArchivePacking::Packing)

namespace {

// Keeps byte rows readable as hex text.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// The start of a backup of format `format`, as gbak of Firebird 3.0 writes it
// (the format, then attributes up to the volume number and file name).
QByteArray backupStart(quint8 format) {
    // Puts the format byte at index 3, right after the three fixed leading bytes, so
    // backupStart(10) and backupStart(11) differ only there. The zero padding makes these starts
    // far longer than the short rows, such as "backup cut inside its format", that are meant to
    // look cut.
    QByteArray bytes = hex("000204") + char(format) +
                       hex("000000040401000000050401000000060400000400080401000000");
    return bytes + "\x07\x17localhost:/tmp/bw/s.fdb" + QByteArray(200, '\0');
}

// The first bytes of a Firebird 3.0 database file (8 KiB pages, ODS 12).
QByteArray databaseStart() {
    return hex("010000000d0000000000000000000000"
               "00200c80030000000000000000080000"
               "090000000900000000001200ccef0000") +
           QByteArray(4000, '\0');
}

// The line gbak writes at the start of each volume of a split backup.
QByteArray volumeStart(int volume, int volumes) {
    // Builds a volume's text line, such as "... file No.    3 of    3, /tmp/bw/v3.fbk", then pads
    // it with spaces to 100 bytes. Only volume 1 goes on with a real backup start, so a refusal of
    // a later volume cannot rest on a valid format behind the line.
    QByteArray line = QStringLiteral("InterBase/gbak,   Mon Dec 14 05:25:58 2026      , file No. "
                                     "   %1 of    %2, /tmp/bw/v%1.fbk")
                          .arg(volume)
                          .arg(volumes)
                          .toLatin1();
    line.append(QByteArray(100 - line.size(), ' '));
    return line + (volume == 1 ? backupStart(10) : QByteArray("\xf7\x00\x06\x01\x04", 5));
}

// The fixed seed gives the same bytes on every run, so a failing row can be reproduced.
QByteArray randomBytes(int size) {
    QRandomGenerator generator(20261214);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// A single 512-byte tar block, with a file name at offset 0 and the POSIX "ustar" mark at offset
// 257. It is not in the packing rows, since tar is reported only as a refusal.
QByteArray tarStart() {
    QByteArray block(512, '\0');
    block.replace(0, 8, "kopia.fb");
    block.replace(257, 6, QByteArray("ustar\0", 6));
    return block;
}

} // namespace

class TestArchiveHeader : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Packing is judged on content alone. "text starting BZh" and "shorter than a mark" check that
    // a partial or cut mark falls back to Plain. "database" checks that a database file is not
    // taken for a packed one.
    void packingByContent_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<Packing>("packing");
        QTest::newRow("backup") << backupStart(10) << Packing::Plain;
        QTest::newRow("gzip") << hex("1f8b0800000000000003") << Packing::Gzip;
        QTest::newRow("bzip2") << QByteArray("BZh91AY&SY") << Packing::Bzip2;
        QTest::newRow("text starting BZh") << QByteArray("BZhello") << Packing::Plain;
        QTest::newRow("xz") << hex("fd377a585a000004e6d6b446") << Packing::Xz;
        QTest::newRow("zstd") << hex("28b52ffd2400") << Packing::Zstd;
        QTest::newRow("zip") << QByteArray("PK\x03\x04\x14\x00") << Packing::Zip;
        QTest::newRow("zip with nothing") << QByteArray("PK\x05\x06\x00\x00", 6) << Packing::Zip;
        QTest::newRow("7z") << hex("377abcaf271c0004") << Packing::SevenZip;
        QTest::newRow("shorter than a mark") << hex("1f8b") << Packing::Plain;
        QTest::newRow("empty") << QByteArray() << Packing::Plain;
        QTest::newRow("database") << databaseStart() << Packing::Plain;
    }

    void packingByContent() {
        QFETCH(QByteArray, first);
        QFETCH(Packing, packing);
        QCOMPARE(ArchivePacking::of(first), packing);
    }

    // "" in `refusal`: accepted; otherwise a part of the refusal's text.
    void firstBytes_data() {
        QTest::addColumn<QByteArray>("leading");
        QTest::addColumn<int>("newestFormat");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("3.0 backup, 3.0 engine") << backupStart(10) << 10 << "";
        QTest::newRow("2.5 backup, 3.0 engine") << backupStart(9) << 10 << "";
        QTest::newRow("4.0 backup, 4.0 engine") << backupStart(11) << 11 << "";
        QTest::newRow("4.0/5.0 backup, 3.0 engine")
            << backupStart(11) << 10
            << "zapisał Firebird 4.0 lub 5.0, a rozpakowuje je tu Firebird 3.0, który nie "
               "odczyta archiwum nowszej wersji. Rozpakuj je w Firebird 4.0 lub nowszym.";
        QTest::newRow("6.0 backup, 3.0 engine")
            << backupStart(12) << 10 << "Rozpakuj je w Firebird 6.0 lub nowszym.";
        QTest::newRow("6.0 backup, 5.0 engine")
            << backupStart(12) << 11 << "a rozpakowuje je tu Firebird 4.0 lub 5.0";
        QTest::newRow("format after 6.0") << backupStart(13) << 12 << "Firebird nowszy niż 6.0";
        // If the format is the four bytes after 00 02 04, read little-endian, these bytes make it
        // a very large number, far past any known format, hence the "newer than 6.0" refusal.
        QTest::newRow("format in its last byte")
            << (hex("0002040000000b") + QByteArray(100, '\0')) << 10 << "nowszy niż 6.0";
        QTest::newRow("empty") << QByteArray() << 10 << "jest pusty";
        QTest::newRow("backup cut inside its format")
            << hex("0002040a00") << 10 << "nie jest archiwum kopii bazy";
        QTest::newRow("random bytes") << randomBytes(4096) << 10 << "nie jest archiwum kopii bazy";
        QTest::newRow("text") << QByteArray("To jest list, nie kopia.\n") << 10
                              << "nie jest archiwum kopii bazy";
        QTest::newRow("database file")
            << databaseStart() << 10 << "to plik bazy danych Firebird, a nie archiwum";
        QTest::newRow("first volume of two") << volumeStart(1, 2) << 10 << "to wolumin 1 z 2";
        QTest::newRow("third volume of three") << volumeStart(3, 3) << 10 << "to wolumin 3 z 3";
        QTest::newRow("gbak's line without numbers")
            << QByteArray("InterBase/gbak, something else") << 10 << "nie jest archiwum";
        QTest::newRow("a zip inside")
            << QByteArray("PK\x03\x04\x14\x00\x00\x00") << 10 << "zawiera spakowany plik (zip)";
        QTest::newRow("a gzip inside")
            << hex("1f8b08000000000000030b") << 10 << "zawiera spakowany plik (gzip)";
        QTest::newRow("a tar inside") << tarStart() << 10 << "zawiera spakowany plik (tar)";
    }

    // The shown name holds Polish letters and a space. The refusal must quote it unchanged inside
    // „…”, as well as contain the expected part. On a failure, the said text is printed to explain
    // it.
    void firstBytes() {
        QFETCH(QByteArray, leading);
        QFETCH(int, newestFormat);
        QFETCH(QString, refusal);
        const QString shown = QStringLiteral("/dane/kopia żółw.fbk");
        const std::optional<QString> said = BackupHeader::refusal(leading, newestFormat, shown);
        // An empty expected refusal means nothing may be said at all.
        if (refusal.isEmpty()) {
            QVERIFY2(!said, qPrintable(said.value_or(QString())));
            return;
        }
        QVERIFY(said);
        QVERIFY2(said->contains(refusal), qPrintable(*said));
        QVERIFY2(said->contains(QStringLiteral("„%1”").arg(shown)), qPrintable(*said));
    }

    // Both 4.0 and 5.0 map to format 11. An empty or unreadable version falls back to 10, the same
    // value as 3.0.
    void newestFormatOfAServer_data() {
        QTest::addColumn<QString>("version");
        QTest::addColumn<int>("format");
        QTest::newRow("3.0") << "LI-V3.0.11.33703 Firebird 3.0" << 10;
        QTest::newRow("2.5 on Windows") << "WI-V2.5.9.27139 Firebird 2.5" << 9;
        QTest::newRow("4.0") << "LI-V4.0.4.3010 Firebird 4.0" << 11;
        QTest::newRow("5.0") << "LI-V5.0.1.1469 Firebird 5.0" << 11;
        QTest::newRow("6.0 snapshot") << "LI-T6.0.0.520 Firebird 6.0 Initial" << 12;
        QTest::newRow("empty") << "" << 10;
        QTest::newRow("unreadable") << "Firebird" << 10;
    }

    void newestFormatOfAServer() {
        QFETCH(QString, version);
        QFETCH(int, format);
        QCOMPARE(BackupHeader::newestFormatRead(version), format);
    }
};

// Runs the tests with no GUI application object, so it needs no display.
QTEST_GUILESS_MAIN(TestArchiveHeader)
#include "tst_restore_archive_header.moc"
