#pragma once

#include "EngineChildChannel.h"
#include "ServiceCalls.h"
#include "core/Exception.h"
#include "core/FileDescriptor.h"

#include <QString>

#include <sys/types.h>

#include <atomic>

namespace rozpakuj {

// The engine child has ended or broken the channel; `how` says how, in words
// that complete "silnik bazy danych ...".
class EEngineChildEnded : public Exception {
    ROZPAKUJ_EXCEPTION_CLASS(EEngineChildEnded, Exception)
public:
    explicit EEngineChildEnded(const QString& how) : Exception(how) {}
};

// A child process of ours that holds the embedded engine and makes the
// service calls for us (EngineChildServer), so that an engine that crashes or
// waits for a terminal costs a failed restore, not the program. Its standard
// input and output are /dev/null: the archive reaches its engine through the
// service's send items, as it reaches a server.
// Started by the constructor; ends when the object goes (or when the client
// detaches).
class EngineChild final : public ServiceCalls {
public:
    // Where the program's engine child lives: beside the running executable.
    [[nodiscard]] static QString defaultExecutable();

    // Starts `executable`; throws EEngineChildEnded when it cannot.
    explicit EngineChild(const QString& executable);
    // Closes the channel and reaps the child, killing it if it lingers.
    ~EngineChild() override;
    Q_DISABLE_COPY_MOVE(EngineChild)

    // The child's process id, for a look at its files from outside.
    [[nodiscard]] pid_t pid() const { return pid_; }

    // Cuts the channel from any thread, for a restore being stopped: the
    // child leaves at once (it watches the channel, also while its engine
    // works), and a call waiting for its answer throws EEngineChildEnded.
    // The caller keeps the object alive meanwhile.
    void interrupt() const noexcept;

    // Each throws EEngineChildEnded when the child has gone or answers
    // nonsense; the child is reaped then.
    ISC_STATUS serviceAttach(ISC_STATUS* status, const QByteArray& serviceName,
                             isc_svc_handle* handle, const QByteArray& attachBlock) const override;
    ISC_STATUS serviceStart(ISC_STATUS* status, isc_svc_handle* handle,
                            const QByteArray& request) const override;
    ISC_STATUS serviceQuery(ISC_STATUS* status, isc_svc_handle* handle, QByteArrayView send,
                            const QByteArray& items, char* reply,
                            unsigned short replySize) const override;
    ISC_STATUS serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const override;

private:
    // Sends one call (its payload in parts) and returns what follows the
    // status and handle.
    QByteArray call(std::initializer_list<QByteArrayView> payload, ISC_STATUS* status,
                    isc_svc_handle* handle) const;
    [[noreturn]] void ended(const QString& fallback) const;
    void reap(int graceMs) const;

    QString executable_;
    FileDescriptor channel_;
    pid_t pid_ = 0;
    mutable bool reaped_ = false;
    mutable int waitStatus_ = 0;
    mutable EngineChildChannel::DecodedStatus status_;
    mutable std::atomic<bool> interrupted_{false};
};

} // namespace rozpakuj
