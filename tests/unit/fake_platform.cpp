#include "fake_platform.h"

#include <algorithm>
#include <cstdio>

std::string Narrow(const std::wstring& s) {
  std::string out;
  for (wchar_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

namespace {

const std::string kTraceStep = "trace ";

bool IsTrace(const std::string& step) { return step.rfind(kTraceStep, 0) == 0; }
bool IsLookup(const std::string& step) { return step.rfind("find ", 0) == 0; }

}  // namespace

std::vector<FakeWindow> FakePlatform::ZOrder() const {
  std::vector<FakeWindow> all = windowsInFront;
  for (const auto& [title, handle] : windows)
    all.push_back({handle, title, "ArdentelServer", 0, serverPid});
  if (started_ != 0 && newServer == NewServer::kShowsWindow &&
      clock - startedAt_ >= newServerAfterMs) {
    // Windows gives no two live windows one handle.
    WindowHandle handle = kNewServerWindow;
    while (std::any_of(all.begin(), all.end(),
                       [&](const FakeWindow& w) { return w.handle == handle; }))
      ++handle;
    all.push_back({handle, newServerTitle, "ArdentelServer", 0,
                   newServerWindowOf ? newServerWindowOf : started_});
  }
  return all;
}

const FakeWindow* FakePlatform::Window(WindowHandle handle) const {
  for (const FakeWindow& w : windowsInFront) {
    if (w.handle == handle) return &w;
  }
  return nullptr;
}

WindowHandle FakePlatform::NextWindowTitled(WindowHandle after, const char* title) {
  steps.push_back(std::string("find ") + title +
                  (after ? " after " + std::to_string(after) : std::string()));
  const std::vector<FakeWindow> all = ZOrder();
  std::size_t i = 0;
  if (after) {
    // The lookups here go on from a window with that title; the title also
    // tells apart two windows a world may give one handle.
    while (i < all.size() && (all[i].handle != after || all[i].title != title)) ++i;
    if (i == all.size()) return 0;  // as Windows fails for a window that is gone
    ++i;
  }
  for (; i < all.size(); ++i) {
    if (all[i].title == title) return all[i].handle;
  }
  return 0;
}

std::string FakePlatform::WindowClassName(WindowHandle window) {
  for (const FakeWindow& w : ZOrder()) {
    if (w.handle == window) return w.className;
  }
  return std::string();
}

WindowHandle FakePlatform::WindowOwner(WindowHandle window) {
  const FakeWindow* w = Window(window);
  return w ? w->owner : 0;
}

ProcessId FakePlatform::WindowProcess(WindowHandle window) {
  ++windowProcessReads;
  for (const FakeWindow& w : ZOrder()) {
    if (w.handle == window) return w.pid;
  }
  return 0;
}

bool FakePlatform::RequestEnded() const {
  return requestEndsBeforeClose && closesAsked_ >= *requestEndsBeforeClose;
}

CloseReply FakePlatform::AskToClose(WindowHandle window, std::uint32_t answerWaitMs) {
  if (RequestEnded()) return {};
  ++closesAsked_;
  const std::uint32_t waited = firstReading_ ? *lastReading_ - *firstReading_ : 0;
  steps.push_back("close " + std::to_string(window) + " after " + std::to_string(waited));
  const auto scripted = closeReplies.find(window);
  const CloseReply reply = scripted == closeReplies.end() ? CloseReply{} : scripted->second;
  if (!reply.handled && reply.error == kErrorTimeout) clock += answerWaitMs;
  return reply;
}

std::optional<std::uint32_t> FakePlatform::Ticks() {
  ++tickCalls;
  if (!clockBound) return std::nullopt;
  if (readings >= maxReadings) {
    clockOverrun = true;
    return std::nullopt;
  }
  ++readings;
  const std::uint32_t now = clock;
  if (!firstReading_) firstReading_ = now;
  lastReading_ = now;
  clock += clockStep;
  return now;
}

std::optional<std::wstring> FakePlatform::ProcessProgram(ProcessId process) {
  ++programReads;
  const auto found = programs.find(process);
  if (found == programs.end()) return std::nullopt;
  return ComparablePath(found->second);
}

std::optional<ProcessOrigin> FakePlatform::OriginOf(ProcessId process) {
  const auto found = origins.find(process);
  if (found == origins.end()) return std::nullopt;
  return found->second;
}

// As Windows's full path, in one case: "." and ".." steps resolved.
std::wstring FakePlatform::ComparablePath(const std::wstring& path) {
  std::vector<std::wstring> parts;
  std::wstring part;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != L'\\') {
      const wchar_t c = path[i];
      part += c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
      continue;
    }
    if (part == L"..") {
      if (parts.size() > 1) parts.pop_back();
    } else if (part != L".") {
      parts.push_back(part);
    }
    part.clear();
  }
  std::wstring form;
  for (const std::wstring& p : parts) form += (form.empty() ? L"" : L"\\") + p;
  return form;
}

