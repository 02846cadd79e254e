/*
 * Keeps the status vector's codes beside the message, with the SQL code serving as the error
 * number.
 */
#include "EFIBInterBaseError.h"

namespace rozpakuj {

EFIBInterBaseError::EFIBInterBaseError(QString message, int sqlCode, QList<qint64> statusCodes)
    : EFIBError(std::move(message), sqlCode), statusCodes_(std::move(statusCodes)) {}

} // namespace rozpakuj
