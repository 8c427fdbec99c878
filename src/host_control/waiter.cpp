#include "host_control/waiter.h"

#include <optional>
#include <span>
#include <vector>

#include "folders/plugin_paths.h"
#include "host_control/sequences.h"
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

// A process of the old server as the waiter holds it.
struct OldProcess {
  HeldHandle handle = 0;
  ProcessId pid = 0;
  enum State { kRunning, kForced, kLeftRunning, kEnded } state = kRunning;
  std::uint32_t endError = 0;  // why it could not be ended
  bool awaited() const { return state == kRunning || state == kForced; }
};

// Waits until each awaited process has ended or untilMs has passed, and
// traces each end as it comes.
void AwaitEnds(Platform& os, std::vector<OldProcess>& processes, Stopwatch& clock,
               std::uint32_t untilMs) {
  for (;;) {
    HeldHandle running[kMaxServerProcesses];
    OldProcess* of[kMaxServerProcesses];
    std::size_t count = 0;
    for (OldProcess& process : processes) {
      if (!process.awaited()) continue;
      running[count] = process.handle;
      of[count++] = &process;
    }
    const std::uint32_t elapsed = clock.ElapsedMs();
    if (count == 0 || elapsed >= untilMs) return;
    const Waited waited = os.WaitForAny({running, count}, untilMs - elapsed);
    if (waited.what != Waited::kSignalled || waited.index >= count) {
      clock.WaitedFully(untilMs - elapsed);
      continue;
    }
    OldProcess& ended = *of[waited.index];
    const bool forced = ended.state == OldProcess::kForced;
    ended.state = OldProcess::kEnded;
    if (forced) {
      Trace<Event::kOldServerEndedByForce>(os, ProcessValue(ended.pid), clock.ElapsedMs());
    } else {
      Trace<Event::kOldServerEnded>(os, ProcessValue(ended.pid), clock.ElapsedMs());
    }
  }
}

// At the bound, a process still running is ended where it is this plugin's
// own server, the one a restart starts again; a server taken only because no
// window was the own one's is left alone. Each gets kForcedEndWaitMs to go.
void EndTheRest(Platform& os, std::vector<OldProcess>& processes, Stopwatch& clock) {
  std::optional<std::wstring> ownProgram;
  for (OldProcess& process : processes) {
    if (process.state != OldProcess::kRunning) continue;
    if (!ownProgram) ownProgram = os.ComparablePath(HostDir + kHostExeName);
    if (!RunsProgram(os, process.pid, *ownProgram)) {
      process.state = OldProcess::kLeftRunning;
      Trace<Event::kOldServerRunning>(os, ProcessValue(process.pid), clock.ElapsedMs(), "not-own");
      continue;
    }
    // One that could not be ended may be on its way out all the same: it is
    // awaited too.
    process.endError = os.EndHeldProcess(process.handle);
    if (process.endError == 0) process.state = OldProcess::kForced;
  }
  AwaitEnds(os, processes, clock, clock.ElapsedMs() + kForcedEndWaitMs);
  for (const OldProcess& process : processes) {
    if (!process.awaited()) continue;
    Trace<Event::kOldServerRunning>(
        os, ProcessValue(process.pid), clock.ElapsedMs(), "end-failed",
        process.state == OldProcess::kForced ? kErrorWaitTimeout : process.endError);
  }
}

// A start is good only once the program has stayed up: until a window of
// that very process shows, it ends, or kServerUpWaitMs pass. The waiter
// sleeps on the process between looks, so watching costs next to nothing.
void WatchNewServer(Platform& os, const Started& server, std::optional<std::uint32_t> startedAt) {
  for (std::uint32_t looks = 1;; ++looks) {
    const std::optional<std::uint32_t> exitCode = os.WaitForExit(server.process, kServerLookMs);
    const std::uint32_t afterMs = MsSince(os, startedAt, looks * kServerLookMs);
    if (exitCode) {
      Trace<Event::kServerExited>(os, ProcessValue(server.pid), *exitCode, afterMs);
      return;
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

}  // namespace

void RunWaiter(Platform& os, const HandOver& handOver) {
  // Loaded while there is time, so that the start does not wait for it.
  os.LoadClock();
  const HeldHandle closes[] = {handOver.closesSent, handOver.request};
  os.WaitForAny(closes, kClosesSentWaitMs);

  Stopwatch sinceCloses(os);
  std::vector<OldProcess> processes;
  for (std::size_t i = 0; i < handOver.serverCount; ++i) {
    processes.push_back({handOver.servers[i], os.HeldProcessId(handOver.servers[i])});
  }
  AwaitEnds(os, processes, sinceCloses, kHostExitWaitMs);
  EndTheRest(os, processes, sinceCloses);
  // From here on the waiter holds nothing of the old server, nor of the request.
  for (const OldProcess& process : processes) os.LetGo(process.handle);
  for (const HeldHandle handle : closes) os.LetGo(handle);
  if (handOver.hostSwitch.empty()) return;

  const std::optional<std::uint32_t> startedAt = os.Ticks();
  const Started server = StartHost(os, handOver.hostSwitch);
  if (server) WatchNewServer(os, server, startedAt);
}
