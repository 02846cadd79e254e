#pragma once

#include "core/ThrowSite.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>
#include <typeinfo>
#include <vector>

namespace rozpakuj::errorreport {

// Records the stack of every C++ throw on the throwing thread, exceptions of
// the standard library and of other libraries included, so that a report on a
// foreign exception can show where it was thrown rather than where it was
// caught.
//
// The hook is a definition of the runtime's throw entry point in ThrowHook.cpp.
// It takes effect only when that object file is linked into the executable,
// and a static library contributes an object only when something refers to
// it: the program's main must call install().
namespace ThrowHook {

struct Throw {
    const void* object = nullptr; // the thrown object
    const std::type_info* type = nullptr;
    std::vector<void*> frames; // innermost first; the first is the return address of the
                               // runtime call that throws
    std::vector<ThrowSite::Register> registers; // of the thrower's frame
    QByteArray stack;                           // raw stack from stackAddress up
    std::uintptr_t stackAddress = 0;
    long threadId = 0;
    QString threadName;
    QDateTime time;
};

// Resolves the runtime's own entry point and loads the unwinder, so that
// the first throw does no more than later ones. Returns false when the
// runtime's entry point cannot be found (throws then abort).
bool install();

// The latest throw recorded on the calling thread whose object is
// `object`; with nullptr, the latest throw of any object. Only the last few
// throws of each thread are kept.
[[nodiscard]] std::optional<Throw> lastThrow(const void* object = nullptr);

// The raw frames of the latest throw of `object` on the calling thread into
// `frames`, innermost first; how many. No allocation (for the terminate
// handler, where C++ cannot go on).
std::size_t copyLastThrowFrames(const void* object, std::uint64_t* frames,
                                std::size_t capacity) noexcept;

// The thrown object of an exception_ptr (what the hook records).
[[nodiscard]] const void* thrownObject(const std::exception_ptr& exception) noexcept;

} // namespace ThrowHook

} // namespace rozpakuj::errorreport
