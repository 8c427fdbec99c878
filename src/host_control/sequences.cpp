#include "host_control/sequences.h"

#include <optional>
#include <span>

#include "folders/plugin_paths.h"
#include "host_control/server_service.h"
#include "host_control/wait.h"
#include "platform/host_interface.h"
#include "response/response.h"
#include "text/hand_over.h"
#include "trace/trace.h"

namespace {

// The page is written first so the host can deliver it before it is closed.
// The clock is bound before the write, so the wait starts as the page lands.
void WriteAndWait(Platform& os, const std::wstring& message, float seconds) {
  os.Ticks();
  WriteResponse(os, message);
  WaitSeconds(os, seconds);
}

// What the request holds for its waiter, and hands over: the old server's
// processes, opened before the wait so that no id can pass to another
// process meanwhile, and once the waiter is there, the events it reads: a
// mark for each process, set just before that process is first asked to
// close, and one set once all close requests are sent.
class WaiterHandOver {
public:
  // The processes of the windows to be closed, each once, at most two.
  WaiterHandOver(Platform& os, const ServerWindow& HostWindow, const ServerWindow& ServiceWindow,
                 const std::wstring& hostSwitch)
      : os_(os), closable_(IsClosable(HostWindow.handle) || IsClosable(ServiceWindow.handle)) {
    handOver_.hostSwitch = hostSwitch;
    for (const ServerWindow& window : {HostWindow, ServiceWindow}) {
      if (!IsClosable(window.handle) || window.process == 0 || Index(window.process)) continue;
      if (const Opened process = OpenForWaiter(os, window.process, true)) {
        pids_[handOver_.serverCount] = window.process;
        handOver_.servers[handOver_.serverCount++].process = process.handle;
      }
    }
  }

  // Starts the waiter, told the service the server runs as, if any; false,
  // with the trace's reason, where none takes over.
  bool Start(const std::wstring& service);
  // Just before the first close request to a window of the process.
  void MarkAsked(ProcessId process) {
    const std::optional<std::size_t> i = Index(process);
    if (!started_ || !i || marked_[*i]) return;
    marked_[*i] = true;
    os_.SignalEvent(handOver_.servers[*i].asked);
  }
  // Just before the service is asked to stop, which asks them all.
  void MarkAllAsked() {
    for (std::size_t i = 0; i < handOver_.serverCount; ++i) MarkAsked(pids_[i]);
  }
  void ClosesSent() {
    if (started_) os_.SignalEvent(handOver_.closesSent);
  }

private:
  std::optional<std::size_t> Index(ProcessId process) const {
    for (std::size_t i = 0; i < handOver_.serverCount; ++i) {
      if (pids_[i] == process) return i;
    }
    return std::nullopt;
  }
  std::uint32_t MakeEvents();
  Started StartOutOfTheJob(const char*& job);

