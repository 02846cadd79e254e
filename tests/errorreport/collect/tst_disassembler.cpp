/*
 * Tests the x86-64 disassembly listing used in error reports, along with the process memory
 * reader, the register text and the stack hex dump. decode is checked on fixed bytes. format is
 * checked on a synthetic run of nops for its limit, its "[...]" cut lines, its '>' marker and its
 * source lines. listing is checked on a real function of this test, read from its own memory
 * through a return address. The other tests show the memory reader stopping at an unreadable page
 * and compare register and stack text exactly.
 */
#include "collect/CpuRegisterText.h"
#include "collect/Disassembler.h"
#include "collect/ProcessMemory.h"
#include "collect/StackDump.h"
#include "collect/Symbolizer.h"

#include <QRegularExpression>
#include <QTest>

#include <execinfo.h>
#include <sys/mman.h>
#include <unistd.h>

using namespace rozpakuj;
using namespace rozpakuj::errorreport;

namespace {

// 20 one-byte instructions at 0x1000..0x1013.
std::vector<Disassembler::Instruction> nops() {
    std::vector<Disassembler::Instruction> result;
    // Each nop is one byte, so the instruction at index i sits at 0x1000 + i, and format's marked
    // index maps straight to that address.
    for (int i = 0; i < 20; ++i)
        result.push_back({.address = std::uintptr_t(0x1000 + i), .bytes = "\x90", .text = "nop"});
    return result;
}

// Stores to a volatile global cannot be dropped, which keeps the loop in callerReturnAddress in
// the compiled code.
void* volatile sink;

// Kept out of line so the address it returns lies inside callerReturnAddress, just after the call
// instruction.
[[gnu::noinline]] void* returnAddressOfThisCall() {
    return __builtin_return_address(0);
}

// Takes a return address inside a function long enough to be cut. (Not
// backtrace(): a sanitizer's interceptor would be its first frame.)
[[gnu::noinline]] void* callerReturnAddress(int depth) {
    std::array<void*, 4> frames{};
    void* const address = returnAddressOfThisCall();
    // depth is known only at run time, so the compiler cannot fold the loop away.
    for (int i = 0; i < depth; ++i)
        sink = &frames[std::size_t(i % 4)];
    return address;
}

} // namespace

