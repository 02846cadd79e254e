#pragma once

#include "ProgressMeter.h"

namespace rozpakuj {

class RestoreWindow;
class TRestoreService;

// What pressing the restore button does: reads both paths as typed (refusing
// what cannot be sent safely), checks the target, sends the restore to the
// service manager, waits for its end and reports the outcome.
//
// Where it goes: a target typed as "host:/path" goes to that host's service
// manager; any other target to the one `service` is set up for. How the
// archive goes is the service's to decide (TRestoreService::backupFile), and
// the progress shown is its figure.
namespace RestoreCommand {

// Rethrows, unchanged, any exception of the restore after the error box.
void run(RestoreWindow& window, TRestoreService& service,
         ProgressMeter::Timing progressTiming = {});

} // namespace RestoreCommand

} // namespace rozpakuj
