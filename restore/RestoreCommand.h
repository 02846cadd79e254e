#pragma once

namespace rozpakuj {

class RestoreWindow;
class TRestoreService;

// What pressing the restore button does: reads both paths as typed (refusing
// what cannot be sent safely), checks the target, sends the restore to the
// service manager, waits for its end and reports the outcome.
class RestoreCommand {
public:
    // Rethrows, unchanged, any exception of the restore after the error box.
    static void run(RestoreWindow& window, TRestoreService& service);
};

} // namespace rozpakuj
