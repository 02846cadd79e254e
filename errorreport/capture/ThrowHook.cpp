#include "capture/ThrowHook.h"

#include "capture/Log.h"

#include "core/FrameRegisters.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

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
    void* thrower;                      // return address into the code that threw
    rozpakuj::FrameRegisters registers; // of the thrower's frame
    std::size_t stackSize;
    unsigned char stack[rozpakuj::ThrowSite::StackBytes]; // from registers.sp up
    long threadId;
    char threadName[16];
    timespec time;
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
    // The thrower's frame, one up from here, as the unwinder restores it; its
    // stack is copied now, before unwinding reuses it.
    slot.stackSize = 0;
    if (rozpakuj::unwindFrameRegisters(1, slot.registers))
        slot.stackSize = rozpakuj::copyOwnMemory(slot.registers.sp, slot.stack, sizeof slot.stack);
    slot.threadId = rozpakuj::currentThreadId();
    rozpakuj::currentThreadName(slot.threadName);
    clock_gettime(CLOCK_REALTIME, &slot.time);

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

namespace {

const ThrowSlot* latestSlot(const void* object) {
    for (int age = 1; age <= SlotCount; ++age) {
        const ThrowSlot& slot = ring.stackSlots[(ring.next + SlotCount - age) % SlotCount];
        if (slot.frameCount > 0 && (object == nullptr || slot.object == object))
            return &slot;
    }
    return nullptr;
}

// The frames from the thrower on: those before it are the hook itself and
// whatever sits between it and backtrace() (a sanitizer's interceptor, say),
// which varies with the build.
int firstThrowerFrame(const ThrowSlot& slot) {
    const auto first = std::find(slot.frames, slot.frames + slot.frameCount, slot.thrower);
    return first != slot.frames + slot.frameCount ? int(first - slot.frames) : 1;
}

} // namespace

const void* ThrowHook::thrownObject(const std::exception_ptr& exception) noexcept {
    // In this runtime the pointer is the only member of exception_ptr and
    // points at the object given to the throw.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const void* object = nullptr;
    std::memcpy(&object, &exception, sizeof object);
    return object;
}

std::size_t ThrowHook::copyLastThrowFrames(const void* object, std::uint64_t* frames,
                                           std::size_t capacity) noexcept {
    const ThrowSlot* slot = object != nullptr ? latestSlot(object) : nullptr;
    if (slot == nullptr)
        return 0;
    std::size_t count = 0;
    for (int i = firstThrowerFrame(*slot); i < slot->frameCount && count < capacity; ++i)
        frames[count++] = std::uint64_t(slot->frames[i]);
    return count;
}

std::optional<ThrowHook::Throw> ThrowHook::lastThrow(const void* object) {
    if (const ThrowSlot* found = latestSlot(object)) {
        const ThrowSlot& slot = *found;
        Throw result;
        result.object = slot.object;
        result.type = slot.type;
        result.frames.assign(slot.frames + firstThrowerFrame(slot), slot.frames + slot.frameCount);
        result.registers = frameRegisterList(slot.registers);
        result.stack =
            QByteArray(reinterpret_cast<const char*>(slot.stack), qsizetype(slot.stackSize));
        result.stackAddress = slot.registers.sp;
        result.threadId = slot.threadId;
        result.threadName = QString::fromUtf8(slot.threadName);
        result.time = QDateTime::fromMSecsSinceEpoch(qint64(slot.time.tv_sec) * 1000 +
                                                     slot.time.tv_nsec / 1000000);
        return result;
    }
    return std::nullopt;
}

} // namespace rozpakuj::errorreport
