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
    fd_.reset(int(syscall(SYS_pidfd_open, pid_t(pid), 0)));
    // Checked after opening: the descriptor then surely names the parent,
    // not a process that took the number over.
    if (!fd_.isOpen() || getppid() != pid) {
        if (!fd_.isOpen())
            qCDebug(errorreport::crashreportLog)
                << "the crashed program cannot be watched:" << strerror(errno);
        else
            QTimer::singleShot(0, this, &CrashedProgramWatch::ended);
        return;
    }
    notifier_ = new QSocketNotifier(qintptr(fd_.get()), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        notifier_->setEnabled(false);
        Q_EMIT ended();
    });
}

CrashedProgramWatch::~CrashedProgramWatch() {
    // Before the descriptor it watches closes.
    delete notifier_;
}

} // namespace rozpakuj::crashhelper
