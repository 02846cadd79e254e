#pragma once

#include <ibase.h>

#include <QByteArray>
#include <QByteArrayView>

namespace rozpakuj {

// The four service calls of the client library, as the service client makes
// them: in this process, or relayed to an engine child. Each returns the
// failure status (non-zero) and fills `status` as the client library does.
class ServiceCalls {
public:
    virtual ~ServiceCalls() = default;

    virtual ISC_STATUS serviceAttach(ISC_STATUS* status, const QByteArray& serviceName,
                                     isc_svc_handle* handle,
                                     const QByteArray& attachBlock) const = 0;
    virtual ISC_STATUS serviceStart(ISC_STATUS* status, isc_svc_handle* handle,
                                    const QByteArray& request) const = 0;
    // `send`: the query's send items (the next block of an archive streamed
    // as the service's standard input), empty for none; a view, so that a
    // block of up to 64 KB is not copied on its way.
    virtual ISC_STATUS serviceQuery(ISC_STATUS* status, isc_svc_handle* handle, QByteArrayView send,
                                    const QByteArray& items, char* reply,
                                    unsigned short replySize) const = 0;
    virtual ISC_STATUS serviceDetach(ISC_STATUS* status, isc_svc_handle* handle) const = 0;
};

} // namespace rozpakuj
