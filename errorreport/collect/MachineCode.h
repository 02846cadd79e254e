#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace rozpakuj::errorreport {

struct MachineInstruction {
    std::uintptr_t address = 0;
    QByteArray bytes;
    QString text; // mnemonic and operands
};

// Decodes x86-64 `code`, which lies at `address`. Where a byte starts no
// instruction, the bytes a jump just before skipped are one entry "(data)",
// and decoding goes on where the jump goes; any other such byte is one entry
// "(bad)". In the last bytes it ends (an instruction the read may have cut).
// The one place that uses the disassembly library: the seam behind which it
// can be loaded on first use.
[[nodiscard]] std::vector<MachineInstruction> decodeMachineCode(const QByteArray& code,
                                                                std::uintptr_t address);

} // namespace rozpakuj::errorreport
