#pragma once

#include "exceptionlog/ExceptionLogDialogData.h"
#include "report/Report.h"
#include "settings/ExceptionLogSettings.h"

#include <QString>

namespace rozpakuj::errorreport {

// What the user sees of one handled exception: the classic dialog, and the
// detailed dialog that its link opens in its place.
namespace ExceptionLogDialog {

// Beeps when the settings ask for it and shows the classic dialog modal,
// on top of all windows, centred on the monitor of the active window.
// Runs on the user-interface thread and needs a QApplication.
[[nodiscard]] ExceptionLogDialogResult exec(const ExceptionLogSettings& settings,
                                            const ExceptionLogDialogInput& input);

} // namespace ExceptionLogDialog

} // namespace rozpakuj::errorreport
