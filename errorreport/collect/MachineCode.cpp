#include "collect/MachineCode.h"

#include "collect/LazyLibraries.h"

#include <capstone/capstone.h>

#include <memory>

namespace rozpakuj::errorreport {

namespace {

// The library is opened on first use (see LazyLibraries).
struct CapstoneHandle {
    const CapstoneApi* api = capstoneApi();
    csh handle = 0;
    bool open = false;
    CapstoneHandle() {
        open = api != nullptr && api->cs_open(CS_ARCH_X86, CS_MODE_64, &handle) == CS_ERR_OK;
    }
    ~CapstoneHandle() {
        if (open)
            api->cs_close(&handle);
    }
    Q_DISABLE_COPY_MOVE(CapstoneHandle)
};

struct InstructionsDeleter {
    const CapstoneApi* api;
    std::size_t count;
    void operator()(cs_insn* insn) const { api->cs_free(insn, count); }
};

} // namespace

std::vector<MachineInstruction> decodeMachineCode(const QByteArray& code, std::uintptr_t address) {
    std::vector<MachineInstruction> result;
    CapstoneHandle capstone;
    if (!capstone.open || code.isEmpty())
        return result;
    cs_insn* raw = nullptr;
    const std::size_t count =
        capstone.api->cs_disasm(capstone.handle, reinterpret_cast<const uint8_t*>(code.constData()),
                                std::size_t(code.size()), address, 0, &raw);
    const std::unique_ptr<cs_insn, InstructionsDeleter> instructions(
        raw, InstructionsDeleter{capstone.api, count});
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const cs_insn& insn = raw[i];
        QString text = QString::fromLatin1(insn.mnemonic);
        if (insn.op_str[0] != '\0')
            text += u' ' + QString::fromLatin1(insn.op_str);
        result.push_back({.address = std::uintptr_t(insn.address),
                          .bytes = QByteArray(reinterpret_cast<const char*>(insn.bytes), insn.size),
                          .text = text});
    }
    return result;
}

} // namespace rozpakuj::errorreport
