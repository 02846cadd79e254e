#include "CrashedProgramWatch.h"

#include "crashreport/Log.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rozpakuj::crashhelper {

CrashedProgramWatch::CrashedProgramWatch(int pid, QObject* parent) : QObject(parent) {
    fd_ = int(syscall(SYS_pidfd_open, pid_t(pid), 0));
    // Checked after opening: the descriptor then surely names the parent,
    // not a process that took the number over.
    if (fd_ < 0 || getppid() != pid) {
        if (fd_ < 0)
            qCDebug(errorreport::crashreportLog)
                << "the crashed program cannot be watched:" << strerror(errno);
        else
            QTimer::singleShot(0, this, &CrashedProgramWatch::ended);
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(fd_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        Q_EMIT ended();
    });
}

CrashedProgramWatch::~CrashedProgramWatch() {
    delete notifier_;
    if (fd_ >= 0)
        close(fd_);
}

} // namespace rozpakuj::crashhelper
