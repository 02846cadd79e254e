#pragma once

#include "StatusTextSource.h"

#include <QList>
#include <QString>

namespace rozpakuj {

// Builds and raises the error for a failure status: the SQL message, then one
// line per message of the vector, each closed by a full stop and CRLF.
class StatusError {
public:
    static constexpr int TextBufferSize = 20480;
    static constexpr int SqlMessageLimit = 512;

    [[nodiscard]] static QString message(const ISC_STATUS* status, StatusTextSource& source);
    // The error codes (isc_arg_gds items) of the vector, in order.
    [[nodiscard]] static QList<qint64> codes(const ISC_STATUS* status);
    // Throws EFIBInterBaseError with message() and the SQL code.
    [[noreturn]] static void raise(const ISC_STATUS* status, StatusTextSource& source);
    // True when the failure is the connection to the server breaking (or
    // found broken), not the server's refusal.
    [[nodiscard]] static bool isConnectionLost(const ISC_STATUS* status);
};

} // namespace rozpakuj
