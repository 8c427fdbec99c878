// Every event of kestrin.log with its keys, in the order they are written.
// The writer takes its keys from here, the fuzzer checks lines against it,
// and a unit test holds the list in docs/windows.md to it: an event added
// here and nowhere else, or the other way round, fails.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

enum class Event : std::size_t {
  kHandOverRefused,
  kNotShown,
  kStop,
  kRestart,
  kNotRestarted,
  kClose,
  kCloseUnanswered,
  kWaiter,
  kNoWaiter,
  kServiceStopAsked,
  kServiceControlRefused,
  kServiceStopped,
  kServiceNotStopped,
  kOldServerEnded,
  kOldServerEndedByForce,
  kOldServerRunning,
  kNotStarted,
  kStarted,
  kServiceStarted,
  kStartFailed,
  kServerUp,
  kServerExited,
  kServerNoWindow,
  kPageInPlace,
  kPageNotWritten,
  kCount,  // not an event: how many there are
};

struct EventKeys {
  Event event;
  std::string_view name;  // administrators search for these: never renamed
  std::array<std::string_view, 4> keys;
  std::size_t count;     // keys in use
  std::size_t required;  // the first ones, always written; the others where they apply,
                         // in this order, each left out where it does not
};

inline constexpr EventKeys kEvents[] = {
    {Event::kHandOverRefused, "hand-over-refused", {"reason"}, 1, 1},
    {Event::kNotShown, "not-shown", {"route", "reason"}, 2, 2},
    {Event::kStop, "stop", {"main", "service", "service_name"}, 3, 3},
    {Event::kRestart, "restart", {"main", "service", "service_name"}, 3, 3},
    {Event::kNotRestarted, "not-restarted", {"reason", "path"}, 2, 2},
    {Event::kClose, "close", {"window", "server_pid"}, 2, 2},
    {Event::kCloseUnanswered,
     "close-unanswered",
     {"window", "server_pid", "after_ms", "error"},
     4,
     3},
    {Event::kWaiter, "waiter", {"waiter_pid", "job"}, 2, 2},
    {Event::kNoWaiter, "no-waiter", {"reason", "error"}, 2, 1},
    {Event::kServiceStopAsked, "service-stop-asked", {"service"}, 1, 1},
    {Event::kServiceControlRefused, "service-control-refused", {"service", "error"}, 2, 2},
    {Event::kServiceStopped, "service-stopped", {"service", "after_ms"}, 2, 2},
    {Event::kServiceNotStopped, "service-not-stopped", {"service", "state", "after_ms"}, 3, 3},
    {Event::kOldServerEnded, "old-server-ended", {"server_pid", "after_ms"}, 2, 2},
    {Event::kOldServerEndedByForce, "old-server-ended-by-force", {"server_pid", "after_ms"}, 2, 2},
    {Event::kOldServerRunning,
     "old-server-running",
     {"server_pid", "after_ms", "reason", "error"},
     4,
     3},
    {Event::kNotStarted, "not-started", {"reason"}, 1, 1},
    {Event::kStarted, "started", {"server_pid", "switch", "path"}, 3, 3},
    {Event::kServiceStarted, "service-started", {"service", "service_pid"}, 2, 2},
    {Event::kStartFailed, "start-failed", {"error", "path", "service"}, 3, 1},
    {Event::kServerUp, "server-up", {"server_pid", "after_ms"}, 2, 2},
    {Event::kServerExited, "server-exited", {"server_pid", "code", "after_ms"}, 3, 3},
    {Event::kServerNoWindow, "server-no-window", {"server_pid", "after_ms"}, 2, 2},
    {Event::kPageInPlace, "page-in-place", {"error"}, 1, 1},
    {Event::kPageNotWritten, "page-not-written", {"error"}, 1, 1},
};

constexpr const EventKeys& KeysOf(Event event) { return kEvents[static_cast<std::size_t>(event)]; }

// The table is indexed by the enum: each row in its place.
constexpr bool EventsInOrder() {
  for (std::size_t i = 0; i < std::size(kEvents); ++i) {
    if (static_cast<std::size_t>(kEvents[i].event) != i) return false;
    if (kEvents[i].required > kEvents[i].count || kEvents[i].count > kEvents[i].keys.size())
      return false;
  }
  return true;
}
static_assert(std::size(kEvents) == static_cast<std::size_t>(Event::kCount) && EventsInOrder(),
              "kEvents must list every Event in the enum's order");
