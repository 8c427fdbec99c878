#include "fake_platform.h"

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

std::vector<FakeWindow> FakePlatform::ZOrder() const {
  std::vector<FakeWindow> all = windowsInFront;
  for (const auto& [title, handle] : windows) all.push_back({handle, title, "ArdentelServer"});
  return all;
}

WindowHandle FakePlatform::FindWindowExA(WindowHandle after, const char* title) {
  steps.push_back(std::string("find ") + title +
                  (after ? " after " + std::to_string(after) : std::string()));
  const std::vector<FakeWindow> all = ZOrder();
  std::size_t i = 0;
  if (after) {
    while (i < all.size() && all[i].handle != after) ++i;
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
  for (const FakeWindow& w : ZOrder()) {
    if (w.handle == window) return w.owner;
  }
  return 0;
}

bool FakePlatform::SendCloseMessage(WindowHandle window) {
  const std::uint32_t waited = firstReading_ ? *lastReading_ - *firstReading_ : 0;
  steps.push_back("close " + std::to_string(window) + " after " + std::to_string(waited));
  return true;
}

std::optional<std::uint32_t> FakePlatform::TimeGetTime() {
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

void FakePlatform::BindClock() { steps.push_back("bind clock"); }

std::wstring FakePlatform::CommandArguments() { return arguments; }

std::wstring FakePlatform::ProgramFolder() { return programFolder; }

std::optional<std::wstring> FakePlatform::LoadStringResource(int id) {
  steps.push_back("load " + std::to_string(id));
  return panelResource;
}

bool FakePlatform::WriteTextFile(const std::wstring& path, const std::wstring& text) {
  steps.push_back("write " + Narrow(path) + " " + Narrow(text));
  if (writeFails) return false;
  files[path] = text;
  return true;
}

ProgramFile FakePlatform::CheckProgram(const std::wstring& path) {
  steps.push_back("check program " + Narrow(path));
  if (missingFiles.count(path)) return ProgramFile::kMissing;
  return notPrograms.count(path) ? ProgramFile::kNotAProgram : ProgramFile::kProgram;
}

void FakePlatform::ShowMessageBox(const std::wstring& text, const std::wstring& caption,
                                  unsigned style) {
  steps.push_back("box " + Narrow(caption) + ": " + Narrow(text) + " style " +
                  std::to_string(style));
}

bool FakePlatform::StartProgram(const std::wstring& exe, const std::wstring& args,
                                int showCommand) {
  steps.push_back("start " + Narrow(exe) + " | " + Narrow(args) + " | show " +
                  std::to_string(showCommand));
  return !startFails;
}

void FakePlatform::PumpEvents() { ++pumps; }

void FakePlatform::ShowAbout() { steps.push_back("about"); }

void FakePlatform::EndProgram() { steps.push_back("end"); }

bool FakePlatform::NoteWindowProcess(WindowHandle window) {
  steps.push_back("note process of " + std::to_string(window));
  return unopenableWindows.count(window) == 0;
}

bool FakePlatform::StartRestartWaiter(const std::wstring& hostSwitch) {
  steps.push_back("start waiter " + Narrow(hostSwitch));
  return !waiterFails;
}

void FakePlatform::TellWaiterClosesSent() { steps.push_back("closes sent"); }

std::optional<std::wstring> FakePlatform::TakeRestartHandOver() { return handOver; }

void FakePlatform::WaitForClosesSent() { steps.push_back("wait for closes"); }

bool FakePlatform::WaitForNotedProcesses(unsigned long timeoutMs) {
  steps.push_back("wait for processes " + std::to_string(timeoutMs) + " ms");
  return notedProcessesEnd;
}
