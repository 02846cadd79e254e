// An archive read as the service is fed: plain or packed (told by content),
// unpacked on the fly, with the progress figure in packed bytes; and what is
// refused before anything would be sent.
#include "ArchiveStream.h"
#include "BackupHeader.h"
#include "EFIBClientError.h"
#include "ERestoreRefused.h"
#include "PackedFiles.h"

#include <QtTest>

#include <sys/stat.h>

using namespace rozpakuj;
using namespace rozpakuj::test::PackedFiles;
using ArchivePacking::Packing;

Q_DECLARE_METATYPE(rozpakuj::ArchivePacking::Packing)

namespace {

// What the service asks for at most per block.
constexpr int Block = 65531;

// Some megabytes that compress about as well as a backup does: printable
// text over a small alphabet, not a repeated pattern.
QByteArray sampleArchive() {
    QRandomGenerator generator(1214);
    QByteArray bytes = QByteArray("\x00\x02\x04\x0a\x00\x00\x00", 7);
    bytes.reserve(4 * 1024 * 1024);
    while (bytes.size() < 4 * 1024 * 1024) {
        bytes.append(char('a' + generator.bounded(16)));
        if (generator.bounded(80) == 0)
            bytes.append('\n');
    }
    return bytes;
}

// Reads `stream` to its end as the service would; every position after a read.
QByteArray readAll(ArchiveStream& stream, QList<qint64>& positions) {
    QByteArray all;
    QByteArray block(Block, Qt::Uninitialized);
    for (;;) {
        const int count = stream.read(block.data(), Block);
        positions.append(stream.position());
        if (count == 0)
            return all;
        all.append(block.constData(), count);
    }
}

} // namespace

class TestArchiveStream : public QObject {
    Q_OBJECT

private:
    QTemporaryDir folder_;
    QString plain_;
    QByteArray plainBytes_;

    QString path(const QString& name) const { return folder_.filePath(name); }

    // The sample packed by `how`, made once: packing takes most of the time.
    QString packedSample(const QString& how) const {
        const QString name = path(QStringLiteral("probka-%1").arg(how));
        if (!QFileInfo::exists(name) && !pack(how, {plain_}, name))
            return {};
        return name;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(folder_.isValid());
        plain_ = path(QStringLiteral("kopia.fbk"));
        plainBytes_ = sampleArchive();
        QVERIFY(write(plain_, plainBytes_));
    }

    void readsWhatWasPacked_data() {
        QTest::addColumn<QString>("how"); // "" for the plain archive
        QTest::addColumn<Packing>("packing");
        QTest::newRow("plain") << "" << Packing::Plain;
        QTest::newRow("gzip") << "gzip" << Packing::Gzip;
        QTest::newRow("bzip2") << "bzip2" << Packing::Bzip2;
        QTest::newRow("xz") << "xz" << Packing::Xz;
        QTest::newRow("zstd") << "zstd" << Packing::Zstd;
        QTest::newRow("zip") << "zip" << Packing::Zip;
        QTest::newRow("zip, file in a folder") << "zip, file in a folder" << Packing::Zip;
        QTest::newRow("7z") << "7z" << Packing::SevenZip;
    }

    // Byte for byte the plain archive, whatever the packing and the name (no
    // extension tells it); the figure counts packed bytes up to the file's size.
    void readsWhatWasPacked() {
        QFETCH(QString, how);
        QFETCH(Packing, packing);
        QString name = plain_;
        if (how == QLatin1String("zip, file in a folder")) {
            QTemporaryDir inner(path(QStringLiteral("inner-XXXXXX")));
            const QString source = inner.filePath(QStringLiteral("kopia.fbk"));
            QVERIFY(QFile::copy(plain_, source));
            name = path(QStringLiteral("spakowana-w-folderze"));
            QVERIFY(pack(how, {source}, name));
        } else if (!how.isEmpty()) {
            name = packedSample(how);
            QVERIFY(!name.isEmpty());
        }
        const qint64 size = QFileInfo(name).size();

        ArchiveStream stream(name);
        QCOMPARE(stream.packing(), packing);
        QCOMPARE(stream.size(), size);
        QCOMPARE(stream.leadingBytes(), plainBytes_.left(BackupHeader::LeadingSize));
        QList<qint64> positions;
        const QByteArray all = readAll(stream, positions);
        QCOMPARE(all.size(), plainBytes_.size());
        QVERIFY(all == plainBytes_);
        QVERIFY(stream.atEnd());
        QCOMPARE(positions.constLast(), size);
        QVERIFY(std::is_sorted(positions.cbegin(), positions.cend()));
        // Moves on the way, not only at the end.
        QVERIFY(std::any_of(positions.cbegin(), positions.cend(),
                            [size](qint64 at) { return at > 0 && at < size; }));
    }

