#pragma once

#include <QString>

// Code that fails, at fixed places, for tests of the crash reports.
namespace crashtest {

// Throws an EDatabaseError with `message` after some work, so that the
// failing call has instructions before and after it to list.
[[noreturn]] void failAtFirstPlace(const QString& message);
// The same failure from another function.
[[noreturn]] void failAtSecondPlace(const QString& message);

} // namespace crashtest
