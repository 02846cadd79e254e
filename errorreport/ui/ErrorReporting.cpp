#include "ui/ErrorReporting.h"

#include "capture/ThrowHook.h"
#include "exceptionlog/ExceptionLog.h"
#include "storage/WorkingFolder.h"
#include "ui/ExceptionLogEffects.h"

#include <QCoreApplication>

#include <memory>

namespace rozpakuj::errorreport {

bool installThrowHook() {
    return ThrowHook::install();
}

void removeLeftovers() {
    WorkingFolder::removeLeftovers();
}

std::function<bool(std::exception_ptr)> exceptionLogHandler() {
    auto settings = ExceptionLogSettings::load();
    if (!settings || !settings->active || !settings->handleExceptions)
        return {};
    auto log = std::make_shared<ExceptionLog>(
        *std::move(settings), QCoreApplication::applicationFilePath(), exceptionLogWidgetEffects());
    return [log](std::exception_ptr error) { return log->handle(error); };
}

} // namespace rozpakuj::errorreport
