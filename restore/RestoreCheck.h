#pragma once

#include <QString>

namespace rozpakuj {

class TRestoreService;

// A damaged archive can end its restore with neither a failure status nor an
// output line, leaving a partial database shut down; or with output lines
// only, leaving a database online that lacks rows. A restore that succeeds
// without verbose output sends no line at all, so any line is a fault,
// whatever its words (they differ by engine and by message file). This check
// asks the server for the new database's header, requires it to be online,
// and requires the restore to have sent no line.
namespace RestoreCheck {

// Throws EFIBRestoreIncompleteError unless `database` exists, is online
// and the restore sent no output line.
void ensureOnline(TRestoreService& service, const QString& database);

} // namespace RestoreCheck

} // namespace rozpakuj
