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
    all.push_back({handle, newServerTitle, "ArdentelServer", 0, started_});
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

CloseResult FakePlatform::AskToClose(WindowHandle window, std::uint32_t answerWaitMs) {
  const std::uint32_t waited = firstReading_ ? *lastReading_ - *firstReading_ : 0;
  steps.push_back("close " + std::to_string(window) + " after " + std::to_string(waited));
  const auto scripted = closeAnswers.find(window);
  const CloseResult result = scripted == closeAnswers.end() ? CloseResult{} : scripted->second;
  if (result.answer == CloseResult::kNotAnswered) clock += answerWaitMs;
  return result;
}

std::optional<std::uint32_t> FakePlatform::Ticks() {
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

void FakePlatform::LoadClock() { steps.push_back("load clock"); }

std::optional<std::wstring> FakePlatform::ProcessProgram(ProcessId process) {
  ++programReads;
  const auto found = programs.find(process);
  if (found == programs.end()) return std::nullopt;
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
  if (pageWrite.how != PageWrite::kNotWritten) files[path] = text;
  return pageWrite;
}

ProgramFile FakePlatform::CheckProgram(const std::wstring& path) {
  steps.push_back("check program " + Narrow(path));
  if (missingFiles.count(path)) return ProgramFile::kMissing;
  return notPrograms.count(path) ? ProgramFile::kNotAProgram : ProgramFile::kProgram;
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

std::optional<std::uint32_t> FakePlatform::WaitForExit(HeldHandle process,
                                                       std::uint32_t timeoutMs) {
  ++exitWaits;
  const std::uint32_t elapsed = clock - startedAt_;
  if (process == 36 && started_ != 0 && newServer == NewServer::kExits &&
      elapsed + timeoutMs >= newServerAfterMs) {
    if (elapsed < newServerAfterMs) clock = startedAt_ + newServerAfterMs;
    return newServerExitCode;
  }
  clock += timeoutMs;
  return std::nullopt;
}

void FakePlatform::PumpEvents() { ++pumps; }

ProcessId FakePlatform::CurrentProcess() { return 4242; }

LocalTime FakePlatform::Now() { return {2026, 12, 13, 10, 0, 0, 0, 60}; }

void FakePlatform::WithFileTurn(const std::wstring&, const std::function<void()>& work) { work(); }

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

void FakePlatform::ShowAbout() { steps.push_back("about"); }

void FakePlatform::EndProgram() { steps.push_back("end"); }

std::optional<HeldHandle> FakePlatform::OpenServerProcess(ProcessId process) {
  steps.push_back("note process " + std::to_string(process));
  if (unopenableProcesses.count(process)) return std::nullopt;
  const HeldHandle handle = nextHandle_;
  nextHandle_ += 4;
  return handle;
}

WaiterLinks FakePlatform::OpenWaiterLinks() {
  if (waiterLinksFail) return {0, 0, 8};  // ERROR_NOT_ENOUGH_MEMORY
  return {4, 8};
}

std::optional<bool> FakePlatform::InJob() { return inJob; }

Started FakePlatform::StartWaiter(const std::wstring& handOver,
                                  std::span<const HeldHandle> inherited, bool leaveJob) {
  steps.push_back("start waiter " + Narrow(handOver) + (leaveJob ? " leaving the job" : ""));
  waiterInherited.assign(inherited.begin(), inherited.end());
  if (waiterError != 0) return {0, waiterError};
  if (leaveJob && jobRefusesBreakaway) return {0, 5};  // ERROR_ACCESS_DENIED
  return {700};
}

void FakePlatform::SignalEvent(HeldHandle event) {
  steps.push_back("signal " + std::to_string(event));
}

std::optional<std::wstring> FakePlatform::TakeRestartHandOver() { return handOver; }

ProcessId FakePlatform::HeldProcessId(HeldHandle process) {
  const auto found = heldProcesses.find(process);
  return found == heldProcesses.end() ? 0 : found->second;
}

std::optional<std::uint32_t> FakePlatform::SignalledAt(HeldHandle handle) const {
  if (handle == 4) return closesSentAt;
  if (handle == 8) return requestEndsAt;
  const auto held = heldProcesses.find(handle);
  if (held == heldProcesses.end()) return std::nullopt;
  const auto found = oldProcesses.find(held->second);
  if (found == oldProcesses.end()) return 0;  // no such process: long gone
  std::optional<std::uint32_t> at = found->second.endsAt;
  const auto ended = endedAt_.find(held->second);
  if (ended != endedAt_.end() && found->second.goneAfterEndMs) {
    const std::uint32_t gone = ended->second + *found->second.goneAfterEndMs;
    if (!at || gone < *at) at = gone;
  }
  return at;
}

Waited FakePlatform::WaitForAny(std::span<const HeldHandle> handles, std::uint32_t timeoutMs) {
  std::string names;
  for (const HeldHandle handle : handles) names += std::to_string(handle) + " ";
  steps.push_back("wait for " + names + "up to " + std::to_string(timeoutMs) + " ms");
  if (waitsFail) {
    clock += timeoutMs;
    return {Waited::kFailed, 0, 6};  // ERROR_INVALID_HANDLE
  }
  std::optional<std::size_t> first;
  std::uint32_t firstAt = 0;
  for (std::size_t i = 0; i < handles.size(); ++i) {
    const std::optional<std::uint32_t> at = SignalledAt(handles[i]);
    if (at && (!first || *at < firstAt)) {
      first = i;
      firstAt = *at;
    }
  }
  if (first && firstAt <= clock + timeoutMs) {
    if (firstAt > clock) clock = firstAt;
    return {Waited::kSignalled, *first};
  }
  clock += timeoutMs;
  return {Waited::kTimedOut};
}

std::uint32_t FakePlatform::EndHeldProcess(HeldHandle process) {
  steps.push_back("end process " + std::to_string(process));
  const ProcessId pid = HeldProcessId(process);
  const auto found = oldProcesses.find(pid);
  const std::uint32_t error = found == oldProcesses.end() ? 6 : found->second.endError;
  if (error == 0) endedAt_[pid] = clock;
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
