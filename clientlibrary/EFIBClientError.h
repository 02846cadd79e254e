#pragma once

#include "ClientMessage.h"
#include "EFIBError.h"

namespace rozpakuj {

// A failure detected by our own service client, not reported by the server.
class EFIBClientError : public EFIBError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBClientError, EFIBError)
public:
    // The text of `id`, with %s (if any) replaced by `argument`.
    explicit EFIBClientError(ClientMessage id, const QString& argument = {});
    [[nodiscard]] ClientMessage messageId() const { return static_cast<ClientMessage>(number()); }
};

} // namespace rozpakuj
