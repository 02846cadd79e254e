/*
 * Tests the stack checksums of an error report: the CRC-32 they build on, their "$" text form, and
 * the place, thread and all-threads sums computed from symbolized frames. Each frame is built from
 * a module path, a load base and an offset, so the test can move modules without changing offsets,
 * or the reverse. The last test passes the probe program's path to a helper from ChecksumProbe.h.
 */
#include "ChecksumProbe.h"
#include "collect/StackChecksum.h"

#include <QTest>

using namespace rozpakuj::errorreport;

namespace {

// The frame's address is base + offset. The test below shows that changing only the module's
// folder or base leaves the checksums equal.
SymbolInfo frame(const QString& module, std::uintptr_t base, std::uintptr_t offset) {
    SymbolInfo info;
    info.modulePath = module;
    info.moduleBase = base;
    info.address = base + offset;
    return info;
}

} // namespace

class TestStackChecksum : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void crcOfKnownInput() {
        // 0xCBF43926 is the usual CRC-32 check value for "123456789", and empty input gives 0. The
        // second argument carries an earlier result, so hashing can continue over several pieces.
        QCOMPARE(StackChecksum::crc32("123456789"), 0xCBF43926u);
        QCOMPARE(StackChecksum::crc32(""), 0u);
        // Feeding in pieces gives the same as in one go.
        QCOMPARE(StackChecksum::crc32("6789", StackChecksum::crc32("12345")), 0xCBF43926u);
    }

    void text_data() {
        QTest::addColumn<quint32>("checksum");
        QTest::addColumn<QString>("text");
        // The text is always '$' and eight upper-case hex digits, zero-padded.
        QTest::newRow("zero") << 0u << "$00000000";
        QTest::newRow("letters upper case") << 0xCBF43926u << "$CBF43926";
        QTest::newRow("leading zeros") << 0xABCu << "$00000ABC";
    }
    void text() {
        QFETCH(quint32, checksum);
        QFETCH(QString, text);
        QCOMPARE(StackChecksum::text(checksum), text);
    }

    // Address-space randomisation moves modules, not offsets inside them.
    void checksumsIgnoreWhereModulesAreLoaded() {
        const std::vector<SymbolInfo> here = {frame("/a/app", 0x10000, 0x123),
                                              frame("/lib/libc.so.6", 0x7f0000, 0x456)};
        const std::vector<SymbolInfo> there = {frame("/b/app", 0x55000, 0x123),
                                               frame("/lib/libc.so.6", 0x7e0000, 0x456)};
        const std::vector<SymbolInfo> elsewhere = {frame("/a/app", 0x10000, 0x124),
                                                   frame("/lib/libc.so.6", 0x7f0000, 0x456)};
        // here and there differ only in the executable's folder and in both bases.
        QCOMPARE(StackChecksum::of(here, {}).text(), StackChecksum::of(there, {}).text());
        const auto a = StackChecksum::of(here, {});
        const auto b = StackChecksum::of(elsewhere, {});
        // Moving the first frame by one byte changes both the place sum and the thread sum.
        QVERIFY(a.place != b.place);
        QVERIFY(a.thread != b.thread);
        // Same place, different callers: only the stack checksums differ.
        const std::vector<SymbolInfo> otherCaller = {frame("/a/app", 0x10000, 0x123),
                                                     frame("/lib/libc.so.6", 0x7f0000, 0x999)};
        // Only the second frame differs here, so the place sum depends on the first frame alone
        // while the thread sum covers the whole stack.
        const auto c = StackChecksum::of(otherCaller, {});
        QCOMPARE(c.place, a.place);
        QVERIFY(c.thread != a.thread);
        // Other threads count only in the third.
        const auto d = StackChecksum::of(here, {otherCaller});
        QCOMPARE(d.place, a.place);
        QCOMPARE(d.thread, a.thread);
        QVERIFY(d.allThreads != a.allThreads);
    }

    void stableAcrossRunsAndDistinctPerPlace() {
        rozpakuj::test::checkChecksumsStableAndDistinctPerPlace(QStringLiteral(CHECKSUM_PROBE));
    }
};

QTEST_GUILESS_MAIN(TestStackChecksum)
#include "tst_stackchecksum.moc"
