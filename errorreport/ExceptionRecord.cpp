/*
 * Builds an ExceptionRecord at the place where an exception is caught. The exception_ptr is
 * rethrown to sort the exception as the program's own exception, a standard exception, or anything
 * else. Each case sets the class chain and the message. The stack then comes from the first source
 * that has one: the own exception's recorded creation site, then ThrowHook's record for the thrown
 * object, then a capture taken here. The thread id, thread name and time are recorded as well. The
 * record is later turned into a symbolised stack without constructor frames, a time string and a
 * note on the stack's origin.
 */
#include "ExceptionRecord.h"

#include "CallStackText.h"
#include "Exception.h"
#include "Symbolizer.h"
#include "ThrowHook.h"

#include <QFile>

#include <any>
#include <cxxabi.h>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <system_error>
#include <typeinfo>
#include <unistd.h>
#include <variant>

#include <cstdlib>
#include <cstring>

namespace rozpakuj::errorreport {

namespace {

struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
};

// __cxa_demangle returns a malloc'd buffer, which FreeDeleter frees. When demangling fails, the
// raw type name is used.
QString demangledType(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, FreeDeleter> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status));
    return QString::fromUtf8(status == 0 && name ? name.get() : type.name());
}

// The standard exception classes an object is-a, most derived first. Each
// branch of the standard hierarchy is one level or two deep, so a table in
// derived-before-base order yields the chain.
QStringList standardAncestors(const std::exception& e) {
    struct Known {
        const char* name;
        bool (*is)(const std::exception&);
    };
#define ROZPAKUJ_KNOWN(T)                                                                          \
    Known {                                                                                        \
#T, [](const std::exception& x) { return dynamic_cast<const T*>(&x) != nullptr; }          \
    }
    // Derived classes come before their bases. An std::out_of_range therefore yields
    // "std::out_of_range", "std::logic_error", "std::exception", and std::bad_array_new_length
    // matches before std::bad_alloc.
    static const Known known[] = {
        ROZPAKUJ_KNOWN(std::invalid_argument),     ROZPAKUJ_KNOWN(std::domain_error),
        ROZPAKUJ_KNOWN(std::length_error),         ROZPAKUJ_KNOWN(std::out_of_range),
        ROZPAKUJ_KNOWN(std::future_error),         ROZPAKUJ_KNOWN(std::logic_error),
        ROZPAKUJ_KNOWN(std::range_error),          ROZPAKUJ_KNOWN(std::overflow_error),
        ROZPAKUJ_KNOWN(std::underflow_error),      ROZPAKUJ_KNOWN(std::regex_error),
        ROZPAKUJ_KNOWN(std::system_error),         ROZPAKUJ_KNOWN(std::runtime_error),
        ROZPAKUJ_KNOWN(std::bad_array_new_length), ROZPAKUJ_KNOWN(std::bad_alloc),
        ROZPAKUJ_KNOWN(std::bad_any_cast),         ROZPAKUJ_KNOWN(std::bad_cast),
        ROZPAKUJ_KNOWN(std::bad_typeid),           ROZPAKUJ_KNOWN(std::bad_exception),
        ROZPAKUJ_KNOWN(std::bad_function_call),    ROZPAKUJ_KNOWN(std::bad_optional_access),
        ROZPAKUJ_KNOWN(std::bad_variant_access),   ROZPAKUJ_KNOWN(std::bad_weak_ptr),
    };
#undef ROZPAKUJ_KNOWN
    QStringList chain;
    for (const Known& k : known)
        if (k.is(e))
            chain.append(QString::fromLatin1(k.name));
    // Every object passed in is a std::exception, so the chain always ends here.
    chain.append(QStringLiteral("std::exception"));
    return chain;
}

// The thrown object of an exception_ptr. In this runtime the pointer is the
// only member of exception_ptr and points at the object given to the throw.
const void* thrownObject(const std::exception_ptr& exception) {
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    // Copying the bytes reads the stored pointer without touching the exception_ptr itself.
    std::memcpy(&object, &exception, sizeof object);
    return object;
}

