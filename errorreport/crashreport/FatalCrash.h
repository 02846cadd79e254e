#pragma once

#include "capture/CrashPacket.h"
#include "report/Report.h"
#include "report/ReportBuilder.h"

#include <QString>

#include <memory>
#include <optional>

namespace rozpakuj::errorreport {

// The helper's side of a fatal signal or std::terminate in another process:
// the packet its handler sent, turned into the snapshot a report is built
// from, with the crashed thread's stack unwound from outside.
namespace FatalCrash {

// Reads one whole packet from `fd`; nullopt on a short read or a packet of
// another layout.
[[nodiscard]] std::unique_ptr<CrashPacket> readPacket(int fd);
// Reads the report of an open dialog that follows `packet`; nullopt when
// there is none or it does not come whole.
[[nodiscard]] std::optional<Report> readShownReport(int fd, const CrashPacket& packet);

// The snapshot of `packet`: the signal (or the exception that reached
// std::terminate) as class and message, the faulting context's registers,
// the raw stack it copied, its thread and time, and the call stack unwound
// in the stopped process (or, after std::terminate, where the exception was
// thrown). Reads the process while it waits for the verdict.
[[nodiscard]] ReportSnapshot snapshotOf(const CrashPacket& packet);
// The same in two steps. The packet alone, quick: no stack but a throw
// site's. Then the stacks read in the stopped process, slow (its modules'
// unwinding tables, each other thread traced), into that snapshot.
[[nodiscard]] ReportSnapshot packetSnapshotOf(const CrashPacket& packet);
void readStacks(const CrashPacket& packet, ReportSnapshot& snapshot);
// Whether the process has threads besides the crashed one, from its task
// list: what the report will list, unless they cannot be traced.
[[nodiscard]] bool hasOtherThreads(const CrashPacket& packet);

// "SIGSEGV", "SIGABRT", ...; "signal N" for another.
[[nodiscard]] QString signalName(int number);
// What the kernel says of the fault ("address not mapped", ...); may be empty.
[[nodiscard]] QString faultDescription(int number, int code);

// Answers the crashed process on `fd`; false when it could not be told.
bool answer(int fd, CrashVerdict verdict);

} // namespace FatalCrash

} // namespace rozpakuj::errorreport
