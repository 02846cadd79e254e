#pragma once

#include <QString>

// Code that fails, at fixed places, for tests of the crash reports.
namespace crashtest {

// Throws an EDatabaseError with `message` after some work, so that the
// failing call has instructions before and after it to list.
[[noreturn]] void failAtFirstPlace(const QString& message);
// The same failure from another function.
[[noreturn]] void failAtSecondPlace(const QString& message);
// Throws an exception of a class whose constructor is a function of its own.
[[noreturn]] void failWithOwnConstructor(const QString& message);
// Has a raising helper throw on its behalf, as a failed call's error is raised.
[[noreturn]] void failThroughARaiser(const QString& message);

} // namespace crashtest
