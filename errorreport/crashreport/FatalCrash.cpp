/*
 * Reads a crash packet from a file descriptor, checks it, and turns it into a report snapshot; a
 * verdict goes back as one byte through answer(). packetSnapshotOf() fills what the packet alone
 * tells: the record, registers, stack bytes and throw frames. readStacks() then unwinds the
 * stopped process from outside, and snapshotOf() runs the two in that order. The packet may be
 * followed by the bytes of the report its open dialog showed. readShownReport() reads them from
 * the same descriptor once readPacket() has accepted the packet.
 */
#include "crashreport/FatalCrash.h"

#include "crashreport/Log.h"
#include "crashreport/ReportBytes.h"

#include "capture/Demangle.h"
#include "capture/ThreadName.h"
#include "collect/StackDump.h"
#include "collect/Symbolizer.h"
#include "core/RetryOnInterrupt.h"
#include "core/SavedRegisters.h"

#include <QDir>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace rozpakuj::errorreport {

namespace {

QString bareClassName(const char* name) {
    QString text = demangled(name);
    // Our own classes are known by their bare names, as the other reports give them.
    if (text.startsWith(QStringLiteral("rozpakuj::")))
        text = text.mid(int(sizeof "rozpakuj::") - 1);
    return text;
}

QString fixed(const char* text, std::size_t size) {
    // The packet's text fields have a fixed size and may fill it without a terminating zero, so
    // strnlen caps the length at the field size.
    return QString::fromUtf8(text, qsizetype(strnlen(text, size)));
}

} // namespace

namespace {

bool readAll(int fd, char* bytes, std::size_t size) {
    std::size_t have = 0;
    // A short read is resumed where it stopped. End of file (0) or an error (-1) before `size`
    // bytes fails the whole read.
    while (have < size) {
        const ssize_t got = retryOnInterrupt([&] { return ::read(fd, bytes + have, size - have); });
        if (got <= 0)
            return false;
        have += std::size_t(got);
    }
    return true;
}

} // namespace

std::optional<Report> FatalCrash::readShownReport(int fd, const CrashPacket& packet) {
    // Zero bytes means no report of an open dialog follows the packet, so nothing more is read
    // from the descriptor.
    if (packet.shownReportBytes == 0)
        return std::nullopt;
    QByteArray bytes(qsizetype(packet.shownReportBytes), Qt::Uninitialized);
    if (!readAll(fd, bytes.data(), std::size_t(bytes.size()))) {
        qCDebug(crashreportLog) << "the report of the open dialog did not come whole";
        return std::nullopt;
    }
    return ReportBytes::read(bytes);
}

std::unique_ptr<CrashPacket> FatalCrash::readPacket(int fd) {
    auto packet = std::make_unique<CrashPacket>();
    // The packet is read raw into the struct, so both ends must share its layout; magic and
    // version are what reveal a mismatch.
    if (!readAll(fd, reinterpret_cast<char*>(packet.get()), sizeof(CrashPacket)))
        return nullptr;
    // Size fields are checked against their bounds before use: packetSnapshotOf indexes `stack`
    // and `throwFrames` by them, and readShownReport allocates `shownReportBytes`.
    if (packet->magic != CrashPacket::Magic || packet->version != CrashPacket::Version ||
        packet->stackSize > CrashPacket::StackBytes ||
        packet->throwFrameCount > CrashPacket::ThrowFrames ||
        packet->shownReportBytes > CrashPacket::MaxShownReportBytes) {
        qCDebug(crashreportLog) << "not a crash packet of this version";
        return nullptr;
    }
    return packet;
}

