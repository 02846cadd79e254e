/*
 * Passes the message to EDatabaseError and keeps the error number beside it.
 */
#include "EFIBError.h"

namespace rozpakuj {

EFIBError::EFIBError(QString message, int number)
    : EDatabaseError(std::move(message)), number_(number) {}

} // namespace rozpakuj
