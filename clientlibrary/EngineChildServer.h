#pragma once

namespace rozpakuj {

class ServiceCalls;

// The engine child's side of the channel: makes each service call the client
// sends, with the same bytes, and sends back its status and results. Runs in
// the child only, so that an engine that crashes or waits for a terminal takes
// down nothing but the child.
namespace EngineChildServer {

// Serves calls from `channel` until the client detaches or goes; the
// child's exit code.
[[nodiscard]] int serve(int channel, const ServiceCalls& calls);

} // namespace EngineChildServer

} // namespace rozpakuj
