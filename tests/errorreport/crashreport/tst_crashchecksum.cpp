#include "ChecksumProbe.h"

#include <QTest>

class TestCrashChecksum : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The "callstack crc" of a report made in a fresh process: a report of the same failure
    // must be recognised as a repeat.
    void stableAcrossRunsAndDistinctPerPlace() {
        rozpakuj::test::checkChecksumsStableAndDistinctPerPlace(
            QStringLiteral(CRASH_CHECKSUM_PROBE));
    }
};

QTEST_GUILESS_MAIN(TestCrashChecksum)
#include "tst_crashchecksum.moc"
