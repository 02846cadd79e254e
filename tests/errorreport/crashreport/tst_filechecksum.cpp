// The executable's checksum: the algorithm on small files worked out by hand,
// PE and ELF fields, and what stamping and later changes do to the verdict.
#include "SkipForWant.h"
#include "crashreport/ExecutableSelfTest.h"
#include "crashreport/FileChecksum.h"

#include "core/Exception.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace rozpakuj::errorreport;

namespace {

// The definition, written plainly over the whole buffer: words summed with the
// carry folded back, the field's bytes left out, then the length added.
quint32 reference(QByteArray bytes, qint64 field) {
    const qsizetype length = bytes.size();
    for (qint64 i = field; i >= 0 && i < field + 4 && i < bytes.size(); ++i)
        bytes[i] = 0;
    if (bytes.size() % 2)
        bytes.append('\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        sum += qFromLittleEndian<quint16>(bytes.constData() + i);
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return sum + quint32(length);
}

quint32 computeOf(const QByteArray& bytes, qint64 field) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return FileChecksum::compute(buffer, field).value_or(0xDEADBEEF);
}

// A minimal PE file: DOS header pointing at "PE\0\0", file header, an optional
// header whose CheckSum lies 64 bytes in, then some content.
QByteArray peFile(qsizetype size) {
    QByteArray file(size, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    qToLittleEndian<quint32>(0x80, file.data() + 0x3C);
    file.replace(0x80, 4, QByteArray("PE\0\0", 4));
    for (qsizetype i = 0x200; i < size; ++i)
        file[i] = char(QRandomGenerator::global()->bounded(256));
    return file;
}
constexpr qint64 PeField = 0x80 + 4 + 20 + 64;

QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

FileChecksum::Verdict verdictOf(const QString& path) {
    return FileChecksum::check(path);
}

} // namespace

class TestFileChecksum : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private Q_SLOTS:
    void sumsWorkedOutByHand_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("field");
        QTest::addColumn<quint32>("expected");
        // 0x0201 + 0x0403 = 0x0604, plus the length 4.
        QTest::newRow("two words")
            << QByteArray("\x01\x02\x03\x04", 4) << qint64(-1) << quint32(0x0608);
        // 0xFFFF + 0x0001 carries: 0x10000 folds to 0x0001, plus 3.
        QTest::newRow("carry folded, odd last byte")
            << QByteArray("\xFF\xFF\x01", 3) << qint64(-1) << quint32(4);
        // The field's four bytes count as nothing.
        QTest::newRow("field left out")
            << QByteArray("\x01\x00\xAA\xBB\xCC\xDD\x02\x00", 8) << qint64(2) << quint32(3 + 8);
        QTest::newRow("empty file") << QByteArray() << qint64(-1) << quint32(0);
    }
    void sumsWorkedOutByHand() {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, field);
        QFETCH(quint32, expected);
        QCOMPARE(computeOf(bytes, field), expected);
    }

    // Chunk edges must not matter: a field and an odd end across them.
    void chunkedReadingMatchesTheDefinition_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("field");
        const qint64 chunk = 1024 * 1024;
        QTest::newRow("field across a chunk edge") << chunk * 3 + 7 << chunk - 2;
        QTest::newRow("field at the very end") << chunk + 4 << chunk;
        QTest::newRow("odd size, field early") << chunk * 2 + 1 << qint64(216);
    }
    void chunkedReadingMatchesTheDefinition() {
        QFETCH(qint64, size);
        QFETCH(qint64, field);
        QByteArray bytes(size, Qt::Uninitialized);
        for (auto& b : bytes)
            b = char(QRandomGenerator::global()->bounded(256));
        QCOMPARE(computeOf(bytes, field), reference(bytes, field));
    }

    void peFieldIsTheOptionalHeadersCheckSum() {
        const QString path = dir_.filePath(QStringLiteral("a.exe"));
        writeFile(path, peFile(5000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(FileChecksum::locateField(file), std::optional<qint64>(PeField));
        file.close();

        QCOMPARE(verdictOf(path), FileChecksum::Verdict::NotStamped);
        const quint32 sum = FileChecksum::stamp(path);
        const QByteArray stamped = contentOf(path);
        QCOMPARE(qFromLittleEndian<quint32>(stamped.constData() + PeField), sum);
        QCOMPARE(sum, reference(stamped, PeField));
        QCOMPARE(verdictOf(path), FileChecksum::Verdict::Passed);

        QByteArray changed = stamped;
        changed[4000] = char(changed[4000] ^ 0x01);
        writeFile(path, changed);
        QCOMPARE(verdictOf(path), FileChecksum::Verdict::Mismatch);
    }

    void filesWithoutAFieldOrUnreadablePass() {
        const QString text = dir_.filePath(QStringLiteral("plain.txt"));
        writeFile(text, "not an executable at all");
        QCOMPARE(verdictOf(text), FileChecksum::Verdict::NotStamped);
        QCOMPARE(verdictOf(dir_.filePath(QStringLiteral("missing"))),
                 FileChecksum::Verdict::Unreadable);
        QVERIFY(ExecutableSelfTest::passes(text, 0));
        QVERIFY(ExecutableSelfTest::passes(dir_.filePath(QStringLiteral("missing")), 1234));
        QVERIFY_THROWS_EXCEPTION(rozpakuj::Exception, FileChecksum::stamp(text));
    }

    // This test program is an ELF file that carries the field: a copy of it
    // is stamped, then changed the ways a file gets changed after a build.
    void stampedExecutableFailsOnceChanged_data() {
        QTest::addColumn<QString>("change");
        // What the file alone says, and the start-up test that knows the stamp.
        QTest::addColumn<int>("verdict");
        QTest::addColumn<bool>("passes");
        using V = FileChecksum::Verdict;
        QTest::newRow("untouched") << "none" << int(V::Passed) << true;
        QTest::newRow("one byte flipped") << "flip" << int(V::Mismatch) << false;
        QTest::newRow("stripped") << "strip" << int(V::Mismatch) << false;
        QTest::newRow("field patched") << "patch-field" << int(V::Mismatch) << false;
        // The section headers lie at the end: cut off, the field cannot be found.
        QTest::newRow("cut short") << "truncate" << int(V::NotStamped) << false;
    }
    void stampedExecutableFailsOnceChanged() {
        QFETCH(QString, change);
        QFETCH(int, verdict);
        QFETCH(bool, passes);
        // A build that was never stamped carries 0 and skips the test.
        QCOMPARE(ExecutableSelfTest::stampedValue(), 0u);
        QVERIFY(ExecutableSelfTest::passes());

        const QString copy = dir_.filePath(QStringLiteral("copy-") + change);
        QFile::remove(copy);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qint64 field = -1;
        {
            QFile file(copy);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const auto located = FileChecksum::locateField(file);
            QVERIFY(located.has_value());
            field = *located;
        }
        const quint32 stamp = FileChecksum::stamp(copy);
        QCOMPARE(verdictOf(copy), FileChecksum::Verdict::Passed);

        QByteArray bytes = contentOf(copy);
        if (change == u"flip") {
            const qsizetype at = bytes.indexOf("GCC: ");
            QVERIFY(at > 0);
            bytes[at] = char(bytes[at] ^ 0x20);
            writeFile(copy, bytes);
        } else if (change == u"truncate") {
            writeFile(copy, bytes.left(bytes.size() - 2));
        } else if (change == u"patch-field") {
            qToLittleEndian<quint32>(stamp + 1, bytes.data() + field);
            writeFile(copy, bytes);
        } else if (change == u"strip") {
            if (QProcess::execute(QStringLiteral("strip"), {copy}) != 0)
                ROZPAKUJ_SKIP_FOR_WANT("strip is not available");
        }
        QCOMPARE(int(verdictOf(copy)), verdict);
        QCOMPARE(ExecutableSelfTest::passes(copy, stamp), passes);
        // Nothing stamped: nothing to compare against.
        QVERIFY(ExecutableSelfTest::passes(copy, 0));
    }

    void fieldZeroPasses() {
        const QString path = dir_.filePath(QStringLiteral("zero.exe"));
        QByteArray bytes = peFile(3000);
        writeFile(path, bytes);
        QCOMPARE(verdictOf(path), FileChecksum::Verdict::NotStamped);
        bytes[2500] = char(bytes[2500] ^ 0xFF);
        writeFile(path, bytes);
        QCOMPARE(verdictOf(path), FileChecksum::Verdict::NotStamped);
    }
};

QTEST_GUILESS_MAIN(TestFileChecksum)
#include "tst_filechecksum.moc"
