#include "ui/ErrorReporting.h"

#include "capture/FatalSignals.h"
#include "capture/ThrowHook.h"
#include "core/ProgramIdentity.h"
#include "exceptionlog/ExceptionLog.h"
#include "storage/WorkingFolder.h"
#include "ui/ExceptionLogEffects.h"

#include <memory>

namespace rozpakuj::errorreport {

bool installThrowHook() {
    return ThrowHook::install();
}

void installFatalSignalHandling(const QString& helperPath) {
    FatalSignals::install(helperPath.isEmpty() ? ProgramIdentity::running().folder() + u'/' +
                                                     QLatin1String(FatalSignals::HelperFileName)
                                               : helperPath);
}

void removeLeftovers() {
    WorkingFolder::removeLeftovers();
}

std::function<bool(std::exception_ptr)> exceptionLogHandler() {
    auto settings = ExceptionLogSettings::load();
    if (!settings || !settings->active || !settings->handleExceptions)
        return {};
    auto log = std::make_shared<ExceptionLog>(*std::move(settings), ProgramIdentity::running().path,
                                              exceptionLogWidgetEffects());
    return [log](std::exception_ptr error) { return log->handle(error); };
}

} // namespace rozpakuj::errorreport