class TestDisassembler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesKnownBytes() {
        const auto instructions =
            Disassembler::decode(QByteArray("\x55\x48\x89\xe5\xc3", 5), 0x400000);
        // Five bytes decode to three instructions of 1, 3 and 1 bytes, so the second starts at
        // base + 1.
        QCOMPARE(instructions.size(), std::size_t(3));
        QCOMPARE(instructions[0].text, QStringLiteral("push rbp"));
        QCOMPARE(instructions[1].text, QStringLiteral("mov rbp, rsp"));
        QCOMPARE(instructions[1].address, std::uintptr_t(0x400001));
        QCOMPARE(instructions[2].text, QStringLiteral("ret"));
    }

    // clang's function sanitizer starts a function with a jump over its
    // signature: the skipped bytes are data, the code behind them is listed
    // from where the jump goes; a stray byte alone; a cut instruction at the
    // end is left out.
    void decodesPastData() {
        QByteArray code("\xeb\x06\x76\x32\xb0\x94\xd6\x00", 8); // jmp; signature, type hash
        code += QByteArray("\x55\x48\x89\xe5", 4);              // push rbp; mov rbp, rsp
        code += QByteArray("\x06", 1);                          // no instruction
        code += QByteArray(15, '\x90');
        code += QByteArray("\xc3\x48\x89", 3); // ret, then a cut "mov rbp, rsp"
        // Offsets from the base are: the jump at 0 (2 bytes), data at 2..7, push at 8, mov at
        // 9..11, the stray byte at 12, nops at 13..27 and ret at 28. The two cut bytes at 29..30
        // are not listed.
        const auto instructions = Disassembler::decode(code, 0x400000);
        QStringList listed;
        for (const auto& i : instructions)
            listed << QStringLiteral("%1 %2 %3")
                          .arg(i.address - 0x400000)
                          .arg(QString::fromLatin1(i.bytes.toHex()), i.text);
        // The jump target is 0x400000 + 2 + 6 = 0x400008, which is where listing resumes after the
        // data.
        QStringList expected{
            QStringLiteral("0 eb06 jmp 0x400008"), QStringLiteral("2 7632b094d600 (data)"),
            QStringLiteral("8 55 push rbp"), QStringLiteral("9 4889e5 mov rbp, rsp"),
            QStringLiteral("12 06 (bad)")};
        for (int i = 13; i < 28; ++i)
            expected << QStringLiteral("%1 90 nop").arg(i);
        expected << QStringLiteral("28 c3 ret");
        QCOMPARE(listed, expected);
    }

    // Over the 20 nops, limit is how many instructions are kept on each side of the marked one,
    // and a cut side becomes a "[...]" line. Marked 10 with limit 5 lists 5..15, which is 11
    // lines. Marked 5 lists 0..10 with nothing cut before. Marked 6 lists 1..11 and cuts index 0.
    // Marked 19 lists 14..19, which is 6 lines. Limit 0 lists all 20.
    void limitAndMarker_data() {
        QTest::addColumn<int>("marked");
        QTest::addColumn<int>("limit");
        QTest::addColumn<bool>("cutBefore");
        QTest::addColumn<bool>("cutAfter");
        QTest::addColumn<int>("listed");
        QTest::newRow("middle") << 10 << 5 << true << true << 11;
        QTest::newRow("near the start") << 2 << 5 << false << true << 8;
        QTest::newRow("exactly limit from the start") << 5 << 5 << false << true << 11;
        QTest::newRow("one more than limit from the start") << 6 << 5 << true << true << 11;
        QTest::newRow("near the end") << 17 << 5 << true << false << 8;
        QTest::newRow("last") << 19 << 5 << true << false << 6;
        QTest::newRow("no limit") << 10 << 0 << false << false << 20;
    }
    void limitAndMarker() {
        QFETCH(int, marked);
        QFETCH(int, limit);
        QFETCH(bool, cutBefore);
        QFETCH(bool, cutAfter);
        QFETCH(int, listed);
        const QStringList lines =
            Disassembler::format(nops(), std::size_t(marked), limit).split(u'\n');
        // The cut markers are whole lines of their own, so subtracting them leaves the count of
        // listed instructions.
        QCOMPARE(lines.constFirst() == QStringLiteral("[...]"), cutBefore);
        QCOMPARE(lines.constLast() == QStringLiteral("[...]"), cutAfter);
        QCOMPARE(lines.size() - int(cutBefore) - int(cutAfter), listed);
        // Exactly one line starts with '>', and it holds the marked address as 0x followed by 16
        // zero-padded hex digits.
        const QStringList markedLines = lines.filter(QRegularExpression(QStringLiteral("^>")));
        QCOMPARE(markedLines.size(), 1);
        QVERIFY2(markedLines.constFirst().contains(
                     QStringLiteral("0x%1").arg(0x1000 + marked, 16, 16, QLatin1Char('0'))),
                 qPrintable(markedLines.constFirst()));
    }

    void sourceLinesPrecedeTheirInstructions() {
        const QString text = Disassembler::format(nops(), std::size_t(3), 0, [](std::uintptr_t at) {
            return at < 0x1002 ? QStringLiteral("a.cpp:1") : QStringLiteral("a.cpp:2");
        });
        const QStringList lines = text.split(u'\n');
        QCOMPARE(lines.at(0), QStringLiteral("a.cpp:1"));
        QCOMPARE(lines.at(3), QStringLiteral("a.cpp:2"));
        QCOMPARE(lines.filter(QStringLiteral("a.cpp")).size(), 2);
    }

    // A return address marks the call before it, in the listing of the
    // function read from our own memory.
    void listsTheRealFunctionAndMarksTheCall() {
        // The address is that of the instruction after the call. The ReturnAddress lookup makes
        // the listing mark the call itself, not the instruction that follows it.
        const auto address = reinterpret_cast<std::uintptr_t>(callerReturnAddress(3));
        QVERIFY(address != 0);
        const QString text = Disassembler::listing(address, Symbolizer::Lookup::ReturnAddress,
                                                   Symbolizer::shared(), 5);
        // The compiler may list a specialised copy ("[clone ...]").
        QVERIFY2(text.section(u'\n', 0, 0)
                     .startsWith(QStringLiteral("(anonymous namespace)::callerReturnAddress(int)")),
                 qPrintable(text));
        const QStringList marked =
            text.split(u'\n').filter(QRegularExpression(QStringLiteral("^>")));
        QCOMPARE(marked.size(), 1);
        QVERIFY2(marked.constFirst().contains(QStringLiteral("call")), qPrintable(text));
        // A limit of 5 around the call is shorter than this function, so at least one side is cut.
        // Source lines name this file.
        QVERIFY2(text.contains(QStringLiteral("[...]")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("tst_disassembler.cpp:")));
    }

    // Neither address 0x10 nor 0 holds readable code, so the listing is a note in parentheses
    // instead of instructions.
    void unreadableCodeGivesANote() {
        QVERIFY(Disassembler::listing(0x10, Symbolizer::Lookup::Exact, Symbolizer::shared(), 5)
                    .startsWith(u'('));
        QVERIFY(Disassembler::listing(0, Symbolizer::Lookup::Exact, Symbolizer::shared(), 5)
                    .startsWith(u'('));
    }

    // Reading stops at the first page that is not readable instead of faulting.
    void memoryReadStopsAtAnUnreadablePage() {
        // Two pages are mapped and the second is made inaccessible. A 64-byte read from 16 bytes
        // before the boundary returns just those 16 bytes, ending in the 'x' at the last byte of
        // the first page. A read that starts in the second page returns nothing.
        const long page = sysconf(_SC_PAGESIZE);
        auto* region =
            static_cast<char*>(mmap(nullptr, std::size_t(2 * page), PROT_READ | PROT_WRITE,
                                    MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        QVERIFY(region != MAP_FAILED);
        region[page - 1] = 'x';
        QVERIFY(mprotect(region + page, std::size_t(page), PROT_NONE) == 0);
        const auto start = reinterpret_cast<std::uintptr_t>(region) + std::uintptr_t(page - 16);
        const QByteArray bytes = ProcessMemory::read(start, 64);
        QCOMPARE(bytes.size(), 16);
        QCOMPARE(bytes.back(), 'x');
        QVERIFY(ProcessMemory::read(reinterpret_cast<std::uintptr_t>(region + page), 8).isEmpty());
        munmap(region, std::size_t(2 * page));
    }

    void registerLines() {
        // Four registers go on each line, with the name padded to three columns and the value as
        // 16 hex digits. R9's false third member prints "not captured", padded to the value's
        // width. An empty list gives a note in parentheses.
        const std::vector<ThrowSite::Register> registers = {
            {"RAX", 1},      {"RBX", 0xffffffffffffffff}, {"RCX", 0}, {"RDX", 0x10}, {"R8", 0xabc},
            {"R9", 0, false}};
        // An unknown value is said so, never shown as 0.
        QCOMPARE(CpuRegisterText::text(registers),
                 QStringLiteral("RAX = 0000000000000001  RBX = ffffffffffffffff  "
                                "RCX = 0000000000000000  RDX = 0000000000000010\n"
                                "R8  = 0000000000000abc  R9  = not captured    "));
        QVERIFY(CpuRegisterText::text({}).startsWith(u'('));
    }

    void stackDumpLines() {
        // Nineteen bytes make one full row of 16 and a row of 3. The short row's hex column is
        // padded so the ASCII column lines up, and the bytes 00 and 01 show as '.'.
        const QByteArray memory("ABCDEFGHIJKLMNOP\x00\x01z", 19);
        QCOMPARE(
            StackDump::format(memory, 0x7ffc00001000),
            QStringLiteral("00007ffc00001000  41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50  "
                           "|ABCDEFGHIJKLMNOP|\n"
                           "00007ffc00001010  00 01 7a                                         "
                           "|..z|"));
    }

    void stackDumpReadsFromTheStackPointer() {
        volatile char marker[32] = "stack-dump-marker";
        const auto sp = reinterpret_cast<std::uintptr_t>(&marker[0]);
        // The dump starts at RSP rounded down to 16, so the marker can begin mid-row. Only its
        // first 16 - sp % 16 characters are sure to sit together in the first row's ASCII column,
        // since the rest wraps past the next row's address.
        const QString text = StackDump::text({{"RSP", sp}}, 64);
        QVERIFY2(text.contains(QStringLiteral("stack-dump-marker").left(16 - int(sp % 16))),
                 qPrintable(text));
        QVERIFY(text.startsWith(
            QStringLiteral("%1").arg(sp & ~std::uintptr_t(15), 16, 16, QLatin1Char('0'))));
        // With no RSP, or with RSP pointing at unreadable memory, the text is a note in
        // parentheses.
        QVERIFY(StackDump::text({{"RAX", 1}}).startsWith(u'('));
        QVERIFY(StackDump::text({{"RSP", 0x10}}).startsWith(u'('));
    }
};

QTEST_GUILESS_MAIN(TestDisassembler)
#include "tst_disassembler.moc"
