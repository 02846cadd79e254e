/*
 * Assembles one Report from a ReportSnapshot. systemOf and modulesOf choose between this process's
 * own collectors and reading another process by its id. completeTelling builds the header twice:
 * first without the fields that need symbols, then again once the exception stack and the other
 * threads' frames have been symbolized. Sections follow in a fixed order, each switched by
 * ReportOptions, and the slow collectors are wrapped in softly so that a throw becomes a note in
 * the text. The progress callback sees every intermediate state, and the returned report is the
 * final one.
 */
#include "report/ReportBuilder.h"

#include "report/Log.h"

#include "collect/CpuRegisterText.h"
#include "collect/Disassembler.h"
#include "collect/HardwareList.h"
#include "collect/ModuleList.h"
#include "collect/ProcessList.h"
#include "collect/StackChecksum.h"
#include "collect/StackDump.h"
#include "collect/Symbolizer.h"
#include "collect/SystemInfo.h"
#include "core/ProgramIdentity.h"
#include "core/ReadFile.h"

#include <memory>

namespace rozpakuj::errorreport {

// Only regroups the values, with no filtering: a field whose value is empty is still listed. The
// order of each list is the order the header shows.
SystemFields systemFields(const SystemInfo& system) {
    SystemFields fields;
    fields.origin = {
        {QStringLiteral("computer name"), system.computerName},
        {QStringLiteral("user name"), system.userName},
        {QStringLiteral("operating system"), system.operatingSystem},
        {QStringLiteral("command line"), system.commandLine},
        {QStringLiteral("executable"), system.executable},
        {QStringLiteral("current module"), system.currentModule},
    };
    fields.resources = {
        {QStringLiteral("processor"), system.processor},
        {QStringLiteral("memory"), system.memory},
        {QStringLiteral("system up time"), system.systemUpTime},
        {QStringLiteral("program up time"), system.programUpTime},
    };
    return fields;
}

namespace {

// A collector that throws must not take the report down with it.
template <typename Collect> QString softly(const QString& what, Collect&& collect) {
    // Returns the collector's own text when it succeeds. A std::exception is logged at debug level
    // and becomes a bracketed note: for what "modules" and message "no maps", the note is
    // "(modules could not be gathered: no maps)". Any other throw gives the same note without a
    // message.
    try {
        return collect();
    } catch (const std::exception& e) {
        qCDebug(reportLog) << what << "could not be gathered:" << e.what();
        return QStringLiteral("(%1 could not be gathered: %2)")
            .arg(what, QString::fromUtf8(e.what()));
    } catch (...) {
        qCDebug(reportLog) << what << "could not be gathered";
        return QStringLiteral("(%1 could not be gathered)").arg(what);
    }
}

// The heading reads, for example, 'thread 42 "main" (exception thread):'. The origin note line
// follows only when it is non-empty, then the symbolized stack, or "(no call stack)" when no frame
// was resolved.
QString failingThreadText(const ReportSnapshot& snapshot, const std::vector<SymbolInfo>& stack,
                          const CallStackText::Options& options) {
    const ExceptionRecord& record = snapshot.record;
    QString text = QStringLiteral("thread %1").arg(record.threadId);
    if (!record.threadName.isEmpty())
        text += QStringLiteral(" \"%1\"").arg(record.threadName);
    text += QStringLiteral(" (exception thread):\n");
    if (const QString note = CallStackText::originNote(record.origin); !note.isEmpty())
        text += note + u'\n';
    text += stack.empty() ? QStringLiteral("(no call stack)") : CallStackText::text(stack, options);
    return text;
}

} // namespace

// The first class is followed by the rest in parentheses. {"EOSError", "Exception"} gives
// "EOSError (Exception)", one class stands alone, and an empty chain gives "unknown".
QString ReportBuilder::classText(const QStringList& classChain) {
    if (classChain.isEmpty())
        return QStringLiteral("unknown");
    if (classChain.size() == 1)
        return classChain.constFirst();
    return QStringLiteral("%1 (%2)").arg(classChain.constFirst(), classChain.mid(1).join(u", "));
}

// Threads are captured only when asked. The current thread is skipped because the record already
// holds its stack, and the rest are moved into the snapshot. process keeps its default 0, meaning
// this process.
ReportSnapshot ReportBuilder::snapshot(const std::exception_ptr& exception, bool listThreads) {
    ReportSnapshot snapshot{.record = ExceptionRecord::fromException(exception),
                            .otherThreads = {}};
    if (listThreads) {
        for (ThreadStack& thread : ThreadStacks::capture()) {
            if (!thread.current)
                snapshot.otherThreads.push_back(std::move(thread));
        }
    }
    return snapshot;
}

namespace {

// For process 0 everything describes this process. For another id, the collector is pointed at
// that process, and then executable and currentModule are overwritten with its executable, because
// those parts would otherwise name the collecting program.
SystemInfo systemOf(int process) {
    if (process == 0)
        return SystemInfo::collect();
    SystemInfo system = SystemInfo::collect({.process = QString::number(process)});
    // The live-system parts name the process that collects; the report is
    // about the other one.
    system.executable = ProgramIdentity::executableOf(process);
    system.currentModule = system.executable;
    return system;
}

// For another process, its /proc/<id>/maps is parsed instead of asking this process. A missing
// maps file reads as an empty map, so the list is built from no mappings rather than throwing
// here. Build ids are added in both cases only for the other process; the own list comes whole
// from collect().
std::vector<ModuleList::Module> modulesOf(int process) {
    if (process == 0)
        return ModuleList::collect();
    const QString executable = ProgramIdentity::executableOf(process);
    const QByteArray maps =
        readIfExists(QStringLiteral("/proc/%1/maps").arg(process)).value_or(QByteArray());
    std::vector<ModuleList::Module> modules =
        ModuleList::modules(ModuleList::objectsOfMap(maps, executable), executable);
    ModuleList::addBuildIds(modules);
    return modules;
}

} // namespace

// Passes an empty Progress; tell tests it before each call, so no callback happens.
Report ReportBuilder::complete(const ReportSnapshot& snapshot, const ReportOptions& options) {
    return completeTelling(snapshot, options, {});
}

Report ReportBuilder::completeTelling(const ReportSnapshot& snapshot, const ReportOptions& options,
                                      const Progress& progress) {
    const int process = snapshot.process;
    const ExceptionRecord& record = snapshot.record;
    Report report;
    // Captures report by reference, so each call hands over the report as it stands at that
    // moment.
    const auto tell = [&] {
        if (progress)
            progress(report);
    };

    // The system facts are collected once and shared by both header builds, so the two headers
    // cannot disagree on them.
    const SystemInfo system = systemOf(process);
    const SystemFields machineFields = systemFields(system);
    // The named fields first, in their fixed order; the other facts after
    // them. The two that need the symbols join once those are read.
    const auto header = [&](const std::optional<QString>& checksum,
                            const std::optional<QString>& address) {
        QList<ReportField> fields;
        fields.append({QStringLiteral("date/time"), record.timeText()});
        fields.append(machineFields.origin);
        fields.append({QStringLiteral("version"), options.version});
        if (checksum)
            fields.append({QStringLiteral("callstack crc"), *checksum});
        fields.append({QStringLiteral("exception class"), classText(record.classChain)});
        fields.append({QStringLiteral("exception message"), record.message});
        if (address)
            fields.append({QStringLiteral("exception address"), *address});
        fields.append({QStringLiteral("exception thread"), QString::number(record.threadId)});
        fields.append(machineFields.resources);
        return fields;
    };
    // The first header omits "callstack crc" and "exception address" entirely; they are not
    // written with empty values.
    report.fields = header(std::nullopt, std::nullopt);
    tell();

    // A process other than 0 gets its own Symbolizer, owned here until return. That lifetime
    // covers the section lambdas below, which all run within this call. Process 0 uses the shared
    // one.
    std::unique_ptr<Symbolizer> other =
        process != 0 ? std::make_unique<Symbolizer>(process) : nullptr;
    Symbolizer& symbolizer = other ? *other : Symbolizer::shared();
    const std::vector<SymbolInfo> stack = CallStackText::exceptionStack(record, symbolizer);
    std::vector<std::vector<SymbolInfo>> otherStacks;
    // Other threads' frames are looked up as exact addresses, without return-address adjustment.
    for (const ThreadStack& thread : snapshot.otherThreads)
        otherStacks.push_back(symbolizer.symbolizeStack(thread.frames, Symbolizer::Lookup::Exact));
    // The first symbolized frame wins. With no frame, the record's own address is used instead.
    const std::uintptr_t place =
        stack.empty() ? std::uintptr_t(record.address) : stack.front().address;
    // Registers, stack dump and the listing's marker describe the frame of
    // the place, which may lie past the constructors and a raising helper.
    const ThrowSite::FrameContext context =
        record.contextOf(stack.empty() ? 0 : record.frames.size() - stack.size());
    // The rebuilt header now carries both deferred fields. The address is zero-padded to 16 hex
    // digits: 0x401a2c gives "0x0000000000401a2c".
    report.fields = header(StackChecksum::of(stack, otherStacks).text(),
                           QStringLiteral("0x%1").arg(quint64(place), 16, 16, QLatin1Char('0')));

    const ReportSectionTitles& titles = options.titles;
    // The call stack section is always present, whatever the options say, and the next tell() is
    // the first one to show the completed header.
    report.sections.append(
        {titles.callStack, failingThreadText(snapshot, stack, options.stackText)});
    tell();
    // Each thread is wrapped on its own, so one failing thread becomes a note while the others
    // still appear. A snapshot taken without threads yields "(none)" here.
    if (options.listThreads) {
        QStringList threads;
        for (const ThreadStack& thread : snapshot.otherThreads) {
            threads << softly(QStringLiteral("thread stack"), [&] {
                return CallStackText::threadText(thread, symbolizer, options.stackText, process);
            });
        }
        report.sections.append({titles.otherThreads, threads.isEmpty() ? QStringLiteral("(none)")
                                                                       : threads.join(u"\n\n")});
        tell();
    }
    // The lambda copies process, so the collector reads the same process as the header.
    if (options.modules) {
        report.sections.append({titles.modules, softly(QStringLiteral("modules"), [process] {
                                    return ModuleList::text(modulesOf(process));
                                })});
        tell();
    }
    if (options.processes) {
        report.sections.append({titles.processes, softly(QStringLiteral("processes"), [] {
                                    return ProcessList::text(ProcessList::collect());
                                })});
        tell();
    }
    if (options.hardware) {
        report.sections.append({titles.hardware, softly(QStringLiteral("hardware"), [] {
                                    return HardwareList::text(HardwareList::collect());
                                })});
        tell();
    }
    // Without registers in the context, neither the registers section nor the stack dump appears,
    // not even as a note.
    if (!context.registers.empty()) {
        if (options.cpuRegisters) {
            report.sections.append({titles.cpuRegisters, CpuRegisterText::text(context.registers)});
            tell();
        }
        if (options.stackDump) {
            // A stack copied at the throw site is preferred. Otherwise only this process falls
            // back to dumping from the registers.
            report.sections.append({titles.stackDump, softly(QStringLiteral("stack dump"), [&] {
                                        // Copied where it was made: live memory
                                        // there has been unwound and reused.
                                        if (!context.stack.isEmpty())
                                            return StackDump::format(context.stack,
                                                                     context.stackAddress);
                                        // Another process's stack only as copied.
                                        if (process != 0)
                                            return QStringLiteral("(the stack could not be read)");
                                        return StackDump::text(context.registers);
                                    })});
            tell();
        }
    }
    // Address 0 gives a note instead of a listing. A limit of 0 lists the whole function. No
    // progress call follows this section, so only the returned report contains it.
    if (options.disassembly) {
        report.sections.append({titles.disassembling, softly(QStringLiteral("disassembly"), [&] {
                                    if (place == 0)
                                        return QStringLiteral("(no address to list)");
                                    // A fault's first frame is the instruction
                                    // itself, every other place a return address.
                                    const auto lookup = record.origin == StackOrigin::Fault
                                                            ? Symbolizer::Lookup::Exact
                                                            : Symbolizer::Lookup::ReturnAddress;
                                    return Disassembler::listing(place, lookup, symbolizer,
                                                                 options.disassemblyLimit, process);
                                })});
    }
    // The report holds the header plus every section the options and registers allowed.
    return report;
}

} // namespace rozpakuj::errorreport
