// Whether the own server runs as a Windows service: its own program
// registered with the service control manager, or its program run by a
// service wrapper. Such a server is stopped and started through the manager,
// so that it stays a service.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "platform/platform.h"

// How far up the server's parents a wrapper is looked for.
inline constexpr int kServiceAncestors = 3;
// What Windows says of a control that a service does not take: not one it
// accepts, not while it starts or stops, not while it does not run.
inline constexpr std::uint32_t kErrorInvalidServiceControl = 1052;  // ERROR_INVALID_SERVICE_CONTROL
inline constexpr std::uint32_t kErrorCannotAcceptControl =
    1061;                                                      // ERROR_SERVICE_CANNOT_ACCEPT_CTRL
inline constexpr std::uint32_t kErrorServiceNotActive = 1062;  // ERROR_SERVICE_NOT_ACTIVE

// The active service whose process is one of the server's processes, or an
// ancestor of one, a few levels up at most, the nearest first; an ancestor
// counts only where it started before its child, so that a process id that
// passed to another process since does not. Nothing where there is none, or
// the list cannot be read.
std::optional<ActiveService> FindServerService(Platform& os, std::span<const ProcessId> server);

// Why the manager would not stop the service now, nor for a restart start
// it again: the rights refused, or a stop it does not accept; 0 where it
// would.
std::uint32_t ServiceControlRefusal(Platform& os, const std::wstring& name, bool restart);

// A service state as the trace names it.
const char* ServiceStateName(std::uint32_t state);
