/*
 * Turns the crash reporter's settings into report options once, at construction, and routes every
 * report build through the shared ReportBuilder with those options. A report is made in two steps:
 * snapshot() runs on the catching thread, then complete() or completeOn() does the slow part.
 * completeOn() queues that work on a CompletionWorker, which passes each finished part to the
 * CrashHandling. withAssistantEntries() stands apart: it takes a finished report by value and
 * splices the send assistant's contact fields and details into it.
 */
#include "crashreport/CrashReportBuilder.h"

#include "core/ProgramIdentity.h"
#include "crashreport/CompletionWorker.h"

#include <QCoreApplication>

namespace rozpakuj::errorreport {

CrashReportBuilder::CrashReportBuilder(const CrashReporterSettings& settings,
                                       const QString& version)
    : options_(optionsFrom(settings, version)) {}

QString CrashReportBuilder::defaultVersion() {
    return ProgramIdentity::running().version;
}

// Static, so titles can be read without a builder: CrashReportSender calls it with an empty
// version just to get these titles, and its drop order matches report sections against these exact
// strings.
ReportOptions CrashReportBuilder::optionsFrom(const CrashReporterSettings& settings,
                                              const QString& version) {
    // Each of the modules, processes and hardware sections is on only when its exact name is in
    // the plugin list; QStringList::contains compares case-sensitively here.
    const QStringList plugins = settings.pluginNames();
    return ReportOptions{
        .stackText = {.relativeAddresses = settings.ShowRelAddrs,
                      .relativeLines = settings.ShowRelLines},
        .listThreads = settings.ListThreads,
        .modules = plugins.contains(u"modules"),
        .processes = plugins.contains(u"processes"),
        .hardware = plugins.contains(u"hardware"),
        .cpuRegisters = settings.CpuRegs,
        .stackDump = settings.StackDump,
        .disassembly = settings.ShowDisAsm,
        .disassemblyLimit = int(std::max<qint64>(0, settings.LimitDisAsm)),
        .version = version,
        .titles = {.callStack = QStringLiteral("call stack"),
                   .otherThreads = QStringLiteral("other threads"),
                   .modules = QStringLiteral("modules"),
                   .processes = QStringLiteral("processes"),
                   .hardware = QStringLiteral("hardware"),
                   .cpuRegisters = QStringLiteral("cpu registers"),
                   .stackDump = QStringLiteral("stack dump"),
                   .disassembling = QStringLiteral("disassembling")},
    };
}

ReportSnapshot CrashReportBuilder::snapshot(const std::exception_ptr& exception) const {
    return ReportBuilder::snapshot(exception, options_.listThreads);
}

Report CrashReportBuilder::complete(const ReportSnapshot& snapshot) const {
    return ReportBuilder::complete(snapshot, options_);
}

void CrashReportBuilder::completeOn(CompletionWorker& worker, const ReportSnapshot& snapshot,
                                    const std::shared_ptr<CrashHandling>& handling,
                                    LatePart rest) const {
    // With a report forbidden, nothing is queued and no report is ever set on the handling.
    if (handling->filter().noReport)
        return;
    if (!rest) {
        worker.complete(handling,
                        [snapshot, options = options_](const ReportBuilder::Progress& tell) {
                            return ReportBuilder::completeTelling(snapshot, options, tell);
                        });
        return;
    }
    // The job holds the handling only weakly, so the job itself does not keep it alive; if the
    // handling is gone by then, the thread flag is simply not set.
    const std::weak_ptr<CrashHandling> weak = handling;
    worker.complete(handling, [snapshot, rest = std::move(rest), weak,
                               options = options_](const ReportBuilder::Progress& tell) {
        // Copied because the lambda is not mutable, so its captured snapshot is const; rest fills
        // in the copy before the flag is derived from it.
        ReportSnapshot whole = snapshot;
        rest(whole);
        if (const auto h = weak.lock())
            h->setOtherThreadsListed(!whole.otherThreads.empty());
        return ReportBuilder::completeTelling(whole, options, tell);
    });
}

Report CrashReportBuilder::withAssistantEntries(Report report, const AssistantEntries& entries) {
    QList<ReportField> contact;
    if (!entries.contactName.isEmpty())
        contact.append({QString::fromUtf16(ContactNameField), entries.contactName});
    if (!entries.contactEmail.isEmpty())
        contact.append({QString::fromUtf16(ContactEmailField), entries.contactEmail});
    // Defaults to the end of the header. With fields [time, exception message, version], at
    // becomes 2, so name and email go in at 2 and 3, ahead of version.
    qsizetype at = report.fields.size();
    for (qsizetype i = 0; i < report.fields.size(); ++i) {
        if (report.fields[i].name == u"exception message") {
            at = i + 1;
            break;
        }
    }
    // at++ keeps the name ahead of the email.
    for (const ReportField& field : contact)
        report.fields.insert(at++, field);
    // Appended after every existing section; an empty entry adds nothing.
    if (!entries.details.isEmpty())
        report.sections.append({QString::fromUtf16(DetailsSection), entries.details});
    return report;
}

} // namespace rozpakuj::errorreport