std::wstring FakePlatform::CommandArguments() { return arguments; }

std::wstring FakePlatform::ProgramFolder() { return programFolder; }

std::optional<std::wstring> FakePlatform::LoadStringResource(int id) {
  steps.push_back("load " + std::to_string(id));
  return panelResource;
}

PageWrite FakePlatform::WriteTextFile(const std::wstring& path, const std::wstring& text) {
  steps.push_back("write " + Narrow(path) + " " + Narrow(text));
  if (!tickCallsAtFirstWrite) tickCallsAtFirstWrite = tickCalls;
  if (pageWrite.how != PageWrite::kNotWritten) files[path] = text;
  return pageWrite;
}

ProgramFacts FakePlatform::ExamineProgram(const std::wstring& path) {
  steps.push_back("check program " + Narrow(path));
  if (missingFiles.count(path)) return {};
  if (notPrograms.count(path)) return {true, std::nullopt};
  return {true, kWindows32BitProgram};
}

void FakePlatform::ShowInformation(const std::wstring& text, const std::wstring& caption) {
  steps.push_back("box " + Narrow(caption) + ": " + Narrow(text));
}

Started FakePlatform::StartServer(const std::wstring& exe, const std::wstring& hostSwitch) {
  steps.push_back("start " + Narrow(exe) + " | " + Narrow(hostSwitch));
  if (startFails) return {0, 2};  // ERROR_FILE_NOT_FOUND
  started_ = nextPid_++;
  startedAt_ = clock;
  return {started_, 0, 36};
}

void FakePlatform::PumpEvents() { ++pumps; }

Variable FakePlatform::TakeVariable(const wchar_t* name) {
  const auto found = variables.find(name);
  if (found == variables.end()) return {L"", kErrorEnvironmentMissing};
  const Variable taken{found->second};
  variables.erase(found);
  return taken;
}

ProcessId FakePlatform::CurrentProcess() { return 4242; }

LocalTime FakePlatform::Now() { return {2026, 12, 13, 10, 0, 0, 0, 60}; }

void FakePlatform::WithFileTurn(const std::wstring&, std::uint32_t,
                                const std::function<void()>& work) {
  work();
}

std::optional<std::uint64_t> FakePlatform::FileSize(const std::wstring& path) {
  const auto found = appended.find(path);
  if (folders.count(path) || found == appended.end()) return std::nullopt;
  return found->second.size();
}

bool FakePlatform::MoveFileReplacing(const std::wstring& from, const std::wstring& to) {
  steps.push_back("move " + Narrow(from) + " to " + Narrow(to));
  const auto found = appended.find(from);
  if (folders.count(from) || folders.count(to) || found == appended.end()) return false;
  appended[to] = found->second;
  appended.erase(from);
  return true;
}

bool FakePlatform::AppendToFile(const std::wstring& path, std::string_view bytes) {
  std::string line(bytes);
  const std::string prefix = kTracePrefix;
  if (line.rfind(prefix, 0) == 0) line = line.substr(prefix.size());
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
    line.resize(line.size() - 2);
  steps.push_back(kTraceStep + line);
  if (folders.count(path) || unwritableFiles.count(path)) return false;
  appended[path] += bytes;
  return true;
}