    // Damage found while reading fails the read, naming the archive: never a
    // short archive read as whole.
    void damageFailsTheRead_data() {
        QTest::addColumn<QString>("how");
        // "cut" at 60%, 64 bytes "changed" mid-way, one "bit" at 70%, or
        // gzip's "check" value (at 8 bytes from the end)
        QTest::addColumn<QString>("damage");
        for (const char* how : {"gzip", "bzip2", "xz", "zstd", "zip", "7z"}) {
            QTest::addRow("%s cut short", how) << how << "cut";
            QTest::addRow("%s changed mid-way", how) << how << "changed";
            QTest::addRow("%s, one bit changed", how) << how << "bit";
        }
        QTest::newRow("gzip, its check value changed") << "gzip"
                                                       << "check";
    }

    void damageFailsTheRead() {
        QFETCH(QString, how);
        QFETCH(QString, damage);
        const QString name = path(QStringLiteral("uszkodzona-%1").arg(how));
        QByteArray bytes = contentOf(packedSample(how));
        QVERIFY(!bytes.isEmpty());
        if (damage == QLatin1String("cut")) {
            bytes.truncate(bytes.size() * 6 / 10);
        } else if (damage == QLatin1String("bit")) {
            bytes[bytes.size() * 7 / 10] = char(bytes.at(bytes.size() * 7 / 10) ^ 0x01);
        } else if (damage == QLatin1String("check")) {
            bytes[bytes.size() - 8] = char(bytes.at(bytes.size() - 8) ^ 0x01);
        } else {
            for (int i = 0; i < 64; ++i)
                bytes[bytes.size() / 2 + i] = char(bytes.at(bytes.size() / 2 + i) ^ 0x55);
        }
        QVERIFY(write(name, bytes));

        QString failure;
        try {
            ArchiveStream stream(name);
            (void)stream.leadingBytes();
            QList<qint64> positions;
            const QByteArray all = readAll(stream, positions);
            QFAIL(qPrintable(QStringLiteral("read %1 bytes with no failure").arg(all.size())));
        } catch (const EFIBClientError& error) {
            QCOMPARE(error.messageId(), ClientMessage::ArchiveReadFailed);
            failure = error.message();
        } catch (const ERestoreRefused& refused) {
            // A zip's or 7z's index cut away is found before anything is sent.
            QVERIFY2(damage == QLatin1String("cut") &&
                         (how == QLatin1String("zip") || how == QLatin1String("7z")),
                     qPrintable(refused.message()));
            failure = refused.message();
        }
        QVERIFY2(failure.contains(QStringLiteral("„%1”").arg(name)), qPrintable(failure));
    }

