#pragma once

#include "StatusTextSource.h"

#include <QList>
#include <QString>

namespace rozpakuj {

// Builds and raises the error for a failure status: the SQL message, then one
// line per message of the vector, each closed by a full stop and CRLF.
namespace StatusError {

inline constexpr int TextBufferSize = 20480;
inline constexpr int SqlMessageLimit = 512;

[[nodiscard]] QString message(const ISC_STATUS* status, StatusTextSource& source);
// The error codes (isc_arg_gds items) of the vector, in order.
[[nodiscard]] QList<qint64> codes(const ISC_STATUS* status);
// Throws EFIBInterBaseError with message() and the SQL code.
[[noreturn]] void raise(const ISC_STATUS* status, StatusTextSource& source);
// True when the failure is the connection to the server breaking (or
// found broken), not the server's refusal.
[[nodiscard]] bool isConnectionLost(const ISC_STATUS* status);
// True when the server could not open a database file because there is none
// (its system error ENOENT, as a number or in the server's English words);
// false for every other failure, permission denied included.
[[nodiscard]] bool isFileMissing(const ISC_STATUS* status);

} // namespace StatusError

} // namespace rozpakuj
