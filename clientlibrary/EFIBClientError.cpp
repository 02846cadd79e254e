/*
 * Replaces every %s in the id's text with the argument; the id becomes number().
 */
#include "EFIBClientError.h"

namespace rozpakuj {

EFIBClientError::EFIBClientError(ClientMessage id, const QString& argument)
    : EFIBError(clientMessageText(id).replace(QStringLiteral("%s"), argument),
                static_cast<int>(id)) {}

} // namespace rozpakuj
