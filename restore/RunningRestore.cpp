/*
 * Forwards stop requests and status questions to the TRestoreService; whether a stop is possible
 * is fixed once, at construction, from whether the server reads the archive itself.
 */
#include "RunningRestore.h"

#include "TRestoreService.h"

namespace rozpakuj {

RunningRestore::RunningRestore(TRestoreService& service)
    : service_(service), canStop_(!service.serverReadsArchive()) {}

void RunningRestore::requestStop() noexcept {
    service_.requestStop();
}

bool RunningRestore::stopRequested() const {
    return service_.stopRequested();
}

bool RunningRestore::requestSent() const {
    return service_.requestSent();
}

bool RunningRestore::requestTaken() const {
    return service_.requestTaken();
}

} // namespace rozpakuj
