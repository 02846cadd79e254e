#pragma once

#include "core/FileDescriptor.h"

#include <QObject>

class QSocketNotifier;

namespace rozpakuj::crashhelper {

// Tells the moment the crashed program ends (killed, its session closed):
// the helper must not outlive it with a dialog for a process that is gone.
// Watches through a process descriptor, which becomes readable at the end.
class CrashedProgramWatch : public QObject {
    Q_OBJECT
public:
    // `pid` must be this process's parent: a parent that is already gone
    // (this process was handed to another) is reported as ended at once.
    explicit CrashedProgramWatch(int pid, QObject* parent = nullptr);
    ~CrashedProgramWatch() override;
    Q_DISABLE_COPY_MOVE(CrashedProgramWatch)

Q_SIGNALS:
    void ended();

private:
    FileDescriptor fd_;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace rozpakuj::crashhelper
