#pragma once

#include "core/ThrowSite.h"

#include <QString>

#include <vector>

namespace rozpakuj::errorreport {

// The processor registers of an exception's context, four to a line:
//   RAX = 0000000000000000  RBX = ...
namespace CpuRegisterText {

[[nodiscard]] QString text(const std::vector<ThrowSite::Register>& registers);

} // namespace CpuRegisterText

} // namespace rozpakuj::errorreport
