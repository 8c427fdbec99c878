#include "host_control/server_service.h"

#include <vector>

namespace {

// The process and its ancestors, as far as each started before its child.
std::vector<ProcessId> Lineage(Platform& os, ProcessId process) {
  std::vector<ProcessId> lineage = {process};
  std::optional<ProcessOrigin> child = os.OriginOf(process);
  for (int level = 0; level < kServiceAncestors && child && child->startedAt; ++level) {
    const std::optional<ProcessOrigin> parent = os.OriginOf(child->parent);
    if (!parent || !parent->startedAt || *parent->startedAt > *child->startedAt) break;
    lineage.push_back(child->parent);
    child = parent;
  }
  return lineage;
}

}  // namespace

std::optional<ActiveService> FindServerService(Platform& os, std::span<const ProcessId> server) {
  std::optional<std::vector<ActiveService>> services;
  for (const ProcessId process : server) {
    if (process == 0) continue;
    if (!services) services = os.ActiveServices();
    if (!services) return std::nullopt;
    for (const ProcessId ancestor : Lineage(os, process)) {
      for (const ActiveService& service : *services) {
        if (service.pid == ancestor) return service;
      }
    }
  }
  return std::nullopt;
}

std::uint32_t ServiceControlRefusal(Platform& os, const std::wstring& name, bool restart) {
  const unsigned rights = kServiceStopRight | (restart ? kServiceStartRight : 0u);
  const ServiceStatus status = os.QueryService(name, rights);
  if (status.error != 0) return status.error;
  // What ControlService would say, before anything is asked.
  if (status.state == kServiceStopped) return kErrorServiceNotActive;
  if (status.state == kServiceStartPending || status.state == kServiceStopPending)
    return kErrorCannotAcceptControl;
  if (!(status.controlsAccepted & kServiceAcceptsStop)) return kErrorInvalidServiceControl;
  return 0;
}

const char* ServiceStateName(std::uint32_t state) {
  switch (state) {
    case kServiceStopped:
      return "stopped";
    case kServiceStartPending:
      return "start-pending";
    case kServiceStopPending:
      return "stop-pending";
    case kServiceRunning:
      return "running";
    default:
      return "other";
  }
}
