#pragma once

#include "collect/MachineCode.h"
#include "collect/Symbolizer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace rozpakuj::errorreport {

// Listing of the machine code of the function around an address (x86-64).
namespace Disassembler {

using Instruction = MachineInstruction;

// Decodes `code`, which lies at `address`; stops at the first byte
// sequence that is no instruction.
[[nodiscard]] std::vector<Instruction> decode(const QByteArray& code, std::uintptr_t address);

// The listing of `instructions`: ">" marks the one at index `marked`.
// With a `limit` above zero only `limit` instructions before and after the
// marked one are listed and "[...]" stands for the left-out ones.
// `sourceLine`, when given, names the source line of an address; a line
// is put before the first instruction of each new source line.
[[nodiscard]] QString format(const std::vector<Instruction>& instructions,
                             std::optional<std::size_t> marked, int limit,
                             const std::function<QString(std::uintptr_t)>& sourceLine = {});

// Lists the function that holds `address`, read from the memory of
// `process` (0: this one; `symbolizer` must name the same process) and
// decoded from the function's start. For a return address the call before
// it is marked. A short note when it cannot be listed.
[[nodiscard]] QString listing(std::uintptr_t address, Symbolizer::Lookup lookup,
                              Symbolizer& symbolizer, int limit, int process = 0);

} // namespace Disassembler

} // namespace rozpakuj::errorreport
