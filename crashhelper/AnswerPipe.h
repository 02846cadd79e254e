#pragma once

#include <QString>

namespace rozpakuj::crashhelper {

// The helper answers the crashed program through a pipe the program made just
// before starting it: only that program holds the pipe's read end. A parent
// check alone is not enough, since a process whose parent ends is handed to a
// subreaper (`systemd --user`), which a packet could then name.
namespace AnswerPipe {

// Whether `fd` of this process is the write end of an anonymous pipe whose
// read end process `pid` holds; `whyNot`, when given, says what failed.
[[nodiscard]] bool readBy(int pid, int fd, QString* whyNot = nullptr);

} // namespace AnswerPipe
} // namespace rozpakuj::crashhelper
