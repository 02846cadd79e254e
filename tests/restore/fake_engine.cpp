// A stand-in for the engine child: speaks the channel like rozpakuj-engine,
// but its "engine" does what ROZPAKUJ_FAKE_ENGINE says:
//   crash-at-start  dies of SIGSEGV when the restore is started
//   exit-at-query   exits with code 5 at the first output query
//   output          sends the lines of the file ROZPAKUJ_FAKE_OUTPUT as the
//                   restore's output, and a header of a database online
//   anything else   attaches (handle 7), starts, and ends the output at once
#include "EngineChildChannel.h"
#include "EngineChildServer.h"
#include "ServiceCalls.h"

#include <QFile>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace rozpakuj;

class FakeCalls : public ServiceCalls {
public:
    explicit FakeCalls(const char* mode) : mode_(mode ? mode : "") {}

    ISC_STATUS serviceAttach(ISC_STATUS* status, const QByteArray&, isc_svc_handle* handle,
                             const QByteArray&) const override {
        status[0] = isc_arg_gds;
        status[1] = 0;
        *handle = 7;
        return 0;
    }
    ISC_STATUS serviceStart(ISC_STATUS* status, isc_svc_handle*,
                            const QByteArray& request) const override {
        if (std::strcmp(mode_, "crash-at-start") == 0) {
            // No core file left in the test's folder.
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_CORE, &none);
            // Dies of it even where a runtime (a sanitizer) handles SIGSEGV.
            std::signal(SIGSEGV, SIG_DFL);
            std::raise(SIGSEGV);
        }
        if (std::strcmp(mode_, "output") == 0) {
            if (request.startsWith(char(isc_action_svc_restore))) {
                QFile file(QString::fromLocal8Bit(qgetenv("ROZPAKUJ_FAKE_OUTPUT")));
                if (file.open(QIODevice::ReadOnly))
                    lines_ = file.readAll().split('\n');
                if (!lines_.isEmpty() && lines_.last().isEmpty())
                    lines_.removeLast();
            } else {
                lines_ = {"Database header page information:", "\tAttributes\t\tforce write"};
            }
        }
        status[1] = 0;
        return 0;
    }
    ISC_STATUS serviceQuery(ISC_STATUS* status, isc_svc_handle*, const QByteArray&, char* reply,
                            unsigned short) const override {
        if (std::strcmp(mode_, "exit-at-query") == 0)
            ::_exit(5);
        const QByteArray line = lines_.isEmpty() ? QByteArray() : lines_.takeFirst();
        reply[0] = char(isc_info_svc_line);
        reply[1] = char(line.size() & 0xFF);
        reply[2] = char(line.size() >> 8);
        std::memcpy(reply + 3, line.constData(), std::size_t(line.size()));
        reply[3 + line.size()] = char(isc_info_end);
        status[1] = 0;
        return 0;
    }
    ISC_STATUS serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const override {
        status[1] = 0;
        *handle = 0;
        return 0;
    }

private:
    const char* mode_;
    mutable QList<QByteArray> lines_;
};

} // namespace

int main() {
    const FakeCalls calls(std::getenv("ROZPAKUJ_FAKE_ENGINE"));
    return EngineChildServer::serve(EngineChildChannel::ChildDescriptor, calls);
}
