/*
 * Serves service calls one frame at a time: it reads a frame, takes its call byte, parses the rest
 * for that call, makes the matching ServiceCalls call and writes back the encoded status, the
 * handle in 4 bytes and, for a query, the reply buffer. One handle lives across the loop, so
 * Start, Query and Detach act on what the last Attach set. A malformed frame, an unknown call byte
 * or a failed write returns 2; a successful Detach or the client's end of stream returns 0.
 */
#include "EngineChildServer.h"

#include "EngineChildChannel.h"
#include "ServiceCalls.h"

namespace rozpakuj {

using namespace EngineChildChannel;

int EngineChildServer::serve(int channel, const ServiceCalls& calls) {
    isc_svc_handle handle = 0;
    while (const std::optional<QByteArray> frame = readFrame(channel)) {
        QByteArray in = *frame;
        if (in.isEmpty())
            return 2;
        const auto call = Call(in.front());
        in.remove(0, 1);
        ISC_STATUS_ARRAY status = {};
        QByteArray results;
        switch (call) {
        case Call::Attach: {
            const std::optional<QByteArray> name = takeBlock(in);
            if (!name)
                return 2;
            calls.serviceAttach(status, *name, &handle, in);
            break;
        }
        case Call::Start:
            calls.serviceStart(status, &handle, in);
            break;
        case Call::Query: {
            const std::optional<quint64> size = takeUInt(in, 2);
            const std::optional<QByteArray> send = size ? takeBlock(in) : std::nullopt;
            // A frame too short for the size or the block, or a send block longer than 0xFFFF
            // bytes, ends the child with 2.
            if (!send || send->size() > 0xFFFF)
                return 2;
            // The buffer takes its length from the 2-byte field (0x0400 gives 1024 zero bytes),
            // and all of it is sent back, not only the part the call filled.
            QByteArray reply(qsizetype(*size), '\0');
            calls.serviceQuery(status, &handle, *send, in, reply.data(),
                               static_cast<unsigned short>(*size));
            results = reply;
            break;
        }
        case Call::Detach:
            calls.serviceDetach(status, &handle);
            break;
        default:
            return 2;
        }
        QByteArray out;
        appendBlock(out, encodeStatus(status));
        // The handle goes back after every call, so the client learns the one Attach set.
        appendUInt(out, handle, 4);
        out.append(results);
        if (!writeFrame(channel, {out}))
            return 2;
        // Only a Detach without a failure ends the loop; after a failed one the child keeps
        // serving.
        if (call == Call::Detach && status[1] == 0)
            return 0;
    }
    // The client went away: leaving drops whatever attachment is left.
    return 0;
}

} // namespace rozpakuj
