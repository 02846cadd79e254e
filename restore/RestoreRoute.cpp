#include "RestoreRoute.h"

#include "EmbeddedEngine.h"
#include "EngineChild.h"
#include "RestoreLog.h"
#include "RestoreSettings.h"
#include "TRestoreService.h"

namespace rozpakuj::RestoreRoute {

void apply(const RestoreSettings& settings, TRestoreService& service) {
    const bool embedded = settings.server.isEmpty();
    service.setProtocol(embedded ? TRestoreService::Protocol::Local
                                 : TRestoreService::Protocol::Remote);
    service.setServerName(settings.server);
    // The embedded engine runs in a child of ours: a crash or a question on
    // the terminal ends a restore, not the program.
    service.setEngineChild(embedded ? EngineChild::defaultExecutable() : QString());
    service.setParams(settings.params);
    service.setParamsSource(settings.file);
    service.setSettingsRefusal(settings.refusal);
}

std::unique_ptr<TRestoreService> createService(const RestoreSettings& settings) {
    if (settings.refusal)
        qCWarning(restoreLog).noquote()
            << "settings file not used:" << QString(*settings.refusal).replace(u'\r', u' ');
    // Without a lock folder the restore still runs, and fails with the engine's
    // own message naming the folder it could not use.
    if (settings.server.isEmpty() && !EmbeddedEngine::prepareLockFolder())
        qCWarning(restoreLog) << "no lock folder of this user's for the embedded engine";
    auto service = std::make_unique<TRestoreService>();
    apply(settings, *service);
    return service;
}

} // namespace rozpakuj::RestoreRoute
