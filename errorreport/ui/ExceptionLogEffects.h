#pragma once

#include "exceptionlog/ExceptionLog.h"

namespace rozpakuj::errorreport {

// The exception log's effects as the user meets them: its dialogs, the
// screenshot of the program and a message box with the send's result.
[[nodiscard]] ExceptionLog::Effects exceptionLogWidgetEffects();

} // namespace rozpakuj::errorreport