  Platform& os_;
  bool closable_;
  HandOver handOver_;
  ProcessId pids_[kMaxServerProcesses] = {};
  bool marked_[kMaxServerProcesses] = {};
  bool started_ = false;
};

// The waiter's events and the handle to this request, which it checks is
// its parent; 0, or the Windows error of the first that could not be had.
std::uint32_t WaiterHandOver::MakeEvents() {
  std::uint32_t error = 0;
  const auto keep = [&](const Opened& opened) {
    if (!opened && error == 0) error = opened.error ? opened.error : kErrorNotEnoughMemory;
    return opened.handle;
  };
  handOver_.closesSent = keep(os_.MakeInheritableEvent());
  handOver_.request = keep(OpenForWaiter(os_, os_.CurrentProcess(), false));
  for (std::size_t i = 0; i < handOver_.serverCount; ++i)
    handOver_.servers[i].asked = keep(os_.MakeInheritableEvent());
  return error;
}

// Out of the server's job where the job lets it: a server that closes a
// kill-on-close job on its way out would end the waiter with it. The
// handles it inherits are those the hand-over names, and no others.
Started WaiterHandOver::StartOutOfTheJob(const char*& job) {
  const std::wstring text = FormatHandOver(handOver_);
  HeldHandle inherited[2 + 2 * kMaxServerProcesses] = {handOver_.closesSent, handOver_.request};
  std::size_t count = 2;
  for (std::size_t i = 0; i < handOver_.serverCount; ++i) {
    inherited[count++] = handOver_.servers[i].process;
    inherited[count++] = handOver_.servers[i].asked;
  }
  const std::span<const HeldHandle> handles(inherited, count);
  const std::optional<bool> inJob = os_.InJob();
  if (inJob == false) {
    job = "none";
    return os_.StartWaiter(kHandOverVariable, text, handles, false);
  }
  // In a job, or where that cannot be told, as if in one.
  const bool known = inJob.has_value();
  const Started left = os_.StartWaiter(kHandOverVariable, text, handles, true);
  job = known ? "left" : "unknown";
  if (left || left.error != kErrorAccessDenied) return left;
  // A job that lets nothing out refuses. In there the waiter still waits for
  // the old server where the job ends no process, and ends with the rest
  // where it does.
  job = known ? "inside" : "unknown";
  return os_.StartWaiter(kHandOverVariable, text, handles, false);
}

// A real server keeps its port and its single-instance lock until its
// process has ended, which may be seconds after its windows are gone, or
// never, and it may end its plugins, this process among them, as soon as
// they are gone. So a process that the server did not start, handed the
// old server's processes before the first close, sees them end.
bool WaiterHandOver::Start(const std::wstring& service) {
  handOver_.service = service;
  if (!closable_) {
    Trace<Event::kNoWaiter>(os_, "no-window-to-close");
    return false;
  }
  if (handOver_.serverCount == 0) {
    Trace<Event::kNoWaiter>(os_, "server-process-not-opened");
    return false;
  }
  const char* job = "";
  Started waiter{0, MakeEvents()};
  if (waiter.error == 0) waiter = StartOutOfTheJob(job);
  if (!waiter) {
    Trace<Event::kNoWaiter>(os_, "waiter-not-started", waiter.error);
    return false;
  }
  Trace<Event::kWaiter>(os_, ProcessValue(waiter.pid), job);
  started_ = true;
  return true;
}

// A window that does not answer in time keeps the request, and the next one
// is asked: a server whose thread is stuck must not hold this process.
void CloseWindow(Platform& os, const ServerWindow& window, const char* which,
                 WaiterHandOver& waiter) {
  if (!IsClosable(window.handle)) return;
  waiter.MarkAsked(window.process);
  const std::optional<std::uint32_t> askedAt = os.Ticks();
  const CloseResult closed = SortCloseReply(os.AskToClose(window.handle, kCloseAnswerWaitMs));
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
                      const ServerWindow& ServiceWindow, WaiterHandOver& waiter) {
  CloseWindow(os, HostWindow, "main", waiter);
  CloseWindow(os, ServiceWindow, "service", waiter);
}

// The service's name where the manager would take the control now, else
// empty, the refusal traced.
std::wstring ControllableService(Platform& os, const std::optional<ActiveService>& service,
                                 bool restart) {
  if (!service) return L"";
  if (const std::uint32_t refused = ServiceControlRefusal(os, service->name, restart)) {
    Trace<Event::kServiceControlRefused>(os, service->name, refused);
    return L"";
  }
  return service->name;
}

// Through the service control manager where it takes the stop and a waiter
// will see it through; else, or where the stop is refused after all, the
// windows' close requests. Then the waiter is told that the server was asked.
void AskToStop(Platform& os, const ServerWindow& HostWindow, const ServerWindow& ServiceWindow,
               WaiterHandOver& waiter, bool handedOver, const std::wstring& service) {
  bool asked = false;
  if (handedOver && !service.empty()) {
    waiter.MarkAllAsked();
    // Written first: the server ends its plugins, this one among them, as
    // soon as it has the stop.
    Trace<Event::kServiceStopAsked>(os, service);
    const std::uint32_t refused = os.AskService(service, kServiceStopRight);
    if (refused) Trace<Event::kServiceControlRefused>(os, service, refused);
    asked = refused == 0;
  }
  if (!asked) CloseHostWindows(os, HostWindow, ServiceWindow, waiter);
  waiter.ClosesSent();
}

TraceValue ServiceNameValue(const std::optional<ActiveService>& service) {
  return service ? TraceValue(service->name) : TraceValue("-");
}

}  // namespace

