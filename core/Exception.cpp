/*
 * Keeps each exception's message both as text and as UTF-8 bytes for what(), and records where it
 * was made; the helpers tell an exception_ptr's type by rethrowing it.
 */
#include "core/Exception.h"

namespace rozpakuj {

Exception::Exception(QString message)
    : message_(std::move(message)), utf8_(message_.toUtf8()),
      // Skip this constructor's frame so the stack starts at the raising code.
      site_(ThrowSite::capture(StackOrigin::Creation, 1)) {}

// The bytes are rebuilt so what() shows the appended text too.
void Exception::appendToMessage(const QString& text) {
    message_ += text;
    utf8_ = message_.toUtf8();
}

bool isAbort(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Exception derives from std::exception, so it must be caught first for its own message to be
// used.
std::optional<QString> exceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Exception& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return std::nullopt;
    }
}

// Code 13 with "no access" gives "System Error.  Code: 13.\r\nno access".
EOSError::EOSError(int errorCode, const QString& systemMessage)
    : Exception(QStringLiteral("System Error.  Code: %1.\r\n%2").arg(errorCode).arg(systemMessage)),
      errorCode_(errorCode) {}

} // namespace rozpakuj
