#pragma once

#include "crashreport/CrashReportSender.h"

#include <functional>

namespace rozpakuj::errorreport {

// The boxes of a crash report send as Qt widgets: a progress box while the
// attachments are made and an error box when every route failed. They are
// always shown on the GUI thread; a send on another thread hands them over
// with a blocking call and goes on once the GUI thread is done with them.
// Without a QApplication nothing is shown.
namespace CrashSendBoxes {

[[nodiscard]] CrashSendUi widgets();

// Runs `task` on the GUI thread and returns when it is done: directly on
// that thread, otherwise through the GUI thread's event queue. False
// (and `task` not run) without a QApplication.
bool runOnGuiThread(const std::function<void()>& task);

} // namespace CrashSendBoxes

} // namespace rozpakuj::errorreport
