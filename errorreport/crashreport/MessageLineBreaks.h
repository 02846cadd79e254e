#pragma once

#include <QString>

namespace rozpakuj::errorreport {

// The message of the crash reporter's small box, broken into lines: counting
// characters from 1, every full stop at a position from 20 to the message's
// length minus 10 that is followed by a blank gets that blank replaced by a
// line break.
[[nodiscard]] QString breakMessageLines(QString message);

} // namespace rozpakuj::errorreport
