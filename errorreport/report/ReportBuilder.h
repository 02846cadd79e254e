#pragma once

#include "capture/ExceptionRecord.h"
#include "capture/ThreadStacks.h"
#include "collect/CallStackText.h"
#include "collect/SystemInfo.h"
#include "report/Report.h"

#include <exception>
#include <functional>
#include <vector>

namespace rozpakuj::errorreport {

// What must be taken at once, on the failing thread, while the exception is
// still at hand: the record and the other threads' raw stacks.
struct ReportSnapshot {
    ExceptionRecord record;
    std::vector<ThreadStack> otherThreads;
    // The process the exception belongs to: 0 for this one; another's id when
    // a helper reports a crashed process from outside (its memory, modules,
    // command line and symbols are then read from there).
    int process = 0;
};

// The machine's facts as header fields, in the two groups that the header
// places apart.
struct SystemFields {
    // Where the report comes from: "computer name", "user name", "operating
    // system", "command line", "executable", "current module"; after the date.
    QList<ReportField> origin;
    // "processor", "memory", "system up time", "program up time"; last.
    QList<ReportField> resources;

    [[nodiscard]] QList<ReportField> all() const { return origin + resources; }
};
[[nodiscard]] SystemFields systemFields(const SystemInfo& system);

// Section titles: each facility names its sections in its own words.
struct ReportSectionTitles {
    QString callStack;
    QString otherThreads;
    QString modules;
    QString processes;
    QString hardware;
    QString cpuRegisters;
    QString stackDump;
    QString disassembling;
};

struct ReportOptions {
    CallStackText::Options stackText;
    bool listThreads = true;
    bool modules = true;
    bool processes = true;
    bool hardware = false;
    bool cpuRegisters = true;
    bool stackDump = true;
    bool disassembly = true;
    int disassemblyLimit = 0; // 0: the whole function
    QString version;          // the running program's version; empty without a version record
    ReportSectionTitles titles;
};

// Builds the report of one exception for either facility from the shared
// collectors. snapshot() is quick and must run where the exception was caught;
// complete() does the slow work (symbols, lists, disassembly) and may run on
// any thread. Every part fails soft: what cannot be gathered is a short note.
namespace ReportBuilder {

[[nodiscard]] ReportSnapshot snapshot(const std::exception_ptr& exception, bool listThreads);
// Told the report as it stands after each part: first the header (without
// "callstack crc" and "exception address", which need the symbols), then
// again after the symbols and after each section.
using Progress = std::function<void(const Report& soFar)>;

[[nodiscard]] Report complete(const ReportSnapshot& snapshot, const ReportOptions& options);
[[nodiscard]] Report completeTelling(const ReportSnapshot& snapshot, const ReportOptions& options,
                                     const Progress& progress);

// "EFIBInterBaseError (EFIBError, EDatabaseError, Exception)"
[[nodiscard]] QString classText(const QStringList& classChain);

} // namespace ReportBuilder

} // namespace rozpakuj::errorreport
