// rozpakuj-engine: holds the embedded database engine for the program and
// makes the service calls it sends over the channel (EngineChildServer).
#include "ClientLibrary.h"
#include "EngineChildChannel.h"
#include "EngineChildServer.h"
#include "EngineConfiguration.h"
#include "core/Exception.h"

#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <thread>

namespace {

// The engine may sit in a call for as long as a restore takes; when the
// program ends (or gives up on us) meanwhile, nothing is left to answer to.
// Only a closed channel wakes this; frames are the main thread's.
void leaveWhenTheProgramGoes(int channel) {
    std::thread([channel] {
        pollfd watched{.fd = channel, .events = POLLRDHUP, .revents = 0};
        while (::poll(&watched, 1, -1) < 0 || watched.revents == 0) {
        }
        ::_exit(0);
    }).detach();
}

} // namespace

int main() {
    using namespace rozpakuj;
    // The engine turns file names into the locale's code page, as it did
    // inside the program (whose application object sets the locale).
    std::setlocale(LC_ALL, "");
    const int channel = EngineChildChannel::ChildDescriptor;
    leaveWhenTheProgramGoes(channel);
    // The engine's settings are ours to choose for a restore, in a private
    // root beside its lock files; read when the client library loads.
    if (qEnvironmentVariableIsSet(EngineConfiguration::LockVariable))
        EngineConfiguration::prepare(qEnvironmentVariable(EngineConfiguration::LockVariable));
    try {
        const ClientLibrary library;
        return EngineChildServer::serve(channel, library);
    } catch (const Exception& error) {
        std::fprintf(stderr, "rozpakuj-engine: %s\n", error.what());
        return 3;
    }
}
