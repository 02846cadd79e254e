#include "collect/MachineCode.h"

#include <capstone/capstone.h>

#include <memory>

namespace rozpakuj::errorreport {

namespace {

struct CapstoneHandle {
    csh handle = 0;
    bool open = false;
    CapstoneHandle() { open = cs_open(CS_ARCH_X86, CS_MODE_64, &handle) == CS_ERR_OK; }
    ~CapstoneHandle() {
        if (open)
            cs_close(&handle);
    }
    Q_DISABLE_COPY_MOVE(CapstoneHandle)
};

struct InstructionsDeleter {
    std::size_t count;
    void operator()(cs_insn* insn) const { cs_free(insn, count); }
};

} // namespace

std::vector<MachineInstruction> decodeMachineCode(const QByteArray& code, std::uintptr_t address) {
    std::vector<MachineInstruction> result;
    CapstoneHandle capstone;
    if (!capstone.open || code.isEmpty())
        return result;
    cs_insn* raw = nullptr;
    const std::size_t count =
        cs_disasm(capstone.handle, reinterpret_cast<const uint8_t*>(code.constData()),
                  std::size_t(code.size()), address, 0, &raw);
    const std::unique_ptr<cs_insn, InstructionsDeleter> instructions(raw,
                                                                     InstructionsDeleter{count});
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