    // Said before anything is sent, as a refusal naming the file.
    void refusedBeforeSending_data() {
        QTest::addColumn<QString>("made"); // how the file is made
        QTest::addColumn<QString>("said");
        const QString notOpened = QStringLiteral("Nie można otworzyć pliku archiwum na tym "
                                                 "komputerze: „%1” (%2)");
        QTest::newRow("missing") << "missing" << notOpened.arg("%P", "plik nie istnieje");
        QTest::newRow("no name") << "no name"
                                 << "Nie można otworzyć pliku archiwum na tym komputerze: „” "
                                    "(nie podano nazwy)";
        QTest::newRow("folder") << "folder" << notOpened.arg("%P", "to jest folder, a nie plik");
        QTest::newRow("named pipe") << "pipe" << notOpened.arg("%P", "to nie jest zwykły plik");
        QTest::newRow("/dev/zero")
            << "/dev/zero" << notOpened.arg("/dev/zero", "to nie jest zwykły plik");
        QTest::newRow("unreadable") << "unreadable" << notOpened.arg("%P", "brak prawa do odczytu");
        QTest::newRow("zip of two files")
            << "zip of two"
            << "Plik „%P” (zip) zawiera kilka plików: „kopia.fbk”, „druga.fbk”. Rozpakować można "
               "tylko archiwum spakowane jako jedyny plik";
        // 7z orders its files its own way.
        QTest::newRow("7z of two files") << "7z of two"
                                         << "(7z) zawiera kilka plików: „";
        QTest::newRow("zip with nothing") << "empty zip"
                                          << "Plik „%P” (zip) nie zawiera żadnego pliku.";
        QTest::newRow("7z of an empty folder") << "7z of a folder"
                                               << "Plik „%P” (7z) nie zawiera żadnego pliku.";
        QTest::newRow("gzip damaged at once")
            << "bad gzip"
            << "Plik „%P” jest spakowany (gzip), ale nie daje się go rozpakować";
    }

    void refusedBeforeSending() {
        QFETCH(QString, made);
        QFETCH(QString, said);
        QString name = path(QStringLiteral("odmowa-%1").arg(QTest::currentDataTag()));
        if (made == QLatin1String("no name")) {
            name.clear();
        } else if (made == QLatin1String("/dev/zero")) {
            name = made;
        } else if (made == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(name));
        } else if (made == QLatin1String("pipe")) {
            QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        } else if (made == QLatin1String("unreadable")) {
            if (::geteuid() == 0)
                QSKIP("root reads any file");
            QVERIFY(write(name, plainBytes_.left(100)));
            QVERIFY(QFile::setPermissions(name, {}));
        } else if (made.endsWith(QLatin1String(" of two"))) {
            const QString second = path(QStringLiteral("druga.fbk"));
            QVERIFY(write(second, plainBytes_.left(5000)));
            QVERIFY(pack(made.section(u' ', 0, 0), {plain_, second}, name));
        } else if (made == QLatin1String("empty zip")) {
            // The end record alone.
            QVERIFY(write(name, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0')));
        } else if (made == QLatin1String("7z of a folder")) {
            const QString empty = path(QStringLiteral("pusty"));
            QVERIFY(QDir().mkpath(empty));
            QVERIFY(pack(QStringLiteral("7z"), {empty}, name));
        } else if (made == QLatin1String("bad gzip")) {
            QVERIFY(write(name,
                          QByteArray::fromHex("1f8b0800000000000003") + QByteArray(5000, '\xff')));
        }
        said.replace(QLatin1String("%P"), name);
        try {
            ArchiveStream stream(name);
            (void)stream.leadingBytes();
            QFAIL("not refused");
        } catch (const ERestoreRefused& refused) {
            QVERIFY2(refused.message().contains(said), qPrintable(refused.message()));
        }
    }

    // A file shorter than the leading bytes gives what it has, and read()
    // still returns it all.
    void shortArchiveLeadsWithAll_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("plain") << "";
        QTest::newRow("gzip") << "gzip";
        QTest::newRow("zip") << "zip";
    }

    void shortArchiveLeadsWithAll() {
        QFETCH(QString, how);
        const QString source = path(QStringLiteral("krotka.fbk"));
        QVERIFY(write(source, plainBytes_.left(1000)));
        QString name = source;
        if (!how.isEmpty()) {
            name = path(QStringLiteral("krotka-%1").arg(how));
            QFile::remove(name);
            QVERIFY(pack(how, {source}, name));
        }
        ArchiveStream stream(name);
        QCOMPARE(stream.leadingBytes(), plainBytes_.left(1000));
        QList<qint64> positions;
        QCOMPARE(readAll(stream, positions), plainBytes_.left(1000));
    }
};

QTEST_GUILESS_MAIN(TestArchiveStream)
#include "tst_restore_archive_stream.moc"
