#include "collect/MachineCode.h"

#include "collect/LazyLibraries.h"

#include <capstone/capstone.h>

#include <cstring>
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

constexpr std::size_t LongestInstruction = 15;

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
    const auto* const bytes = reinterpret_cast<const uint8_t*>(code.constData());
    const std::size_t size = std::size_t(code.size());
    // The last jump ahead met: where the bytes it skips begin and end (none
    // when equal), and how many entries came before them.
    struct Skip {
        std::size_t from = 0, to = 0, entries = 0;
    } skip;
    std::size_t offset = 0;
    while (offset < size) {
        cs_insn* raw = nullptr;
        const std::size_t count = capstone.api->cs_disasm(capstone.handle, bytes + offset,
                                                          size - offset, address + offset, 0, &raw);
        const std::unique_ptr<cs_insn, InstructionsDeleter> instructions(
            raw, InstructionsDeleter{capstone.api, count});
        for (std::size_t i = 0; i < count; ++i) {
            const cs_insn& insn = raw[i];
            QString text = QString::fromLatin1(insn.mnemonic);
            if (insn.op_str[0] != '\0')
                text += u' ' + QString::fromLatin1(insn.op_str);
            offset += insn.size;
            result.push_back(
                {.address = std::uintptr_t(insn.address),
                 .bytes = QByteArray(reinterpret_cast<const char*>(insn.bytes), insn.size),
                 .text = text});
            if (std::strcmp(insn.mnemonic, "jmp") == 0) {
                bool direct = false;
                const std::uintptr_t target = QByteArray(insn.op_str).toULongLong(&direct, 0);
                if (direct && target > address + offset && target <= address + size)
                    skip = {offset, target - address, result.size()};
            }
        }
        // Near the end it may be an instruction the read cut short: the
        // listing ends there.
        if (size - offset < LongestInstruction)
            break;
        if (offset >= skip.from && offset < skip.to) {
            // Data behind a jump (clang's function sanitizer puts a signature
            // there at a function's start): one entry, and code from where
            // the jump goes.
            result.resize(skip.entries);
            result.push_back(
                {.address = address + skip.from,
                 .bytes = code.mid(qsizetype(skip.from), qsizetype(skip.to - skip.from)),
                 .text = QStringLiteral("(data)")});
            offset = skip.to;
            skip = {};
            continue;
        }
        result.push_back({.address = address + offset,
                          .bytes = code.mid(qsizetype(offset), 1),
                          .text = QStringLiteral("(bad)")});
        ++offset;
    }
    return result;
}

} // namespace rozpakuj::errorreport
