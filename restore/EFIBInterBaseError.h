#pragma once

#include "EFIBError.h"

#include <QList>

namespace rozpakuj {

// A failure status returned by the client library or the server.
class EFIBInterBaseError : public EFIBError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBInterBaseError, EFIBError)
public:
    EFIBInterBaseError(QString message, int sqlCode, QList<qint64> statusCodes = {});
    [[nodiscard]] int sqlCode() const { return number(); }
    // The error codes of the status vector, outermost first: tell one refusal
    // from another without reading the text.
    [[nodiscard]] const QList<qint64>& statusCodes() const { return statusCodes_; }
    [[nodiscard]] bool hasStatusCode(qint64 code) const { return statusCodes_.contains(code); }

private:
    QList<qint64> statusCodes_;
};

} // namespace rozpakuj
