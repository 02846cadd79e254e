#include "capture/ThrowHook.h"

#include "capture/Log.h"

#include "core/SavedRegisters.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>

namespace {

// The type is passed as void*: that is how the compiler declares the entry
// point implicitly, and a definition must match it.
using ThrowFunction = void (*)(void*, void*, void (*)(void*));

constexpr int SlotCount = 4;
constexpr int SlotFrames = rozpakuj::ThrowSite::MaxFrames + 1; // +1: the hook itself

// Plain data only: a thread_local with a constructor would need lazy
// initialisation on the throw path.
struct ThrowSlot {
    const void* object;
    const std::type_info* type;
    int frameCount;
    void* frames[SlotFrames];
    void* thrower; // return address into the code that threw
    greg_t registers[NGREG];
    bool haveRegisters;
};

struct ThrowRing {
    unsigned next; // slot for the next throw
    ThrowSlot stackSlots[SlotCount];
};

thread_local ThrowRing ring;

std::atomic<ThrowFunction> realThrow{nullptr};

using AllocateFunction = void* (*)(std::size_t);
std::atomic<AllocateFunction> realAllocate{nullptr};

AllocateFunction resolveRealAllocate() {
    AllocateFunction function = realAllocate.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<AllocateFunction>(dlsym(RTLD_NEXT, "__cxa_allocate_exception"));
        realAllocate.store(function, std::memory_order_release);
    }
    return function;
}

ThrowFunction resolveRealThrow() {
    ThrowFunction function = realThrow.load(std::memory_order_acquire);
    if (function == nullptr) {
        function = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
        realThrow.store(function, std::memory_order_release);
    }
    return function;
}

} // namespace

// Replaces the runtime's entry point for the whole process: the executable's
// definition comes first in symbol lookup, so the standard library's own
// throws land here too.
extern "C" [[noreturn]] void __cxa_throw(void* object, void* type, void (*destructor)(void*)) {
    ThrowSlot& slot = ring.stackSlots[ring.next % SlotCount];
    ring.next = (ring.next + 1) % SlotCount;
    slot.object = object;
    slot.type = static_cast<const std::type_info*>(type);
    slot.thrower = __builtin_return_address(0);
    slot.frameCount = backtrace(slot.frames, SlotFrames);
    ucontext_t context;
    slot.haveRegisters = getcontext(&context) == 0;
    if (slot.haveRegisters)
        std::copy(std::begin(context.uc_mcontext.gregs), std::end(context.uc_mcontext.gregs),
                  slot.registers);

    if (ThrowFunction function = resolveRealThrow())
        function(object, type, destructor);
    std::abort(); // no runtime to throw with
}

// Every exception object is allocated here, thrown or not (an exception_ptr
// can be made without a throw). A new object may reuse the memory of one whose
// throw is still in the ring: that record is no longer about this address.
extern "C" void* __cxa_allocate_exception(std::size_t size) noexcept {
    AllocateFunction function = resolveRealAllocate();
    if (function == nullptr)
        std::abort();
    void* object = function(size);
    for (ThrowSlot& slot : ring.stackSlots)
        if (slot.object == object)
            slot.frameCount = 0;
    return object;
}

namespace rozpakuj::errorreport {

bool ThrowHook::install() {
    // The first backtrace() loads the unwinder library (and allocates).
    std::array<void*, 2> warmUp{};
    (void)backtrace(warmUp.data(), int(warmUp.size()));
    if (resolveRealThrow() != nullptr && resolveRealAllocate() != nullptr)
        return true;
    qCDebug(captureLog) << "the runtime's throw entry point was not found";
    return false;
}

std::optional<ThrowHook::Throw> ThrowHook::lastThrow(const void* object) {
    for (int age = 1; age <= SlotCount; ++age) {
        const ThrowSlot& slot = ring.stackSlots[(ring.next + SlotCount - age) % SlotCount];
        if (slot.frameCount <= 0 || (object != nullptr && slot.object != object))
            continue;
        Throw result;
        result.object = slot.object;
        result.type = slot.type;
        // The stack starts at the thrower: the frames before it are the hook
        // itself and whatever sits between it and backtrace() (a sanitizer's
        // interceptor, say), which varies with the build.
        const auto first = std::find(slot.frames, slot.frames + slot.frameCount, slot.thrower);
        const int skip = first != slot.frames + slot.frameCount ? int(first - slot.frames) : 1;
        result.frames.assign(slot.frames + skip, slot.frames + slot.frameCount);
        if (slot.haveRegisters)
            result.registers = savedRegisters(slot.registers);
        return result;
    }
    return std::nullopt;
}

} // namespace rozpakuj::errorreport