QString readThreadName(pid_t tid) {
    // Each thread's name is read from /proc. A failure gives an empty name, and trimmed() drops
    // the trailing newline.
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!comm.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(comm.readAll()).trimmed();
}

} // namespace

ExceptionRecord ExceptionRecord::fromException(const std::exception_ptr& exception) {
    ExceptionRecord record;
    record.time = QDateTime::currentDateTime();
    // gettid() returns the kernel thread id, which is the same id as the /proc task directory.
    const pid_t tid = gettid();
    record.threadId = tid;
    record.threadName = readThreadName(tid);

    const rozpakuj::Exception* own = nullptr;
    try {
        // A null exception_ptr skips the rethrow and records "unknown" with no message.
        if (exception)
            std::rethrow_exception(exception);
        record.classChain = {QStringLiteral("unknown")};
    } catch (const rozpakuj::Exception& e) {
        own = &e; // stays valid: `exception` keeps the object alive
        record.classChain = e.classChain();
        record.message = e.message();
    } catch (const std::exception& e) {
        // The demangled dynamic type is put in front unless the table already found it. A program
        // class derived from std::runtime_error gets its own name before "std::runtime_error".
        const QString type = demangledType(typeid(e));
        record.classChain = standardAncestors(e);
        if (record.classChain.constFirst() != type)
            record.classChain.prepend(type);
        record.message = QString::fromUtf8(e.what());
    } catch (...) {
        record.classChain = {QStringLiteral("unknown")};
        // For a non-standard object only its type is known; throwing an int gives "object of type
        // int".
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            record.message = QStringLiteral("object of type %1").arg(demangledType(*type));
    }

    // The stack sources are tried in order: the program's own creation site, then ThrowHook's
    // record, then the catch site.
    if (own != nullptr && own->site().origin() != ThrowSite::Origin::None) {
        record.origin = StackOrigin::Creation;
        record.frames = own->site().frames();
        record.registers = own->site().registers();
    } else if (const auto thrown =
                   exception ? ThrowHook::lastThrow(thrownObject(exception)) : std::nullopt) {
        record.origin = StackOrigin::Throw;
        record.frames = thrown->frames;
        record.registers = thrown->registers;
    } else {
        // The last resort is the stack of this catching thread. An empty capture leaves the origin
        // at None.
        const ThrowSite here = ThrowSite::capture(ThrowSite::Origin::CatchSite, 1);
        record.origin = here.frames().empty() ? StackOrigin::None : StackOrigin::CatchSite;
        record.frames = here.frames();
        record.registers = here.registers();
    }
    // nullptr when no frame was taken.
    record.address = record.frames.empty() ? nullptr : record.frames.front();
    return record;
}

std::vector<SymbolInfo> ExceptionRecord::stack(Symbolizer& symbolizer) const {
    // All frames are return addresses, hence the ReturnAddress lookup. Frames on top that are
    // constructors of classes in the chain are then dropped.
    return CallStackText::withoutConstructors(
        symbolizer.symbolizeStack(frames, Symbolizer::Lookup::ReturnAddress), classChain);
}

QString ExceptionRecord::timeText() const {
    // "zzz" gives the milliseconds as three digits.
    return time.toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss.zzz"));
}

QString ExceptionRecord::originNote() const {
    switch (origin) {
    case StackOrigin::None:
        return QStringLiteral("(no call stack could be taken)");
    case StackOrigin::CatchSite:
        return QStringLiteral("(call stack of the place where the exception was caught; "
                              "the place where it was thrown is unknown)");
    case StackOrigin::Creation:
    case StackOrigin::Throw:
        break;
    }
    // Creation and Throw stacks are the exception's own, so they need no note.
    return {};
}

} // namespace rozpakuj::errorreport
