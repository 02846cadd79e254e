/*
 * Turns a client-library status vector into message text, a list of error codes, and yes/no
 * checks. message joins the SQL message for the vector's SQL code with each further message that
 * source hands back. codes, isConnectionLost and isFileMissing each walk the vector's kind/value
 * slots. raise puts message, SQL code and codes into a thrown EFIBInterBaseError.
 */
#include "StatusError.h"

#include "EFIBInterBaseError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace rozpakuj {
namespace {

void appendLine(QString& text, const QByteArray& line) {
    // The client library writes its messages in UTF-8 (file names included).
    text += QString::fromUtf8(line);
    // Each line ends with one period and CRLF: "x" becomes "x.\r\n" and "x." becomes "x.\r\n".
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    text += QStringLiteral("\r\n");
}

} // namespace

QString StatusError::message(const ISC_STATUS* status, StatusTextSource& source) {
    const int code = source.sqlCode(status);
    QString text;
    appendLine(text, source.sqlMessage(code, SqlMessageLimit));
    const ISC_STATUS* cursor = status;
    // source moves the cursor forward and returns nothing once there are no more messages.
    while (const std::optional<QByteArray> line = source.nextMessage(&cursor, TextBufferSize))
        appendLine(text, *line);
    return text;
}

QList<qint64> StatusError::codes(const ISC_STATUS* status) {
    QList<qint64> found;
    // A vector is pairs of kind and value, but a counted string takes two
    // values; a kind we do not know ends the walk rather than misread it.
    int index = 0;
    // The index + 1 bound keeps the value slot inside the array.
    while (index + 1 < ISC_STATUS_LENGTH && status[index] != isc_arg_end) {
        const ISC_STATUS kind = status[index];
        if (kind == isc_arg_gds)
            found.append(qint64(status[index + 1]));
        // A counted string takes three slots: kind, length and pointer.
        if (kind == isc_arg_cstring)
            index += 3;
        else if (kind > 0 && kind <= isc_arg_sql_state)
            index += 2;
        else
            break;
    }
    return found;
}

bool StatusError::isConnectionLost(const ISC_STATUS* status) {
    static constexpr ISC_STATUS Lost[] = {isc_network_error, isc_net_read_err,
                                          isc_net_write_err, isc_lost_db_connection,
                                          isc_conn_lost,     isc_att_shutdown};
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS type = status[i];
        if ((type == isc_arg_gds || type == isc_arg_warning) &&
            std::find(std::begin(Lost), std::end(Lost), status[i + 1]) != std::end(Lost))
            return true;
        // Here every kind except a counted string is stepped over as two slots, and the walk does
        // not stop at an unknown kind.
        i += type == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

bool StatusError::isFileMissing(const ISC_STATUS* status) {
    bool openFailed = false;
    for (int i = 0; i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end;) {
        const ISC_STATUS type = status[i];
        const ISC_STATUS value = status[i + 1];
        if (type == isc_arg_gds)
            openFailed = value == isc_io_open_err;
        else if (openFailed && type == isc_arg_unix)
            return value == ENOENT;
        else if (openFailed && type == isc_arg_interpreted)
            return std::strcmp(reinterpret_cast<const char*>(value), "No such file or directory") ==
                   0;
        i += type == isc_arg_cstring ? 3 : 2;
    }
    return false;
}

__attribute__((noinline)) void StatusError::raise(const ISC_STATUS* status,
                                                  StatusTextSource& source) {
    // The report's place is the failed call that asked for this error.
    const ThrowSite::RaisedForCaller forCaller;
    const int code = source.sqlCode(status);
    // The SQL code is asked for again here for the exception, separately from the call inside
    // message.
    throw EFIBInterBaseError(message(status, source), code, codes(status));
}

} // namespace rozpakuj
