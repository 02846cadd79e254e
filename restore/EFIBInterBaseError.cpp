#include "EFIBInterBaseError.h"

namespace rozpakuj {

EFIBInterBaseError::EFIBInterBaseError(QString message, int sqlCode)
    : EFIBError(std::move(message), sqlCode) {}

} // namespace rozpakuj
