#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The "callstack crc" of a report made in a fresh process.
QStringList checksums(const QString& place) {
    QProcess process;
    process.start(QStringLiteral(CRASH_CHECKSUM_PROBE), {place});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed().split(QStringLiteral(", "));
}

} // namespace

class TestCrashChecksum : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Address-space randomisation moves the program between runs; a report of
    // the same failure must still be recognised as a repeat.
    void stableAcrossRunsAndDistinctPerPlace() {
        const QStringList first = checksums(QStringLiteral("first"));
        const QStringList again = checksums(QStringLiteral("first"));
        const QStringList second = checksums(QStringLiteral("second"));
        QCOMPARE(first.size(), 3);
        for (const QString& sum : first)
            QVERIFY2(QRegularExpression(QStringLiteral("^\\$[0-9A-F]{8}$")).match(sum).hasMatch(),
                     qPrintable(sum));
        QCOMPARE(again, first);
        QCOMPARE(second.size(), 3);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(second[i] != first[i], qPrintable(QString::number(i)));
    }
};

QTEST_GUILESS_MAIN(TestCrashChecksum)
#include "tst_crashchecksum.moc"
