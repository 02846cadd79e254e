#pragma once

#include <memory>

namespace rozpakuj {

struct RestoreSettings;
class TRestoreService;

// Which engine a restore goes to, as the settings name it: no server means
// this machine's embedded engine, a host name that server's service manager.
namespace RestoreRoute {

// Sets the route and the login of `service`.
void apply(const RestoreSettings& settings, TRestoreService& service);

// The restore-service component for the route; for the embedded engine the
// lock folder is prepared first, before the client library loads.
[[nodiscard]] std::unique_ptr<TRestoreService> createService(const RestoreSettings& settings);

} // namespace RestoreRoute
} // namespace rozpakuj