CloseResult SortCloseReply(const CloseReply& reply) {
  if (reply.handled) return {CloseResult::kAnswered};
  if (reply.error == kErrorTimeout) return {CloseResult::kNotAnswered};
  if (reply.error == kErrorInvalidWindow) return {CloseResult::kGone};
  // A window whose thread ended while it handled the request went as asked.
  if (!reply.windowLeft) return {CloseResult::kAnswered};
  return {CloseResult::kNotSent, reply.error};
}

ProgramFile KindOfProgram(const ProgramFacts& facts) {
  if (!facts.isFile) return ProgramFile::kMissing;
  if (!facts.binaryType) return ProgramFile::kNotAProgram;
  const std::uint32_t type = *facts.binaryType;
  return type == kWindows32BitProgram || type == kWindows64BitProgram ? ProgramFile::kProgram
                                                                      : ProgramFile::kNotAProgram;
}

Opened OpenForWaiter(Platform& os, ProcessId process, bool end) {
  Opened opened;
  for (const unsigned rights : kOldServerRights) {
    if (!end && (rights & kEndRight)) continue;
    opened = os.OpenInheritableProcess(process, rights);
    if (opened) break;
  }
  return opened;
}

std::uint32_t MsSince(Platform& os, std::optional<std::uint32_t> start, std::uint32_t estimate) {
  const std::optional<std::uint32_t> now = os.Ticks();
  return start && now ? *now - *start : estimate;
}

Started StartOwnServer(Platform& os, const std::wstring& hostSwitch) {
  const std::wstring hostExe = HostDir + kHostExeName;
  const Started host = os.StartServer(hostExe, hostSwitch);
  if (host) {
    Trace<Event::kStarted>(os, ProcessValue(host.pid), hostSwitch, hostExe);
  } else {
    Trace<Event::kStartFailed>(os, host.error, hostExe);
  }
  return host;
}

void StopSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow,
                  const std::optional<ActiveService>& service) {
  Trace<Event::kStop>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process),
                      ServiceNameValue(service));
  WaiterHandOver waiter(os, HostWindow, ServiceWindow, L"");  // no switch: start nothing
  WriteAndWait(os, kStopMessage, kStopWaitSeconds);
  const std::wstring controlled = ControllableService(os, service, false);
  const bool handedOver = waiter.Start(controlled);
  AskToStop(os, HostWindow, ServiceWindow, waiter, handedOver, controlled);
}

void RestartSequence(Platform& os, ServerWindow HostWindow, ServerWindow ServiceWindow,
                     const std::optional<ActiveService>& service) {
  Trace<Event::kRestart>(os, ProcessValue(HostWindow.process), ProcessValue(ServiceWindow.process),
                         ServiceNameValue(service));
  const std::wstring hostExe = HostDir + kHostExeName;
  // Closing a server that cannot be started again would leave it down for good.
  switch (KindOfProgram(os.ExamineProgram(hostExe))) {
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
  const std::wstring hostSwitch = IsClosable(ServiceWindow.handle) ? kServiceSwitch : kPlainSwitch;
  WaiterHandOver waiter(os, HostWindow, ServiceWindow, hostSwitch);
  WriteAndWait(os, kRestartMessage, kRestartWaitSeconds);
  const std::wstring controlled = ControllableService(os, service, true);
  const bool handedOver = waiter.Start(controlled);
  AskToStop(os, HostWindow, ServiceWindow, waiter, handedOver, controlled);
  if (!handedOver) StartOwnServer(os, hostSwitch);
}
