#include "host_control/waiter.h"

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "folders/plugin_paths.h"
#include "host_control/sequences.h"
#include "host_control/server_service.h"
#include "host_control/server_windows.h"
#include "platform/host_interface.h"
#include "trace/trace.h"

namespace {

// Milliseconds from a reading on; where the clock cannot be read, the sum
// of the waits that ran their whole time.
class Stopwatch {
public:
  explicit Stopwatch(Platform& os) : os_(os), start_(os.Ticks()) {}
  std::uint32_t ElapsedMs() const { return MsSince(os_, start_, estimateMs_); }
  void WaitedFully(std::uint32_t ms) { estimateMs_ += ms; }

private:
  Platform& os_;
  std::optional<std::uint32_t> start_;
  std::uint32_t estimateMs_ = 0;
};

// A wait that fails does so at once: its time is slept out all the same,
// so that no caller that waits again spins.
Waited WaitOrSleep(Platform& os, std::span<const HeldHandle> handles, std::uint32_t ms) {
  const Waited waited = os.WaitForAny(handles, ms);
  if (waited.what == Waited::kFailed) os.WaitForAny({}, ms);
  return waited;
}

// Where Windows cannot name a handle's kind, a process still shows by its id.
bool IsProcess(const HeldObject& held) {
  return held.pid != 0 && (held.kind.empty() || held.kind == L"Process");
}
bool IsEvent(const HeldObject& held) { return held.kind.empty() || held.kind == L"Event"; }

// The service the old server runs as, as the waiter watches it stop; with
// none, there is nothing to wait for.
class StoppingService {
public:
  StoppingService(Platform& os, const std::wstring& name)
      : os_(os), name_(name), stopped_(name.empty()) {}
  bool stopped() const { return stopped_; }
  // Looks at it once, and traces its stop when first seen.
  void Look(const Stopwatch& clock) {
    if (stopped_) return;
    const ServiceStatus status = os_.QueryService(name_, 0);
    state_ = status.error == 0 ? status.state : 0;
    if (state_ != kServiceStopped) return;
    stopped_ = true;
    Trace<Event::kServiceStopped>(os_, name_, clock.ElapsedMs());
  }
  void TraceIfNotStopped(const Stopwatch& clock) const {
    if (!stopped_)
      Trace<Event::kServiceNotStopped>(os_, name_, ServiceStateName(state_), clock.ElapsedMs());
  }

private:
  Platform& os_;
  const std::wstring& name_;
  bool stopped_;
  std::uint32_t state_ = 0;
};

// A process of the old server as the waiter holds it.
struct OldProcess {
  ServerHandles handles;
  HeldObject held;
  enum State { kRunning, kForced, kLeftRunning, kEnded } state = kRunning;
  std::uint32_t endError = 0;  // why it could not be ended
  bool awaited() const { return state == kRunning || state == kForced; }
};

// Why the hand-over's handles are not a request's of this program; "".
const char* RefusalOfHandles(Platform& os, const HandOver& handOver,
                             std::vector<OldProcess>& processes) {
  const HeldObject request = os.DescribeHeld(handOver.request);
  const std::optional<ProcessOrigin> self = os.OriginOf(os.CurrentProcess());
  if (!IsProcess(request) || !self || self->parent != request.pid) return "not-from-parent";
  if (!IsEvent(os.DescribeHeld(handOver.closesSent))) return "not-an-event";
  for (std::size_t i = 0; i < handOver.serverCount; ++i) {
    const ServerHandles& server = handOver.servers[i];
    if (!IsEvent(os.DescribeHeld(server.asked))) return "not-an-event";
    processes.push_back({server, os.DescribeHeld(server.process)});
    if (!IsProcess(processes.back().held)) return "not-a-process";
  }
  return "";
}

// Waits until each awaited process has ended, and the service has stopped,
// or untilMs has passed, then looks once more, and traces each end as it
// comes: a process that ends right at the bound has ended. A service's
// state is looked at between waits on the processes.
void AwaitEnds(Platform& os, std::vector<OldProcess>& processes, Stopwatch& clock,
               std::uint32_t untilMs, StoppingService& service) {
  for (;;) {
    HeldHandle running[kMaxServerProcesses];
    OldProcess* of[kMaxServerProcesses];
    std::size_t count = 0;
    for (OldProcess& process : processes) {
      if (!process.awaited()) continue;
      running[count] = process.handles.process;
      of[count++] = &process;
    }
    service.Look(clock);
    if (count == 0 && service.stopped()) return;
    const std::uint32_t elapsed = clock.ElapsedMs();
    const std::uint32_t left = elapsed < untilMs ? untilMs - elapsed : 0;
    const std::uint32_t wait = service.stopped() ? left : std::min(left, kServiceLookMs);
    const Waited waited = WaitOrSleep(os, {running, count}, wait);
    if (waited.what != Waited::kSignalled || waited.index >= count) {
      if (left == 0) return;
      clock.WaitedFully(wait);
      continue;
    }
    OldProcess& ended = *of[waited.index];
    const bool forced = ended.state == OldProcess::kForced;
    ended.state = OldProcess::kEnded;
    if (forced) {
      Trace<Event::kOldServerEndedByForce>(os, ProcessValue(ended.held.pid), clock.ElapsedMs());
    } else {
      Trace<Event::kOldServerEnded>(os, ProcessValue(ended.held.pid), clock.ElapsedMs());
    }
  }
}

bool WasAsked(Platform& os, const OldProcess& process) {
  const HeldHandle asked[] = {process.handles.asked};
  return os.WaitForAny(asked, 0).what == Waited::kSignalled;
}

// Why a process still running at the bound is not ended; "" where it is:
// only one that was asked to close, and that runs this plugin's own server,
// the one a restart starts again. A server taken only because no window was
// the own one's is left alone, and so is one whose program is not known.
const char* WhyNotEnded(Platform& os, const OldProcess& process, const std::wstring& ownProgram) {
  if (!WasAsked(os, process)) return "not-asked";
  if (!process.held.program) return "program-unreadable";
  return *process.held.program == ownProgram ? "" : "not-own";
}

// Each process ended gets kForcedEndWaitMs to go, and the service with it.
void EndTheRest(Platform& os, std::vector<OldProcess>& processes, Stopwatch& clock,
                StoppingService& service) {
  std::optional<std::wstring> ownProgram;
  for (OldProcess& process : processes) {
    if (process.state != OldProcess::kRunning) continue;
    if (!ownProgram) ownProgram = os.ComparablePath(HostDir + kHostExeName);
    if (const char* why = WhyNotEnded(os, process, *ownProgram); *why) {
      process.state = OldProcess::kLeftRunning;
      Trace<Event::kOldServerRunning>(os, ProcessValue(process.held.pid), clock.ElapsedMs(), why);
      continue;
    }
    // One that could not be ended may be on its way out all the same: it is
    // awaited too.
    process.endError = os.EndHeldProcess(process.handles.process, kForcedEndExitCode);
    if (process.endError == 0) process.state = OldProcess::kForced;
  }
  AwaitEnds(os, processes, clock, clock.ElapsedMs() + kForcedEndWaitMs, service);
  for (OldProcess& process : processes) {
    if (!process.awaited()) continue;
    Trace<Event::kOldServerRunning>(
        os, ProcessValue(process.held.pid), clock.ElapsedMs(), "end-failed",
        process.state == OldProcess::kForced ? kErrorWaitTimeout : process.endError);
    process.state = OldProcess::kLeftRunning;
  }
  service.TraceIfNotStopped(clock);
}

// A start is good only once the program has stayed up: until a window of
// that very process shows, it ends, or kServerUpWaitMs pass. The waiter
// sleeps on the process between looks, so watching costs next to nothing.
void WatchNewServer(Platform& os, const Started& server, std::optional<std::uint32_t> startedAt) {
  const HeldHandle process[] = {server.process};
  for (std::uint32_t looks = 1;; ++looks) {
    const Waited waited = WaitOrSleep(os, process, kServerLookMs);
    const std::uint32_t afterMs = MsSince(os, startedAt, looks * kServerLookMs);
    if (waited.what == Waited::kSignalled) {
      if (waited.exitCode) {
        Trace<Event::kServerExited>(os, ProcessValue(server.pid), *waited.exitCode, afterMs);
        return;
      }
      // Ended, as far as the wait tells, without a code to show for it:
      // never sooner than asked, or the looks would spin.
      os.WaitForAny({}, kServerLookMs);
    }
    if (HasServerWindow(os, server.pid)) {
      Trace<Event::kServerUp>(os, ProcessValue(server.pid), afterMs);
      return;
    }
    if (afterMs >= kServerUpWaitMs) {
      Trace<Event::kServerNoWindow>(os, ProcessValue(server.pid), afterMs);
      return;
    }
  }
}

// The service's new server is its process, or, under a wrapper, a child of
// it that runs the own program; it is up once the service runs and a window
// of that server shows. The waiter sleeps on the service's process between
// looks.
void WatchServiceServer(Platform& os, const std::wstring& service, ProcessId servicePid,
                        std::optional<std::uint32_t> startedAt) {
  const Opened process = OpenForWaiter(os, servicePid, false);
  const HeldHandle held[] = {process.handle};
  const std::span<const HeldHandle> waitOn(held, process ? 1 : 0);
  std::optional<std::wstring> ownProgram;
  const auto isServer = [&](ProcessId owner) {
    if (owner == servicePid) return true;
    const std::optional<ProcessOrigin> origin = os.OriginOf(owner);
    if (!origin || origin->parent != servicePid) return false;
    if (!ownProgram) ownProgram = os.ComparablePath(HostDir + kHostExeName);
    return os.ProcessProgram(owner) == ownProgram;
  };
  for (std::uint32_t looks = 1;; ++looks) {
    const Waited waited = WaitOrSleep(os, waitOn, kServerLookMs);
    const std::uint32_t afterMs = MsSince(os, startedAt, looks * kServerLookMs);
    if (waited.what == Waited::kSignalled && waited.exitCode) {
      Trace<Event::kServerExited>(os, ProcessValue(servicePid), *waited.exitCode, afterMs);
      break;
    }
    const bool running = os.QueryService(service, 0).state == kServiceRunning;
    if (const ProcessId server = running ? ServerWindowProcess(os, isServer) : 0) {
      Trace<Event::kServerUp>(os, ProcessValue(server), afterMs);
      break;
    }
    if (afterMs >= kServerUpWaitMs) {
      Trace<Event::kServerNoWindow>(os, ProcessValue(servicePid), afterMs);
      break;
    }
  }
  os.LetGo(process.handle);
}

// The new server through the service's manager, with the service's own
// command line.
void StartTheService(Platform& os, const std::wstring& service) {
  const std::optional<std::uint32_t> startedAt = os.Ticks();
  if (const std::uint32_t refused = os.AskService(service, kServiceStartRight)) {
    Trace<Event::kStartFailed>(os, refused, TraceValue::None(), service);
    return;
  }
  const ProcessId pid = os.QueryService(service, 0).pid;
  Trace<Event::kServiceStarted>(os, service, ProcessValue(pid));
  WatchServiceServer(os, service, pid, startedAt);
}

}  // namespace

