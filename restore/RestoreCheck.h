#pragma once

#include <QString>

namespace rozpakuj {

class TRestoreService;

// A damaged archive can end its restore with neither a failure status nor an
// output line, leaving a partial database shut down. This check asks the
// server for the new database's header and requires it to be online.
class RestoreCheck {
public:
    // Throws EFIBRestoreIncompleteError unless `database` exists and is online.
    static void ensureOnline(TRestoreService& service, const QString& database);
};

} // namespace rozpakuj