QString FatalCrash::signalName(int number) {
    switch (number) {
    case SIGSEGV:
        return QStringLiteral("SIGSEGV");
    case SIGBUS:
        return QStringLiteral("SIGBUS");
    case SIGILL:
        return QStringLiteral("SIGILL");
    case SIGFPE:
        return QStringLiteral("SIGFPE");
    case SIGABRT:
        return QStringLiteral("SIGABRT");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

QString FatalCrash::faultDescription(int number, int code) {
    // Example: abort() raises SIGABRT with a code of at most zero, giving "abort"; a SIGSEGV sent
    // with kill gives an empty text.
    if (code <= 0) // sent by a process (kill, raise, abort), not by a fault
        return number == SIGABRT ? QStringLiteral("abort") : QString();
    switch (number) {
    case SIGSEGV:
        return code == SEGV_MAPERR   ? QStringLiteral("address not mapped")
               : code == SEGV_ACCERR ? QStringLiteral("access not permitted")
                                     : QString();
    case SIGBUS:
        return code == BUS_ADRALN   ? QStringLiteral("misaligned address")
               : code == BUS_ADRERR ? QStringLiteral("address does not exist")
                                    : QString();
    case SIGFPE:
        return code == FPE_INTDIV   ? QStringLiteral("integer division by zero")
               : code == FPE_INTOVF ? QStringLiteral("integer overflow")
               : code == FPE_FLTDIV ? QStringLiteral("floating-point division by zero")
                                    : QString();
    case SIGILL:
        return code == ILL_ILLOPC ? QStringLiteral("illegal opcode") : QString();
    default:
        return {};
    }
}

ReportSnapshot FatalCrash::packetSnapshotOf(const CrashPacket& packet) {
    ReportSnapshot snapshot;
    snapshot.process = packet.pid;
    ExceptionRecord& record = snapshot.record;
    record.threadId = packet.tid;
    record.threadName = fixed(packet.threadName, sizeof packet.threadName);
    // Seconds and nanoseconds become milliseconds: 12 s and 345678901 ns give 12345 ms.
    record.time = QDateTime::fromMSecsSinceEpoch(packet.timeSeconds * 1000 +
                                                 packet.timeNanoseconds / 1000000);

    const QString name = signalName(packet.signal);
    const QString fault = faultDescription(packet.signal, packet.code);
    // A terminate with a known exception type is reported as that exception, one without a type as
    // std::terminate, and anything else as the signal.
    if (packet.terminated && packet.exceptionType[0] != '\0') {
        record.classChain = {bareClassName(packet.exceptionType)};
        record.message = fixed(packet.exceptionMessage, sizeof packet.exceptionMessage);
    } else if (packet.terminated) {
        record.classChain = {QStringLiteral("std::terminate")};
        record.message = QStringLiteral("std::terminate was called without an exception");
    } else {
        record.classChain = {name};
        // A fault (code above zero) shows its address as 16 hex digits, e.g. "SIGSEGV (address not
        // mapped) at address 0x0000000000000010"; a sent signal shows only its cause.
        record.message = packet.code > 0
                             ? QStringLiteral("%1 (%2) at address 0x%3")
                                   .arg(name, fault.isEmpty() ? QStringLiteral("fault") : fault)
                                   .arg(packet.faultAddress, 16, 16, QLatin1Char('0'))
                             : QStringLiteral("%1 (%2)").arg(
                                   name, fault.isEmpty() ? QStringLiteral("sent") : fault);
    }

    if (packet.haveRegisters) {
        // The registers are copied into a greg_t array, the form savedRegisters takes; only the
        // first RegisterCount entries are filled.
        greg_t saved[NGREG];
        for (std::size_t i = 0; i < CrashPacket::RegisterCount; ++i)
            saved[i] = greg_t(packet.registers[i]);
        record.registers = savedRegisters(saved);
    }
    // As much as a C++ exception's report shows.
    const std::uint64_t shown = std::min<std::uint64_t>(packet.stackSize, StackDump::DefaultBytes);
    record.stack = QByteArray(reinterpret_cast<const char*>(packet.stack), qsizetype(shown));
    record.stackAddress = packet.stackAddress;

    if (packet.terminated && packet.throwFrameCount > 0) {
        // Where the exception was thrown says more than where abort() ran.
        record.origin = StackOrigin::Throw;
        for (std::uint32_t i = 0; i < packet.throwFrameCount; ++i)
            record.frames.push_back(reinterpret_cast<void*>(packet.throwFrames[i]));
    }
    // Without throw frames the address stays null here; readStacks sets it again after unwinding
    // the fault.
    record.address = record.frames.empty() ? nullptr : record.frames.front();
    return snapshot;
}

void FatalCrash::readStacks(const CrashPacket& packet, ReportSnapshot& snapshot) {
    ExceptionRecord& record = snapshot.record;
    Symbolizer reader(packet.pid);
    // Throw frames from the packet are kept. Otherwise the crashed thread is unwound from its
    // saved registers, and without registers the frames stay as they are.
    if (record.origin != StackOrigin::Throw && packet.haveRegisters) {
        const std::vector<std::uint64_t> registers(std::begin(packet.registers),
                                                   std::end(packet.registers));
        record.frames = reader.unwind(packet.tid, registers);
        if (record.frames.empty()) // the faulting instruction at least
            record.frames.push_back(reinterpret_cast<void*>(packet.registers[REG_RIP]));
        record.origin = StackOrigin::Fault;
    }
    record.address = record.frames.empty() ? nullptr : record.frames.front();

    // Each other thread is listed, even one that gave no frames, marked as not answered. Sorting
    // by thread id gives a stable order.
    for (auto& [tid, frames] : reader.otherThreads(packet.tid)) {
        ThreadStack thread;
        thread.tid = tid;
        thread.name = threadName(tid, packet.pid);
        thread.answered = !frames.empty();
        thread.frames = std::move(frames);
        snapshot.otherThreads.push_back(std::move(thread));
    }
    std::sort(snapshot.otherThreads.begin(), snapshot.otherThreads.end(),
              [](const ThreadStack& a, const ThreadStack& b) { return a.tid < b.tid; });
}

ReportSnapshot FatalCrash::snapshotOf(const CrashPacket& packet) {
    ReportSnapshot snapshot = packetSnapshotOf(packet);
    readStacks(packet, snapshot);
    return snapshot;
}

bool FatalCrash::hasOtherThreads(const CrashPacket& packet) {
    // Only lists the /proc task entries, without reading the process: any entry whose id differs
    // from the crashed thread counts. A process already gone lists nothing and gives false.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(packet.pid));
    const QStringList ids = tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return std::any_of(ids.begin(), ids.end(),
                       [&](const QString& id) { return id.toInt() != packet.tid; });
}

bool FatalCrash::answer(int fd, CrashVerdict verdict) {
    const char byte = char(verdict);
    // The verdict travels as a single byte; the result is true only when that byte was written.
    return retryOnInterrupt([&] { return ::write(fd, &byte, 1); }) == 1;
}

} // namespace rozpakuj::errorreport