const char* RunWaiter(Platform& os, const HandOver& handOver) {
  std::vector<OldProcess> processes;
  if (const char* refused = RefusalOfHandles(os, handOver, processes); *refused) return refused;
  // Bound while there is time, so that the start does not wait for it.
  os.Ticks();
  // The closes are done once the request says so, or has ended.
  const HeldHandle closesDone[] = {handOver.closesSent, handOver.request};
  WaitOrSleep(os, closesDone, kClosesSentWaitMs);

  Stopwatch sinceCloses(os);
  StoppingService service(os, handOver.service);
  AwaitEnds(os, processes, sinceCloses, kHostExitWaitMs, service);
  EndTheRest(os, processes, sinceCloses, service);
  // From here on the waiter holds nothing of the old server, nor of the request.
  bool oldRuns = false;
  for (const OldProcess& process : processes) {
    oldRuns = oldRuns || process.state == OldProcess::kLeftRunning;
    os.LetGo(process.handles.process);
    os.LetGo(process.handles.asked);
  }
  for (const HeldHandle handle : closesDone) os.LetGo(handle);
  if (handOver.hostSwitch.empty()) return "";
  // A new server would find the old one's lock and give way; a service
  // that has not stopped cannot be started.
  if (oldRuns || !service.stopped()) {
    Trace<Event::kNotStarted>(os, oldRuns ? "old-server-running" : "service-not-stopped");
    return "";
  }
  if (!handOver.service.empty()) {
    StartTheService(os, handOver.service);
    return "";
  }

  const std::optional<std::uint32_t> startedAt = os.Ticks();
  const Started server = StartOwnServer(os, handOver.hostSwitch);
  if (!server) return "";
  WatchNewServer(os, server, startedAt);
  os.LetGo(server.process);
  return "";
}