std::optional<std::vector<ActiveService>> FakePlatform::ActiveServices() { return activeServices; }

ServiceStatus FakePlatform::QueryService(const std::wstring& name, unsigned rights) {
  const auto found = services.find(name);
  if (found == services.end()) return {1060};  // ERROR_SERVICE_DOES_NOT_EXIST
  const Service& service = found->second;
  if (rights != 0 && service.rightsError) return {service.rightsError};
  if (serviceStarted_ == name) return {0, kServiceRunning, service.controlsAccepted, started_};
  if (service.stoppedAt && clock >= *service.stoppedAt) return {0, kServiceStopped, 0, 0};
  return {0, service.state, service.controlsAccepted, service.pid};
}

std::uint32_t FakePlatform::AskService(const std::wstring& name, ServiceRight ask) {
  const bool stop = ask == kServiceStopRight;
  steps.push_back("ask service " + Narrow(name) + (stop ? " to stop" : " to start"));
  const auto found = services.find(name);
  if (found == services.end()) return 1060;  // ERROR_SERVICE_DOES_NOT_EXIST
  if (stop) return found->second.stopError;
  if (found->second.startError) return found->second.startError;
  serviceStarted_ = name;
  started_ = found->second.startedPid;
  startedAt_ = clock;
  return 0;
}

std::optional<bool> FakePlatform::VisibleWindowStation() { return visibleStation; }

void FakePlatform::ShowAbout() { steps.push_back("about"); }

void FakePlatform::EndProgram() { steps.push_back("end"); }

namespace {

std::string RightsText(unsigned rights) {
  std::string text;
  for (const auto& [right, name] :
       {std::pair{kWaitRight, "wait"}, std::pair{kQueryLimitedRight, "limited"},
        std::pair{kQueryRight, "query"}, std::pair{kEndRight, "end"}}) {
    if (rights & right) text += (text.empty() ? "" : "+") + std::string(name);
  }
  return text;
}

}  // namespace

Opened FakePlatform::OpenInheritableProcess(ProcessId process, unsigned rights) {
  const auto granted = grantedRights.find(process);
  const unsigned grants = unopenableProcesses.count(process) ? 0u
                          : granted == grantedRights.end()   ? ~0u
                                                             : granted->second;
  if ((rights & grants) != rights) return {0, kErrorAccessDenied};
  steps.push_back("open process " + std::to_string(process) + " " + RightsText(rights));
  // This process 8, a server it started 40, any other the next number.
  HeldHandle handle = nextHandle_;
  if (process == CurrentProcess()) handle = 8;
  if (started_ != 0 && process == started_) handle = 40;
  if (handle == nextHandle_) nextHandle_ += 4;
  held[handle] = {L"Process", process};
  return {handle};
}

Opened FakePlatform::MakeInheritableEvent() {
  if (eventsFail) return {0, kErrorNotEnoughMemory};
  HeldHandle handle = 4;
  if (madeEvent_) {
    handle = nextHandle_;
    nextHandle_ += 4;
  }
  madeEvent_ = true;
  held[handle] = {L"Event"};
  eventSetAt[handle].reset();
  return {handle};
}

std::optional<bool> FakePlatform::InJob() { return inJob; }

Started FakePlatform::StartWaiter(const wchar_t* name, const std::wstring& value,
                                  std::span<const HeldHandle> inherited, bool leaveJob) {
  steps.push_back("start waiter " + Narrow(name) + "=" + Narrow(value) +
                  (leaveJob ? " leaving the job" : ""));
  waiterInherited.assign(inherited.begin(), inherited.end());
  if (waiterError != 0) return {0, waiterError};
  if (leaveJob && jobRefusesBreakaway) return {0, kErrorAccessDenied};
  return {700};
}

void FakePlatform::SignalEvent(HeldHandle event) {
  if (RequestEnded()) return;
  steps.push_back("signal " + std::to_string(event));
  signalled.push_back(event);
  eventSetAt[event] = clock;
}

