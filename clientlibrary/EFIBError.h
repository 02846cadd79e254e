#pragma once

#include "core/Exception.h"

namespace rozpakuj {

// Failure on the database client side; carries one number besides the message
// (its meaning is given by the subclass).
class EFIBError : public EDatabaseError {
    ROZPAKUJ_EXCEPTION_CLASS(EFIBError, EDatabaseError)
public:
    EFIBError(QString message, int number);
    [[nodiscard]] int number() const { return number_; }
    // Adds a line to the message (what the failure left behind).
    void appendNote(const QString& note);

private:
    int number_;
};

} // namespace rozpakuj
