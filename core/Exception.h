#pragma once

#include "core/ThrowSite.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace rozpakuj {

// Every class of the hierarchy names itself and its ancestors, so that the
// error reports can print the chain and match class filters against it.
#define ROZPAKUJ_EXCEPTION_CLASS(Self, Base)                                                       \
public:                                                                                            \
    [[nodiscard]] QStringList classChain() const override {                                        \
        QStringList chain = Base::classChain();                                                    \
        chain.prepend(QStringLiteral(#Self));                                                      \
        return chain;                                                                              \
    }

// Root of the program's exceptions: a message, the class chain and the place
// where the object was made (stack and registers).
class Exception : public std::exception {
public:
    explicit Exception(QString message);

    [[nodiscard]] const QString& message() const { return message_; }
    [[nodiscard]] const char* what() const noexcept override { return utf8_.constData(); }

    // This class first, then its ancestors up to "Exception".
    [[nodiscard]] virtual QStringList classChain() const { return {QStringLiteral("Exception")}; }
    [[nodiscard]] QString className() const { return classChain().constFirst(); }
    // True when this class or one of its ancestors bears `name`.
    [[nodiscard]] bool inherits(const QString& name) const { return classChain().contains(name); }

    [[nodiscard]] const ThrowSite& site() const { return site_; }

protected:
    // For a class whose handler learns more on the way out (what a failed
    // operation left behind); the object stays the one raised.
    void appendToMessage(const QString& text);

private:
    QString message_;
    QByteArray utf8_;
    ThrowSite site_;
};

// Silent abort: reported by no facility.
class EAbort : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EAbort, Exception)
public:
    using Exception::Exception;
};

// True when `error` holds an EAbort or a descendant.
[[nodiscard]] bool isAbort(const std::exception_ptr& error);

// The message of our own exception or the what() of a standard one; nullopt
// for an object of any other type.
[[nodiscard]] std::optional<QString> exceptionMessage(const std::exception_ptr& error);

// Failure of an operating-system call, with the system's error code.
class EOSError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EOSError, Exception)
public:
    EOSError(int errorCode, const QString& systemMessage);
    [[nodiscard]] int errorCode() const { return errorCode_; }

private:
    int errorCode_;
};

class EDatabaseError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EDatabaseError, Exception)
public:
    using Exception::Exception;
};

// Data-entry validation error.
class EDBEditError : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EDBEditError, Exception)
public:
    using Exception::Exception;
};

} // namespace rozpakuj
