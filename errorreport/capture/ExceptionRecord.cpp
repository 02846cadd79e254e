/*
 * Builds an ExceptionRecord for a caught exception_ptr. It rethrows the pointer to sort the
 * exception into the project's own Exception, a standard exception or any other object, which sets
 * the class chain and message. It then takes the stack from the first source that has one: the
 * ThrowSite kept inside an own exception, the throw hook's record for the thrown object, or a
 * capture made here at the catch site. contextOf later serves per-frame registers and stack from
 * what was kept.
 */
#include "capture/ExceptionRecord.h"

#include "capture/Demangle.h"
#include "capture/ThreadName.h"

#include "capture/ThrowHook.h"
#include "core/Exception.h"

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

QString demangledType(const std::type_info& type) {
    return demangled(type.name());
}

template <typename T> bool isA(const std::exception& e) {
    return dynamic_cast<const T*>(&e) != nullptr;
}

// The standard exception classes an object is-a, most derived first. Each
// branch of the standard hierarchy is one level or two deep, so a table in
// derived-before-base order yields the chain.
QStringList standardAncestors(const std::exception& e) {
    struct Known {
        const char* name;
        bool (*is)(const std::exception&);
    };
    // Each entry whose dynamic_cast succeeds is appended in table order, so derived classes must
    // come before their bases: a std::out_of_range yields std::out_of_range, std::logic_error,
    // std::exception.
    static const Known known[] = {
        {"std::invalid_argument", &isA<std::invalid_argument>},
        {"std::domain_error", &isA<std::domain_error>},
        {"std::length_error", &isA<std::length_error>},
        {"std::out_of_range", &isA<std::out_of_range>},
        {"std::future_error", &isA<std::future_error>},
        {"std::logic_error", &isA<std::logic_error>},
        {"std::range_error", &isA<std::range_error>},
        {"std::overflow_error", &isA<std::overflow_error>},
        {"std::underflow_error", &isA<std::underflow_error>},
        {"std::regex_error", &isA<std::regex_error>},
        {"std::system_error", &isA<std::system_error>},
        {"std::runtime_error", &isA<std::runtime_error>},
        {"std::bad_array_new_length", &isA<std::bad_array_new_length>},
        {"std::bad_alloc", &isA<std::bad_alloc>},
        {"std::bad_any_cast", &isA<std::bad_any_cast>},
        {"std::bad_cast", &isA<std::bad_cast>},
        {"std::bad_typeid", &isA<std::bad_typeid>},
        {"std::bad_exception", &isA<std::bad_exception>},
        {"std::bad_function_call", &isA<std::bad_function_call>},
        {"std::bad_optional_access", &isA<std::bad_optional_access>},
        {"std::bad_variant_access", &isA<std::bad_variant_access>},
        {"std::bad_weak_ptr", &isA<std::bad_weak_ptr>},
    };
    QStringList chain;
    for (const Known& k : known)
        if (k.is(e))
            chain.append(QString::fromLatin1(k.name));
    // Added last and unconditionally: the caller has already caught the object as std::exception.
    chain.append(QStringLiteral("std::exception"));
    return chain;
}

} // namespace

ExceptionRecord ExceptionRecord::fromException(const std::exception_ptr& exception) {
    ExceptionRecord record;
    record.time = QDateTime::currentDateTime();
    const pid_t tid = gettid();
    record.threadId = tid;
    record.threadName = errorreport::threadName(tid);

    const rozpakuj::Exception* own = nullptr;
    try {
        if (exception)
            std::rethrow_exception(exception);
        // Reached only for a null pointer, because a non-null one always throws on the line above.
        record.classChain = {QStringLiteral("unknown")};
    } catch (const rozpakuj::Exception& e) {
        own = &e; // stays valid: `exception` keeps the object alive
        record.classChain = e.classChain();
    } catch (const std::exception& e) {
        const QString type = demangledType(typeid(e));
        record.classChain = standardAncestors(e);
        // A user class derived from std::runtime_error demangles to its own name, which is put in
        // front of std::runtime_error and std::exception. A plain std::runtime_error matches the
        // first entry, so its name is not added twice.
        if (record.classChain.constFirst() != type)
            record.classChain.prepend(type);
    } catch (...) {
        record.classChain = {QStringLiteral("unknown")};
        // For a non-standard object, the message names its type until exceptionMessage, below,
        // supplies a message of its own.
        if (const std::type_info* type = abi::__cxa_current_exception_type())
            record.message = QStringLiteral("object of type %1").arg(demangledType(*type));
    }
    if (exception) {
        if (auto message = exceptionMessage(exception))
            record.message = *std::move(message);
    }

    // An own exception whose site was recorded takes precedence, and its thread and time also
    // replace the catch-time values set above.
    if (own != nullptr && own->site().origin() != StackOrigin::None) {
        record.origin = StackOrigin::Creation;
        const ThrowSite& site = own->site();
        record.frames = site.frames();
        record.registers = site.registers();
        record.stack = site.stack();
        record.stackAddress = site.stackAddress();
        record.frameContexts = site.frameContexts();
        record.framesForCaller = site.framesForCaller();
        record.threadId = site.threadId();
        record.threadName = site.threadName();
        record.time = site.time();
    } else if (const auto thrown = exception
                                       ? ThrowHook::lastThrow(ThrowHook::thrownObject(exception))
                                       : std::nullopt) {
        // Only the frames, registers, stack, thread and time come from the hook's record, so
        // frameContexts and framesForCaller keep their defaults.
        record.origin = StackOrigin::Throw;
        record.frames = thrown->frames;
        record.registers = thrown->registers;
        record.stack = thrown->stack;
        record.stackAddress = thrown->stackAddress;
        record.threadId = thrown->threadId;
        record.threadName = thrown->threadName;
        record.time = thrown->time;
    } else {
        const ThrowSite here = ThrowSite::capture(StackOrigin::CatchSite, 1);
        // This stack is still live, so no stack bytes are copied. An empty capture leaves the
        // origin as None.
        record.origin = here.frames().empty() ? StackOrigin::None : StackOrigin::CatchSite;
        record.frames = here.frames();
        record.registers = here.registers();
    }
    // Null when no frames were found from any source.
    record.address = record.frames.empty() ? nullptr : record.frames.front();
    return record;
}

ThrowSite::FrameContext ExceptionRecord::contextOf(std::size_t index) const {
    if (index == 0)
        return {.registers = registers, .stack = stack, .stackAddress = stackAddress};
    if (index < frameContexts.size())
        return frameContexts[index];
    // The same register names are kept, with value 0 and marked not captured, so a display can
    // list the same rows for every frame.
    ThrowSite::FrameContext unknown;
    for (const ThrowSite::Register& r : registers)
        unknown.registers.push_back({r.name, 0, false});
    return unknown;
}

QString ExceptionRecord::timeText() const {
    return time.toString(QStringLiteral("yyyy-MM-dd, HH:mm:ss.zzz"));
}

} // namespace rozpakuj::errorreport
