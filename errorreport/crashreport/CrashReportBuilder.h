#pragma once

#include "crashreport/CrashHandling.h"
#include "report/Report.h"
#include "report/ReportBuilder.h"
#include "settings/CrashReporterSettings.h"

#include <QString>

#include <exception>
#include <functional>
#include <memory>

namespace rozpakuj::errorreport {

class CompletionWorker;

// The crash reporter's report, made from the shared collectors with the
// options its settings give: the sections `Plugins` names, the call-stack
// details, registers, stack dump and the cut disassembly.
class CrashReportBuilder {
public:
    // The header fields and the section that the send assistant adds.
    static constexpr auto ContactNameField = u"Nazwisko do kontaktów";
    static constexpr auto ContactEmailField = u"E-mail do kontaktów";
    static constexpr auto DetailsSection = u"szczegóły błędu";

    // `version`: the program's version for the header; by default the
    // application's own.
    explicit CrashReportBuilder(const CrashReporterSettings& settings,
                                const QString& version = defaultVersion());

    [[nodiscard]] const ReportOptions& options() const { return options_; }
    [[nodiscard]] static ReportOptions optionsFrom(const CrashReporterSettings& settings,
                                                   const QString& version);

    // Quick: must run where the exception was caught, on the catching thread.
    [[nodiscard]] ReportSnapshot snapshot(const std::exception_ptr& exception) const;
    // Slow: symbols, lists, disassembly. Any thread.
    [[nodiscard]] Report complete(const ReportSnapshot& snapshot) const;

    // What a snapshot still lacks, read on the worker before the report is
    // built (a crashed process's stacks).
    using LatePart = std::function<void(ReportSnapshot&)>;

    // Has `handling`'s report completed from `snapshot` on `worker`, part by
    // part (the dialog's pane fills in as each is told), unless its filter
    // forbids a report. `rest`, when given, runs there first and tells
    // `handling` whether other threads are listed.
    void completeOn(CompletionWorker& worker, const ReportSnapshot& snapshot,
                    const std::shared_ptr<CrashHandling>& handling, LatePart rest = {}) const;

    // `report` with what the assistant added: the contact fields directly
    // after "exception message" (or at the end of the header when it has
    // none), the details as the last section.
    [[nodiscard]] static Report withAssistantEntries(Report report,
                                                     const AssistantEntries& entries);

    [[nodiscard]] static QString defaultVersion();

private:
    ReportOptions options_;
};

} // namespace rozpakuj::errorreport
