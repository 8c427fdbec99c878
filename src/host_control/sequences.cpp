#include "host_control/sequences.h"

#include <optional>

#include "folders/plugin_paths.h"
#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "response/response.h"
#include "text/hand_over.h"
#include "trace/trace.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteAndWait(Platform& os, const std::wstring& message, float seconds) {
  os.LoadClock();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
}

// A window that does not answer in time keeps the request, and the next one
// is asked: a server whose thread is stuck must not hold this process.
void CloseWindow(Platform& os, const ServerWindow& window, const char* which) {
  if (!IsClosable(window.handle)) return;
  const std::optional<std::uint32_t> askedAt = os.Ticks();
  const CloseResult closed = os.AskToClose(window.handle, kCloseAnswerWaitMs);
  const TraceValue server = ProcessValue(window.process);
  switch (closed.answer) {
    case CloseResult::kAnswered:
      Trace<Event::kClose>(os, which, server);
      break;
    case CloseResult::kNotAnswered:
      Trace<Event::kCloseUnanswered>(os, which, server, MsSince(os, askedAt, kCloseAnswerWaitMs));
      break;
    case CloseResult::kNotSent:
      Trace<Event::kCloseUnanswered>(os, which, server, MsSince(os, askedAt, 0), closed.error);
      break;
    case CloseResult::kGone:  // closed with the other, or by the server itself
      break;
  }
}

void CloseHostWindows(Platform& os, const ServerWindow& HostWindow,
                      const ServerWindow& ServiceWindow) {
  CloseWindow(os, HostWindow, "main");
  CloseWindow(os, ServiceWindow, "service");
}

// The processes of the windows to be closed, each once, at most two, opened
// for a waiter before the wait, so that an id cannot pass to another process
// meanwhile; their handles go into the hand-over.
void NoteOldServer(Platform& os, const ServerWindow& HostWindow, const ServerWindow& ServiceWindow,
                   HandOver& handOver) {
  ProcessId first = 0;
  for (const ServerWindow& window : {HostWindow, ServiceWindow}) {
    if (!IsClosable(window.handle) || window.process == 0 || window.process == first) continue;
    if (first == 0) first = window.process;
    if (const std::optional<HeldHandle> handle = os.OpenServerProcess(window.process)) {
      handOver.servers[handOver.serverCount++] = *handle;
    }
  }
}

// A waiter's start, and where it runs, for the trace.
struct WaiterStart {
  Started started;
  const char* job = "";
};

// Out of the server's job where the job lets it: a server that closes a
// kill-on-close job on its way out would end the waiter with it. The
// handles it inherits are those the hand-over names, and no others.
WaiterStart StartWaiter(Platform& os, const HandOver& handOver) {
  const std::wstring text = FormatHandOver(handOver);
  HeldHandle inherited[2 + kMaxServerProcesses] = {handOver.closesSent, handOver.request};
  for (std::size_t i = 0; i < handOver.serverCount; ++i) inherited[2 + i] = handOver.servers[i];
  const std::span<const HeldHandle> handles(inherited, 2 + handOver.serverCount);
  const std::optional<bool> inJob = os.InJob();
  if (inJob == false) return {os.StartWaiter(text, handles, false), "none"};
  // In a job, or where that cannot be told, as if in one.
  const bool known = inJob.has_value();
  const Started left = os.StartWaiter(text, handles, true);
  if (left || left.error != kErrorAccessDenied) return {left, known ? "left" : "unknown"};
  // A job that lets nothing out refuses. In there the waiter still waits for
  // the old server where the job ends no process, and ends with the rest
  // where it does.
  return {os.StartWaiter(text, handles, false), known ? "inside" : "unknown"};
}

// A real server keeps its port and its single-instance lock until its
// process has ended, which may be seconds after its windows are gone, or
// never, and it may end its plugins, this process among them, as soon as
// they are gone. So a process that the server did not start, handed the
// old server's processes before the first close, sees them end. The event
// to set once the closes are sent; 0 when there is nothing to wait for or
// no waiter could start.
HeldHandle HandOverToWaiter(Platform& os, const ServerWindow& HostWindow,
                            const ServerWindow& ServiceWindow, HandOver& handOver) {
  if (!IsClosable(HostWindow.handle) && !IsClosable(ServiceWindow.handle)) {
    Trace<Event::kNoWaiter>(os, "no-window-to-close");
    return 0;
  }
  if (handOver.serverCount == 0) {
    Trace<Event::kNoWaiter>(os, "server-process-not-opened");
    return 0;
  }
  const WaiterLinks links = os.OpenWaiterLinks();
  WaiterStart waiter{{0, links.error}};
  if (links) {
    handOver.closesSent = links.closesSent;
    handOver.request = links.request;
    waiter = StartWaiter(os, handOver);
  }
  if (!waiter.started) {
    Trace<Event::kNoWaiter>(os, "waiter-not-started", waiter.started.error);
    return 0;
  }
  Trace<Event::kWaiter>(os, ProcessValue(waiter.started.pid), waiter.job);
  return handOver.closesSent;
}

}  // namespace

std::uint32_t MsSince(Platform& os, std::optional<std::uint32_t> start, std::uint32_t estimate) {
  const std::optional<std::uint32_t> now = os.Ticks();
  return start && now ? *now - *start : estimate;
}

Started StartHost(Platform& os, const std::wstring& hostSwitch) {
  const std::wstring hostExe = HostDir + kHostExeName;
  const Started host = os.StartServer(hostExe, hostSwitch);
  if (host) {
    Trace<Event::kStarted>(os, ProcessValue(host.pid), hostSwitch, hostExe);
  } else {
    Trace<Event::kStartFailed>(os, host.error, hostExe);
  }
  return host;
}

void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace<Event::kStop>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process));
  HandOver handOver;  // no switch: the waiter starts nothing
  NoteOldServer(os, HostWindow, ServiceWindow, handOver);
  WriteAndWait(os, kStopMessage, kStopWaitSeconds);
  const HeldHandle closesSent = HandOverToWaiter(os, HostWindow, ServiceWindow, handOver);
  CloseHostWindows(os, HostWindow, ServiceWindow);
  if (closesSent) os.SignalEvent(closesSent);
}

void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow) {
  Trace<Event::kRestart>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process));
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  switch (os.CheckProgram(hostExe)) {
    case ProgramFile::kMissing:
      Trace<Event::kNotRestarted>(os, "missing", hostExe);
      WriteResponse(os, kNotRestartedMessage);
      return;
    case ProgramFile::kNotAProgram:
      Trace<Event::kNotRestarted>(os, "not-a-program", hostExe);
      WriteResponse(os, kNotAProgramMessage);
      return;
    case ProgramFile::kProgram:
      break;
  }
  HandOver handOver{IsClosable(ServiceWindow.handle) ? kServiceSwitch : kPlainSwitch};
  NoteOldServer(os, HostWindow, ServiceWindow, handOver);
  WriteAndWait(os, kRestartMessage, kRestartWaitSeconds);
  const HeldHandle closesSent = HandOverToWaiter(os, HostWindow, ServiceWindow, handOver);
  CloseHostWindows(os, HostWindow, ServiceWindow);
  if (closesSent) {
    os.SignalEvent(closesSent);
  } else {
    StartHost(os, handOver.hostSwitch);
  }
}
