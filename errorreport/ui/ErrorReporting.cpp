/*
 * Entry points that link the program's start-up to the throw hook, the fatal-signal helper,
 * leftover-file cleanup, the exception log and the crash reporter. InstalledCrashReporter owns the
 * reporter for the life of the program. Each of its members checks for a null reporter, so when
 * the settings switch the reporter off, every call does nothing.
 */
#include "ui/ErrorReporting.h"

#include "capture/FatalSignals.h"
#include "capture/ThrowHook.h"
#include "core/ProgramIdentity.h"
#include "crashreport/CrashReporter.h"
#include "exceptionlog/ExceptionLog.h"
#include "storage/WorkingFolder.h"
#include "ui/CrashReporterWidgets.h"
#include "ui/ExceptionLogEffects.h"

#include <memory>

namespace rozpakuj::errorreport {

bool installThrowHook() {
    return ThrowHook::install();
}

void installFatalSignalHandling(const QString& helperPath) {
    // Before the application object exists: the executable from the system.
    FatalSignals::install(helperPath.isEmpty() ? ProgramIdentity::helperExecutable(
                                                     QLatin1String(FatalSignals::HelperFileName))
                                               : helperPath);
}

void removeLeftovers() {
    WorkingFolder::removeLeftovers();
}

std::function<bool(std::exception_ptr)> exceptionLogHandler() {
    auto settings = ExceptionLogSettings::load();
    // An empty function is returned when the settings fail to load, are inactive, or do not handle
    // exceptions.
    if (!settings || !settings->active || !settings->handleExceptions)
        return {};
    // The log is shared, so every copy of the returned handler uses the same ExceptionLog.
    auto log = std::make_shared<ExceptionLog>(*std::move(settings), ProgramIdentity::running().path,
                                              exceptionLogWidgetEffects());
    return [log](std::exception_ptr error) { return log->handle(error); };
}

InstalledCrashReporter::InstalledCrashReporter()
    : reporter_(CrashReporter::install(CrashReporterWidgets::effects())) {}

InstalledCrashReporter::~InstalledCrashReporter() = default;

std::function<bool(std::exception_ptr)> InstalledCrashReporter::handler() const {
    if (!reporter_)
        return {};
    // The handler holds a raw pointer, so it may be called only while this object lives. Here
    // handle is passed true, while startUpFailed passes false.
    return [reporter = reporter_.get()](std::exception_ptr error) {
        return reporter->handle(error, true);
    };
}

void InstalledCrashReporter::startUpFailed(const std::exception_ptr& exception) {
    if (reporter_)
        reporter_->handle(exception, false);
}

void InstalledCrashReporter::beforeFirstWindow() {
    if (reporter_)
        reporter_->finishSelfTest();
}

} // namespace rozpakuj::errorreport
