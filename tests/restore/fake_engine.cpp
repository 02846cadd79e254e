// A stand-in for the engine child: speaks the channel like rozpakuj-engine,
// but its "engine" does what ROZPAKUJ_FAKE_ENGINE says:
//   crash-at-start  dies of SIGSEGV when the restore is started
//   exit-at-query   exits with code 5 at the first output query
//   output          sends the lines of the file ROZPAKUJ_FAKE_OUTPUT as the
//                   restore's output, and a header of a database online
//   stream          a restore from "stdin" asks for the archive in blocks and
//                   then says what reached it: "plik: <name>" and "bajty:
//                   <count> <sha1>", and "nikt nie zapytał o wersję" when its
//                   version was not asked before; one by path says only
//                   "plik: <name>"; with ROZPAKUJ_FAKE_HOLD it holds the
//                   query that brings the last block (see holdLastBlock)
//   anything else   attaches (handle 7), starts, and ends the output at once
// Every mode answers a query for the server's version.
#include "EngineChildChannel.h"
#include "EngineChildServer.h"
#include "ServiceCalls.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <algorithm>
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
        if (std::strcmp(mode_, "stream") == 0 && request.startsWith(char(isc_action_svc_restore))) {
            // The action, the options (tag and 4 bytes), then the archive's name.
            const QByteArray name = request.mid(9, quint8(request[7]) | quint8(request[8]) << 8);
            lines_ = {"plik: " + name};
            reading_ = name == "stdin";
            // A streamed archive is checked against the server's version first.
            if (reading_ && !versionAsked_)
                lines_.append("nikt nie zapytał o wersję");
            received_.clear();
            idle_ = 0;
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
    ISC_STATUS serviceQuery(ISC_STATUS* status, isc_svc_handle*, QByteArrayView send,
                            const QByteArray& items, char* reply, unsigned short) const override {
        status[1] = 0;
        if (items.startsWith(char(isc_info_svc_server_version))) {
            versionAsked_ = true;
            putItem(reply, isc_info_svc_server_version, "LI-V3.0.11.33703 Firebird 3.0");
            return 0;
        }
        if (std::strcmp(mode_, "exit-at-query") == 0)
            ::_exit(5);
        if (reading_) {
            takeInput(send);
            if (reading_) {
                // Asks for the next block, with no line of output.
                constexpr quint32 wanted = Wanted;
                const char ask[] = {char(isc_info_svc_stdin),
                                    char(wanted & 0xFF),
                                    char((wanted >> 8) & 0xFF),
                                    0,
                                    0,
                                    char(isc_info_svc_line),
                                    0,
                                    0,
                                    char(isc_info_end)};
                std::memcpy(reply, ask, sizeof ask);
                return 0;
            }
        }
        putItem(reply, isc_info_svc_line, lines_.isEmpty() ? QByteArray() : lines_.takeFirst());
        return 0;
    }
    ISC_STATUS serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const override {
        status[1] = 0;
        *handle = 0;
        return 0;
    }

private:
    static void putItem(char* reply, char item, const QByteArray& text) {
        reply[0] = item;
        reply[1] = char(text.size() & 0xFF);
        reply[2] = char(text.size() >> 8);
        std::memcpy(reply + 3, text.constData(), std::size_t(text.size()));
        reply[3 + text.size()] = char(isc_info_end);
    }

    // One send item, a line of the archive; an empty one ends it. A client
    // that sends nothing while asked ends it too, so that a dropped block
    // fails a test instead of hanging it.
    void takeInput(QByteArrayView send) const {
        if (send.size() >= 4 && send[0] == char(isc_info_svc_line)) {
            const int length = quint8(send[1]) | quint8(send[2]) << 8;
            received_.append(send.data() + 3, std::min<qsizetype>(length, send.size() - 3));
            if (length > 0 && length < int(Wanted))
                holdLastBlock();
            if (length > 0)
                return;
        } else if (++idle_ < 20) {
            return;
        }
        reading_ = false;
        lines_.append("bajty: " + QByteArray::number(received_.size()) + ' ' +
                      QCryptographicHash::hash(received_, QCryptographicHash::Sha1).toHex());
    }

    // As an engine that builds the indexes before the query that took the
    // archive's last block returns: holds it until the file named by
    // ROZPAKUJ_FAKE_HOLD exists (at most ten seconds).
    static void holdLastBlock() {
        const QString release = QString::fromLocal8Bit(qgetenv("ROZPAKUJ_FAKE_HOLD"));
        for (int waited = 0; !release.isEmpty() && !QFile::exists(release) && waited < 10000;
             waited += 10)
            ::usleep(10000);
    }

    static constexpr quint32 Wanted = 30000;
    const char* mode_;
    mutable QList<QByteArray> lines_;
    mutable bool reading_ = false;
    mutable QByteArray received_;
    mutable int idle_ = 0;
    mutable bool versionAsked_ = false;
};

} // namespace

int main() {
    const FakeCalls calls(std::getenv("ROZPAKUJ_FAKE_ENGINE"));
    return EngineChildServer::serve(EngineChildChannel::ChildDescriptor, calls);
}
