/*
 * Stores the number beside the message; notes go on new CRLF-separated lines.
 */
#include "EFIBError.h"

namespace rozpakuj {

EFIBError::EFIBError(QString message, int number)
    : EDatabaseError(std::move(message)), number_(number) {}

void EFIBError::appendNote(const QString& note) {
    // CRLF is added only when the message does not already end in one: "A" plus note "B" gives
    // "A\r\nB", and "A\r\n" plus "B" gives the same.
    appendToMessage(message().endsWith(QLatin1String("\r\n")) ? note
                                                              : QStringLiteral("\r\n") + note);
}

} // namespace rozpakuj
