#pragma once

#include "crashreport/CrashReporter.h"
#include "ui/ScrShotForm.h"

namespace rozpakuj::errorreport {

class CrashSession;

namespace CrashReporterWidgets {

// The crash reporter's effects shown as Qt widgets on the user-interface
// thread: the desktop screenshot, the boxes, the full dialog with its send
// assistant, the please-wait box and the send's boxes.
[[nodiscard]] CrashReporter::Effects effects();

// The full dialog for one exception until the user leaves it: sending
// through the assistant, the report pane, Ctrl+C. The pane is refreshed
// while the report is completed.
CrashDialogChoice
runFullDialog(CrashSession& session,
              const ScrShotForm::OpenImage& openImage = ScrShotForm::defaultOpenImage());

// The values typed into an open send assistant go back into its session's
// state, so that a report written now keeps them.
void keepTypedValues();

} // namespace CrashReporterWidgets
} // namespace rozpakuj::errorreport