HeldObject FakePlatform::DescribeHeld(HeldHandle handle) {
  const auto found = held.find(handle);
  if (found == held.end()) return {};
  HeldObject object{found->second.kind, found->second.pid, std::nullopt};
  // Not a ProcessProgram call: those are counted for the routes that make them.
  const auto program = programs.find(object.pid);
  if (program != programs.end()) object.program = ComparablePath(program->second);
  return object;
}

bool FakePlatform::IsStarted(HeldHandle handle) const {
  if (started_ == 0) return false;
  const auto found = held.find(handle);
  return handle == 36 || (found != held.end() && found->second.pid == started_);
}

std::optional<std::uint32_t> FakePlatform::SignalledAt(HeldHandle handle) const {
  if (IsStarted(handle)) {
    if (newServer != NewServer::kExits) return std::nullopt;
    return startedAt_ + newServerAfterMs;
  }
  const auto found = held.find(handle);
  if (found == held.end()) return std::nullopt;
  if (found->second.kind == L"Event") {
    const auto set = eventSetAt.find(handle);
    return set == eventSetAt.end() ? std::nullopt : set->second;
  }
  const ProcessId pid = found->second.pid;
  if (pid == 4000) return requestEndsAt;
  const auto old = oldProcesses.find(pid);
  if (old == oldProcesses.end()) return 0;  // no such process: long gone
  std::optional<std::uint32_t> at = old->second.endsAt;
  const auto ended = forcedAt.find(pid);
  if (ended != forcedAt.end() && old->second.goneAfterEndMs) {
    const std::uint32_t gone = ended->second + *old->second.goneAfterEndMs;
    if (!at || gone < *at) at = gone;
  }
  return at;
}

Waited FakePlatform::WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) {
  const bool onNewServer = handles.size() == 1 && IsStarted(handles[0]);
  if (onNewServer) {
    ++exitWaits;
  } else if (handles.empty()) {
    steps.push_back("sleep " + std::to_string(timeoutMs) + " ms");
  } else {
    std::string names;
    for (const HeldHandle handle : handles) names += std::to_string(handle) + " ";
    steps.push_back("wait for " + names + "up to " + std::to_string(timeoutMs) + " ms");
  }
  if (waitsFail && !handles.empty()) return {Waited::kFailed, 0, {}};
  std::optional<std::size_t> first;
  std::uint32_t firstAt = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::optional<std::uint32_t> at = SignalledAt(handles[i]);
    if (at && (!first || *at < firstAt)) {
      first = i;
      firstAt = *at;
    }
  }
  // Signalled already, or before the time is up; one that comes right at
  // the end is seen by the next look, not by this wait.
  if (first && (firstAt <= clock || firstAt - clock < timeoutMs)) {
    if (firstAt > clock) clock = firstAt;
    Waited waited{Waited::kSignalled, *first, {}};
    if (onNewServer) waited.exitCode = newServerExitCode;
    return waited;
  }
  clock += timeoutMs;
  return {Waited::kTimedOut, 0, {}};
}

std::uint32_t FakePlatform::EndHeldProcess(HeldHandle process, std::uint32_t exitCode) {
  steps.push_back("end process " + std::to_string(process) +
                  (exitCode == 1 ? "" : " code " + std::to_string(exitCode)));
  const auto found = held.find(process);
  const ProcessId pid = found == held.end() ? 0 : found->second.pid;
  const auto old = oldProcesses.find(pid);
  const std::uint32_t error = old == oldProcesses.end() ? 6 : old->second.endError;
  if (error == 0) forcedAt[pid] = clock;
  return error;
}

void FakePlatform::LetGo(HeldHandle handle) { letGo.push_back(handle); }

std::vector<std::string> FakePlatform::TraceSteps() const {
  std::vector<std::string> lines;
  for (const std::string& step : steps) {
    if (IsTrace(step)) lines.push_back(step.substr(kTraceStep.size()));
  }
  return lines;
}

std::vector<std::string> FakePlatform::ActionSteps() const {
  std::vector<std::string> actions;
  for (const std::string& step : steps) {
    if (!IsTrace(step) && !IsLookup(step)) actions.push_back(step);
  }
  return actions;
}
